/*
 * Tests the published blog as served by php from a document root above the blog folder. It covers
 * the engine's paged list, ordering by instant, the empty blog, the permalink forms used by
 * fragments and the feed, and the engine's answers to article values that reach outside articles/.
 * SetUp plants marker files above the document root, in it, in the blog folder and in images/,
 * each holding a SECRET text, so that any reply leaking one of them shows that text. Each test
 * publishes, then queries blogengine.php through the fixture's helpers.
 */
#include "ServedSiteFixture.h"

#include <QUrl>
#include <gtest/gtest.h>

using namespace renderfixtures;

namespace {

// A blog published into <root>/www/blog and served by php from <root>/www, with files
// outside articles/ that must never come out of the engine.
class SiteTest : public ServedSiteTest
{
protected:
    void SetUp() override
    {
        ServedSiteTest::SetUp();
        // Returns early when the base SetUp failed fatally, because root() and docRoot would then
        // be unusable.
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(site::writeText(root() + QStringLiteral("/outside.txt"), "SECRET-OUTSIDE"));
        ASSERT_TRUE(site::writeText(docRoot + QStringLiteral("/docroot.txt"), "SECRET-DOCROOT"));
        ASSERT_TRUE(site::writeText(docRoot + QStringLiteral("/blog/notes.txt"), "SECRET-BLOG"));
        ASSERT_TRUE(
            site::writeText(docRoot + QStringLiteral("/blog/images/private.txt"), "SECRET-IMAGES"));
    }
};

} // namespace

// The showcase holds the tour and Note 1 to 12, 13 articles in all. Page 1 shows the ten newest
// with only an "older" link, page 2 shows the last three with only a "newer" link, and any other
// page value is 404.
TEST_F(SiteTest, listShowsNewestFirstTenPerPage)
{
    ScopedTimeZone zone("Europe/Berlin");
    site::addShowcaseArticles(blog);
    ASSERT_TRUE(site::publishSite(*blog));

    const auto first = engine("");
    ASSERT_EQ(first.status, 200) << first.body.toStdString();
    EXPECT_EQ(first.headers.value("content-type"), "text/html; charset=utf-8");
    EXPECT_EQ(
        titles(first.body),
        QStringList({site::tourTitle, QStringLiteral("Note 12"), QStringLiteral("Note 11"),
                     QStringLiteral("Note 10"), QStringLiteral("Note 9"), QStringLiteral("Note 8"),
                     QStringLiteral("Note 7"), QStringLiteral("Note 6"), QStringLiteral("Note 5"),
                     QStringLiteral("Note 4")}));
    EXPECT_TRUE(first.body.contains("<a class=\"older\" href=\"?page=2\">"));
    EXPECT_FALSE(first.body.contains("class=\"newer\""));
    // Fragments are served as they were published.
    EXPECT_TRUE(first.body.contains(articleFragment(*blog, *blog->articles[0]).toUtf8()));

    const auto second = engine("?page=2");
    ASSERT_EQ(second.status, 200);
    EXPECT_EQ(titles(second.body), QStringList({QStringLiteral("Note 3"), QStringLiteral("Note 2"),
                                                QStringLiteral("Note 1")}));
    EXPECT_TRUE(second.body.contains("<a class=\"newer\" href=\"?\">"));
    EXPECT_FALSE(second.body.contains("class=\"older\""));

    // Page 3 lies past 13 articles. 0, -1, trailing text and the array form are not plain page
    // numbers.
    for (const QByteArray query : {"?page=3", "?page=0", "?page=-1", "?page=1x", "?page[]=1"}) {
        EXPECT_EQ(engine(query).status, 404) << query.constData();
    }
}

TEST_F(SiteTest, listOrderFollowsTheInstantInTheKeyWhateverItsZone)
{
    // Rendered on machines in different zones: the keys' texts sort differently from the
    // instants they name.
    auto early =
        addArticle(blog, QStringLiteral("AAAAAAAA-0000-4000-8000-000000000001"),
                   QStringLiteral("Earlier"), QStringLiteral("x"), utcDate(2024, 5, 1, 20, 0, 0));
    auto late =
        addArticle(blog, QStringLiteral("BBBBBBBB-0000-4000-8000-000000000002"),
                   QStringLiteral("Later"), QStringLiteral("y"), utcDate(2024, 5, 1, 22, 0, 0));
    {
        ScopedTimeZone zone("Asia/Tokyo");
        // In Tokyo, 20:00 UTC is written as 05:00 of May 2, as the check below confirms. In Los
        // Angeles, 22:00 UTC is 15:00 of May 1, which sorts first as text although it is the later
        // instant.
        ASSERT_TRUE(site::writeText(remotePath(*early), articleFragment(*blog, *early).toUtf8()));
    }
    {
        ScopedTimeZone zone("America/Los_Angeles");
        ASSERT_TRUE(site::writeText(remotePath(*late), articleFragment(*blog, *late).toUtf8()));
    }
    ASSERT_TRUE(QFileInfo::exists(
        docRoot +
        QStringLiteral(
            "/blog/articles/AAAAAAAA-0000-4000-8000-000000000001-2024-05-02T05:00:00+09:00")));
    // Only the engine is written here instead of publishing, so the fragments keep the zones they
    // were written in.
    prepareSupportFiles(*blog);
    ASSERT_TRUE(site::writeText(blog->remoteroot + QStringLiteral("/blogengine.php"),
                                blog->engine->filteredtext->toUtf8()));

    EXPECT_EQ(titles(engine("").body),
              QStringList({QStringLiteral("Later"), QStringLiteral("Earlier")}));
}

TEST_F(SiteTest, emptyBlogSaysSo)
{
    ASSERT_TRUE(site::publishSite(*blog));
    const auto reply = engine("");
    EXPECT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.body.contains("No articles yet."));
}

// Both /blog and /blog/ with ?article= open the page, which passes its own query on to the engine.
// The fragment and the feed link to those same forms, and the stylesheet, feed and image are
// served where they are referenced.
TEST_F(SiteTest, permalinksOfFragmentAndFeedReachTheArticle)
{
    ScopedTimeZone zone("Asia/Kolkata");
    site::addShowcaseArticles(blog);
    ASSERT_TRUE(site::publishSite(*blog));
    const ArticlePtr tour = blog->articles[0];
    const QByteArray encoded = encodedArticleKey(*tour).toUtf8();

    // Both address forms open the blog's page, which asks the engine with its own query.
    const QByteArray targets[] = {"/blog?article=" + encoded, "/blog/?article=" + encoded};
    for (const QByteArray& target : targets) {
        const auto page = server->get(target);
        ASSERT_EQ(page.status, 200) << target.constData();
        EXPECT_TRUE(page.body.contains("<title>Field Notes</title>"));
        EXPECT_TRUE(
            page.body.contains(QByteArray("data-blog=\"" + server->origin().toUtf8() + "/blog\"")));
        EXPECT_TRUE(page.body.contains("'blogengine.php' + window.location.search"));
    }
    const auto article = engine("?article=" + encoded);
    ASSERT_EQ(article.status, 200) << article.body.toStdString();
    EXPECT_EQ(titles(article.body), QStringList(site::tourTitle));
    EXPECT_TRUE(article.body.contains(articleFragment(*blog, *tour).toUtf8()));
    EXPECT_TRUE(article.body.contains(
        QByteArray("<img src=\"" + server->origin().toUtf8() + "/blog/images/sunrise.svg\"")));

    // The links as published point at the same place.
    const QString fragment = articleFragment(*blog, *tour);
    // The fragment links without a slash before the query and the feed with one; both forms were
    // opened above.
    EXPECT_TRUE(fragment.contains(blog->address + QStringLiteral("?article=") +
                                  QString::fromUtf8(encoded)));
    const QString feed = rssText(*blog);
    EXPECT_TRUE(feed.contains(QStringLiteral("<link>") + blog->address +
                              QStringLiteral("/?article=") + QString::fromUtf8(encoded) +
                              QStringLiteral("</link>")));

    // Every other published file is where the page and the fragments look for it.
    for (const char* file : {"/blog/styles.css", "/blog/rss.xml", "/blog/images/sunrise.svg"}) {
        EXPECT_EQ(server->get(file).status, 200) << file;
    }
}

// Traversal paths, encodings, null bytes, newlines, wrong case, oversized values, array forms,
// stream wrappers and keys with a real uuid but a wrong date all get 404 "Not found", with no
// marker text, passwd line, php source or article.
TEST_F(SiteTest, hostileArticleValuesGetNotFoundAndNothingFromOutsideArticles)
{
    ScopedTimeZone zone("UTC");
    site::addShowcaseArticles(blog);
    ASSERT_TRUE(site::publishSite(*blog));
    const QByteArray key = articleKey(*blog->articles[0]).toUtf8();
    const QByteArray encoded = encodedArticleKey(*blog->articles[0]).toUtf8();
    ASSERT_EQ(engine("?article=" + encoded).status, 200);
    // A file that is not a fragment, under a name of the right shape, outside articles/.
    const QByteArray strayKey = "11111111-2222-4333-8444-555555555555-2024-01-01T00:00:00Z";
    ASSERT_TRUE(site::writeText(docRoot + QStringLiteral("/blog/") + QString::fromLatin1(strayKey),
                                "SECRET-STRAY"));

    const QByteArray cases[] = {
        "?article=",
        "?article",
        "?article=..%2Fnotes.txt",
        "?article=../notes.txt",
        "?article=%2e%2e%2fnotes.txt",
        "?article=%2e%2e%2f%2e%2e%2fdocroot.txt",
        "?article=..%2F..%2F..%2Foutside.txt",
        "?article=..%2Fimages%2Fprivate.txt",
        "?article=%2Fetc%2Fpasswd",
        "?article=/etc/passwd",
        "?article=" +
            QUrl::toPercentEncoding(QString::fromUtf8(docRoot.toUtf8() + "/blog/notes.txt")),
        "?article=" + encoded + "%00",
        "?article=%00" + encoded,
        "?article=" + encoded + "%0A",
        "?article=" + encoded + "%2F..%2F..%2Fnotes.txt",
        "?article=" + encoded.toLower(),
        "?article=" + QByteArray(10240, 'A'),
        "?article=" + key.left(36) + "-2024-01-01T00:00:00Z",
        "?article=..%2F" + strayKey,
        "?article[]=" + encoded,
        "?article=php://filter/resource=blogengine.php",
        "?article=articles%2F" + encoded,
    };
    for (const QByteArray& query : cases) {
        const auto reply = engine(query);
        EXPECT_EQ(reply.status, 404) << query.left(120).constData();
        EXPECT_TRUE(reply.body.contains("Not found")) << query.left(120).constData();
        for (const char* secret : {"SECRET", "root:x:", "<?php", "articletitle"}) {
            EXPECT_FALSE(reply.body.contains(secret))
                << query.left(120).constData() << " gave " << secret;
        }
    }
}
