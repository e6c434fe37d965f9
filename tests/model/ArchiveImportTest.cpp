#include "ModelWindowTest.h"

#include "model/ArchiveCommands.h"
#include "model/NewBlog.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/BlogArchive.h"
#include "records/File.h"
#include "records/Image.h"
#include "records/SqliteDB.h"
#include "support/SqlProbe.h"
#include "support/TempEnv.h"

#include <QDir>
#include <QFile>

namespace {

class ArchiveCommandTest : public ModelWindowTest
{
protected:
    NewBlog::SettingsOpener opener()
    {
        return [this](const BlogPtr& blog, const std::optional<QString>&, std::function<void()> completion) {
            window->events.append(QStringLiteral("sheet ") + blog->nickname);
            opened = blog;
            saveSheet = std::move(completion);
        };
    }

    QString count(const QString& table) const
    {
        return SqlProbe(window->model().db->databasePath())
            .value(QStringLiteral("SELECT count(*) FROM ") + table);
    }

    // An archive of a blog with two articles (two images on the first) and all support files.
    QString writeArchive()
    {
        auto blog = std::make_shared<Blog>();
        blog->nickname = QStringLiteral("travel");
        blog->address = QStringLiteral("https://example.org/travel");
        blog->remoteroot = QStringLiteral("/www/travel");
        for (const char* title : {"One", "Two"}) {
            blog->articles.append(std::make_shared<Article>(blog, QString::fromUtf8(title), QStringLiteral("Ann"),
                                                            blog->uuid, QStringLiteral("text")));
        }
        for (const char* name : {"a.png", "b.png"}) {
            blog->articles[0]->images.append(std::make_shared<Image>(
                Uuid::create(), blog->articles[0]->uuid, QString::fromUtf8(name), QByteArray("\x89PNG", 4)));
        }
        blog->html = std::make_shared<File>(Uuid::create(), blog->uuid, File::htmlName, QStringLiteral("<html>"));
        blog->css = std::make_shared<File>(Uuid::create(), blog->uuid, File::cssName, QStringLiteral("body{}"));
        blog->engine = std::make_shared<File>(Uuid::create(), blog->uuid, File::engineName, QStringLiteral("<?php"));
        const QString path = root() + QStringLiteral("/travel.json");
        BlogArchive::exportToFile(*blog, path);
        return path;
    }

    BlogPtr opened;
    std::function<void()> saveSheet;
};

} // namespace

TEST(ExportPath, JsonIsAppendedUnlessTheNameEndsInItExactly)
{
    EXPECT_EQ(ArchiveCommands::exportPath(QStringLiteral("/d/blog")), QStringLiteral("/d/blog.json"));
    EXPECT_EQ(ArchiveCommands::exportPath(QStringLiteral("/d/blog.json")), QStringLiteral("/d/blog.json"));
    EXPECT_EQ(ArchiveCommands::exportPath(QStringLiteral("/d/blog.JSON")), QStringLiteral("/d/blog.JSON.json"));
    EXPECT_EQ(ArchiveCommands::exportPath(QStringLiteral("/d/blog.txt")), QStringLiteral("/d/blog.txt.json"));
}

TEST_F(ArchiveCommandTest, ExportTellsWhereAfterEveryAttempt)
{
    auto blog = std::make_shared<Blog>();
    window->selectBlog(blog);
    ArchiveCommands::exportBlog(*window, root() + QStringLiteral("/out"));
    EXPECT_TRUE(QFile::exists(root() + QStringLiteral("/out.json")));
    ArchiveCommands::exportBlog(*window, root() + QStringLiteral("/missing/out.json"));
    ASSERT_EQ(window->alerts.size(), 2);
    EXPECT_EQ(window->alerts.at(0),
              QStringLiteral("File exported to: ") + root() +
                  QStringLiteral("/out.json | Verified: the file was read back and holds the blog "
                                 "exactly, with 0 articles and 0 images."));
    EXPECT_TRUE(window->alerts.at(1).startsWith(QStringLiteral("File exported to: ") + root() +
                                                QStringLiteral("/missing/out.json | The file could not be written: ")))
        << window->alerts.at(1).toStdString();
    EXPECT_TRUE(debugMessages().contains(QStringLiteral("Blog: write to file error")));
}

// The written file is altered before it is read back: the export is an error and the file
// exported earlier stays as it was, with no temporary file left behind.
TEST_F(ArchiveCommandTest, ExportVerificationCatchesAFileAlteredBeforeItIsReadBack)
{
    auto blog = std::make_shared<Blog>();
    blog->nickname = QStringLiteral("photos");
    auto article = std::make_shared<Article>(blog, QStringLiteral("Shots"), QStringLiteral("A"),
                                             blog->uuid, QStringLiteral("text"));
    article->images.append(std::make_shared<Image>(Uuid::create(), article->uuid,
                                                   QStringLiteral("one.png"), QByteArray(3000, 'p')));
    blog->articles.append(article);
    window->selectBlog(blog);
    const QString target = root() + QStringLiteral("/photos.json");
    ArchiveCommands::exportBlog(*window, target);
    ASSERT_TRUE(window->errors.isEmpty());
    const QByteArray earlier = readFile(target);
    EXPECT_TRUE(window->alerts.last().endsWith(QStringLiteral("with 1 article and 1 image.")));

    const struct
    {
        const char* name;
        std::function<QByteArray(QByteArray)> alter;
        const char* expected;
    } cases[] = {
        {"one image byte", [](QByteArray b) {
             const qsizetype at = b.indexOf("cHBwcH"); // Base64 of "pppp"
             b[at] = 'd';
             return b;
         }, "article 1 (Shots): image one.png: bytes differ"},
        {"text", [](QByteArray b) { return b.replace("\"text\"", "\"test\""); }, "article 1 (Shots): text differs"},
        {"cut short", [](QByteArray b) { return b.left(b.size() / 2); }, "it does not read as an archive"},
    };
    article->images.first()->imagedata[0] = 'q'; // something new to export
    for (const auto& c : cases) {
        window->errors.clear();
        BlogArchive::setBeforeVerifyHook([&](const QString& written) {
            QFile file(written);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray altered = c.alter(file.readAll());
            file.close();
            writeFile(written, altered);
        });
        ArchiveCommands::exportBlog(*window, target);
        BlogArchive::setBeforeVerifyHook(nullptr);
        ASSERT_EQ(window->errors.size(), 1) << c.name;
        EXPECT_TRUE(window->errors.first().startsWith(
            QStringLiteral("Error exporting blog: the written file does not read back as the blog (") +
            QString::fromLatin1(c.expected)))
            << window->errors.first().toStdString();
        EXPECT_EQ(readFile(target), earlier) << c.name;
        EXPECT_EQ(QDir(root()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("photos")),
                  QStringList{QStringLiteral("photos.json")});
    }
    ArchiveCommands::exportBlog(*window, target);
    EXPECT_NE(readFile(target), earlier);
}

TEST_F(ArchiveCommandTest, ImportStoresChildrenAtOnceAndTheBlogWhenTheSheetIsSaved)
{
    const QString path = writeArchive();
    ArchiveCommands::importBlog(*window, path, opener());
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->nickname, QStringLiteral("travel - NEW"));
    EXPECT_EQ(window->events.first(), QStringLiteral("sheet travel - NEW"));
    EXPECT_EQ(window->events.last(), QStringLiteral("reloadOutline"));
    EXPECT_EQ(window->events.count(QStringLiteral("saveArticle")), 2);
    EXPECT_EQ(count(QStringLiteral("article")), QStringLiteral("2"));
    EXPECT_EQ(count(QStringLiteral("image")), QStringLiteral("2"));
    EXPECT_EQ(count(QStringLiteral("file")), QStringLiteral("3"));
    EXPECT_EQ(count(QStringLiteral("blog")), QStringLiteral("0"));
    EXPECT_TRUE(window->model().blogs->isEmpty());
    EXPECT_TRUE(window->alerts.isEmpty());
    EXPECT_TRUE(window->errors.isEmpty());

    NewBlog::settingsSaved(*window, opened, opened, false, saveSheet);
    EXPECT_EQ(count(QStringLiteral("blog")), QStringLiteral("1"));
    EXPECT_EQ(window->model().blogs->last(), opened);

    // Loading the store again gives the imported blog whole.
    SqliteDB reopened(window->model().db->folder());
    const QList<BlogPtr> blogs = reopened.loadBlogRecords();
    ASSERT_EQ(blogs.size(), 1);
    reopened.loadArticleRecords(blogs[0]);
    ASSERT_EQ(blogs[0]->articles.size(), 2);
    int images = 0;
    for (const ArticlePtr& article : std::as_const(blogs[0]->articles)) {
        images += article->images.size();
    }
    EXPECT_EQ(images, 2);
}

TEST_F(ArchiveCommandTest, InvalidOrVanishedArchiveStoresNothing)
{
    const QString bad = root() + QStringLiteral("/bad.json");
    QByteArray text = readFile(writeArchive());
    text.replace("\"a.png\"", "\"../a.png\"");
    writeFile(bad, text);
    ArchiveCommands::importBlog(*window, bad, opener());
    EXPECT_EQ(window->alerts, QStringList{QStringLiteral("Error importing blog | ")});
    EXPECT_EQ(window->events.last(), QStringLiteral("reloadOutline"));
    EXPECT_FALSE(opened);
    for (const char* table : {"blog", "article", "image", "file"}) {
        EXPECT_EQ(count(QString::fromUtf8(table)), QStringLiteral("0")) << table;
    }

    window->alerts.clear();
    window->events.clear();
    ArchiveCommands::importBlog(*window, root() + QStringLiteral("/gone.json"), opener());
    EXPECT_TRUE(window->alerts.isEmpty());
    EXPECT_EQ(window->events, QStringList{QStringLiteral("reloadOutline")});
}

TEST_F(ArchiveCommandTest, FirstImageThatCannotBeStoredEndsTheStoring)
{
    const QString path = writeArchive();
    SqlProbe(window->model().db->databasePath()).exec(QStringLiteral("DROP TABLE image"));
    ArchiveCommands::importBlog(*window, path, opener());
    ASSERT_EQ(window->errors.size(), 1);
    EXPECT_TRUE(window->errors[0].startsWith(QStringLiteral("Error importing blog: "))) << window->errors[0].toStdString();
    // The first article was stored before its images; nothing after the failure was.
    EXPECT_EQ(count(QStringLiteral("article")), QStringLiteral("1"));
    EXPECT_EQ(count(QStringLiteral("file")), QStringLiteral("0"));
    EXPECT_TRUE(opened); // the sheet was opened all the same
}
