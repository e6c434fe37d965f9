// The engine's answers as caches see them: validators, conditional requests, caching rules,
// and one real caching proxy in front of php.

#include "ServedSiteFixture.h"
#include "support/CachingProxy.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <QUrl>
#include <gtest/gtest.h>

using namespace renderfixtures;

namespace {

class EngineCachingTest : public ServedShowcaseTest
{
protected:
    QByteArray articleQuery(int index = 0) const
    {
        return "?article=" + QUrl::toPercentEncoding(articleKey(*blog->articles.at(index)));
    }

    static inline const QString httpDateFormat = QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'");
    static QByteArray httpDate(const QDateTime& time)
    {
        return QLocale::c().toString(time.toTimeZone(QTimeZone::utc()), httpDateFormat).toLatin1();
    }
    static QDateTime fromHttpDate(const QByteArray& text)
    {
        QDateTime time = QLocale::c().toDateTime(QString::fromLatin1(text), httpDateFormat);
        time.setTimeZone(QTimeZone::utc());
        return time;
    }
};

} // namespace

TEST_F(EngineCachingTest, EveryAnswerCarriesValidatorsAndCachingRules)
{
    struct Case
    {
        const char* what;
        QByteArray query;
        int status;
        QByteArray cacheControl;
        bool lastModified;
    };
    const Case cases[] = {
        {"article", articleQuery(), 200, "public, max-age=0, s-maxage=300, stale-while-revalidate=60", true},
        {"first page", "", 200, "public, max-age=0, s-maxage=60, stale-while-revalidate=30", true},
        {"second page", "?page=2", 200, "public, max-age=0, s-maxage=60, stale-while-revalidate=30", true},
        {"missing article", "?article=nope", 404, "public, max-age=0, s-maxage=60", false},
        {"missing page", "?page=9", 404, "public, max-age=0, s-maxage=60", true},
    };
    for (const Case& c : cases) {
        const PhpServer::Reply reply = engine(c.query);
        EXPECT_EQ(reply.status, c.status) << c.what;
        const QByteArray tag = reply.headers.value("etag");
        EXPECT_TRUE(tag.startsWith('"') && tag.endsWith('"') && tag.size() > 10) << c.what << ": a strong tag, " << tag.constData();
        EXPECT_EQ(reply.headers.value("cache-control"), c.cacheControl) << c.what;
        EXPECT_EQ(reply.headers.value("vary"), QByteArray("Accept-Encoding")) << c.what;
        EXPECT_EQ(reply.headers.contains("last-modified"), c.lastModified) << c.what;
        EXPECT_FALSE(reply.headers.contains("set-cookie")) << c.what;
        EXPECT_FALSE(reply.headers.contains("pragma")) << c.what;
        EXPECT_EQ(reply.headers.value("content-length").toInt(), reply.body.size()) << c.what;
        // The same request gives the same tag; another page another one.
        EXPECT_EQ(engine(c.query).headers.value("etag"), tag) << c.what;
    }
    EXPECT_NE(engine(articleQuery(0)).headers.value("etag"), engine(articleQuery(1)).headers.value("etag"));
}

TEST_F(EngineCachingTest, ConditionalRequestsAreAnsweredNotModifiedOnlyWhenTheCopyIsCurrent)
{
    const PhpServer::Reply first = engine(articleQuery());
    ASSERT_EQ(first.status, 200);
    const QByteArray tag = first.headers.value("etag");
    const QByteArray bare = tag.mid(1, tag.size() - 2);
    const QByteArray modified = first.headers.value("last-modified");
    const QDateTime lastModified = fromHttpDate(modified);
    ASSERT_TRUE(lastModified.isValid()) << modified.constData();

    struct Case
    {
        const char* what;
        QByteArray method;
        HttpHeaders headers;
        int status;
    };
    const Case cases[] = {
        {"the tag", "GET", {{"If-None-Match", tag}}, 304},
        {"the tag, weak", "GET", {{"If-None-Match", "W/" + tag}}, 304},
        {"the tag as compression left it", "GET", {{"If-None-Match", "\"" + bare + "-gzip\""}}, 304},
        {"a list holding the tag", "GET", {{"If-None-Match", "\"abc\", W/\"def\" ,  " + tag}}, 304},
        {"any", "GET", {{"If-None-Match", "*"}}, 304},
        {"another tag", "GET", {{"If-None-Match", "\"abc\""}}, 200},
        {"a malformed tag", "GET", {{"If-None-Match", bare}}, 200},
        {"HEAD with the tag", "HEAD", {{"If-None-Match", tag}}, 304},
        {"POST with the tag", "POST", {{"If-None-Match", tag}, {"Content-Length", "0"}}, 200},
        {"modified since then", "GET", {{"If-Modified-Since", modified}}, 304},
        {"modified since later", "GET", {{"If-Modified-Since", httpDate(lastModified.addSecs(60))}}, 304},
        {"modified since earlier", "GET", {{"If-Modified-Since", httpDate(lastModified.addSecs(-60))}}, 200},
        {"a date that is none", "GET", {{"If-Modified-Since", "yesterday-ish"}}, 200},
        {"the tag decides over the date", "GET",
         {{"If-None-Match", "\"abc\""}, {"If-Modified-Since", modified}}, 200},
    };
    for (const Case& c : cases) {
        const PhpServer::Reply reply = server->request(c.method, "/blog/blogengine.php" + articleQuery(), c.headers);
        EXPECT_EQ(reply.status, c.status) << c.what;
        EXPECT_EQ(reply.headers.value("etag"), tag) << c.what;
        if (c.status == 304 || c.method == "HEAD") {
            EXPECT_TRUE(reply.body.isEmpty()) << c.what;
        } else {
            EXPECT_EQ(reply.body, first.body) << c.what;
        }
    }
    // Nothing is there to match "*" on a page that does not exist.
    EXPECT_EQ(engine("?article=nope", {{"If-None-Match", "*"}}).status, 404);
}

TEST_F(EngineCachingTest, ARepublishedArticleGetsANewTagAndTheOldCopyIsSentAgain)
{
    const PhpServer::Reply before = engine(articleQuery());
    const PhpServer::Reply listBefore = engine("");
    blog->articles.first()->markdowntext += QStringLiteral("\n\nA line added later.");
    ASSERT_TRUE(site::publishSite(*blog));

    const PhpServer::Reply after = engine(articleQuery(), {{"If-None-Match", before.headers.value("etag")}});
    EXPECT_EQ(after.status, 200);
    EXPECT_NE(after.headers.value("etag"), before.headers.value("etag"));
    EXPECT_TRUE(after.body.contains("A line added later.")) << after.body.constData();
    const PhpServer::Reply list = engine("", {{"If-None-Match", listBefore.headers.value("etag")}});
    EXPECT_EQ(list.status, 200) << "the first page shows the changed article";
}

TEST_F(EngineCachingTest, BehindACachingProxyThreeReadsCostOneRunAndTheProxyAnswersValidators)
{
    const CachingProxy proxy(server->port());
    ASSERT_TRUE(proxy.isRunning()) << proxy.output().toStdString();
    const QByteArray page = "/blog/blogengine.php" + articleQuery();
    const int runsBefore = server->scriptRuns();

    QByteArray tag;
    for (int i = 0; i < 3; ++i) {
        const HttpReply reply = proxy.get(page);
        ASSERT_EQ(reply.status, 200) << proxy.output().toStdString();
        EXPECT_TRUE(reply.body.contains("class=\"single\"")) << i;
        tag = reply.headers.value("etag");
    }
    EXPECT_EQ(server->scriptRuns() - runsBefore, 1) << "three reads through the proxy, one run of php";

    const HttpReply revalidated = proxy.get(page, {{"If-None-Match", tag}});
    EXPECT_EQ(revalidated.status, 304);
    EXPECT_TRUE(revalidated.body.isEmpty());
    EXPECT_EQ(server->scriptRuns() - runsBefore, 1) << "the proxy answers a client's tag itself";
}
