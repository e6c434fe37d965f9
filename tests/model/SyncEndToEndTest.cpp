/*
 * Checks the whole import-and-publish path end to end. The test builds a blog in memory with three
 * articles holding two, zero and one images, exports it to an archive and imports it through
 * ArchiveCommands. The import callback stands in for the settings sheet, and the test fills that
 * sheet in with the fixture's server and an empty folder. It then runs Publish All and checks each
 * article and image on disk, and finally reopens the store to confirm the published flags were
 * saved.
 */
#include "WorkflowFixture.h"

#include "model/ArchiveCommands.h"
#include "model/NewBlog.h"
#include "model/PublishWorkflows.h"
#include "publish/Rendering.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/BlogArchive.h"
#include "records/File.h"
#include "records/Image.h"
#include "records/SqliteDB.h"

#include <QDir>
#include <QFile>

// A blog brought in from an archive has its images only in the store, never on any server:
// Publish All into an empty folder sends every one of them with the rest of the site.
TEST_F(WorkflowTest, AnImportedBlogPublishedToAnEmptyFolderGetsEveryImage)
{
    auto source = std::make_shared<Blog>();
    source->nickname = QStringLiteral("travel");
    source->address = QStringLiteral("https://example.org/travel");
    source->remoteroot = QStringLiteral("/www/travel");
    // Each entry pairs a title with the raw bytes of that article's images; the Harbour entry's
    // second image is 70003 bytes long.
    const struct
    {
        const char* title;
        QList<QByteArray> images;
    } articles[] = {
        {"Harbour", {QByteArray("\x89PNG\r\n\x1a\n\0\0harbour", 17), QByteArray("\xFF\xD8\xFF") + QByteArray(70000, 'h')}},
        {"No pictures", {}},
        {"Hills", {QByteArray("GIF89a hills")}},
    };
    for (const auto& entry : articles) {
        auto article = std::make_shared<Article>(source, QString::fromUtf8(entry.title), QStringLiteral("Ann"),
                                                 source->uuid, QStringLiteral("Walked to the ") + entry.title);
        // The counter restarts for each article, giving the names Harbour-1.png, Harbour-2.png and
        // Hills-1.png, which are all distinct in the shared images folder.
        int n = 0;
        for (const QByteArray& bytes : entry.images) {
            article->images.append(std::make_shared<Image>(
                Uuid::create(), article->uuid, QStringLiteral("%1-%2.png").arg(QString::fromUtf8(entry.title)).arg(++n),
                bytes));
        }
        source->articles.append(article);
    }
    // The html, css and engine files are attached so that the exported archive carries a complete
    // set of support files.
    source->html = std::make_shared<File>(Uuid::create(), source->uuid, File::htmlName, QStringLiteral("<html>"));
    source->css = std::make_shared<File>(Uuid::create(), source->uuid, File::cssName, QStringLiteral("body{}"));
    source->engine = std::make_shared<File>(Uuid::create(), source->uuid, File::engineName, QStringLiteral("<?php"));
    const QString archive = root() + QStringLiteral("/travel.json");
    BlogArchive::exportToFile(*source, archive);

    BlogPtr imported;
    // This holds the sheet's completion, kept from the import callback until the settings are
    // saved.
    std::function<void()> saveSheet;
    bool finished = false;
    ArchiveCommands::importBlog(
        *window, archive,
        [&](const BlogPtr& opened, const std::optional<QString>&, std::function<void()> done) {
            imported = opened;
            saveSheet = std::move(done);
        },
        [&finished] { finished = true; });
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    // Background work started by the import must finish before the imported blog is inspected.
    waitForBackgroundTasks();
    // If the import failed, the window's alerts are printed as the reason.
    ASSERT_TRUE(imported) << window->alerts.join('\n').toStdString();
    // The sheet filled in with this server and an empty folder on it.
    const QString folder = root() + QStringLiteral("/imported");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The login details are copied from the fixture's blog so that publishing reaches the same
    // test sshd, while remoteroot points at the new empty folder.
    imported->hostname = blog->hostname;
    imported->loginname = blog->loginname;
    imported->privatekeypath = blog->privatekeypath;
    imported->publickeypath = blog->publickeypath;
    imported->remoteroot = folder;
    NewBlog::settingsSaved(*window, imported, imported, false, saveSheet);
    window->selectBlog(imported);

    ASSERT_TRUE(runWorkflow([&](auto done) { PublishWorkflows::publishAll(*window, done); }));
    EXPECT_TRUE(window->errors.isEmpty()) << window->errors.join('\n').toStdString();

    int images = 0;
    ASSERT_EQ(imported->articles.size(), 3);
    for (const ArticlePtr& article : std::as_const(imported->articles)) {
        EXPECT_TRUE(article->published) << article->title.toStdString();
        EXPECT_TRUE(QFile::exists(remotePath(*article))) << article->title.toStdString();
        for (const ImagePtr& image : std::as_const(article->images)) {
            ++images;
            // Each image must arrive byte for byte under images/ with its stored name.
            EXPECT_EQ(readFile(folder + QStringLiteral("/images/") + image->name), image->bytes())
                << image->name.toStdString();
        }
    }
    EXPECT_EQ(images, 3);
    // Hidden files are counted too, so exactly three entries means nothing else was written there.
    EXPECT_EQ(QDir(folder + QStringLiteral("/images")).entryList(QDir::Files | QDir::Hidden).size(), 3);

    // What the store holds agrees: the articles are published after a restart too.
    SqliteDB reopened(window->model().db->folder());
    const QList<BlogPtr> blogs = reopened.loadBlogRecords();
    // The store holds two blogs: the fixture's blog and the imported one.
    ASSERT_EQ(blogs.size(), 2);
    // The test does not rely on load order; it picks the stored blog by its uuid.
    const BlogPtr stored = blogs.at(0)->uuid == imported->uuid ? blogs.at(0) : blogs.at(1);
    reopened.loadArticleRecords(stored);
    for (const ArticlePtr& article : std::as_const(stored->articles)) {
        EXPECT_TRUE(article->published) << article->title.toStdString();
    }
}
