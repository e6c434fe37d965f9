/*
 * Runs the Publish operations against a test SSH server whose remote folder is read back directly
 * from the local file system. After each step it checks three things: the log lines the operations
 * write, the files and permission modes left in that folder, and the marks on the blog's records.
 * The fixture gives the blog an address and three support files marked as changed. Helpers add
 * articles and images, read the log without its host-key line, and wrap an operation that is
 * expected to fail. Tests clear the log between phases, so each expectation covers only the calls
 * after it, while the server's files carry over from one phase to the next.
 */
#include "publish/Publish.h"

#include "publish/PublishError.h"
#include "publish/Rendering.h"
#include "publish/RssFeed.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"
#include "records/Image.h"
#include "support/SshServer.h"
#include "support/TestImages.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <sys/stat.h>
#include <thread>

namespace {

// The feed with its channel date (the time it was made) taken out.
QByteArray withoutChannelDate(QByteArray feed)
{
    // Only the first pubDate is cut. The removal runs from the opening tag up to the closing one
    // and leaves the closing tag: "<pubDate>X</pubDate>" becomes "</pubDate>". Both feeds are cut
    // the same way, so the comparison still holds. If either tag is missing, the feed comes back
    // unchanged.
    const qsizetype start = feed.indexOf("<pubDate>");
    const qsizetype end = feed.indexOf("</pubDate>", start);
    if (start >= 0 && end > start) {
        feed.remove(start, end - start);
    }
    return feed;
}

// Adds a blog (from SshServerTest) with its support files, and the helpers that inspect the
// server's folder and the operation log.
class PublishOperationsTest : public SshServerTest
{
protected:
    void SetUp() override
    {
        SshServerTest::SetUp();
        // If the server could not be set up, the blog and R are left alone and the test stops
        // there.
        if (HasFatalFailure()) {
            return;
        }
        R = remoteRoot();
        // The address is part of what rssText and articleFragment render, so the expected feed and
        // fragments depend on it.
        blog->address = QStringLiteral("https://example.org/blog");
        blog->html = supportFile(File::htmlName, "<html>page</html>");
        blog->css = supportFile(File::cssName, "body { color: black; }");
        blog->engine = supportFile(File::engineName, "<?php echo 'engine'; ?>");
    }

    // Makes one support file of the blog. filteredtext is the content that gets uploaded: changing
    // it alone changes what reaches the server.
    FilePtr supportFile(const QString& name, const char* text)
    {
        auto file = std::make_shared<File>(Uuid::create(), blog->uuid, name, QString::fromUtf8(text));
        file->filteredtext = QString::fromUtf8(text);
        // Sets both the saving and the publishing marks. The first test checks that publishing
        // clears only the latter.
        file->changed.setBoth(); // as a new blog's files are
        return file;
    }

    // Links the article back to the blog and appends it to the blog's list. publishAll and the
    // feed work from that list, in that order.
    ArticlePtr addArticle(const QString& title, const QString& markdown)
    {
        auto article = std::make_shared<Article>(blog, title, QStringLiteral("Ann"), blog->uuid, markdown);
        article->blog = blog;
        blog->articles.append(article);
        return article;
    }

    // Goes through Article::addImage, so the image is among those that publishArticle sends and
    // deleteAllImagesFromServer walks.
    ImagePtr addImage(const ArticlePtr& article, const QString& name, const QByteArray& bytes)
    {
        auto image = std::make_shared<Image>(Uuid::create(), article->uuid, name, bytes);
        article->addImage(image);
        return image;
    }

    // The log lines of the operations (the one-time host-key line left out).
    QStringList operationLines() const
    {
        // Every remaining line comes from an operation, so a test can compare the full list in
        // order.
        QStringList lines;
        for (const QString& line : debugMessages()) {
            if (!line.startsWith(QStringLiteral("Host key of "))) {
                lines.append(line);
            }
        }
        return lines;
    }
    // Removing the log file makes the next operationLines start empty, so a phase sees only its
    // own lines.
    void clearLog() { QFile::remove(debugLogPath()); }

    // Returns the permission bits, including setuid, setgid and sticky (07777), or -1 if the path
    // cannot be stat'ed. Tests use it to expect 0755 on folders and 0644 on files.
    static int mode(const QString& path)
    {
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
            return -1;
        }
        return static_cast<int>(info.st_mode & 07777);
    }
    // Includes hidden names such as the manifest, leaves out . and .., and sorts by name, so lists
    // compare independently of the server's listing order.
    static QStringList entries(const QString& folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // In these tests every failure comes as a PublishError with the same message and blog text,
    // whatever the cause; the cause is read from info(). If the operation does not throw, a
    // failure is recorded and an empty error is returned, so callers can still call info() on it.
    template <typename Operation>
    PublishError expectFailure(Operation operation)
    {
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

    // The server's root folder for the blog, as remoteRoot gives it.
    QString R;
};

// The first publish sends the support files, the article, its images and the feed, in that order.
// It also makes the folders and writes the manifest and index next to them. The second publish
// sends only the files whose server copy differs.
TEST_F(PublishOperationsTest, FirstPublishArticleBuildsTheSiteSecondSendsOnlyWhatChanged)
{
    const ArticlePtr article = addArticle(QStringLiteral("First post"), QStringLiteral("Hello *world*"));
    article->changed.setBoth();
    addImage(article, QStringLiteral("a.png"), QByteArray("\x89PNG\r\n\x1a\n-a", 10));
    // The larger of the two images; its bytes are compared as a whole after the upload.
    addImage(article, QStringLiteral("b.jpg"), pngBytes(QByteArray(3000, 'b')));

    Publish::publishArticle(blog, article);

    EXPECT_EQ(operationLines(),
              QStringList({QStringLiteral("sendFile done: ") + R + QStringLiteral("/styles.css"),
                           QStringLiteral("sendFile done: ") + R + QStringLiteral("/index.html"),
                           QStringLiteral("sendFile done: ") + R + QStringLiteral("/blogengine.php"),
                           QStringLiteral("sendCurrentArticle done: First post"),
                           QStringLiteral("Sending image a.png"), QStringLiteral("Sending image b.jpg"),
                           QStringLiteral("sendArticleImages done"),
                           QStringLiteral("sendFile done: ") + R + QStringLiteral("/rss.xml"),
                           QStringLiteral("publishTask: done")}));
    // The root and both of its folders are made with mode 0755.
    for (const QString& folder : QStringList{R, R + QStringLiteral("/articles"), R + QStringLiteral("/images")}) {
        EXPECT_EQ(mode(folder), 0755) << folder.toStdString();
    }
    // With the record of what went up and the engine's index of articles.
    EXPECT_EQ(entries(R), QStringList({QStringLiteral(".htscrivlet-manifest.json"), QStringLiteral("articles"),
                                       QStringLiteral("articles-index.txt"), QStringLiteral("blogengine.php"),
                                       QStringLiteral("images"), QStringLiteral("index.html"),
                                       QStringLiteral("rss.xml"), QStringLiteral("styles.css")}));
    // articleKey names the article's fragment file in the articles folder.
    EXPECT_EQ(entries(R + QStringLiteral("/articles")), QStringList({articleKey(*article)}));
    EXPECT_EQ(entries(R + QStringLiteral("/images")), QStringList({QStringLiteral("a.png"), QStringLiteral("b.jpg")}));
    EXPECT_EQ(readFile(R + QStringLiteral("/index.html")), QByteArray("<html>page</html>"));
    EXPECT_EQ(readFile(R + QStringLiteral("/styles.css")), QByteArray("body { color: black; }"));
    EXPECT_EQ(readFile(R + QStringLiteral("/blogengine.php")), QByteArray("<?php echo 'engine'; ?>"));
    // The feed's channel date is the time the feed was made, so it is cut from both sides before
    // they are compared.
    EXPECT_EQ(withoutChannelDate(readFile(R + QStringLiteral("/rss.xml"))),
              withoutChannelDate(rssText(*blog).toUtf8()));
    EXPECT_EQ(readFile(remotePath(*article)), articleFragment(*blog, *article).toUtf8());
    EXPECT_EQ(readFile(R + QStringLiteral("/images/b.jpg")), pngBytes(QByteArray(3000, 'b')));
    // Uploaded files, support files and images alike, end up with mode 0644.
    for (const QString& file : QStringList{R + QStringLiteral("/index.html"), R + QStringLiteral("/rss.xml"),
                                remotePath(*article), R + QStringLiteral("/images/a.png")}) {
        EXPECT_EQ(mode(file), 0644) << file.toStdString();
    }
    EXPECT_FALSE(blog->html->changed.needsPublishing);
    EXPECT_FALSE(blog->css->changed.needsPublishing);
    EXPECT_FALSE(blog->engine->changed.needsPublishing);
    EXPECT_TRUE(blog->html->changed.needsSaving); // saving is the caller's business
    EXPECT_TRUE(article->published);
    EXPECT_FALSE(article->changed.needsPublishing);

    // Again, with only the style sheet changed (to something shorter): the server's copies
    // say what is old, whatever the marks say.
    clearLog();
    // A shorter text than before, so a replacement that kept old bytes past the new end would fail
    // the readFile check below.
    blog->css->filteredtext = QStringLiteral("p{}");
    // The page's mark is set, but its server copy already matches: it is logged as up to date and
    // not sent, and the mark is still cleared.
    blog->html->changed.needsPublishing = true;
    Publish::publishArticle(blog, article);
    const QStringList lines = operationLines();
    // The folders are there already: that is no error.
    EXPECT_EQ(lines, QStringList({QStringLiteral("sendFile done: ") + R + QStringLiteral("/styles.css"),
                                         QStringLiteral("support file up to date: ") + R + QStringLiteral("/index.html"),
                                         QStringLiteral("support file up to date: ") + R + QStringLiteral("/blogengine.php"),
                                         QStringLiteral("sendFile done: ") + R + QStringLiteral("/rss.xml"),
                                         QStringLiteral("publishTask: done")}));
    // Checked again because the mark was set by hand just before this publish.
    EXPECT_FALSE(blog->html->changed.needsPublishing);
    EXPECT_EQ(readFile(R + QStringLiteral("/styles.css")), QByteArray("p{}"));
    // Replaced files leave no temporary files behind.
    EXPECT_EQ(entries(R).size(), 8);
}

TEST_F(PublishOperationsTest, NeverPublishedArticleGoesUpEvenWithItsFlagsClear)
{
    // As loaded from the store: never published, nothing marked.
    const ArticlePtr article = addArticle(QStringLiteral("Loaded"), QStringLiteral("text"));
    // The image goes up too, because the article has never been published.
    addImage(article, QStringLiteral("pic.png"), pngBytes("png"));
    article->changed = Changed();
    article->published = false;

    Publish::publishArticle(blog, article);

    EXPECT_TRUE(article->published);
    EXPECT_EQ(readFile(remotePath(*article)), articleFragment(*blog, *article).toUtf8());
    EXPECT_EQ(readFile(R + QStringLiteral("/images/pic.png")), pngBytes("png"));
}

// publishAll sends every article, even one already published, but leaves out images: the images
// folder stays empty. The second phase shows that a support file changed on the server is sent
// again, and that an empty blog still gets a feed without items.
TEST_F(PublishOperationsTest, PublishAllSendsEveryArticleButNoImages)
{
    // Unmarked support files still go to a server that lacks them.
    blog->html->changed.needsPublishing = false;
    blog->css->changed.needsPublishing = false;
    blog->engine->changed.needsPublishing = false;
    const ArticlePtr one = addArticle(QStringLiteral("One"), QStringLiteral("1"));
    const ArticlePtr two = addArticle(QStringLiteral("Two"), QStringLiteral("2"));
    // Already published and unmarked, yet it is sent like the other.
    two->published = true;
    addImage(two, QStringLiteral("two.png"), pngBytes("2"));

    Publish::publishAll(blog);

    EXPECT_EQ(operationLines(), QStringList({QStringLiteral("sendFile done: ") + R + QStringLiteral("/styles.css"),
                                             QStringLiteral("sendFile done: ") + R + QStringLiteral("/index.html"),
                                             QStringLiteral("sendFile done: ") + R + QStringLiteral("/blogengine.php"),
                                             QStringLiteral("sendCurrentArticle done: One"),
                                             QStringLiteral("sendCurrentArticle done: Two"),
                                             QStringLiteral("sendFile done: ") + R + QStringLiteral("/rss.xml"),
                                             QStringLiteral("publishTask: done")}));
    EXPECT_TRUE(one->published);
    EXPECT_FALSE(two->changed.needsPublishing);
    EXPECT_EQ(readFile(remotePath(*two)), articleFragment(*blog, *two).toUtf8());
    EXPECT_TRUE(entries(R + QStringLiteral("/images")).isEmpty());

    // A blog without articles: only an old support file and the (empty) feed.
    blog->articles.clear();
    // The server copy no longer matches styles.css, so only that support file is sent again.
    writeFile(R + QStringLiteral("/styles.css"), "edited on the server");
    clearLog();
    Publish::publishAll(blog);
    EXPECT_EQ(operationLines(), QStringList({QStringLiteral("sendFile done: ") + R + QStringLiteral("/styles.css"),
                                                    QStringLiteral("support file up to date: ") + R + QStringLiteral("/index.html"),
                                                    QStringLiteral("support file up to date: ") + R + QStringLiteral("/blogengine.php"),
                                                    QStringLiteral("sendFile done: ") + R + QStringLiteral("/rss.xml"),
                                                    QStringLiteral("publishTask: done")}));
    EXPECT_FALSE(readFile(R + QStringLiteral("/rss.xml")).contains("<item>"));
}

// Articles go up in list order, and the first failure ends the operation: earlier articles count
// as published, while the failing one and those after it do not.
TEST_F(PublishOperationsTest, PublishAllStopsAtTheFirstArticleThatFails)
{
    const ArticlePtr one = addArticle(QStringLiteral("One"), QStringLiteral("1"));
    const ArticlePtr two = addArticle(QStringLiteral("Two"), QStringLiteral("2"));
    const ArticlePtr three = addArticle(QStringLiteral("Three"), QStringLiteral("3"));
    // A folder where the second fragment belongs: the file cannot take its place.
    ASSERT_TRUE(QDir().mkpath(remotePath(*two)));

    // Writing a file over the folder made for the second article fails.
    const PublishError error = expectFailure([&] { Publish::publishAll(blog); });
    // The error's info names the path that could not be written.
    EXPECT_TRUE(error.info().contains(remotePath(*two))) << error.info().toStdString();
    EXPECT_TRUE(one->published);
    EXPECT_FALSE(two->published);
    EXPECT_FALSE(three->published);
    const QStringList lines = operationLines();
    // The last logged line is the first article; nothing after the failure was logged.
    EXPECT_EQ(lines.last(), QStringLiteral("sendCurrentArticle done: One"));
    EXPECT_EQ(lines.filter(QStringLiteral("sendCurrentArticle done")).size(), 1);
    // Nothing half-done is left behind: the first fragment, the folder in the way.
    QStringList expected{articleKey(*one), articleKey(*two)};
    expected.sort();
    // Only the first fragment and the blocking folder are there, with no temporary file for the
    // failed upload.
    EXPECT_EQ(entries(R + QStringLiteral("/articles")), expected);
}

// uploadSupportFiles sends all three support files whatever their marks, and sends no feed and no
// folders. Of the marks, only the page's, which was already false, ends up false; the other two
// stay set.
TEST_F(PublishOperationsTest, UploadSupportFilesSendsAllThreeAndLeavesFlags)
{
    // The root is made beforehand, so the listing afterwards shows only what the call added.
    ASSERT_TRUE(QDir().mkpath(R));
    blog->html->changed.needsPublishing = false;

    Publish::uploadSupportFiles(blog);

    EXPECT_EQ(operationLines(), QStringList({QStringLiteral("sendFile done: ") + R + QStringLiteral("/styles.css"),
                                             QStringLiteral("sendFile done: ") + R + QStringLiteral("/index.html"),
                                             QStringLiteral("sendFile done: ") + R + QStringLiteral("/blogengine.php"),
                                             QStringLiteral("publishTask: done")}));
    EXPECT_EQ(entries(R), QStringList({QStringLiteral("blogengine.php"), QStringLiteral("index.html"),
                                       QStringLiteral("styles.css")}));
    EXPECT_FALSE(blog->html->changed.needsPublishing);
    EXPECT_TRUE(blog->css->changed.needsPublishing);
    EXPECT_TRUE(blog->engine->changed.needsPublishing);
}

// A site folder that holds only some of its folders gets the missing ones: each folder is
// made on its own.
TEST_F(PublishOperationsTest, ARootWithoutTheImagesFolderGetsOne)
{
    // Only the articles folder exists; publishing must still make the images folder, with mode
    // 0755.
    ASSERT_TRUE(QDir().mkpath(R + QStringLiteral("/articles")));
    const ArticlePtr article = addArticle(QStringLiteral("Pictured"), QStringLiteral("x"));
    addImage(article, QStringLiteral("p.png"), pngBytes("p"));

    Publish::publishArticle(blog, article);
    EXPECT_TRUE(article->published);
    EXPECT_EQ(readFile(R + QStringLiteral("/images/p.png")), pngBytes("p"));
    EXPECT_EQ(mode(R + QStringLiteral("/images")), 0755);
    EXPECT_TRUE(operationLines().contains(QStringLiteral("sendArticleImages done")));
}

// Removing an article by record also sends the feed again and marks the article unpublished;
// removing one by path does neither. Images are removed in the order given. Removing a file that
// is not there fails with the path and the server's reason in the error's info.
TEST_F(PublishOperationsTest, RemovesArticlesAndImages)
{
    const ArticlePtr first = addArticle(QStringLiteral("First"), QStringLiteral("1"));
    const ArticlePtr second = addArticle(QStringLiteral("Second"), QStringLiteral("2"));
    const ImagePtr a = addImage(first, QStringLiteral("a.png"), pngBytes("a"));
    const ImagePtr b = addImage(first, QStringLiteral("b.png"), pngBytes("b"));
    const ImagePtr c = addImage(second, QStringLiteral("c.png"), pngBytes("c"));
    Publish::publishArticle(blog, first);
    Publish::publishArticle(blog, second);

    clearLog();
    Publish::deleteArticleFromServer(blog, first);
    EXPECT_FALSE(QFile::exists(remotePath(*first)));
    EXPECT_TRUE(QFile::exists(remotePath(*second)));
    Publish::deleteArticleFromServerByPath(blog, remotePath(*second));
    // The log shows c.png before a.png: the given order, not the order the images were added.
    Publish::deleteImagesFromServer(blog, {c, a});
    EXPECT_EQ(operationLines(), QStringList({QStringLiteral("deleteArticleFromServer done: First"),
                                             QStringLiteral("sendFile done: ") + R + QStringLiteral("/rss.xml"),
                                             QStringLiteral("publishTask: done"),
                                             QStringLiteral("deleteArticleFromServerByPath done: ") + remotePath(*second),
                                             QStringLiteral("publishTask: done"),
                                             QStringLiteral("deleteImagesFromServer done: c.png"),
                                             QStringLiteral("deleteImagesFromServer done: a.png"),
                                             QStringLiteral("publishTask: done")}));
    EXPECT_EQ(entries(R + QStringLiteral("/images")), QStringList({QStringLiteral("b.png")}));
    // A removed article is no longer published; the feed went without it.
    EXPECT_FALSE(first->published);
    EXPECT_FALSE(readFile(R + QStringLiteral("/rss.xml")).contains("<title>First</title>"));
    // Marked as published again, so that the next call tries to remove a fragment that is already
    // gone.
    first->published = true;

    // A file that is not there.
    const PublishError missing = expectFailure([&] { Publish::deleteArticleFromServer(blog, first); });
    EXPECT_TRUE(missing.info().contains(remotePath(*first))) << missing.info().toStdString();
    EXPECT_TRUE(missing.info().contains(QStringLiteral("No such file"), Qt::CaseInsensitive)) << missing.info().toStdString();
    expectFailure([&] { Publish::deleteArticleFromServerByPath(blog, R + QStringLiteral("/articles/nothing")); });
    // Removing all images stops at the first one already gone (a.png).
    clearLog();
    // a.png is the first image of the first article and is already gone, so nothing is removed or
    // logged.
    expectFailure([&] { Publish::deleteAllImagesFromServer(blog); });
    EXPECT_TRUE(operationLines().isEmpty());

    // Drops a.png from the first article and all images from the second, leaving b.png as the only
    // image to remove.
    first->images.removeFirst();
    second->images.clear();
    Publish::deleteAllImagesFromServer(blog);
    EXPECT_EQ(operationLines(), QStringList({QStringLiteral("deleteImageFromServer done: b.png"),
                                             QStringLiteral("deleteAllImagesFromServer done"),
                                             QStringLiteral("publishTask: done")}));
    EXPECT_TRUE(entries(R + QStringLiteral("/images")).isEmpty());
}

// Removing the blog folder removes the support files and then the folders, and fails while a
// folder still holds files. rss.xml stays in every case. Removing all articles removes each file
// it finds in the articles folder and logs one line per file.
TEST_F(PublishOperationsTest, RemovesAllArticlesThenTheBlogFolder)
{
    // With no articles, publishAll still makes the folders and sends the support files and the
    // feed.
    Publish::publishAll(blog); // the folders, support files and feed
    clearLog();
    Publish::deleteAllArticlesFromServer(blog);
    EXPECT_EQ(operationLines(), QStringList({QStringLiteral("deleteAllArticlesFromServer done"),
                                             QStringLiteral("publishTask: done")}));

    writeFile(R + QStringLiteral("/articles/one"), "1");
    writeFile(R + QStringLiteral("/articles/two"), "2");
    writeFile(R + QStringLiteral("/images/pic.png"), "p");

    // Files left in a folder: the support files go, the folders stay, the operation fails.
    clearLog();
    // The error names the articles folder, the first one that still holds files.
    const PublishError error = expectFailure([&] { Publish::deleteBlogFolderFromServer(blog); });
    EXPECT_TRUE(error.info().contains(R + QStringLiteral("/articles"))) << error.info().toStdString();
    // The support files are gone by now, although the operation failed and logged nothing.
    EXPECT_EQ(entries(R), QStringList({QStringLiteral("articles"), QStringLiteral("images"), QStringLiteral("rss.xml")}));
    EXPECT_TRUE(operationLines().isEmpty());

    clearLog();
    Publish::deleteAllArticlesFromServer(blog);
    QStringList lines = operationLines();
    // Two files, the summary line and the task line.
    ASSERT_EQ(lines.size(), 4);
    lines.sort(); // the server's listing order is its own
    EXPECT_EQ(lines, QStringList({QStringLiteral("deleteAllArticlesFromServer done"),
                                  QStringLiteral("deleteArticleFromServer done: one"),
                                  QStringLiteral("deleteArticleFromServer done: two"),
                                  QStringLiteral("publishTask: done")}));
    QFile::remove(R + QStringLiteral("/images/pic.png"));

    // The support files are gone already: put them back as a fresh site would have them.
    Publish::uploadSupportFiles(blog);
    clearLog();
    // Both folders are empty and the support files were sent again, so the removal succeeds.
    Publish::deleteBlogFolderFromServer(blog);
    EXPECT_EQ(operationLines(), QStringList({QStringLiteral("deleteBlogFolderFromServer done: ") + R,
                                             QStringLiteral("publishTask: done")}));
    EXPECT_EQ(entries(R), QStringList({QStringLiteral("rss.xml")}));
}

// A fresh server has no articles folder yet: removing all articles there finds nothing to
// remove instead of failing, so that publishing all articles works on a new site.
TEST_F(PublishOperationsTest, RemovingAllArticlesWithoutAnArticlesFolderFindsNothingToRemove)
{
    // R does not exist at all, yet the call logs completion and makes nothing.
    Publish::deleteAllArticlesFromServer(blog);
    EXPECT_EQ(operationLines(), QStringList({QStringLiteral("deleteAllArticlesFromServer done"),
                                             QStringLiteral("publishTask: done")}));
    EXPECT_FALSE(QFile::exists(R));
}

// Paths are built by joining strings, so a root ending in a slash gives doubled slashes in logged
// and remote paths. The file system reads them as single ones, and every operation, removals
// included, still succeeds.
TEST_F(PublishOperationsTest, RemoteRootEndingInSlashGivesDoubledSlashes)
{
    blog->remoteroot = R + QLatin1Char('/');
    const ArticlePtr article = addArticle(QStringLiteral("Slashed"), QStringLiteral("x"));
    addImage(article, QStringLiteral("s.png"), pngBytes("s"));

    Publish::publishArticle(blog, article);
    // The log holds the path exactly as joined, with the doubled slash.
    EXPECT_TRUE(operationLines().contains(QStringLiteral("sendFile done: ") + R + QStringLiteral("//index.html")));
    EXPECT_TRUE(remotePath(*article).startsWith(R + QStringLiteral("//articles/")));
    EXPECT_EQ(readFile(R + QStringLiteral("/images/s.png")), pngBytes("s"));
    // Read through a single slash, the fragment is the one that was sent.
    EXPECT_EQ(readFile(R + QStringLiteral("/articles/") + articleKey(*article)), articleFragment(*blog, *article).toUtf8());

    Publish::deleteArticleFromServer(blog, article);
    Publish::deleteAllImagesFromServer(blog);
    Publish::deleteAllArticlesFromServer(blog);
    Publish::deleteBlogFolderFromServer(blog);
    EXPECT_EQ(entries(R), QStringList({QStringLiteral("rss.xml")}));
}

// Cutting the connection while publishAll replaces fragments must leave each one whole: either the
// old or the new text, never part of one.
TEST_F(PublishOperationsTest, CutConnectionLeavesEveryFileWholeOldOrNew)
{
    // Large fragments, so that the cut lands in the middle of a transfer.
    const int count = 30;
    // 600,000 characters of old text and 1,280,000 of new text per article, so each transfer takes
    // long enough for the cut to land inside one.
    const QString oldText = QStringLiteral("old words ").repeated(60000);
    const QString newText = QStringLiteral("brand new words ").repeated(80000);
    for (int i = 0; i < count; ++i) {
        addArticle(QStringLiteral("Article %1").arg(i), oldText);
    }
    Publish::publishAll(blog);
    QHash<QString, QByteArray> oldFragments;
    QHash<QString, QByteArray> newFragments;
    // The expected new fragment comes from the new text, which is set here, before the second
    // publish.
    for (const ArticlePtr& article : blog->articles) {
        oldFragments.insert(remotePath(*article), articleFragment(*blog, *article).toUtf8());
        article->markdowntext = newText;
        newFragments.insert(remotePath(*article), articleFragment(*blog, *article).toUtf8());
    }
    clearLog();

    std::exception_ptr failure;
    bool failedWithPublishError = false;
    // A PublishError is the expected outcome of the cut. Any other exception is kept and checked
    // after join.
    std::thread task([&] {
        try {
            Publish::publishAll(blog);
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
    // The server stops while publishAll is still running on the other thread; join waits for it to
    // give up.
    server->stop();
    task.join();

    EXPECT_FALSE(failure);
    EXPECT_TRUE(failedWithPublishError);
    int whole = 0;
    int renewed = 0;
    // Each fragment must equal the old or the new text. A missing file is skipped here, but it
    // then counts against whole == count.
    for (auto it = oldFragments.constBegin(); it != oldFragments.constEnd(); ++it) {
        const QString& path = it.key();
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
    // At least the three articles waited for were renewed, and the cut stopped the run before the
    // last one.
    EXPECT_GE(renewed, 3);
    EXPECT_LT(renewed, count);
}

} // namespace
