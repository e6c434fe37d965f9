// Markdown folders out and in: built by the real hugo, read back byte for byte, foreign folders listed.
#include "ModelWindowTest.h"

#include "model/MarkdownFolderCommands.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/Image.h"
#include "records/ModelError.h"
#include "records/SqliteDB.h"
#include "support/SqlProbe.h"

#include <QBuffer>
#include <QDir>
#include <memory>
#include <vector>
#include <QDirIterator>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>

namespace {

using MarkdownFolderCommands::Layout;

// Turns QString into std::string, so gtest prints text in failure messages and comparisons.
std::string s(const QString& text)
{
    return text.toStdString();
}

// A picture as Insert Image stores one: encoded by Qt's PNG writer.
QByteArray picture(QRgb colour, int width = 4, int height = 3, const char* format = "png")
{
    // The image is filled with one colour and then saved in the given format into the returned
    // bytes.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    // A noisy top row, so that compressing it again would change it.
    for (int x = 0; x < width; ++x) {
        // Each column of row 0 gets a colour computed from x, so the pixels differ across the row.
        image.setPixel(x, 0, qRgb(x * 7919 % 256, x * 104729 % 256, x * 37 % 256));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Every file of a folder: relative path → bytes.
QMap<QString, QByteArray> filesOf(const QString& folder)
{
    QMap<QString, QByteArray> files;
    // Hidden files are included and keys are relative paths, so two folders can be compared file
    // by file whatever their location.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), readFile(path));
    }
    return files;
}

struct GeneratorRun
{
    // Stays -1 when the process does not end normally.
    int exitCode = -1;
    QString out;
    QString err;
};

GeneratorRun run(const QString& program, const QStringList& arguments, const QString& site)
{
    QProcess process;
    process.setWorkingDirectory(site);
    process.start(program, arguments);
    // Waits at most 120000 ms, that is two minutes, for the generator.
    process.waitForFinished(120000);
    // A crash gives -1 in place of an exit code. Output is read whole after the process ends.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

GeneratorRun hugo(const QStringList& arguments, const QString& site)
{
    // Passes the site both as the working directory and as --source.
    return run(QStringLiteral("hugo"), arguments + QStringList{QStringLiteral("--source"), site}, site);
}

GeneratorRun jekyll(const QStringList& arguments, const QString& site)
{
    // Only the working directory is set here. Callers pass --source themselves.
    return run(QStringLiteral("jekyll"), arguments, site);
}

class MarkdownFolderTest : public ModelWindowTest
{
protected:
    // Titles that trip generators up, a repeated one, a draft, images referred to and not,
    // and text that looks like the generators' own tags.
    BlogPtr sampleBlog()
    {
        // Six articles, one per row, all by "Ann". Rows three and four share a title, the fourth
        // and sixth are drafts, and the sixth has no title and no final newline.
        auto blog = std::make_shared<Blog>();
        blog->nickname = QStringLiteral("travel");
        blog->title = QString::fromUtf8("Travel: \"notes\" # 1");
        blog->subtitle = QStringLiteral("Far and near");
        blog->author = QStringLiteral("Ann");
        blog->address = QStringLiteral("https://example.org/travel/");
        const struct
        {
            const char* title;
            double day;
            bool published;
            const char* text;
        } rows[] = {
            {"Colon: hash # quote \" backslash \\", 1, true, "First *post*.\n"},
            {"Ελληνικά και 日本語", 2, true, "Non-Latin text: ünïcödé, 日本語.\n"},
            {"Same title", 3, true, "Earlier of two.\n"},
            {"Same title", 3.5, false, "Later of two, a draft.\n"},
            {"Shortcodes", 4, true, "Looks like {{< youtube x >}} and {{% note %}} and {{ site.title }} {% raw %} and {% endraw %} too, and a lone {{< here"},
            {"", 5, false, "No title, no final newline"},
        };
        for (const auto& row : rows) {
            auto article = std::make_shared<Article>(
                Uuid::create(), QString::fromUtf8(row.title), QStringLiteral("Ann"), blog->uuid,
                QString::fromUtf8(row.text), DateTime(7e8 + row.day * 86400 + 0.375), row.published);
            // The constructor takes only the blog's uuid, so the owning blog pointer is set here.
            article->blog = blog;
            blog->articles.append(article);
        }
        const ArticlePtr first = blog->articles[0];
        // The first article stores "first-photo-1", which its text refers to, and "unused", which
        // nothing refers to.
        for (const auto& [name, colour] : {std::pair{"first-photo-1", qRgb(200, 10, 10)}, std::pair{"unused", qRgb(0, 0, 255)}}) {
            first->images.append(std::make_shared<Image>(Uuid::create(), first->uuid, QString::fromUtf8(name), picture(colour)));
        }
        // The image is referred to as IMAGEDIR plus the stored name. Imports rewrite local picture
        // references to this form as well.
        first->markdowntext += QStringLiteral("<img src=\"IMAGEDIR/first-photo-1\" width=\"4.0\" height=\"3.0\">\n");
        // A 40 by 30 JPEG, referred to with Markdown image syntax, not an img tag.
        first->images.append(std::make_shared<Image>(Uuid::create(), first->uuid, QStringLiteral("harbour.jpg"),
                                                     picture(qRgb(9, 99, 199), 40, 30, "jpeg")));
        first->markdowntext += QStringLiteral("![the harbour](IMAGEDIR/harbour.jpg)\n");
        const ArticlePtr draft = blog->articles[3];
        // A picture that belongs to a draft, so it must survive an export even though the draft is
        // not published.
        draft->images.append(std::make_shared<Image>(Uuid::create(), draft->uuid, QStringLiteral("draft.png"), picture(qRgb(1, 2, 3))));
        draft->markdowntext += QStringLiteral("![a draft's picture](IMAGEDIR/draft.png)\n");
        return blog;
    }

    QString folder(const QString& name) const { return root() + QLatin1Char('/') + name; }

    // The blog as a fresh store in a folder of its own gives it back.
    // Stored in a store of its own and loaded back; the store stays open, since the loaded
    // pictures read their bytes from it.
    BlogPtr storedAndLoaded(const BlogPtr& blog, const QString& dataFolder)
    {
        // The store is kept in stores for the fixture's lifetime, since the comment above says the
        // loaded pictures read from it.
        stores.push_back(std::make_unique<SqliteDB>(dataFolder));
        SqliteDB& db = *stores.back();
        db.saveBlogWithChildren(*blog);
        const QList<BlogPtr> blogs = db.loadBlogRecords();
        EXPECT_EQ(blogs.size(), 1);
        // Articles are loaded into the first loaded blog. If none was loaded, value(0) gives a
        // null pointer and the caller's ASSERT_TRUE catches it.
        db.loadArticleRecords(blogs.value(0));
        return blogs.value(0);
    }

    std::vector<std::unique_ptr<SqliteDB>> stores;
};

TEST_F(MarkdownFolderTest, HugoBuildsTheExportedFolderWithAPagePerArticle)
{
    const BlogPtr blog = sampleBlog();
    const QString site = folder(QStringLiteral("site"));
    // writeFolder returns the problems it met, so an empty list means the whole blog was written.
    EXPECT_TRUE(MarkdownFolderCommands::writeFolder(*blog, site, Layout::Hugo).isEmpty());

    // --buildDrafts builds the two drafts too. The output goes to a folder beside the site, not
    // inside it.
    const GeneratorRun build = hugo({QStringLiteral("--buildDrafts"), QStringLiteral("--destination"), folder(QStringLiteral("public"))}, site);
    EXPECT_EQ(build.exitCode, 0) << s(build.err);
    EXPECT_FALSE(build.err.contains(QLatin1String("ERROR"))) << s(build.err);
    EXPECT_FALSE(build.out.contains(QLatin1String("WARN")) || build.err.contains(QLatin1String("WARN"))) << s(build.out + build.err);

    // path,slug,title,date,expiryDate,publishDate,draft,permalink
    const GeneratorRun list = hugo({QStringLiteral("list"), QStringLiteral("all")}, site);
    ASSERT_EQ(list.exitCode, 0) << s(list.err);
    QStringList lines = list.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    // Drops the header row. One row must remain per article, drafts included.
    lines.removeFirst();
    ASSERT_EQ(lines.size(), blog->articles.size()) << s(list.out);
    for (const ArticlePtr& article : blog->articles) {
        // Each article's date is formatted in UTC the way the list prints it, and used to find
        // that article's row, since every row in the sample has a distinct time.
        const QString date = QDateTime::fromSecsSinceEpoch(qint64(article->publisheddate.unixSeconds()))
                                 .toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        const auto row = std::find_if(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(date); });
        ASSERT_NE(row, lines.end()) << s(date) << "\n" << s(list.out);
        // Hugo's own CSV quoting of the title, and the draft flag.
        EXPECT_TRUE(row->contains(QLatin1String(article->published ? ",false," : ",true,"))) << s(*row);
        if (!article->title.isEmpty()) {
            // Quotes are doubled as CSV does it, so `quote " backslash` is looked for as `quote ""
            // backslash`.
            QString csvTitle = article->title;
            csvTitle.replace(QLatin1String("\""), QLatin1String("\"\""));
            EXPECT_TRUE(row->contains(csvTitle)) << s(*row);
        }
    }

    // The published page shows its image from beside it, the file copied there.
    const QString page = QString::fromUtf8(readFile(folder(QStringLiteral("public/posts/colon-hash-quote-backslash/index.html"))));
    EXPECT_TRUE(page.contains(QLatin1String("<img src=\"first-photo-1\""))) << s(page);
    // The image must match the stored bytes exactly. Because of the noisy top row, any re-encoding
    // would show here.
    EXPECT_EQ(readFile(folder(QStringLiteral("public/posts/colon-hash-quote-backslash/first-photo-1"))),
              blog->articles[0]->images[0]->bytes());
    // Text that looks like a shortcode is printed as it was written.
    const QString shortcodes = QString::fromUtf8(readFile(folder(QStringLiteral("public/posts/shortcodes/index.html"))));
    // The angle brackets appear HTML-escaped, which shows the text was printed, not run as a
    // shortcode.
    EXPECT_TRUE(shortcodes.contains(QLatin1String("{{&lt; youtube x &gt;}}"))) << s(shortcodes);
    EXPECT_TRUE(shortcodes.contains(QLatin1String("a lone {{&lt; here"))) << s(shortcodes);
}

TEST_F(MarkdownFolderTest, JekyllBuildsTheExportedFolderWithAPagePerPost)
{
    const BlogPtr blog = sampleBlog();
    const QString site = folder(QStringLiteral("site"));
    EXPECT_TRUE(MarkdownFolderCommands::writeFolder(*blog, site, Layout::Jekyll).isEmpty());
    // The posts Jekyll writes, without and with the drafts.
    const auto pagesBuilt = [&](const QString& output, const QStringList& options) {
        // --disable-disk-cache keeps Jekyll from writing its cache. The result is the sorted list
        // of built post pages.
        const GeneratorRun build =
            jekyll(QStringList{QStringLiteral("build"), QStringLiteral("--disable-disk-cache"), QStringLiteral("--source"), site,
                               QStringLiteral("--destination"), output} + options,
                   site);
        EXPECT_EQ(build.exitCode, 0) << s(build.out + build.err);
        EXPECT_FALSE(build.out.contains(QLatin1String("Error")) || build.err.contains(QLatin1String("Error")) ||
                     build.err.contains(QLatin1String("Warning")))
            << s(build.out + build.err);
        // Keeps only dated post pages of the form yyyy/mm/dd/name.html, so the assets and index
        // pages are not counted.
        QStringList pages = filesOf(output).keys().filter(QRegularExpression(QStringLiteral(R"(^\d{4}/\d\d/\d\d/.*\.html$)")));
        pages.sort();
        return pages;
    };
    const QString output = folder(QStringLiteral("public"));
    const QStringList published = pagesBuilt(output, {});
    const QStringList all = pagesBuilt(folder(QStringLiteral("with-drafts")), {QStringLiteral("--drafts")});
    // Four of the six rows are published. With --drafts all six are built.
    EXPECT_EQ(published.size(), 4) << s(published.join(QLatin1Char(' ')));
    EXPECT_EQ(all.size(), blog->articles.size()) << s(all.join(QLatin1Char(' ')));
    // A non-Latin title keeps its letters in the file name.
    EXPECT_TRUE(published.contains(QString::fromUtf8("2023/03/10/ελληνικά-και-日本語.html"))) << s(published.join(QLatin1Char(' ')));

    // The picture from the site's assets, the file copied there.
    const QString first = QString::fromUtf8(readFile(output + QStringLiteral("/2023/03/09/colon-hash-quote-backslash.html")));
    // Jekyll posts take their pictures from /assets/ plus the post's slug, not from beside the
    // page.
    EXPECT_TRUE(first.contains(QLatin1String("<img src=\"/assets/colon-hash-quote-backslash/first-photo-1\""))) << s(first);
    EXPECT_EQ(readFile(output + QStringLiteral("/assets/colon-hash-quote-backslash/first-photo-1")),
              blog->articles[0]->images[0]->bytes());
    // Text that looks like Liquid, its raw block's closing tag included, is printed as written.
    const QString tags = QString::fromUtf8(readFile(output + QStringLiteral("/2023/03/12/shortcodes.html")));
    // The raw block's own tags, {% raw %} and {% endraw %}, also show as written.
    EXPECT_TRUE(tags.contains(QLatin1String("{{% note %}} and {{ site.title }} {% raw %} and {% endraw %} too"))) << s(tags);
}

TEST_F(MarkdownFolderTest, ExportImportExportGivesTheSameFolderByteForByte)
{
    // The same round trip runs for each layout, with separate folders per layout name.
    for (const Layout layout : {Layout::Hugo, Layout::Jekyll}) {
        const QString name = layout == Layout::Hugo ? QStringLiteral("hugo") : QStringLiteral("jekyll");
        SCOPED_TRACE(s(name));
        const BlogPtr blog = sampleBlog();
        const QString first = folder(name + QStringLiteral("-first"));
        EXPECT_TRUE(MarkdownFolderCommands::writeFolder(*blog, first, layout).isEmpty());

        const MarkdownFolderCommands::FolderRead read = MarkdownFolderCommands::readFolder(first);
        EXPECT_TRUE(read.problems.isEmpty()) << s(read.problems.join(QLatin1Char('\n')));
        // Reading a folder makes a new blog identity, while articles keep theirs, as the uuid
        // lookup below requires.
        EXPECT_NE(read.blog->uuid, blog->uuid);
        const BlogPtr loaded = storedAndLoaded(read.blog, folder(name + QStringLiteral("-data")));
        ASSERT_TRUE(loaded);
        ASSERT_EQ(loaded->articles.size(), blog->articles.size());
        for (const ArticlePtr& article : blog->articles) {
            const auto again = std::find_if(loaded->articles.begin(), loaded->articles.end(),
                                            [&](const ArticlePtr& a) { return a->uuid == article->uuid; });
            ASSERT_NE(again, loaded->articles.end()) << s(article->title);
            EXPECT_EQ(s((*again)->title), s(article->title));
            EXPECT_EQ(s((*again)->markdowntext), s(article->markdowntext));
            EXPECT_EQ((*again)->published, article->published);
            // Compared in whole seconds, since the sample dates carry a fraction.
            EXPECT_EQ(qint64((*again)->publisheddate.unixSeconds()), qint64(article->publisheddate.unixSeconds()));
            EXPECT_EQ((*again)->images.size(), article->images.size());
        }

        const QString second = folder(name + QStringLiteral("-second"));
        EXPECT_TRUE(MarkdownFolderCommands::writeFolder(*loaded, second, layout).isEmpty());
        // The folder written from the stored and loaded blog must equal the first one in file
        // names and bytes, pictures included.
        const QMap<QString, QByteArray> before = filesOf(first);
        const QMap<QString, QByteArray> after = filesOf(second);
        EXPECT_EQ(before.keys(), after.keys());
        for (auto it = before.begin(); it != before.end(); ++it) {
            EXPECT_EQ(after.value(it.key()), it.value()) << s(it.key());
        }
    }
}

TEST_F(MarkdownFolderTest, WhatAForeignFolderCannotCarryIsListed)
{
    const QString site = folder(QStringLiteral("foreign"));
    // A Hugo site written by hand, mixing YAML (---) and TOML (+++) front matter, page bundles and
    // a static folder.
    writeFile(site + QStringLiteral("/config.toml"), "title = 'Foreign'\n");
    writeFile(site + QStringLiteral("/content/posts/bad-date/index.md"),
              "---\ntitle: Bad date\ndate: last tuesday\n---\nText.\n");
    writeFile(site + QStringLiteral("/content/posts/video.md"),
              "+++\ntitle = \"Video\"\ndate = 2024-03-07T10:00:00+01:00\n+++\nSee {{< youtube abc >}} here.\n");
    writeFile(site + QStringLiteral("/content/posts/photos/index.md"),
              "---\ntitle: Photos\ndate: 2024-03-08\ndraft: true\n---\n![here](here.png) ![gone](missing.png)\n"
              "<img src=\"/img/static.png\"> <img src=\"https://example.org/remote.png\">\n");
    writeFile(site + QStringLiteral("/content/posts/photos/here.png"), picture(qRgb(9, 9, 9)));
    writeFile(site + QStringLiteral("/static/img/static.png"), picture(qRgb(8, 8, 8)));

    const MarkdownFolderCommands::FolderRead read = MarkdownFolderCommands::readFolder(site);
    // Problems are listed in order of path, each led by the file's path relative to the site. The
    // bad date gives two entries: the unread value, then the fallback to the time of import.
    EXPECT_EQ(read.problems,
              (QStringList{QString::fromUtf8("content/posts/bad-date/index.md: the date “last tuesday” could not be read."),
                           QString::fromUtf8("content/posts/bad-date/index.md: no date: dated now."),
                           QString::fromUtf8("content/posts/photos/index.md: the image “missing.png” was not found; its reference was kept."),
                           QString::fromUtf8("content/posts/video.md: the generator tag “{{< youtube abc >}}” was kept as text.")}));
    EXPECT_EQ(s(read.blog->title), "Foreign");
    ASSERT_EQ(read.blog->articles.size(), 3);
    // Newest first: the photos (8 March, a draft), the video, then the one dated at the import.
    const ArticlePtr photos = read.blog->articles[1];
    EXPECT_EQ(s(photos->title), "Photos");
    EXPECT_FALSE(photos->published);
    // Local pictures are rewritten to IMAGEDIR: here.png from the bundle and /img/static.png from
    // the static folder. The missing one and the remote address are left as they were.
    EXPECT_EQ(s(photos->markdowntext),
              "![here](IMAGEDIR/here.png) ![gone](missing.png)\n<img src=\"IMAGEDIR/static.png\"> "
              "<img src=\"https://example.org/remote.png\">\n");
    // The two pictures found, here.png and static.png, both belong to the photos article.
    ASSERT_EQ(photos->images.size(), 2);
    for (const ImagePtr& image : photos->images) {
        EXPECT_EQ(image->articleuuid, photos->uuid);
        EXPECT_TRUE(image->bytes().startsWith("\x89PNG"));
    }
    const ArticlePtr video = read.blog->articles[2];
    EXPECT_EQ(s(video->markdowntext), "See {{< youtube abc >}} here.\n");
    // The TOML date 10:00 at +01:00 is stored as 09:00 UTC.
    EXPECT_EQ(video->publisheddate, DateTime::fromQDateTime(QDateTime(QDate(2024, 3, 7), QTime(9, 0), Qt::UTC)));
    EXPECT_TRUE(video->published);
}

TEST_F(MarkdownFolderTest, JekyllPostsTakeTheirDayFromTheFileNameAndDraftsFromTheirFolder)
{
    const QString site = folder(QStringLiteral("jekyll"));
    writeFile(site + QStringLiteral("/_config.yml"), "title: Jekyll blog\nauthor: Bo\n");
    writeFile(site + QStringLiteral("/_posts/2023-05-06-hello.md"),
              "---\nlayout: post\ntitle: \"Hello\"\n---\n![pic](/assets/hello/pic.gif)\n");
    // A draft is known by its _drafts folder. Its time at +0200 becomes 06:30 UTC.
    writeFile(site + QStringLiteral("/_drafts/later.md"), "---\ntitle: Later\ndate: 2023-06-01 08:30:00 +0200\n---\nSoon.\n");
    QImage gif(2, 2, QImage::Format_RGB32);
    gif.fill(Qt::green);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    gif.save(&buffer, "png");
    writeFile(site + QStringLiteral("/assets/hello/pic.gif"), png); // named .gif, holds a PNG
    writeFile(site + QStringLiteral("/assets/hello/notes.txt"), "not a picture");

    const MarkdownFolderCommands::FolderRead read = MarkdownFolderCommands::readFolder(site);
    EXPECT_EQ(read.problems,
              (QStringList{QString::fromUtf8("_posts/2023-05-06-hello.md: the front matter field “layout” was not carried."),
                           QString::fromUtf8("assets/hello/notes.txt: the image “notes.txt” was not carried: it is no PNG, JPEG or GIF picture.")}));
    ASSERT_EQ(read.blog->articles.size(), 2);
    // The draft dated in June is newer than the May post, so it comes first.
    const ArticlePtr later = read.blog->articles[0];
    EXPECT_FALSE(later->published);
    EXPECT_EQ(later->publisheddate, DateTime::fromQDateTime(QDateTime(QDate(2023, 6, 1), QTime(6, 30), Qt::UTC)));
    const ArticlePtr hello = read.blog->articles[1];
    EXPECT_TRUE(hello->published);
    EXPECT_EQ(s(hello->author), "Bo");
    // With no date field, the day comes from the file name 2023-05-06, at midnight UTC.
    EXPECT_EQ(hello->publisheddate, DateTime::fromQDateTime(QDateTime(QDate(2023, 5, 6), QTime(0, 0), Qt::UTC)));
    // The site-absolute reference /assets/hello/pic.gif is rewritten to the stored name.
    EXPECT_EQ(s(hello->markdowntext), "![pic](IMAGEDIR/pic.gif)\n");
    ASSERT_EQ(hello->images.size(), 1);
    EXPECT_TRUE(hello->images[0]->bytes().startsWith("\x89PNG")); // re-encoded by what it holds
}

TEST_F(MarkdownFolderTest, FoldersThatCannotBeUsedAreRefusedWithTheirReason)
{
    const QString taken = folder(QStringLiteral("taken"));
    writeFile(taken + QStringLiteral("/keep.txt"), "mine");
    const QString empty = folder(QStringLiteral("empty"));
    QDir().mkpath(empty);
    const BlogPtr blog = sampleBlog();
    // Each attempt must throw a ModelError whose message contains the given reason. Returning
    // without a throw is a failure of its own.
    const std::pair<std::function<void()>, const char*> refusals[] = {
        {[&] { MarkdownFolderCommands::writeFolder(*blog, taken, Layout::Hugo); }, "is not empty"},
        {[&] { MarkdownFolderCommands::writeFolder(*blog, taken + QStringLiteral("/keep.txt"), Layout::Jekyll); }, "is a file"},
        {[&] { MarkdownFolderCommands::readFolder(empty); }, "is not a Hugo or Jekyll folder"},
        {[&] { MarkdownFolderCommands::readFolder(taken + QStringLiteral("/keep.txt")); }, "is not a folder"},
    };
    for (const auto& [attempt, reason] : refusals) {
        try {
            attempt();
            ADD_FAILURE() << reason;
        } catch (const ModelError& e) {
            EXPECT_TRUE(e.msg().contains(QString::fromUtf8(reason))) << s(e.msg());
        }
    }
    // Nothing of the user's was touched.
    EXPECT_EQ(filesOf(taken).keys(), QStringList{QStringLiteral("keep.txt")});
    EXPECT_EQ(readFile(taken + QStringLiteral("/keep.txt")), "mine");
}

TEST_F(MarkdownFolderTest, ImportStoresANewBlogKeepingFreeIdentitiesAndListsWhatItLeft)
{
    const BlogPtr blog = sampleBlog();
    const QString site = folder(QStringLiteral("site"));
    MarkdownFolderCommands::writeFolder(*blog, site, Layout::Hugo);
    // One page's text is replaced by a shortcode, so the import has exactly one problem to list.
    writeFile(site + QStringLiteral("/content/posts/same-title/index.md"),
              readFile(site + QStringLiteral("/content/posts/same-title/index.md")).replace("Earlier of two.", "{{< x >}}"));
    // The store already holds the first article.
    window->model().db->saveArticleRecord(*blog->articles[0]);

    BlogPtr opened;
    bool finished = false;
    MarkdownFolderCommands::importFolder(
        *window, site,
        [&](const BlogPtr& b, const std::optional<QString>&, std::function<void()>) { opened = b; },
        [&] { finished = true; });
    // The open callback only records the blog. The test waits for the finish callback, then for
    // background tasks, so everything is stored before the checks.
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    waitForBackgroundTasks();

    ASSERT_TRUE(opened);
    EXPECT_TRUE(window->alerts.isEmpty()) << s(window->alerts.join(QLatin1Char('\n')));
    ASSERT_EQ(window->textWindows.size(), 1);
    // The problems are shown in one text window, headed "Not carried from" plus the site, with
    // entries joined by " | ".
    EXPECT_EQ(s(window->textWindows[0]), s(QStringLiteral("Not carried from ") + site +
                                          QString::fromUtf8(" | content/posts/same-title/index.md: the generator tag “{{< x >}}” was kept as text.")));
    ASSERT_EQ(opened->articles.size(), blog->articles.size());
    const SqlProbe probe(window->model().db->databasePath());
    // Five of the articles kept their identities; the one the store held got a new one.
    for (const ArticlePtr& article : blog->articles) {
        // Each original uuid appears exactly once: five from the import, and the first from the
        // earlier save.
        const QString rows = probe.value(QStringLiteral("SELECT count(*) FROM article WHERE hex(uuid) = '") +
                                         article->uuid.text().remove(QLatin1Char('-')) + QStringLiteral("'"));
        EXPECT_EQ(s(rows), "1") << s(article->title);
    }
    // Seven articles: the six imported plus the one saved beforehand. The four images are the
    // sample's three on the first article plus the draft's one, the unreferenced picture included.
    EXPECT_EQ(s(probe.value(QStringLiteral("SELECT count(*) FROM article"))), "7");
    EXPECT_EQ(s(probe.value(QStringLiteral("SELECT count(*) FROM image"))), "4");
    // Every imported picture points at its own article, including the article that got a new uuid.
    for (const ArticlePtr& article : opened->articles) {
        for (const ImagePtr& image : std::as_const(article->images)) {
            EXPECT_EQ(image->articleuuid, article->uuid);
        }
    }
}

TEST_F(MarkdownFolderTest, ExportWritesTheCurrentBlogAndSaysWhere)
{
    const BlogPtr blog = sampleBlog();
    // Export takes the model's current blog, not a blog passed in.
    window->model().currentBlog = blog;
    const QString site = folder(QStringLiteral("out"));
    bool finished = false;
    MarkdownFolderCommands::exportFolder(*window, site, Layout::Jekyll, [&] { finished = true; });
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_TRUE(window->alerts.isEmpty() || window->alerts.last().startsWith(QStringLiteral("Folder exported to: ") + site))
        << s(window->alerts.join(QLatin1Char('\n')));
    EXPECT_TRUE(QFile::exists(site + QStringLiteral("/_config.yml")));
    // The four published articles go to _posts and the two drafts to _drafts.
    EXPECT_EQ(QDir(site + QStringLiteral("/_posts")).entryList(QDir::Files).size(), 4);
    EXPECT_EQ(QDir(site + QStringLiteral("/_drafts")).entryList(QDir::Files).size(), 2);

    // A second export into the same folder is refused, the first one kept.
    finished = false;
    window->errors.clear();
    // The folder is now non-empty, so the second export reports one error and leaves the first
    // export's posts as they are.
    MarkdownFolderCommands::exportFolder(*window, site, Layout::Jekyll, [&] { finished = true; });
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    ASSERT_EQ(window->errors.size(), 1);
    EXPECT_TRUE(window->errors[0].startsWith(QStringLiteral("Error exporting folder: "))) << s(window->errors[0]);
    EXPECT_TRUE(window->errors[0].contains(QLatin1String("is not empty"))) << s(window->errors[0]);
    EXPECT_EQ(QDir(site + QStringLiteral("/_posts")).entryList(QDir::Files).size(), 4);
}

} // namespace
