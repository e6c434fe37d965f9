#pragma once

#include "records/Records.h"

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <functional>
#include <optional>

class SqliteDB;
class WindowOperations;

// Puts an image file into an article: re-encodes it, stores it as an image record, writes it
// into the preview's image folder and appends an image element to the article's Markdown.
// Everything here but the file panel, which the window supplies.
class ImageInsertion final
{
public:
    ImageInsertion() = delete;

    struct LoadedImage
    {
        QImage image;
        QByteArray fileBytes; // the file as read, for formats Qt cannot write
        QSizeF size;          // in points, as written into the element
    };

    // Reads an image file; nothing when the path is no readable image (a folder, say).
    static std::optional<LoadedImage> load(const QString& path);
    // The bytes to store, by the file name's ending: ".png" → PNG, ".jpg"/".jpeg" → JPEG, both
    // re-encoded with Qt's writers at their defaults; ".gif" → the file's own bytes (Qt has no
    // GIF writer, and this keeps an animation). Nothing for any other ending or when the
    // encoder fails.
    static std::optional<QByteArray> encodeImage(const QString& fileName, const LoadedImage& image);
    // "<title, spaces as hyphens>-<fresh UUID>", no extension, at most maxImageNameBytes bytes
    // of UTF-8: a long title is shortened at a character boundary.
    static QString imageName(const QString& title);
    static constexpr qsizetype maxImageNameBytes = 255;
    // The shortest decimal that reads back to the same double, always with a fraction: 640.0.
    static QString decimalText(double value);
    // <img src="IMAGEDIR/name" width="w" height="h">
    static QString imageTag(const QString& name, const QSizeF& size);
    // The preview's image folder: <application support>/webpreview/images.
    static QString previewImageFolder();

    // Everything after the file panel, on the main thread: `article` is the article that was
    // current when the command started, `path` the chosen item, `appendToMarkdownEditor` adds
    // the element to the end of the editor's text (used only while the editor still shows that
    // article; otherwise the element is added to the record's text). An article deleted
    // meanwhile gets nothing, and the user is told. The record is saved in the background;
    // `saved` (optional) runs on the main thread once that has ended, however.
    static void insertFromPath(WindowOperations& window, const ArticlePtr& article,
                               const QString& path,
                               const std::function<void(const QString&)>& appendToMarkdownEditor,
                               const QString& imageFolder = previewImageFolder(),
                               std::function<void()> saved = {});

    // A picture (pasted from the clipboard) into `article` as a PNG file would go: a picture
    // of more than ImageCheck::maxPixels is refused, saying its size and the limit; otherwise
    // it is encoded in the background and, back on the main thread, taken in as
    // insertFromPath does after loading (`insert` puts the element into the editor).
    static void insertPicture(WindowOperations& window, const ArticlePtr& article,
                              const QImage& picture,
                              const std::function<void(const QString&)>& insert,
                              const QString& imageFolder = previewImageFolder(),
                              std::function<void()> saved = {});

    // Background, above normal priority: the record into the store, then (only after that
    // succeeded) its bytes into `imageFolder`/name. A failure is shown by `window` on the main
    // thread and logged. `fileUrl` names the chosen file in the alert.
    static void saveInBackground(WindowOperations& window, SqliteDB& db, const ImagePtr& image,
                                 const QString& imageFolder, const QString& fileUrl,
                                 std::function<void()> saved = {});

private:
    // Main thread: the encoded image into the article (record, element, save).
    static void takeIn(WindowOperations& window, const ArticlePtr& article, const QByteArray& bytes,
                       const QSizeF& size, const QString& fileUrl,
                       const std::function<void(const QString&)>& insert,
                       const QString& imageFolder, std::function<void()> saved);
    static bool articleGone(WindowOperations& window, const ArticlePtr& article);
};
