/*
 * Tests the incremental site sync end to end against a live sshd whose remote folder is a folder
 * of this machine, so each test can read, edit or break the published files directly. The fixture
 * adds articles and images, runs Publish::syncSite with a plan for the whole blog, and then checks
 * two things: the debug log, for which files were sent, and the folder itself, for which files
 * exist and what they hold. The hooks passed to a sync see the planned changes. The first hook
 * answers the question about changes made on the server, and returning false leaves the result
 * cancelled. `planned` lets a test act once the plan is known. The tests cover sending only what
 * changed, leaving foreign files alone, repairing drift, falling back when the manifest is bad,
 * surviving a cut connection and keeping the served page right.
 */
#include "publish/Publish.h"

#include "publish/PublishError.h"
#include "publish/Rendering.h"
#include "publish/SiteLayout.h"
#include "publish/SitePlan.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"
#include "records/Image.h"
#include "platform/Resources.h"
#include "publish/SupportFiles.h"
#include "support/PhpServer.h"
#include "SiteOnServerFixture.h"
#include "support/TestImages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>
#include <sys/stat.h>
#include <thread>
#include <utime.h>

namespace {

// A blog synced to a real sshd whose remote folder is a folder of this machine.
class SiteSyncTest : public SiteOnServerTest
{
protected:
    // An image of a name no other test's image has.
    ImagePtr addImage(const ArticlePtr& article, const QString& title, const QByteArray& bytes)
    {
        // The fresh Uuid text after the title keeps this image's name from matching an image added
        // by any other test.
        return SiteOnServerTest::addImage(article, title + QLatin1Char('-') + Uuid::create().text(), bytes);
    }

    SiteSync::Result sync(const SiteSync::Hooks& hooks = {})
    {
        // Clearing the log first makes sentPaths and debugMessages describe this run alone.
        clearLog();
        return Publish::syncSite(blog, SitePlan::forBlog(*blog), hooks);
    }

    // Which files a sync sent, by their place on the site.
    QStringList sentPaths() const
    {
        // Reads the log lines in order and keeps one entry per send: a site path for a plain file,
        // "article <title>" for a fragment, or just "image" for each image.
        QStringList sent;
        for (const QString& line : debugMessages()) {
            // Only sends under R count; the prefix, R and the slash are cut off, leaving a site
            // path such as rss.xml.
            if (line.startsWith(QStringLiteral("sendFile done: ") + R + QLatin1Char('/'))) {
                sent.append(line.mid(QStringLiteral("sendFile done: ").size() + R.size() + 1));
            } else if (line.startsWith(QStringLiteral("sendCurrentArticle done: "))) {
                // 25 is the length of "sendCurrentArticle done: ", so what remains is the
                // article's title.
                sent.append(QStringLiteral("article ") + line.mid(25));
            } else if (line.startsWith(QStringLiteral("Sending image "))) {
                sent.append(QStringLiteral("image"));
            }
        }
        return sent;
    }
    // The local place of an article's fragment: articles/ followed by the article's key.
    QString fragmentPath(const ArticlePtr& article) const
    {
        return site(QStringLiteral("articles/") + articleKey(*article));
    }

    // The site holds exactly the plan's files (plus the manifest and whatever is not ours).
    void expectSiteMatchesBlog()
    {
        // Checks both ways. Every planned file must be on the site with the plan's content. Feeds
        // are only checked for existence, because their build date differs between this plan and
        // the one that was sent.
        const SitePlan plan = SitePlan::forBlog(*blog);
        for (const SitePlan::File& file : plan.files) {
            if (file.kind == SitePlan::Kind::Feed) {
                EXPECT_TRUE(QFile::exists(site(file.path)));
                continue;
            }
            EXPECT_EQ(readFile(site(file.path)), file.content()) << file.path.toStdString();
        }
        // Then every file in articles/ and images/, hidden ones included, that isOwnFileName
        // claims must be in the plan; files it does not claim are ignored.
        for (const QString& folder : {SiteLayout::articlesFolder, SiteLayout::imagesFolder}) {
            for (const QString& name : QDir(site(folder)).entryList(QDir::Files | QDir::Hidden)) {
                const QString path = folder + QLatin1Char('/') + name;
                if (SiteLayout::isOwnFileName(path)) {
                    EXPECT_GE(plan.indexOf(path), 0) << "orphan left: " << path.toStdString();
                }
            }
        }
    }

    // Moves the file's modification time back by secondsBack and keeps its access time; touch(p,
    // 5) on a file stamped 12:00:10 leaves it at 12:00:05.
    static void touch(const QString& path, qint64 secondsBack)
    {
        struct stat info {};
        ::stat(QFile::encodeName(path).constData(), &info);
        utimbuf times{info.st_atime, static_cast<time_t>(info.st_mtime - secondsBack)};
        ::utime(QFile::encodeName(path).constData(), &times);
    }

};

// A first sync sends everything. Later ones send only what changed, and a removed article's
// fragment and images are deleted from the site.
TEST_F(SiteSyncTest, OnlyChangesTravel)
{
    const ArticlePtr first = addArticle(QStringLiteral("First"), QStringLiteral("one"), 10);
    const ArticlePtr second = addArticle(QStringLiteral("Second"), QStringLiteral("two"), 5);
    addImage(second, QStringLiteral("Pic"), pngBytes("png bytes"));

    SiteSync::Result result = sync();
    EXPECT_EQ(result.sent, 8); // image, 2 fragments, 3 support files, index, feed
    EXPECT_TRUE(first->published && second->published);
    EXPECT_FALSE(blog->css->changed.needsPublishing);
    expectSiteMatchesBlog();
    EXPECT_TRUE(QFile::exists(site(SiteLayout::manifestName)));

    // Unchanged: only the feed, whose build date moves every second.
    result = sync();
    EXPECT_TRUE(sentPaths().isEmpty() || sentPaths() == QStringList{QStringLiteral("rss.xml")})
        << sentPaths().join(' ').toStdString();
    EXPECT_EQ(result.removed, 0);

    // One article edited: its fragment, the index (the folder changed) and the feed.
    second->markdowntext = QStringLiteral("two, corrected");
    sync();
    QStringList sent = sentPaths();
    // The feed is dropped before comparing, because whether it goes out depends on whether the
    // second changed between runs.
    sent.removeAll(QStringLiteral("rss.xml"));
    EXPECT_EQ(sent, (QStringList{QStringLiteral("article Second"), SiteLayout::indexName}));
    expectSiteMatchesBlog();

    // An article removed locally takes its fragment and its images with it.
    const QString secondFile = fragmentPath(second);
    const QString image = site(QStringLiteral("images/") + second->images.at(0)->name);
    blog->articles.removeOne(second);
    result = sync();
    // removed counts files: one fragment plus one image gives 2.
    EXPECT_EQ(result.removed, 2);
    EXPECT_FALSE(QFile::exists(secondFile));
    EXPECT_FALSE(QFile::exists(image));
    expectSiteMatchesBlog();
}

// Files without the sync's own names, anything inside a subfolder, and a folder named like a
// fragment are never removed. A write that would pass through a symbolic link stops the sync
// before anything is sent.
TEST_F(SiteSyncTest, ForeignFilesSubfoldersAndLinkedFoldersAreLeftAlone)
{
    const ArticlePtr article = addArticle(QStringLiteral("Only"), QStringLiteral("text"));
    sync();
    // A name of the article-key shape, so only where it sits (inside a subfolder, or as a folder's
    // name) keeps it from looking like an orphan fragment.
    const QString orphanKey = QStringLiteral("11111111-2222-4333-8444-555555555555-2023-01-01T00:00:00Z");
    writeFile(site(QStringLiteral("articles/README")), "mine");
    QDir().mkpath(site(QStringLiteral("articles/drafts")));
    writeFile(site(QStringLiteral("articles/drafts/") + orphanKey), "draft");
    QDir().mkpath(site(QStringLiteral("articles/") + orphanKey + QStringLiteral("-folder")));
    // images/ is a link to a folder shared with something else.
    const QString shared = root() + QStringLiteral("/shared");
    QDir().mkpath(shared);
    const QString sharedFile = shared + QStringLiteral("/other-11111111-2222-4333-8444-555555555555");
    writeFile(sharedFile, "not ours");
    // The real folder must go first so that the link can take its name.
    ASSERT_TRUE(QDir(site(QStringLiteral("images"))).removeRecursively());
    ASSERT_TRUE(QFile::link(shared, site(QStringLiteral("images"))));

    const SiteSync::Result result = sync();
    // This run passes despite the link because the blog has no image yet that would have to be
    // written through it.
    EXPECT_EQ(result.removed, 0);
    EXPECT_TRUE(QFile::exists(site(QStringLiteral("articles/README"))));
    EXPECT_TRUE(QFile::exists(site(QStringLiteral("articles/drafts/") + orphanKey)));
    EXPECT_TRUE(QFile::exists(sharedFile));

    // An image would have to go through the link: the sync refuses before changing anything.
    addImage(article, QStringLiteral("Pic"), pngBytes("png"));
    // A text change too, so the refused run had a fragment to send; the fragment's unchanged
    // content shows that nothing went out before the refusal.
    article->markdowntext = QStringLiteral("changed");
    const QByteArray before = readFile(site(QStringLiteral("articles/") + articleKey(*article)));
    try {
        sync();
        ADD_FAILURE() << "the sync wrote through a link";
    } catch (const PublishError& e) {
        EXPECT_TRUE(e.info().contains(QStringLiteral("symbolic link"))) << e.info().toStdString();
    }
    EXPECT_FALSE(QFile::exists(shared + QLatin1Char('/') + article->images.at(0)->name));
    EXPECT_EQ(readFile(site(QStringLiteral("articles/") + articleKey(*article))), before);
}

// Files edited or lost on the server are reported as drift to the first hook. Answering false
// cancels the run and keeps them; answering true restores them, after which no drift remains.
TEST_F(SiteSyncTest, ChangesMadeOnTheServerAreAskedAboutAndRepaired)
{
    const ArticlePtr article = addArticle(QStringLiteral("Only"), QStringLiteral("text"));
    const ImagePtr image = addImage(article, QStringLiteral("Pic"), pngBytes("png"));
    sync();
    const QString fragment = fragmentPath(article);
    const QByteArray published = readFile(fragment);

    // Edited by hand: reported, and kept when the user says no.
    writeFile(fragment, "edited by hand");
    touch(fragment, 5);
    QStringList asked;
    // The hook receives every drifted path; returning false cancels the whole sync, so the hand
    // edit survives.
    SiteSync::Result result = sync({[&](const SiteChanges& changes) {
                                        for (const auto& d : changes.drift) {
                                            asked.append(d.path);
                                        }
                                        return false;
                                    },
                                    {}});
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(asked, QStringList{QStringLiteral("articles/") + articleKey(*article)});
    EXPECT_EQ(readFile(fragment), "edited by hand");

    // An image lost on the server, and yes to the question: both come back.
    QFile::remove(site(QStringLiteral("images/") + image->name));
    asked.clear();
    result = sync({[&](const SiteChanges& changes) {
                       for (const auto& d : changes.drift) {
                           asked.append(d.path);
                       }
                       return true;
                   },
                   {}});
    EXPECT_FALSE(result.cancelled);
    // Two drifts: the hand-edited fragment, still there after the cancelled run, and the missing
    // image.
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(readFile(fragment), published);
    expectSiteMatchesBlog();

    // Afterwards nothing counts as changed any more.
    bool askedAgain = false;
    // The assignment yields true, so the hook would say yes if it ran; askedAgain shows that it
    // never ran.
    sync({[&](const SiteChanges&) { return askedAgain = true; }, {}});
    EXPECT_FALSE(askedAgain);
}

// A missing manifest, a truncated JSON one and one of bytes that are no JSON each make the sync
// resend every file without asking about drift, even over a fragment changed on the server.
TEST_F(SiteSyncTest, MissingOrGarbageManifestFallsBackToAFullSync)
{
    const ArticlePtr article = addArticle(QStringLiteral("Only"), QStringLiteral("text"));
    addImage(article, QStringLiteral("Pic"), pngBytes("png"));
    sync();
    // The empty array stands for deleting the manifest instead of writing one.
    for (const QByteArray& manifest : {QByteArray(), QByteArray("{\"format\": garbage"), QByteArray("\xff\xfe")}) {
        if (manifest.isEmpty()) {
            QFile::remove(site(SiteLayout::manifestName));
        } else {
            writeFile(site(SiteLayout::manifestName), manifest);
        }
        // Trusting a manifest would make this stale fragment count as drift; without one it is
        // simply overwritten.
        writeFile(fragmentPath(article), "stale");
        bool asked = false;
        const SiteSync::Result result = sync({[&](const SiteChanges&) { return asked = true; }, {}});
        // 7 is one image, one fragment, three support files, the index and the feed.
        EXPECT_EQ(result.sent, 7) << manifest.constData();
        EXPECT_FALSE(asked);
        expectSiteMatchesBlog();
        EXPECT_TRUE(debugMessages().contains(manifest.isEmpty()
                                                 ? QStringLiteral("Site manifest not found: every file will be sent")
                                                 : QStringLiteral("Site manifest unreadable, ignored: every file will be sent")));
    }
}

// A connection dropped in the middle of a sync throws PublishError but leaves only whole
// fragments. The next run finishes without reporting the files of the cut run as changes made on
// the server.
TEST_F(SiteSyncTest, ACutConnectionLeavesNoTornFileAndTheNextRunFinishes)
{
    // 150 long articles, each body repeated 300 times, make the sync last long enough for the
    // server to be stopped partway.
    for (int i = 0; i < 150; ++i) {
        addArticle(QStringLiteral("Article %1").arg(i), QString(QStringLiteral("Body %1. ").arg(i)).repeated(300), i);
    }
    // Stop the server once a few fragments are in place.
    std::thread cutter;
    SiteSync::Hooks hooks;
    // planned runs once the plan is known. It starts a thread that polls every 2 ms, at most 2000
    // times, until ten fragments are in articles/, and then stops the server.
    hooks.planned = [&](const SiteChanges&) {
        cutter = std::thread([&] {
            for (int tries = 0; tries < 2000; ++tries) {
                const QStringList files = QDir(site(QStringLiteral("articles"))).entryList(QDir::Files);
                if (files.size() >= 10) {
                    break;
                }
                QThread::msleep(2);
            }
            server->stop();
        });
    };
    EXPECT_THROW(sync(hooks), PublishError);
    // The join comes after the throw and must happen before this scope ends, because the thread
    // captures the locals by reference.
    cutter.join();
    const int placed = int(QDir(site(QStringLiteral("articles"))).entryList(QDir::Files).size());
    // Fewer than all 150 shows that the cut came before the end.
    EXPECT_LT(placed, 150);
    // Every fragment there is whole.
    for (const ArticlePtr& article : blog->articles) {
        if (QFile::exists(fragmentPath(article))) {
            // Any fragment that arrived must match its full rendering byte for byte.
            EXPECT_EQ(readFile(fragmentPath(article)), articleFragmentUtf8(*blog, *article));
        }
    }

    ASSERT_TRUE(server->start()) << server->errorText().toStdString();
    bool asked = false;
    sync({[&](const SiteChanges&) { return asked = true; }, {}});
    EXPECT_FALSE(asked) << "files sent by the cut run are not changes made by hand";
    expectSiteMatchesBlog();
}

// A fragment that cannot take its place fails the sync at that file. The articles before it are
// published and on the site, the ones after it are neither, and no other file is left in
// articles/.
TEST_F(SiteSyncTest, AFileThatCannotTakeItsPlaceEndsTheSyncWithNothingHalfDone)
{
    QList<ArticlePtr> articles;
    for (int i = 0; i < 40; ++i) {
        articles.append(addArticle(QStringLiteral("A%1").arg(i), QStringLiteral("text %1").arg(i), 100 - i));
    }
    // A folder where the tenth fragment belongs: the files after it were on their way already.
    ASSERT_TRUE(QDir().mkpath(fragmentPath(articles.at(9))));
    EXPECT_THROW(sync(), PublishError);
    for (int i = 0; i < articles.size(); ++i) {
        // Exactly articles 0 to 8 are marked published and exist as files; 9 is the folder and 10
        // to 39 are absent.
        EXPECT_EQ(articles.at(i)->published, i < 9) << i;
        EXPECT_EQ(QFileInfo(fragmentPath(articles.at(i))).isFile(), i < 9) << i;
    }
    // The listing, hidden files included and sorted by name, must equal the nine keys sorted, so
    // no partly sent file remains.
    EXPECT_EQ(QDir(site(QStringLiteral("articles"))).entryList(QDir::Files | QDir::Hidden), [&] {
        QStringList placed;
        for (int i = 0; i < 9; ++i) {
            placed.append(articleKey(*articles.at(i)));
        }
        placed.sort();
        return placed;
    }());

    // Once the folder is gone, the next sync completes without raising any drift question.
    ASSERT_TRUE(QDir(fragmentPath(articles.at(9))).removeRecursively());
    bool asked = false;
    sync({[&](const SiteChanges&) { return asked = true; }, {}});
    EXPECT_FALSE(asked);
    expectSiteMatchesBlog();
}

// The site as a reader meets it: the real page and engine served by php from the folder the
// syncs write, read after each step.
TEST_F(SiteSyncTest, TheServedSiteShowsTheRightNewestArticleAfterEachSync)
{
    // php serves root(), so the synced site is reached under /site.
    PhpServer php(root());
    ASSERT_TRUE(php.isRunning()) << php.output().toStdString();
    blog->address = php.origin() + QStringLiteral("/site");
    // Real html and css come from the resources. The engine starts empty, and prepareSupportFiles
    // fills it from the resources.
    blog->html = std::make_shared<File>(Uuid::create(), blog->uuid, File::htmlName, Resources::read(File::htmlName).text);
    blog->css = std::make_shared<File>(Uuid::create(), blog->uuid, File::cssName, Resources::read(File::cssName).text);
    blog->engine = std::make_shared<File>(Uuid::create(), blog->uuid, File::engineName, QString());
    prepareSupportFiles(*blog);

    // Fetches the engine's list page and collects the article titles in the order shown.
    auto titles = [&] {
        const PhpServer::Reply reply = php.get("/site/blogengine.php");
        EXPECT_EQ(reply.status, 200);
        QStringList found;
        static const QRegularExpression title(QStringLiteral("<span class=\"articletitle\">([^<]*)</span>"));
        auto it = title.globalMatch(QString::fromUtf8(reply.body));
        while (it.hasNext()) {
            found.append(it.next().captured(1));
        }
        return found;
    };
    // The engine reads the list from the index only while it is as new as articles/: check
    // that the index itself names the newest article too, so a stale one cannot hide.
    auto indexFirst = [&] { return readFile(site(SiteLayout::indexName)).split('\n').value(1).trimmed(); };

    const ArticlePtr oldest = addArticle(QStringLiteral("Oldest"), QStringLiteral("first words"), 30);
    const ArticlePtr middle = addArticle(QStringLiteral("Middle"), QStringLiteral("middle words"), 20);
    const ArticlePtr newest = addArticle(QStringLiteral("Newest"), QStringLiteral("newest words"), 10);
    sync();
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Newest"), QStringLiteral("Middle"), QStringLiteral("Oldest")}));
    EXPECT_EQ(indexFirst(), articleKey(*newest).toLatin1());

    // One article edited: the same order, the new text served.
    newest->markdowntext = QStringLiteral("newest words, corrected");
    sync();
    EXPECT_EQ(titles().value(0), QStringLiteral("Newest"));
    EXPECT_TRUE(php.get("/site/blogengine.php").body.contains("newest words, corrected"));

    // The newest deleted: the one before it leads, and its address is gone.
    const QByteArray goneKey = QUrl::toPercentEncoding(articleKey(*newest));
    blog->articles.removeOne(newest);
    sync();
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Middle"), QStringLiteral("Oldest")}));
    EXPECT_EQ(indexFirst(), articleKey(*middle).toLatin1());
    // The deleted article's address must now answer 404.
    EXPECT_EQ(php.get("/site/blogengine.php?article=" + goneKey).status, 404);

    // Published again with a new article: it leads.
    const ArticlePtr fresh = addArticle(QStringLiteral("Fresh"), QStringLiteral("fresh words"));
    sync();
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Fresh"), QStringLiteral("Middle"), QStringLiteral("Oldest")}));
    EXPECT_EQ(indexFirst(), articleKey(*fresh).toLatin1());
    // An older article that never changed stays reachable with its text.
    const PhpServer::Reply one = php.get("/site/blogengine.php?article=" + QUrl::toPercentEncoding(articleKey(*oldest)));
    EXPECT_EQ(one.status, 200);
    EXPECT_TRUE(one.body.contains("first words"));
}

// Publishing one article through a one-article plan also refreshes the index and the manifest. The
// index names the new article first and is not older than articles/, and the next full sync
// neither asks about drift nor resends that article.
TEST_F(SiteSyncTest, PublishingOneArticleKeepsTheManifestAndIndexCurrent)
{
    addArticle(QStringLiteral("Old"), QStringLiteral("old"), 60);
    sync();
    const ArticlePtr fresh = addArticle(QStringLiteral("Fresh"), QStringLiteral("fresh"));
    fresh->changed.setBoth();
    Publish::syncSite(blog, SitePlan::forArticle(*blog, fresh));
    const QByteArray index = readFile(site(SiteLayout::indexName));
    EXPECT_TRUE(index.split('\n').value(1).trimmed() == articleKey(*fresh).toLatin1()) << index.constData();
    // The engine trusts the index only while it is at least as new as articles/.
    EXPECT_GE(QFileInfo(site(SiteLayout::indexName)).lastModified(),
              QFileInfo(site(QStringLiteral("articles"))).lastModified());

    bool asked = false;
    sync({[&](const SiteChanges&) { return asked = true; }, {}});
    EXPECT_FALSE(asked);
    EXPECT_FALSE(sentPaths().contains(QStringLiteral("article Fresh")));
}

} // namespace
