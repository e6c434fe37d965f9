/*
 * Drives each publishing command against a real sshd: publish one article, publish all, send the
 * support files, delete one or all articles, and take the site down. Each command except the last
 * is a SitePlan carried out by Publish::syncSite. After each run the tests read the server's files
 * straight from disk and check their bytes, names and permission bits, the debug log lines, and
 * the article and blog flags. Later steps in a test depend on the state the earlier ones left on
 * the server. The last test stops the server in the middle of a publication to check that no file
 * is left half written.
 */
#include "publish/Publish.h"

#include "publish/SitePlan.h"
#include "publish/PublishError.h"
#include "publish/Rendering.h"
#include "publish/RssFeed.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"
#include "records/Image.h"
#include "SiteOnServerFixture.h"
#include "support/TestImages.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QDir>
#include <QFile>
#include <QThread>
#include <sys/stat.h>
#include <thread>

namespace {

// The feed with its channel date (the time it was made) taken out.
QByteArray withoutChannelDate(QByteArray feed)
{
    // Only the first pubDate is cut, from its opening tag up to its closing tag, which stays. If
    // either tag is missing, the feed comes back unchanged.
    const qsizetype start = feed.indexOf("<pubDate>");
    const qsizetype end = feed.indexOf("</pubDate>", start);
    if (start >= 0 && end > start) {
        feed.remove(start, end - start);
    }
    return feed;
}

// Each command's plan, carried out by the sync on a real sshd.
void publishArticle(const BlogPtr& blog, const ArticlePtr& article)
{
    // Each helper builds one plan from the blog and hands it to the sync; they differ only in the
    // plan.
    Publish::syncSite(blog, SitePlan::forArticle(*blog, article));
}
void publishAll(const BlogPtr& blog)
{
    Publish::syncSite(blog, SitePlan::forBlog(*blog));
}
void uploadSupportFiles(const BlogPtr& blog)
{
    Publish::syncSite(blog, SitePlan::forSupportFiles(*blog));
}
void deleteArticle(const BlogPtr& blog, const ArticlePtr& article)
{
    Publish::syncSite(blog, SitePlan::withoutArticles(*blog, {article}));
}
void deleteAllArticles(const BlogPtr& blog)
{
    Publish::syncSite(blog, SitePlan::withoutAnyArticle(*blog));
}

class SiteCommandsTest : public SiteOnServerTest
{
protected:
    // The log lines of the operations (the one-time host-key line left out).
    QStringList operationLines() const
    {
        // Leaving out the host-key line keeps comparisons independent of whether this test was the
        // first to see the key.
        QStringList lines;
        for (const QString& line : debugMessages()) {
            if (!line.startsWith(QStringLiteral("Host key of "))) {
                lines.append(line);
            }
        }
        return lines;
    }
    static int mode(const QString& path)
    {
        // stat follows links. The mode keeps the permission bits plus setuid, setgid and sticky
        // (07777), and gives -1 when stat fails, so a missing path also fails a 0755 or 0644
        // check.
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
            return -1;
        }
        return static_cast<int>(info.st_mode & 07777);
    }
    static QStringList entries(const QString& folder)
    {
        // Hidden entries are listed, so the manifest and any leftover temporary dot-file show. The
        // list is sorted by name for stable comparisons.
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    template <typename Operation>
    PublishError expectFailure(Operation operation)
    {
        // Passes only when a PublishError comes with the connect message and the blog's name. It
        // returns the error so the caller can check info(). Other exceptions propagate, and a run
        // that throws nothing is recorded as a failure and yields an empty error.
        try {
            operation();
        } catch (const PublishError& e) {
            EXPECT_EQ(e.msg(), QStringLiteral("Failed to connect!"));
            EXPECT_EQ(e.blog(), QStringLiteral("testblog at ") + server->hostname());
            return e;
        }
        ADD_FAILURE() << "the operation succeeded";
        return PublishError(QString(), QString());
    }
};

TEST_F(SiteCommandsTest, FirstPublishArticleBuildsTheSiteSecondSendsOnlyWhatChanged)
{
    const ArticlePtr article = addArticle(QStringLiteral("First post"), QStringLiteral("Hello *world*"));
    article->changed.setBoth();
    addImage(article, QStringLiteral("a.png"), QByteArray("\x89PNG\r\n\x1a\n-a", 10));
    addImage(article, QStringLiteral("b.jpg"), pngBytes(QByteArray(3000, 'b')));

    // The feed carries the second it was made in: both publications start in one second, so
    // that the second one finds the feed unchanged.
    const qint64 second = QDateTime::currentSecsSinceEpoch();
    // Polls every 5 ms until a new second begins, which leaves nearly a whole second for both
    // publications.
    while (QDateTime::currentSecsSinceEpoch() == second) {
        QThread::msleep(5);
    }
    publishArticle(blog, article);

    const QStringList first = operationLines();
    for (const QString& line : QStringList{QStringLiteral("sendFile done: ") + R + QStringLiteral("/styles.css"),
                                QStringLiteral("sendFile done: ") + R + QStringLiteral("/index.html"),
                                QStringLiteral("sendFile done: ") + R + QStringLiteral("/blogengine.php"),
                                QStringLiteral("sendCurrentArticle done: First post"),
                                QStringLiteral("Sending image a.png"), QStringLiteral("Sending image b.jpg"),
                                QStringLiteral("sendFile done: ") + R + QStringLiteral("/rss.xml"),
                                QStringLiteral("publishTask: done")}) {
        EXPECT_TRUE(first.contains(line)) << line.toStdString();
    }
    // Every folder the first publication makes is 0755.
    for (const QString& folder : QStringList{R, R + QStringLiteral("/articles"), R + QStringLiteral("/images")}) {
        EXPECT_EQ(mode(folder), 0755) << folder.toStdString();
    }
    // With the record of what went up and the engine's index of articles.
    EXPECT_EQ(entries(R), QStringList({QStringLiteral(".htscrivlet-manifest.json"), QStringLiteral("articles"),
                                       QStringLiteral("articles-index.txt"), QStringLiteral("blogengine.php"),
                                       QStringLiteral("images"), QStringLiteral("index.html"),
                                       QStringLiteral("rss.xml"), QStringLiteral("styles.css")}));
    // The articles folder holds exactly one file, named by the article's key.
    EXPECT_EQ(entries(R + QStringLiteral("/articles")), QStringList({articleKey(*article)}));
    EXPECT_EQ(entries(R + QStringLiteral("/images")), QStringList({QStringLiteral("a.png"), QStringLiteral("b.jpg")}));
    EXPECT_TRUE(readFile(R + QStringLiteral("/articles-index.txt")).contains(articleKey(*article).toLatin1()));
    EXPECT_EQ(readFile(R + QStringLiteral("/index.html")), QByteArray("<html>page</html>"));
    EXPECT_EQ(readFile(R + QStringLiteral("/blogengine.php")), QByteArray("<?php echo 'engine'; ?>"));
    // Both feeds are compared without the channel date, since rssText builds its own at a later
    // moment.
    EXPECT_EQ(withoutChannelDate(readFile(R + QStringLiteral("/rss.xml"))),
              withoutChannelDate(rssText(*blog).toUtf8()));
    EXPECT_EQ(readFile(remotePath(*article)), articleFragment(*blog, *article).toUtf8());
    EXPECT_EQ(readFile(R + QStringLiteral("/images/b.jpg")), pngBytes(QByteArray(3000, 'b')));
    for (const QString& file : QStringList{R + QStringLiteral("/index.html"), R + QStringLiteral("/rss.xml"),
                                remotePath(*article), R + QStringLiteral("/images/a.png")}) {
        EXPECT_EQ(mode(file), 0644) << file.toStdString();
    }
    // Publishing clears needsPublishing on what went up but leaves needsSaving set.
    EXPECT_FALSE(blog->html->changed.needsPublishing);
    EXPECT_FALSE(blog->engine->changed.needsPublishing);
    EXPECT_TRUE(blog->html->changed.needsSaving); // saving is the caller's business
    EXPECT_TRUE(article->published);
    EXPECT_FALSE(article->changed.needsPublishing);

    // Again, with only the style sheet changed (to something shorter): only it travels,
    // whatever the marks say.
    clearLog();
    // The style sheet really changes, while the page is only marked and its text stays the same.
    // The filter keeps only the send lines, so the styles.css line must be the only one.
    blog->css->filteredtext = QStringLiteral("p{}");
    blog->html->changed.needsPublishing = true;
    publishArticle(blog, article);
    const QStringList sent = operationLines().filter(QRegularExpression(QStringLiteral("^(sendFile|sendCurrent|Sending)")));
    EXPECT_EQ(sent, QStringList({QStringLiteral("sendFile done: ") + R + QStringLiteral("/styles.css")}));
    // The page's mark is cleared even though the page was not sent.
    EXPECT_FALSE(blog->html->changed.needsPublishing);
    EXPECT_EQ(readFile(R + QStringLiteral("/styles.css")), QByteArray("p{}"));
    // Replaced files leave no temporary files behind.
    EXPECT_EQ(entries(R).size(), 8);
}

TEST_F(SiteCommandsTest, NeverPublishedArticleGoesUpEvenWithItsFlagsClear)
{
    // As loaded from the store: never published, nothing marked.
    const ArticlePtr article = addArticle(QStringLiteral("Loaded"), QStringLiteral("text"));
    // Resetting changed to its default clears every mark, so only published == false can make the
    // article go up.
    addImage(article, QStringLiteral("pic.png"), pngBytes("png"));
    article->changed = Changed();
    article->published = false;

    publishArticle(blog, article);

    EXPECT_TRUE(article->published);
    EXPECT_EQ(readFile(remotePath(*article)), articleFragment(*blog, *article).toUtf8());
    EXPECT_EQ(readFile(R + QStringLiteral("/images/pic.png")), pngBytes("png"));
}

TEST_F(SiteCommandsTest, UploadSupportFilesSendsAllThreeEvenWhenTheServerHoldsThem)
{
    // The site folder exists before the first run. In the second run the server already holds
    // identical copies, and all three files must still be sent.
    ASSERT_TRUE(QDir().mkpath(R));
    for (int run = 0; run < 2; ++run) {
        clearLog();
        uploadSupportFiles(blog);
        for (const QString& name : {QStringLiteral("styles.css"), QStringLiteral("index.html"),
                                    QStringLiteral("blogengine.php")}) {
            EXPECT_TRUE(operationLines().contains(QStringLiteral("sendFile done: ") + R + QLatin1Char('/') + name))
                << "run " << run << ": " << name.toStdString();
        }
    }
    EXPECT_EQ(readFile(R + QStringLiteral("/styles.css")), QByteArray("body { color: black; }"));
    // The record knows them: the next sync finds nothing to send.
    EXPECT_TRUE(Publish::inspectSite(blog, SitePlan::forSupportFiles(*blog)).drift.isEmpty());
}

// A site folder that holds only some of its folders gets the missing ones: each folder is
// made on its own.
TEST_F(SiteCommandsTest, ARootWithoutTheImagesFolderGetsOne)
{
    // Only articles/ exists beforehand, so the publication has to make images/ on its own.
    ASSERT_TRUE(QDir().mkpath(R + QStringLiteral("/articles")));
    const ArticlePtr article = addArticle(QStringLiteral("Pictured"), QStringLiteral("x"));
    addImage(article, QStringLiteral("p.png"), pngBytes("p"));

    publishArticle(blog, article);
    EXPECT_TRUE(article->published);
    EXPECT_EQ(readFile(R + QStringLiteral("/images/p.png")), pngBytes("p"));
    EXPECT_EQ(mode(R + QStringLiteral("/images")), 0755);
}

TEST_F(SiteCommandsTest, DeletingAnArticleTakesItsFilesOffAndTheFeedAndIndexFollow)
{
    // Random image names keep the test's images apart from any other.
    const QString imageA = QStringLiteral("a-") + Uuid::create().text();
    const QString imageC = QStringLiteral("c-") + Uuid::create().text();
    const ArticlePtr first = addArticle(QStringLiteral("First"), QStringLiteral("1"));
    const ArticlePtr second = addArticle(QStringLiteral("Second"), QStringLiteral("2"));
    addImage(first, imageA, pngBytes("a"));
    addImage(second, imageC, pngBytes("c"));
    // Each article is published by its own command, so the deletion below works on a site built in
    // two steps.
    publishArticle(blog, first);
    publishArticle(blog, second);

    clearLog();
    deleteArticle(blog, first);
    EXPECT_TRUE(operationLines().contains(QStringLiteral("deleteArticleFromServer done: First")));
    EXPECT_TRUE(operationLines().contains(QStringLiteral("deleteImagesFromServer done: ") + imageA));
    EXPECT_FALSE(QFile::exists(remotePath(*first)));
    EXPECT_TRUE(QFile::exists(remotePath(*second)));
    EXPECT_EQ(entries(R + QStringLiteral("/images")), QStringList({imageC}));
    EXPECT_FALSE(first->published);
    // Both the feed and the engine's index are rebuilt without the deleted article and still list
    // the other.
    EXPECT_FALSE(readFile(R + QStringLiteral("/rss.xml")).contains("<title>First</title>"));
    EXPECT_TRUE(readFile(R + QStringLiteral("/rss.xml")).contains("<title>Second</title>"));
    const QByteArray index = readFile(R + QStringLiteral("/articles-index.txt"));
    EXPECT_FALSE(index.contains(articleKey(*first).toLatin1()));
    EXPECT_TRUE(index.contains(articleKey(*second).toLatin1()));

    // A file that is not there any more is gone already: no failure, and the article is not
    // published.
    first->published = true;
    deleteArticle(blog, first);
    EXPECT_FALSE(first->published);
    // Nothing the application did counts as a change made on the server.
    EXPECT_TRUE(Publish::inspectSite(blog, SitePlan::forBlog(*blog)).drift.isEmpty());
}

// Delete All takes off the fragments and images the application placed and nothing else: a
// hand-made file, a subfolder, a file in a folder that is a link all stay, and a linked
// articles/ is refused before anything changes.
TEST_F(SiteCommandsTest, DeletingAllArticlesRemovesOnlyTheApplicationsFilesAndNeverThroughALink)
{
    const ArticlePtr one = addArticle(QStringLiteral("One"), QStringLiteral("1"));
    const ArticlePtr two = addArticle(QStringLiteral("Two"), QStringLiteral("2"));
    const QString image = QStringLiteral("pic-") + Uuid::create().text();
    addImage(two, image, pngBytes("p"));
    publishAll(blog);
    // Hand-made files, a subfolder and a file named in the application's own key pattern are added
    // after publishing. The expected listing below leaves out the last of these, so it is removed
    // while the others stay.
    writeFile(R + QStringLiteral("/articles/.htaccess"), "Deny from all");
    writeFile(R + QStringLiteral("/articles/README.txt"), "mine");
    writeFile(R + QStringLiteral("/articles/drafts/note.txt"), "mine too");
    const QString stray = QStringLiteral("0F0F0F0F-0000-4000-8000-000000000000-2020-01-01T00:00:00Z");
    writeFile(R + QStringLiteral("/articles/") + stray, "an old fragment of this application's");

    deleteAllArticles(blog);
    EXPECT_EQ(entries(R + QStringLiteral("/articles")),
              QStringList({QStringLiteral(".htaccess"), QStringLiteral("README.txt"), QStringLiteral("drafts")}));
    EXPECT_TRUE(QFile::exists(R + QStringLiteral("/articles/drafts/note.txt")));
    EXPECT_TRUE(entries(R + QStringLiteral("/images")).isEmpty());
    EXPECT_FALSE(one->published);
    EXPECT_FALSE(two->published);
    // The feed keeps no item, and the index equals the text built from an empty list.
    EXPECT_FALSE(readFile(R + QStringLiteral("/rss.xml")).contains("<item>"));
    EXPECT_EQ(readFile(R + QStringLiteral("/articles-index.txt")), articleIndexText({}));

    // The next Publish All finds nothing changed by hand and asks nothing.
    const SiteChanges changes = Publish::inspectSite(blog, SitePlan::forBlog(*blog));
    EXPECT_TRUE(changes.drift.isEmpty());
    // The record of what went up is still accepted after Delete All.
    EXPECT_TRUE(changes.manifestTrusted);

    // articles/ a link to a folder outside the site: nothing is removed there, and the
    // command says so.
    publishAll(blog);
    const QString outside = root() + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    for (const QString& name : entries(R + QStringLiteral("/articles"))) {
        if (!QFileInfo(R + QStringLiteral("/articles/") + name).isDir()) {
            QFile::copy(R + QStringLiteral("/articles/") + name, outside + QLatin1Char('/') + name);
        }
    }
    ASSERT_TRUE(QDir(R + QStringLiteral("/articles")).removeRecursively());
    ASSERT_TRUE(QFile::link(outside, R + QStringLiteral("/articles")));
    const QStringList before = entries(outside);
    // Delete All must fail with a PublishError whose info mentions the symbolic link, and the
    // linked folder's listing must not change.
    const PublishError refused = expectFailure([&] { deleteAllArticles(blog); });
    EXPECT_TRUE(refused.info().contains(QStringLiteral("symbolic link"))) << refused.info().toStdString();
    EXPECT_EQ(entries(outside), before);
}

TEST_F(SiteCommandsTest, TakingTheSiteDownLeavesTheFeedAndFoldersHoldingOthersFiles)
{
    const ArticlePtr article = addArticle(QStringLiteral("One"), QStringLiteral("1"));
    addImage(article, QStringLiteral("pic-") + Uuid::create().text(), pngBytes("p"));
    publishAll(blog);
    // logo.svg is placed by hand, so images/ is not empty after Delete All.
    writeFile(R + QStringLiteral("/images/logo.svg"), "<svg/>");
    deleteAllArticles(blog);

    clearLog();
    // The command keeps the feed and any folder that still holds a file the application did not
    // place.
    Publish::deleteBlogFolderFromServer(blog);
    EXPECT_TRUE(operationLines().contains(QStringLiteral("deleteBlogFolderFromServer done: ") + R));
    // The images folder holds a file the application did not place: it stays, with it.
    EXPECT_EQ(entries(R), QStringList({QStringLiteral("images"), QStringLiteral("rss.xml")}));
    EXPECT_EQ(entries(R + QStringLiteral("/images")), QStringList({QStringLiteral("logo.svg")}));
}

TEST_F(SiteCommandsTest, RemoteRootEndingInSlashGivesDoubledSlashes)
{
    // With a trailing slash every path gets "//", as the log and remotePath show. Reading through
    // a single slash reaches the same file, since POSIX treats repeated slashes as one.
    blog->remoteroot = R + QLatin1Char('/');
    const ArticlePtr article = addArticle(QStringLiteral("Slashed"), QStringLiteral("x"));
    addImage(article, QStringLiteral("s-") + Uuid::create().text(), pngBytes("s"));

    publishArticle(blog, article);
    EXPECT_TRUE(operationLines().contains(QStringLiteral("sendFile done: ") + R + QStringLiteral("//index.html")));
    EXPECT_TRUE(remotePath(*article).startsWith(R + QStringLiteral("//articles/")));
    EXPECT_EQ(readFile(R + QStringLiteral("/articles/") + articleKey(*article)), articleFragment(*blog, *article).toUtf8());

    deleteArticle(blog, article);
    Publish::deleteBlogFolderFromServer(blog);
    // After the deletion and the takedown, only the feed is left.
    EXPECT_EQ(entries(R), QStringList({QStringLiteral("rss.xml")}));
}

TEST_F(SiteCommandsTest, CutConnectionLeavesEveryFileWholeOldOrNew)
{
    // Large fragments, so that the cut lands in the middle of a transfer.
    const int count = 30;
    // Each old text is 600000 characters ("old words " is 10 × 60000) and each new one is 1280000
    // (16 × 80000), so every transfer takes a while and the cut can fall inside one.
    const QString oldText = QStringLiteral("old words ").repeated(60000);
    const QString newText = QStringLiteral("brand new words ").repeated(80000);
    for (int i = 0; i < count; ++i) {
        addArticle(QStringLiteral("Article %1").arg(i), oldText);
    }
    publishAll(blog);
    QHash<QString, QByteArray> oldFragments;
    QHash<QString, QByteArray> newFragments;
    // The old and new fragments are built from the same article, the new one after its text
    // changes, and are then compared with what is left on disk.
    for (const ArticlePtr& article : blog->articles) {
        oldFragments.insert(remotePath(*article), articleFragment(*blog, *article).toUtf8());
        article->markdowntext = newText;
        newFragments.insert(remotePath(*article), articleFragment(*blog, *article).toUtf8());
    }
    clearLog();

    std::exception_ptr failure;
    bool failedWithPublishError = false;
    // The publication runs on its own thread, so this thread can watch the log and stop the server
    // while it is under way.
    std::thread task([&] {
        try {
            publishAll(blog);
        } catch (const PublishError&) {
            failedWithPublishError = true;
        } catch (...) {
            failure = std::current_exception();
        }
    });
    // Let a few articles through, then pull the plug.
    QDeadlineTimer deadline(240000);
    while (operationLines().filter(QStringLiteral("sendCurrentArticle done")).size() < 3 && !deadline.hasExpired()) {
        QThread::msleep(1);
    }
    server->stop();
    task.join();

    // Only a PublishError may end the publication. Any other exception is kept here and fails the
    // test.
    EXPECT_FALSE(failure);
    EXPECT_TRUE(failedWithPublishError);
    int whole = 0;
    int renewed = 0;
    for (auto it = oldFragments.constBegin(); it != oldFragments.constEnd(); ++it) {
        const QString& path = it.key();
        // A missing file is skipped but not counted, so the whole == count check below still
        // requires every fragment to exist.
        if (!QFile::exists(path)) {
            continue;
        }
        const QByteArray content = readFile(path);
        const bool isOld = content == it.value();
        const bool isNew = content == newFragments.value(path);
        EXPECT_TRUE(isOld || isNew) << path.toStdString() << " holds " << content.size() << " bytes";
        whole += (isOld || isNew) ? 1 : 0;
        renewed += isNew ? 1 : 0;
    }
    EXPECT_EQ(whole, count);
    // At least the three articles logged before the cut hold new text, and fewer than all 30 do,
    // since the cut came before the end.
    EXPECT_GE(renewed, 3);
    EXPECT_LT(renewed, count);
}

} // namespace
