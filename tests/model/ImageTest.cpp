/*
 * Tests for image names, the element text written for an image, which names the text counts as
 * used, and the insert and publish paths around them. The first four tests call the static
 * ImageInsertion and ImageCleanup helpers directly. ImageInsertTest then drives insertFromPath
 * through the fixture's fake window and waits for the background save. Each fixture test checks
 * the article in memory, the store rows, the preview folder, the alerts and the debug log. The
 * publish test runs publishArticle twice and inspects the server folder between runs.
 */
#include "WorkflowFixture.h"

#include "model/ImageCleanup.h"
#include "model/ImageInsertion.h"
#include "model/PublishWorkflows.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/Image.h"
#include "records/SqliteDB.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QRegularExpression>
#include <QUrl>

namespace {

using Names = QSet<QString>;

// Encodes through a QBuffer into memory, so a test can give a file any format's bytes and pick its
// extension on its own.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(image);
    return bytes;
}

// A solid image of the given size; these sizes reappear as the width and height in the expected
// element.
QImage testImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

// A 1×1 GIF; Qt reads GIF but cannot write it.
const QByteArray gifBytes =
    QByteArray::fromBase64("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7");

} // namespace

TEST(UsedImageNames, RecognisesOnlyTheInsertedElementForm)
{
    struct Case
    {
        const char* markdown;
        Names names;
    };
    // The expected sets show the narrow form that is recognised: a double-quoted src first, then
    // width. The alt case shows the name runs up to the quote before width. Single quotes, src
    // after width, a line break inside the element and upper case all give nothing.
    const Case cases[] = {
        {"", {}},
        {R"(<img src="IMAGEDIR/a-1" width="640.0" height="412.5">)", {"a-1"}},
        {R"(<img src="IMAGEDIR/a" width="1.0" height="1.0"><img src="IMAGEDIR/b" width="2.0" height="2.0">)",
         {"a", "b"}},
        {"text\n<img src=\"IMAGEDIR/a\" width=\"1.0\">\nmore <img src=\"IMAGEDIR/b\" width=\"1.0\">",
         {"a", "b"}},
        {R"(<img src='IMAGEDIR/quoted' width='1.0'>)", {}},
        {R"(<img width="1.0" src="IMAGEDIR/late">)", {}},
        {R"(<img src="IMAGEDIR/alt" alt="x" width="1.0">)", {R"(alt" alt="x)"}},
        {"<img src=\"IMAGEDIR/broken\"\n width=\"1.0\">", {}},
        {R"(<IMG SRC="IMAGEDIR/upper" width="1.0">)", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ImageCleanup::usedImageNames(QString::fromUtf8(c.markdown)), c.names)
            << c.markdown;
    }
}

TEST(ImageTag, WritesSizesAsShortestDecimalsWithAFraction)
{
    // Whole numbers gain ".0", fractions keep their shortest exact digits (1/3 gives sixteen 3s),
    // and small values never use an exponent (1e-5 gives "0.00001").
    const std::pair<double, const char*> cases[] = {
        {640, "640.0"}, {412.5, "412.5"}, {0.1, "0.1"}, {1.0 / 3, "0.3333333333333333"}, {0, "0.0"},
        {100000, "100000.0"}, {1e-5, "0.00001"}};
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(ImageInsertion::decimalText(value), QString::fromLatin1(text)) << text;
    }
    EXPECT_EQ(ImageInsertion::imageTag(QStringLiteral("n"), QSizeF(640, 412.5)),
              QStringLiteral(R"(<img src="IMAGEDIR/n" width="640.0" height="412.5">)"));
}

TEST(ImageName, TitleWithHyphensThenAFreshUuid)
{
    // Each space becomes one hyphen, so the double space gives "--". An upper-case version 4 UUID
    // follows after one more hyphen, which makes two calls with one title differ.
    const QString name = ImageInsertion::imageName(QStringLiteral("Hello World  again"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral(
                    "^Hello-World--again-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(name)
                    .hasMatch())
        << name.toStdString();
    EXPECT_NE(name, ImageInsertion::imageName(QStringLiteral("Hello World  again")));

    // A title never makes the name a path, nor breaks the address or the tag it is used in.
    EXPECT_TRUE(ImageInsertion::imageName(QStringLiteral("../Mac/Linux \\ \"tips\" <b>?#50%'"))
                    .startsWith(QStringLiteral("-.-Mac-Linux----tips---b---50--")));
    // Newline, tab and DEL each become a hyphen as well; the last "-" before the UUID is DEL's,
    // followed by the separator.
    EXPECT_TRUE(ImageInsertion::imageName(QStringLiteral(".htaccess\nnext\tline\x7F"))
                    .startsWith(QStringLiteral("-htaccess-next-line--")));
}

// A server and the local file system refuse names over 255 bytes: the title part gives way,
// whole characters at a time.
TEST(ImageName, ALongTitleIsShortenedToAtMost255BytesAtACharacterBoundary)
{
    // The title part may take 255 minus 37 (hyphen plus 36-character UUID), that is 218 bytes, so
    // 72 of these 3-byte characters fit (216 bytes).
    const QString cjk = QString(100, QChar(0x65E5));              // 3 bytes each
    // Each letter is "e" (1 byte) plus a combining accent (2 bytes). The cut stops after 72
    // letters, 144 QChars, and does not add a 73rd bare "e" that would still fit in 217 bytes.
    const QString accented = QStringLiteral("e\u0301").repeated(80); // 3 bytes per letter
    // Each family is 4+3+4+3+4 bytes in five code points, 8 UTF-16 units; 12 families use 216 of
    // the 218 bytes.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467").repeated(20);
    struct Case
    {
        QString title;
        QString titlePart;
    };
    // 218 ASCII letters plus 37 gives exactly 255, so nothing is cut; one more letter is dropped.
    const Case cases[] = {
        {QString(218, QLatin1Char('a')), QString(218, QLatin1Char('a'))}, // exactly fits
        {QString(219, QLatin1Char('a')), QString(218, QLatin1Char('a'))},
        {cjk, cjk.left(72)},
        {accented, accented.left(2 * 72)},
        {family, family.left(8 * 12)}, // 18 bytes a family: 12 fit into 218
        {QStringLiteral("Short title"), QStringLiteral("Short-title")},
    };
    for (const Case& c : cases) {
        const QString name = ImageInsertion::imageName(c.title);
        EXPECT_LE(name.toUtf8().size(), 255) << c.title.toStdString();
        // Strips the hyphen and UUID by UTF-16 length, which is also 37 because the UUID is ASCII.
        EXPECT_EQ(name.left(name.size() - 37), c.titlePart) << c.title.toStdString();
        EXPECT_EQ(name.at(name.size() - 37), QLatin1Char('-'));
    }
}

class ImageInsertTest : public WorkflowTest
{
protected:
    // Every fixture test starts from a stored, selected article titled "Hello World" with text
    // "Intro " and an existing preview folder.
    void SetUp() override
    {
        WorkflowTest::SetUp();
        // A fatal failure in the base setup leaves no window to use, so setup stops here.
        if (HasFatalFailure()) {
            return;
        }
        article = addStoredArticle(QStringLiteral("Hello World"), QStringLiteral("Intro "));
        select(article);
        imageFolder = root() + QStringLiteral("/preview-images");
        QDir().mkpath(imageFolder);
    }

    // Inserts the file and waits for the background save; false if it never ended.
    void insert(const QString& path)
    {
        bool saved = false;
        // The refused-file cases add no image, so they return without waiting for a save.
        const qsizetype imagesBefore = article->images.size();
        // The tag callback appends to the window's text, the way the editor receives the new
        // element.
        ImageInsertion::insertFromPath(
            *window, article, path, [this](const QString& tag) { window->markdownText += tag; },
            imageFolder, [&saved] { saved = true; });
        if (article->images.size() > imagesBefore) {
            ASSERT_TRUE(waitUntil([&saved] { return saved; }));
        }
    }

    ArticlePtr article;
    QString imageFolder;
};

TEST_F(ImageInsertTest, StoresEachFormatAndAppendsItsElement)
{
    struct Case
    {
        const char* file;
        QByteArray bytes;
        QByteArray storedStart; // PNG and JPEG are re-encoded; GIF is kept as it is
    };
    // The stored format follows the extension, in any case, not the content: "photo.jpeg" holds
    // PNG bytes yet is stored as JPEG.
    const Case cases[] = {
        {"photo.PNG", encoded(testImage(3, 2), "png"), QByteArray("\x89PNG", 4)},
        {"photo.jpg", encoded(testImage(3, 2), "jpeg"), QByteArray("\xFF\xD8", 2)},
        {"photo.jpeg", encoded(testImage(3, 2), "png"), QByteArray("\xFF\xD8", 2)},
        {"anim.gif", gifBytes, gifBytes},
    };
    QString expectedText = QStringLiteral("Intro ");
    for (const Case& c : cases) {
        // The source folder name contains a space.
        const QString path = root() + QStringLiteral("/Desktop files/") + QString::fromLatin1(c.file);
        writeFile(path, c.bytes);
        insert(path);
        ASSERT_FALSE(article->images.isEmpty()) << c.file;
        const ImagePtr image = article->images.last();
        EXPECT_TRUE(image->bytes().startsWith(c.storedStart)) << c.file;
        EXPECT_TRUE(image->name.startsWith(QStringLiteral("Hello-World-"))) << c.file;
        EXPECT_EQ(image->articleuuid, article->uuid);
        // The element carries the source image's size, here 3 by 2, written as "3.0" and "2.0".
        const QSize size = QImage::fromData(c.bytes).size();
        expectedText += ImageInsertion::imageTag(image->name, QSizeF(size));
        EXPECT_EQ(readFile(imageFolder + QLatin1Char('/') + image->name), image->bytes());
    }
    EXPECT_EQ(window->markdownText, expectedText);
    // The tag written to the window is also read back into the article and saved, as the next
    // assertion's store row shows.
    EXPECT_EQ(article->markdowntext, expectedText); // read into the article
    EXPECT_EQ(article->images.size(), 4);
    EXPECT_TRUE(article->changed.needsSaving);
    EXPECT_TRUE(article->changed.needsPublishing);
    EXPECT_EQ(storeRows(QStringLiteral("SELECT count(*) FROM image")), QStringList{"4"});
    EXPECT_EQ(storeRows(QStringLiteral("SELECT markdowntext FROM article")),
              QStringList{expectedText});
    // Elements inserted one after the other share a line and all count as used.
    EXPECT_EQ(ImageCleanup::usedImageNames(article->markdowntext).size(), 4);
    EXPECT_TRUE(window->alerts.isEmpty()) << window->alerts.join('\n').toStdString();
}

TEST_F(ImageInsertTest, RefusedFilesChangeNothing)
{
    const QString tiff = root() + QStringLiteral("/photo.tiff");
    // PNG bytes under a .tiff name load as an image, but the extension names a format that is not
    // stored.
    writeFile(tiff, encoded(testImage(2, 2), "png")); // loads, but cannot be stored as TIFF
    const QString text = root() + QStringLiteral("/notes.png");
    writeFile(text, "just words");
    // A folder named like an image fails at loading, with the same alert form as a text file.
    const QString folder = root() + QStringLiteral("/a folder.png");
    QDir().mkpath(folder);

    struct Case
    {
        QString path;
        QString alert;
        QString log;
    };
    // Alerts are a message and a detail joined by " | ". The TIFF detail is the encoded file URL;
    // the load failures leave the detail empty.
    const Case cases[] = {
        {tiff,
         QStringLiteral("Error getting image data | from file: ") +
             QString::fromUtf8(QUrl::fromLocalFile(tiff).toEncoded()),
         QStringLiteral("Error getting image data")},
        {text, QStringLiteral("Error loading image ") + text + QStringLiteral(" | "),
         QStringLiteral("Error loading image ") + text},
        {folder, QStringLiteral("Error loading image ") + folder + QStringLiteral(" | "),
         QStringLiteral("Error loading image ") + folder},
    };
    for (const Case& c : cases) {
        window->alerts.clear();
        insert(c.path);
        EXPECT_EQ(window->alerts, QStringList{c.alert});
        EXPECT_TRUE(debugMessages().contains(c.log)) << c.log.toStdString();
    }
    EXPECT_TRUE(article->images.isEmpty());
    EXPECT_EQ(window->markdownText, QStringLiteral("Intro "));
    // No case marks the article for saving.
    EXPECT_FALSE(article->changed.needsSaving);
    EXPECT_TRUE(storeRows(QStringLiteral("SELECT name FROM image")).isEmpty());
}

TEST_F(ImageInsertTest, FailedFileWriteIsShownButTheImageStays)
{
    const QString path = root() + QStringLiteral("/a b.png");
    writeFile(path, encoded(testImage(4, 4), "png"));
    // Without the preview folder the file write fails after the image has been accepted.
    QDir(imageFolder).removeRecursively();

    insert(path);

    ASSERT_EQ(window->alerts.size(), 1);
    EXPECT_TRUE(window->alerts[0].startsWith(QStringLiteral("Error save image: ")));
    // The alert's file URL is percent-encoded, so the space shows as %20.
    EXPECT_TRUE(window->alerts[0].endsWith(QStringLiteral(" | for file: file://") + root() +
                                           QStringLiteral("/a%20b.png")))
        << window->alerts[0].toStdString();
    const QStringList log = debugMessages();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString& l) {
        return l.startsWith(QStringLiteral("Error saving image: "));
    }));
    // The record and its element stay although the preview file could not be written.
    EXPECT_EQ(article->images.size(), 1);
    EXPECT_TRUE(window->markdownText.contains(QStringLiteral("IMAGEDIR/Hello-World-")));
}

// The name becomes a file in the preview folder and on the server: a long title must not make
// either refuse it.
TEST_F(ImageInsertTest, ALongTitleStillGivesAFileTheFileSystemTakes)
{
    // 270 bytes is more than the 218-byte budget, so the name keeps 72 characters (216 bytes). The
    // title comes from the article at insertion time.
    article->title = QString(90, QChar(0x6F22)); // 270 bytes of UTF-8
    const QString path = root() + QStringLiteral("/pic.png");
    writeFile(path, encoded(testImage(2, 2), "png"));
    insert(path);

    EXPECT_TRUE(window->alerts.isEmpty()) << window->alerts.join('\n').toStdString();
    ASSERT_EQ(article->images.size(), 1);
    const ImagePtr image = article->images[0];
    EXPECT_LE(image->name.toUtf8().size(), 255);
    EXPECT_TRUE(image->name.startsWith(QString(72, QChar(0x6F22)) + QLatin1Char('-')));
    EXPECT_EQ(readFile(imageFolder + QLatin1Char('/') + image->name), image->bytes());
    EXPECT_EQ(storeRows(QStringLiteral("SELECT name FROM image")), QStringList{image->name});
}

// After an element is removed and the article published, its record and server file go; the
// image still in the text stays, and the in-memory list keeps both until the next start.
TEST_F(ImageInsertTest, PublishingRemovesImagesTheTextNoLongerUses)
{
    const QString path = root() + QStringLiteral("/pic.png");
    writeFile(path, encoded(testImage(5, 5), "png"));
    insert(path);
    // The same file inserted twice gives two records with different names, because each name gets
    // a fresh UUID.
    insert(path);
    ASSERT_EQ(article->images.size(), 2);
    const ImagePtr kept = article->images[0];
    const ImagePtr dropped = article->images[1];

    bool done = false;
    // The first publish sends both images, and the check that follows confirms the second reached
    // the server.
    PublishWorkflows::publishArticle(*window, [&done] { done = true; });
    ASSERT_TRUE(waitUntil([&done] { return done; }));
    waitForBackgroundTasks();
    ASSERT_TRUE(QFile::exists(site(QStringLiteral("images/") + dropped->name)));

    // The second element puts width before src, a form usedImageNames does not recognise. So the
    // dropped image counts as unused though its name is still in the text.
    window->markdownText = QStringLiteral("Intro ") +
                           ImageInsertion::imageTag(kept->name, QSizeF(5, 5)) +
                           QStringLiteral("\n<img width=\"5.0\" src=\"IMAGEDIR/") + dropped->name +
                           QStringLiteral("\">");
    done = false;
    PublishWorkflows::publishArticle(*window, [&done] { done = true; });
    ASSERT_TRUE(waitUntil([&done] { return done; }));
    waitForBackgroundTasks();

    // Only the kept record remains in the store, and only its server file remains.
    EXPECT_EQ(storeRows(QStringLiteral("SELECT name FROM image")), QStringList{kept->name});
    EXPECT_TRUE(QFile::exists(site(QStringLiteral("images/") + kept->name)));
    EXPECT_FALSE(QFile::exists(site(QStringLiteral("images/") + dropped->name)));
    // The dropped image left the article for good: the next publish does not send it again.
    EXPECT_EQ(article->images, QList<ImagePtr>{kept});
    EXPECT_TRUE(debugMessages().contains(QStringLiteral("Deleting unused image ") + dropped->name +
                                         QStringLiteral(" from article Hello World")));
}

// Nothing unused: nothing to take away.
TEST_F(ImageInsertTest, AnArticleShowingAllItsImagesHasNoneUnused)
{
    // The text holds exactly this image's element, so the one stored image counts as used.
    addStoredImage(article, QStringLiteral("used"));
    article->markdowntext = ImageInsertion::imageTag(QStringLiteral("used"), QSizeF(1, 1));
    EXPECT_TRUE(ImageCleanup::unusedImages(*article).isEmpty());
}
