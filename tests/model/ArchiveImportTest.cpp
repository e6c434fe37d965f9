#include "ModelWindowTest.h"

#include "model/ArchiveCommands.h"
#include "model/ImageInsertion.h"
#include "model/NewBlog.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/BlogArchive.h"
#include "records/File.h"
#include "records/Image.h"
#include "records/HistoryStore.h"
#include "records/SqliteDB.h"
#include "support/SqlProbe.h"
#include "support/TestChild.h"
#include "support/TempEnv.h"
#include "support/TestImages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Caps this process's address space at what it uses now plus `extra` bytes, so that reading
// a file that never ends fails instead of eating the machine. Not under AddressSanitizer,
// whose shadow memory does not fit any such cap.
void limitAddressSpace(qint64 extra)
{
#if defined(__SANITIZE_ADDRESS__)
    Q_UNUSED(extra);
#else
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmSize:")) {
            const qint64 used = line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
            const rlimit limit{static_cast<rlim_t>(used + extra), static_cast<rlim_t>(used + extra)};
            ::setrlimit(RLIMIT_AS, &limit);
        }
    }
#endif
}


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

    QStringList storeRows(const QString& sql) const
    {
        return SqlProbe(window->model().db->databasePath()).rows(sql);
    }

    QString count(const QString& table) const
    {
        return SqlProbe(window->model().db->databasePath())
            .value(QStringLiteral("SELECT count(*) FROM ") + table);
    }

    // An archive of a blog with two articles (two images on the first) and all support files;
    // `more` further articles with one image each.
    QString writeArchive(int more = 0)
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
                Uuid::create(), blog->articles[0]->uuid, QString::fromUtf8(name), pngBytes()));
        }
        for (int i = 0; i < more; ++i) {
            auto article = std::make_shared<Article>(blog, QStringLiteral("More %1").arg(i), QStringLiteral("Ann"),
                                                     blog->uuid, QStringLiteral("text"));
            article->images.append(std::make_shared<Image>(Uuid::create(), article->uuid,
                                                           QStringLiteral("m%1.png").arg(i), pngBytes(QByteArray(20000, 'm'))));
            blog->articles.append(article);
        }
        blog->html = std::make_shared<File>(Uuid::create(), blog->uuid, File::htmlName, QStringLiteral("<html>"));
        blog->css = std::make_shared<File>(Uuid::create(), blog->uuid, File::cssName, QStringLiteral("body{}"));
        blog->engine = std::make_shared<File>(Uuid::create(), blog->uuid, File::engineName, QStringLiteral("<?php"));
        const QString path = root() + QStringLiteral("/travel.json");
        BlogArchive::exportToFile(*blog, path);
        return path;
    }

    // Runs the import command to its end, as the user meets it.
    void import(const QString& path)
    {
        bool finished = false;
        ArchiveCommands::importBlog(*window, path, opener(), [&finished] { finished = true; });
        ASSERT_TRUE(waitUntil([&] { return finished; }));
        waitForBackgroundTasks();
    }

    // Imports the archive and expects it refused as a whole: the one alert, no sheet, no row.
    void expectRefused(const QString& path, const std::string& what)
    {
        window->alerts.clear();
        opened = nullptr;
        import(path);
        ASSERT_EQ(window->alerts.size(), 1) << what;
        // The reason is told, not only that it failed.
        EXPECT_TRUE(window->alerts[0].startsWith(QStringLiteral("Error importing blog | ")) &&
                    window->alerts[0].size() > 24)
            << what << ": " << window->alerts[0].toStdString();
        EXPECT_FALSE(opened) << what;
        for (const char* table : {"blog", "article", "image", "file"}) {
            EXPECT_EQ(count(QString::fromUtf8(table)), QStringLiteral("0")) << what << ": " << table;
        }
    }

    // The body of OnlyRegularFilesOfAHoldableSizeAreRead's child: 0 when every file was
    // refused with its reason and nothing was stored.
    int importEveryKindOfNonArchive()
    {
        ::alarm(60);
        limitAddressSpace(qint64(768) << 20);
        const QString fifo = root() + QStringLiteral("/pipe.json");
        const QString huge = root() + QStringLiteral("/huge.json");
        const QString gigabyte = root() + QStringLiteral("/gigabyte.json");
        ::mkfifo(QFile::encodeName(fifo).constData(), 0600);
        const qint64 hugeSize = BlogArchive::largestImport() + 1;
        for (const auto& [path, size] : {std::pair{huge, hugeSize}, std::pair{gigabyte, qint64(1000) * 1000 * 1000}}) {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || !file.resize(size)) { // sparse: costs no disk
                std::fprintf(stderr, "cannot make %s\n", qPrintable(path));
                std::_Exit(2);
            }
    }
    const struct
    {
        QString path;
        QString reason;
    } cases[] = {
        {fifo, QStringLiteral("\"pipe.json\" is not a regular file")},
        {QStringLiteral("/dev/zero"), QStringLiteral("\"zero\" is not a regular file")},
        {huge, QStringLiteral("the file is ") + QString::number(double(hugeSize) / 1e9, 'f', 1) +
                   QStringLiteral(" GB (") + QString::number(hugeSize) +
                   QStringLiteral(" bytes); the largest archive this computer can import is ")},
        {gigabyte, QStringLiteral("not a blog archive: the top level is not an object")},
    };
    QStringList failures;
    for (const auto& c : cases) {
        window->alerts.clear();
        import(c.path);
        if (window->alerts.size() != 1 ||
            !window->alerts[0].startsWith(QStringLiteral("Error importing blog | ") + c.reason)) {
            failures.append(c.path + QStringLiteral(": ") + window->alerts.join(QLatin1Char('\n')));
        }
    }
    if (count(QStringLiteral("article")) != QStringLiteral("0") || opened) {
        failures.append(QStringLiteral("something was stored"));
    }
    std::fprintf(stderr, "%s\n", qPrintable(failures.join(QLatin1Char('\n'))));
    return failures.isEmpty() ? 0 : 1;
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
    ASSERT_TRUE(runWorkflow([&](auto d) { ArchiveCommands::exportBlog(*window, root() + QStringLiteral("/out"), d); }));
    EXPECT_TRUE(QFile::exists(root() + QStringLiteral("/out.json")));
    ASSERT_TRUE(runWorkflow([&](auto d) { ArchiveCommands::exportBlog(*window, root() + QStringLiteral("/missing/out.json"), d); }));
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
    ASSERT_TRUE(runWorkflow([&](auto d) { ArchiveCommands::exportBlog(*window, target, d); }));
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
    // Something new to export: the picture with another first byte.
    QByteArray changed = article->images.first()->bytes();
    changed[0] = 'q';
    article->images.first() = std::make_shared<Image>(article->images.first()->uuid, article->uuid,
                                                      article->images.first()->name, changed);
    for (const auto& c : cases) {
        window->errors.clear();
        BlogArchive::setBeforeVerifyHook([&](const QString& written) {
            QFile file(written);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray altered = c.alter(file.readAll());
            file.close();
            writeFile(written, altered);
        });
        ASSERT_TRUE(runWorkflow([&](auto d) { ArchiveCommands::exportBlog(*window, target, d); }));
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
    ASSERT_TRUE(runWorkflow([&](auto d) { ArchiveCommands::exportBlog(*window, target, d); }));
    EXPECT_NE(readFile(target), earlier);
}

TEST_F(ArchiveCommandTest, ImportStoresChildrenAtOnceAndTheBlogWhenTheSheetIsSaved)
{
    const QString path = writeArchive();
    import(path);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->nickname, QStringLiteral("travel - NEW"));
    // Stored in the background, the panel closed, then the sheet.
    EXPECT_EQ(window->events, (QStringList{QStringLiteral("close"), QStringLiteral("sheet travel - NEW"),
                                           QStringLiteral("reloadOutline")}));
    ASSERT_EQ(window->panels.size(), 1);
    EXPECT_EQ(window->lastPanel()->msg, QStringLiteral("Importing blog: travel.json"));
    EXPECT_EQ(window->lastPanel()->value, 100);
    EXPECT_TRUE(window->lastPanel()->incrementOffMainThread);
    EXPECT_EQ(count(QStringLiteral("article")), QStringLiteral("2"));
    EXPECT_EQ(count(QStringLiteral("image")), QStringLiteral("2"));
    EXPECT_EQ(count(QStringLiteral("file")), QStringLiteral("3"));
    EXPECT_EQ(count(QStringLiteral("blog")), QStringLiteral("0"));
    EXPECT_TRUE(window->model().blogs->isEmpty());
    EXPECT_TRUE(window->alerts.isEmpty());
    EXPECT_TRUE(window->errors.isEmpty());

    // The imported text is each article's first version in its history.
    for (const ArticlePtr& article : std::as_const(opened->articles)) {
        EXPECT_EQ(window->model().history->versions(article->uuid).size(), 1) << article->title.toStdString();
    }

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
    import(bad);
    EXPECT_EQ(window->alerts, QStringList{QStringLiteral("Error importing blog | not a blog archive: image \"../a.png\": "
                                                         "the name begins with \".\"")});
    EXPECT_EQ(window->events.last(), QStringLiteral("reloadOutline"));
    EXPECT_FALSE(opened);
    for (const char* table : {"blog", "article", "image", "file"}) {
        EXPECT_EQ(count(QString::fromUtf8(table)), QStringLiteral("0")) << table;
    }

    window->alerts.clear();
    window->events.clear();
    import(root() + QStringLiteral("/gone.json"));
    EXPECT_TRUE(window->alerts.isEmpty());
    EXPECT_EQ(window->events, (QStringList{QStringLiteral("close"), QStringLiteral("reloadOutline")}));
}

// The records go into the store in one transaction: a failure half-way stores none of them,
// and no settings sheet offers a blog without its articles.
// The import stores its records in one transaction and reports its progress meanwhile: a save
// point the user makes at that moment (the autosave, a click) waits for the store, and the
// import never waits for the window, so both end.
TEST_F(ArchiveCommandTest, ASavePointDuringTheImportsStoringNeverDeadlocks)
{
    auto blog = std::make_shared<Blog>();
    blog->nickname = QStringLiteral("here");
    window->model().db->saveBlogRecord(*blog);
    window->model().addBlog(blog);
    auto article = std::make_shared<Article>(blog, QStringLiteral("Typing"), QStringLiteral("Ann"), blog->uuid,
                                             QStringLiteral("before"));
    blog->articles.append(article);
    window->model().db->saveArticleRecord(*article);
    window->selectArticle(article);

    const QString path = writeArchive(40);
    bool finished = false;
    int savePoints = 0;
    ArchiveCommands::importBlog(*window, path, opener(), [&finished] { finished = true; });
    const auto panel = window->lastPanel();
    ASSERT_TRUE(panel);
    panel->onIncrement = [&](int received) {
        // The second half of the bar is the storing.
        if (received > 50 && received < 100) {
            window->markdownText = QStringLiteral("typed while importing %1").arg(++savePoints);
            article->changed.setBoth();
            window->saveCurrentEdits();
        }
    };
    ASSERT_TRUE(waitUntil([&] { return finished; }, 60000)) << "the import and the save point wait for each other";
    waitForBackgroundTasks();
    EXPECT_GT(savePoints, 0);
    EXPECT_TRUE(window->errors.isEmpty()) << window->errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(storeRows(QStringLiteral("SELECT markdowntext FROM article WHERE title = 'Typing'")),
              QStringList{QStringLiteral("typed while importing %1").arg(savePoints)});
    EXPECT_EQ(count(QStringLiteral("image")), QStringLiteral("42"));
}

TEST_F(ArchiveCommandTest, AStoreFailureHalfWayStoresNothing)
{
    const QString path = writeArchive();
    SqlProbe(window->model().db->databasePath()).exec(QStringLiteral("DROP TABLE image"));
    import(path);
    ASSERT_EQ(window->errors.size(), 1);
    EXPECT_TRUE(window->errors[0].startsWith(QStringLiteral("Error importing blog: "))) << window->errors[0].toStdString();
    EXPECT_EQ(count(QStringLiteral("article")), QStringLiteral("0"));
    EXPECT_EQ(count(QStringLiteral("file")), QStringLiteral("0"));
    EXPECT_FALSE(opened);
}

// An archive from someone else must not place anything in the server's images/ folder that the
// web server would run, hide or refuse, nor support files under another name than their kind's.
TEST_F(ArchiveCommandTest, HostileImagesAndSupportFileNamesAreRefusedWhole)
{
    const QByteArray good = readFile(writeArchive());
    const QString path = root() + QStringLiteral("/hostile.json");
    const auto base64 = [](const QByteArray& bytes) { return bytes.toBase64(); };
    const struct
    {
        const char* what;
        QByteArray from;
        QByteArray to;
    } cases[] = {
        {"hidden name", "\"a.png\"", "\".htaccess\""},
        {"PHP name", "\"a.png\"", "\"shell.php\""},
        {"upper-case PHP", "\"a.png\"", "\"shell.PhP\""},
        {"trailing dot", "\"a.png\"", "\"shell.php.\""},
        {"phtml", "\"a.png\"", "\"x.phtml\""},
        {"phar", "\"a.png\"", "\"x.phar\""},
        {"cgi", "\"a.png\"", "\"x.cgi\""},
        {"perl", "\"a.png\"", "\"x.pl\""},
        {"python", "\"a.png\"", "\"x.PY\""},
        {"shell", "\"a.png\"", "\"x.sh\""},
        {"asp", "\"a.png\"", "\"x.asp\""},
        {"jsp", "\"a.png\"", "\"x.jsp\""},
        {"newline", "\"a.png\"", "\"a\\nb.png\""},
        {"escape", "\"a.png\"", "\"a\\u001bb.png\""},
        {"C1 control", "\"a.png\"", "\"a\\u0085b.png\""},
        {"256 bytes", "\"a.png\"", '"' + QByteArray(252, 'n') + ".png\""},
        {"128 two-byte characters", "\"a.png\"", '"' + QString(128, QChar(0xe9)).toUtf8() + '"'},
        {"5000 characters", "\"a.png\"", '"' + QByteArray(5000, 'n') + '"'},
        {"path", "\"a.png\"", "\"../a.png\""},
        {"PHP bytes", base64(pngBytes()), base64("<?php system($_GET['c']); ?>")},
        {"HTML bytes", base64(pngBytes()), base64("<html><script>alert(1)</script>")},
        {"empty bytes", base64(pngBytes()), ""},
        {"css named otherwise", "\"styles.css\"", "\"style.css\""},
        {"css as the page template", "\"styles.css\"", "\"index.html\""},
        {"page template as the engine", "\"index.html\"", "\"blogengine.php\""},
        {"engine renamed", "\"blogengine.php\"", "\"engine.php\""},
    };
    for (const auto& c : cases) {
        QByteArray text = good;
        const qsizetype at = text.indexOf(c.from);
        ASSERT_GE(at, 0) << c.what;
        text.replace(at, c.from.size(), c.to); // the first occurrence only
        writeFile(path, text);
        expectRefused(path, c.what);
    }

    // What the application makes itself, and images of the three formats, pass.
    QByteArray text = good;
    const QString made = ImageInsertion::imageName(QStringLiteral(".htaccess\tshell.php"));
    const QByteArray madeQuoted = '"' + made.toUtf8() + '"';
    text.replace("\"a.png\"", madeQuoted);
    text.replace("\"b.png\"", "\"photo.PHP.jpeg\"");
    const qsizetype first = text.indexOf(base64(pngBytes()));
    text.replace(first, base64(pngBytes()).size(), base64(QByteArray("\xFF\xD8\xFF\xE0 jpeg", 9)));
    text.replace(base64(pngBytes()), base64("GIF89a gif"));
    writeFile(path, "\xEF\xBB\xBF" + text); // with the byte-order mark some editors add
    window->alerts.clear();
    import(path);
    EXPECT_TRUE(window->alerts.isEmpty()) << window->alerts.join('\n').toStdString();
    EXPECT_EQ(storeRows(QStringLiteral("SELECT name FROM image ORDER BY name DESC")),
              (QStringList{QStringLiteral("photo.PHP.jpeg"), made}));
    EXPECT_EQ(storeRows(QStringLiteral("SELECT filename FROM file ORDER BY filename")),
              (QStringList{QStringLiteral("blogengine.php"), QStringLiteral("index.html"), QStringLiteral("styles.css")}));
}

// The store's date text holds the years 1 to 9999. A date beyond them used to be stored as
// text the store could not read, and the next start showed that blog, and every blog stored
// after it, without articles.
TEST_F(ArchiveCommandTest, ArchiveDatesTheStoreCannotHoldAreRefused)
{
    const QByteArray good = readFile(writeArchive());
    const QString path = root() + QStringLiteral("/dates.json");
    const qsizetype at = good.indexOf("\"publisheddate\": ") + 17;
    const qsizetype end = good.indexOf(',', at);
    const auto withDate = [&](const QByteArray& date) {
        QByteArray text = good;
        text.replace(at, end - at, date);
        return text;
    };
    // Year 10000, before year 1, past where milliseconds overflow a 64-bit integer, the largest
    // double.
    for (const char* date : {"252423993600", "-63113904001", "9.3e12", "-9.3e12", "9.3e15", "1e300",
                             "-1.7976931348623157e308"}) {
        writeFile(path, withDate(date));
        expectRefused(path, date);
    }

    // The first millisecond of year 1 and the last of year 9999 are kept, across a restart.
    for (const char* date : {"-63113904000", "252423993599.999"}) {
        writeFile(path, withDate(date));
        window->alerts.clear();
        import(path);
        ASSERT_TRUE(window->alerts.isEmpty()) << date;
        NewBlog::settingsSaved(*window, opened, opened, false, saveSheet);
    }
    FakeWindow restarted;
    restarted.model().startUp(appSupport());
    QList<double> dates;
    for (const BlogPtr& blog : std::as_const(*restarted.model().blogs)) {
        for (const ArticlePtr& article : std::as_const(blog->articles)) {
            dates.append(article->publisheddate.secondsSinceReference());
        }
    }
    ASSERT_EQ(dates.size(), 4);
    for (const double expected : {-63113904000.0, 252423993599.999}) {
        EXPECT_TRUE(std::any_of(dates.begin(), dates.end(), [&](double d) { return std::abs(d - expected) < 5e-4; }))
            << expected;
    }
}

// One row the store cannot read is left alone and logged; every other article of every blog
// still loads, and the store refuses to write such a date in the first place.
TEST_F(ArchiveCommandTest, AnUnreadableRowHidesNoOtherArticlesAfterARestart)
{
    SqliteDB& db = *window->model().db;
    QList<BlogPtr> blogs;
    for (const char* nickname : {"first", "second"}) {
        auto blog = std::make_shared<Blog>();
        blog->nickname = QString::fromUtf8(nickname);
        db.saveBlogRecord(*blog);
        for (const char* title : {"kept", "far"}) {
            auto article = std::make_shared<Article>(blog, blog->nickname + QLatin1Char(' ') + QString::fromUtf8(title),
                                                     QStringLiteral("Ann"), blog->uuid, QStringLiteral("text"));
            db.saveArticleRecord(*article);
            blog->articles.append(article);
        }
        blogs.append(blog);
    }

    // Saving a date past year 9999 fails and leaves the row as it was.
    const ArticlePtr far = blogs[0]->articles[1];
    const QString stored = storeRows(QStringLiteral("SELECT publisheddate FROM article WHERE title = 'first far'")).value(0);
    far->publisheddate = DateTime(3e11);
    window->saveArticle(far);
    ASSERT_EQ(window->errors.size(), 1);
    EXPECT_TRUE(window->errors[0].startsWith(QStringLiteral("Error saving article first far: ")));
    EXPECT_EQ(storeRows(QStringLiteral("SELECT publisheddate FROM article WHERE title = 'first far'")),
              QStringList{stored});

    // A row as an earlier version wrote it: the year 10000 in five digits.
    SqlProbe(db.databasePath())
        .exec(QStringLiteral("UPDATE article SET publisheddate = '10000-01-01 00:00:00.000' WHERE title = 'first far'"));
    FakeWindow restarted;
    restarted.model().startUp(appSupport());
    QStringList titles;
    for (const BlogPtr& blog : std::as_const(*restarted.model().blogs)) {
        for (const ArticlePtr& article : std::as_const(blog->articles)) {
            titles.append(article->title);
        }
    }
    titles.sort();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("first kept"), QStringLiteral("second far"), QStringLiteral("second kept")}));
    EXPECT_EQ(debugMessages().filter(QStringLiteral("Skipped unreadable article row")).size(), 1)
        << debugMessages().join('\n').toStdString();
    // The row itself is still there for a later version to read.
    EXPECT_EQ(count(QStringLiteral("article")), QStringLiteral("4"));
}


// A FIFO never ends until someone writes, /dev/zero never ends at all: import reads regular
// files only, refuses one too large to hold before reading it, and refuses a large file of
// anything else at its first chunk. Run in a child process with a time limit and a memory cap,
// so that a regression fails here instead of hanging the suite or exhausting the machine.
TEST_F(ArchiveCommandTest, OnlyRegularFilesOfAHoldableSizeAreRead)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(importEveryKindOfNonArchive()), ::testing::ExitedWithCode(0), "");
}

// Cancel, at the end of reading or half-way through storing: no row is left, nothing is said.
TEST_F(ArchiveCommandTest, ACancelledImportLeavesNoRows)
{
    const QString path = writeArchive(40);
    for (const int cancelAt : {50, 75}) {
        window->cancelProgressAt = cancelAt;
        window->events.clear();
        import(path);
        EXPECT_TRUE(window->alerts.isEmpty() && window->errors.isEmpty()) << cancelAt;
        EXPECT_FALSE(opened) << cancelAt;
        EXPECT_EQ(window->events, (QStringList{QStringLiteral("close"), QStringLiteral("reloadOutline")}));
        for (const char* table : {"article", "image", "file"}) {
            EXPECT_EQ(count(QString::fromUtf8(table)), QStringLiteral("0")) << cancelAt << table;
        }
    }
    EXPECT_EQ(debugMessages().filter(QStringLiteral("Import cancelled: ")).size(), 2);
    // Without a cancel the same archive goes in whole.
    window->cancelProgressAt = -1;
    import(path);
    EXPECT_EQ(count(QStringLiteral("article")), QStringLiteral("42"));
    EXPECT_EQ(count(QStringLiteral("image")), QStringLiteral("42"));
}

// The importer AKilledImportLeavesNoRows kills: imports until half the records are in the
// store's open transaction, then dies.
SCRIVLET_TEST_CHILD(KilledImport)
{
    FakeWindow child;
    child.model().startUp(qEnvironmentVariable("SCRIVLET_IMPORT_CHILD_FOLDER"));
    ArchiveCommands::importBlog(child, qEnvironmentVariable("SCRIVLET_IMPORT_CHILD_ARCHIVE"),
                                [](const BlogPtr&, const std::optional<QString>&, std::function<void()>) {});
    waitUntil([&] { return child.lastPanel() && child.lastPanel()->value >= 75; });
    ::kill(::getpid(), SIGKILL);
    return 1;
}

TEST_F(ArchiveCommandTest, AKilledImportLeavesNoRows)
{
    const QString archive = writeArchive(200);
    const QString folder = root() + QStringLiteral("/store");
    {
        SqliteDB db(folder);
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SCRIVLET_IMPORT_CHILD_FOLDER"), folder);
    env.insert(QStringLiteral("SCRIVLET_IMPORT_CHILD_ARCHIVE"), archive);
    child.setProcessEnvironment(env);
    testchild::start(child, "KilledImport");
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    const SqlProbe probe(folder + QStringLiteral("/scrivlet-v2.sqlite"));
    EXPECT_EQ(probe.value(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    for (const char* table : {"article", "image", "file"}) {
        EXPECT_EQ(probe.value(QStringLiteral("SELECT count(*) FROM ") + QString::fromUtf8(table)), QStringLiteral("0"))
            << table;
    }
}
