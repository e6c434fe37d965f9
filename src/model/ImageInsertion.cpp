#include "model/ImageInsertion.h"

#include "model/Background.h"
#include "model/ClosingStep.h"
#include "model/Model.h"
#include "model/WindowOperations.h"
#include "platform/DebugLog.h"
#include "platform/Error.h"
#include "platform/Paths.h"
#include "records/Article.h"
#include "records/Image.h"
#include "records/ImageCheck.h"
#include "records/SqliteDB.h"
#include "records/Uuid.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QLocale>
#include <QTextBoundaryFinder>
#include <QUrl>

std::optional<ImageInsertion::LoadedImage> ImageInsertion::load(const QString& path)
{
    if (QFileInfo(path).isDir()) {
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    LoadedImage loaded;
    loaded.fileBytes = file.readAll();
    QBuffer buffer(&loaded.fileBytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Room for the biggest picture taken in, at up to 8 bytes a pixel.
    reader.setAllocationLimit(int(ImageCheck::maxPixels * 8 / (1024 * 1024)) + 1);
    loaded.image = reader.read();
    if (loaded.image.isNull()) {
        return std::nullopt;
    }
    // Qt's device-independent size is the size in points (the pixel size of an ordinary image).
    loaded.size = loaded.image.deviceIndependentSize();
    return loaded;
}

std::optional<QByteArray> ImageInsertion::encodeImage(const QString& fileName,
                                                      const LoadedImage& image)
{
    const QString lower = fileName.toLower();
    QByteArray format;
    if (lower.endsWith(QLatin1String(".png"))) {
        format = "png";
    } else if (lower.endsWith(QLatin1String(".jpg")) || lower.endsWith(QLatin1String(".jpeg"))) {
        format = "jpeg";
    } else if (lower.endsWith(QLatin1String(".gif"))) {
        if (image.fileBytes.isEmpty()) {
            return std::nullopt;
        }
        return image.fileBytes;
    } else {
        return std::nullopt;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image.image) || bytes.isEmpty()) {
        return std::nullopt;
    }
    return bytes;
}

QString ImageInsertion::imageName(const QString& title)
{
    QString name = title;
    name.replace(QLatin1Char(' '), QLatin1Char('-'));
    // The name is a file name on the server and in the preview folder and the end of an
    // address in an <img> tag: characters that would change the path, the address or the tag
    // become hyphens too.
    for (const QChar c : {u'/', u'\\', u'"', u'\'', u'<', u'>', u'?', u'#', u'%'}) {
        name.replace(c, QLatin1Char('-'));
    }
    // A line break would split the element over two lines, where the image no longer counts
    // as used; a leading dot would make a hidden file on the server.
    for (QChar& c : name) {
        if (c.category() == QChar::Other_Control) {
            c = QLatin1Char('-');
        }
    }
    if (name.startsWith(QLatin1Char('.'))) {
        name[0] = QLatin1Char('-');
    }
    // Servers and local file systems refuse a file name longer than 255 bytes: the title part
    // gives way, cut between two characters (never inside one, nor inside a letter with its
    // accents or an emoji sequence).
    const QString suffix = QLatin1Char('-') + Uuid::create().text();
    const qsizetype room = maxImageNameBytes - suffix.toUtf8().size();
    if (name.toUtf8().size() > room) {
        QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, name);
        qsizetype cut = 0;
        qsizetype bytes = 0;
        for (qsizetype next = boundaries.toNextBoundary(); next > 0;
             next = boundaries.toNextBoundary()) {
            bytes += QStringView(name).mid(cut, next - cut).toUtf8().size();
            if (bytes > room) {
                break;
            }
            cut = next;
        }
        name.truncate(cut);
    }
    return name + suffix;
}

QString ImageInsertion::decimalText(double value)
{
    // Fixed notation: 'g' would write a wide image's 100000 as "1e+05", without a fraction.
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1String("inf")) &&
        !text.contains(QLatin1String("nan"))) {
        text += QLatin1String(".0");
    }
    return text;
}

QString ImageInsertion::imageTag(const QString& name, const QSizeF& size)
{
    return QStringLiteral("<img src=\"IMAGEDIR/") + name + QStringLiteral("\" width=\"") +
           decimalText(size.width()) + QStringLiteral("\" height=\"") +
           decimalText(size.height()) + QStringLiteral("\">");
}

QString ImageInsertion::previewImageFolder()
{
    return Paths::appSupportFolder() + QStringLiteral("/webpreview/images");
}

void ImageInsertion::insertFromPath(
    WindowOperations& window, const ArticlePtr& article, const QString& path,
    const std::function<void(const QString&)>& appendToMarkdownEditor,
    const QString& imageFolder, std::function<void()> saved)
{
    // The panel does not block the window: the article may have been deleted meanwhile.
    if (articleGone(window, article)) {
        return;
    }
    // A picture too big to take in is refused from its header, before it is decoded.
    const QSize pixels = QImageReader(path).size();
    const QString tooBig = ImageCheck::sizeProblem(pixels.width(), pixels.height());
    if (!tooBig.isEmpty()) {
        debugLog(QStringLiteral("Image refused: ") + path + QStringLiteral(": ") + tooBig);
        window.showFailure(QStringLiteral("The image was not inserted."), tooBig);
        return;
    }
    const std::optional<LoadedImage> loaded = load(path);
    if (!loaded) {
        debugLog(QStringLiteral("Error loading image ") + path);
        window.showFailure(QStringLiteral("Error loading image ") + path);
        return;
    }
    const QString fileUrl =
        QString::fromUtf8(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded());
    const std::optional<QByteArray> bytes = encodeImage(QFileInfo(path).fileName(), *loaded);
    if (!bytes) {
        debugLog(QStringLiteral("Error getting image data"));
        window.showFailure(QStringLiteral("Error getting image data"),
                         QStringLiteral("from file: ") + fileUrl);
        return;
    }

    takeIn(window, article, *bytes, loaded->size, fileUrl, appendToMarkdownEditor, imageFolder,
           std::move(saved));
}

bool ImageInsertion::articleGone(WindowOperations& window, const ArticlePtr& article)
{
    if (article->deleted || !article->owner()) {
        window.showFailure(QStringLiteral("The image was not inserted."),
                           QStringLiteral("The article \"") + article->title +
                               QStringLiteral("\" was deleted while the image was being chosen."));
        return true;
    }
    return false;
}

void ImageInsertion::insertPicture(WindowOperations& window, const ArticlePtr& article,
                                   const QImage& picture,
                                   const std::function<void(const QString&)>& insert,
                                   const QString& imageFolder, std::function<void()> saved)
{
    const QString tooBig = ImageCheck::sizeProblem(picture.width(), picture.height());
    if (!tooBig.isEmpty()) {
        debugLog(QStringLiteral("Pasted picture refused: ") + tooBig);
        window.showFailure(QStringLiteral("The picture was not inserted."), tooBig);
        return;
    }
    // Encoding a big picture takes a while: the window goes on meanwhile.
    const ClosingStep closing(window);
    Background::run(QThread::HighPriority, [&window, closing, article, picture, insert,
                                            imageFolder, saved = std::move(saved)] {
        LoadedImage loaded;
        loaded.image = picture;
        loaded.size = picture.deviceIndependentSize();
        const std::optional<QByteArray> bytes =
            encodeImage(QStringLiteral("pasted-image.png"), loaded);
        const QSizeF size = loaded.size;
        closing.post([&window, article, bytes, size, insert, imageFolder, saved] {
            if (articleGone(window, article)) {
                return;
            }
            if (!bytes) {
                debugLog(QStringLiteral("Error getting image data"));
                window.showFailure(QStringLiteral("Error getting image data"),
                                   QStringLiteral("from the pasted picture"));
                return;
            }
            takeIn(window, article, *bytes, size, QStringLiteral("(pasted picture)"), insert,
                   imageFolder, saved);
        });
    });
}

void ImageInsertion::takeIn(WindowOperations& window, const ArticlePtr& article,
                            const QByteArray& bytes, const QSizeF& size, const QString& fileUrl,
                            const std::function<void(const QString&)>& appendToMarkdownEditor,
                            const QString& imageFolder, std::function<void()> saved)
{
    const auto image =
        std::make_shared<Image>(Uuid::create(), article->uuid, imageName(article->title), bytes);
    saveInBackground(window, *window.model().db, image, imageFolder, fileUrl, std::move(saved));

    // The tag goes with the record into the article the command started with: through the
    // editor while it shows that article, else straight into the record.
    const QString tag = imageTag(image->name, size);
    if (window.model().currentArticle == article) {
        appendToMarkdownEditor(tag);
        window.readArticleFields();
    } else {
        article->markdowntext += tag;
    }
    article->addImage(image);
    window.saveArticle(article);
}

void ImageInsertion::saveInBackground(WindowOperations& window, SqliteDB& db,
                                      const ImagePtr& image, const QString& imageFolder,
                                      const QString& fileUrl, std::function<void()> saved)
{
    // The image record is never changed after it is made, so the task may read it freely.
    // Counted as a running task: quitting waits until the record is stored.
    const ClosingStep closing(window);
    Background::run(QThread::HighPriority, [&window, &db, closing, image, imageFolder, fileUrl,
                                            saved = std::move(saved)] {
        std::optional<QString> failure;
        try {
            // Taken while the record holds them: once stored they are let go.
            const QByteArray bytes = image->bytes();
            db.saveImageRecord(*image);
            QFile file(imageFolder + QLatin1Char('/') + image->name);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
                throw Error(file.errorString());
            }
        } catch (const std::exception& e) {
            failure = printedError(e);
        }
        closing.post([&window, failure, fileUrl, saved] {
            if (failure) {
                window.showFailure(QStringLiteral("Error save image: ") + *failure,
                                 QStringLiteral("for file: ") + fileUrl);
                debugLog(QStringLiteral("Error saving image: ") + *failure);
            }
            if (saved) {
                saved();
            }
        });
    });
}
