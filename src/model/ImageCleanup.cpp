#include "model/ImageCleanup.h"

#include "model/Background.h"
#include "model/BlogSnapshot.h"
#include "platform/DebugLog.h"
#include "platform/Error.h"
#include "platform/MainThread.h"
#include "publish/Publish.h"
#include "publish/PublishError.h"
#include "records/Article.h"
#include "records/Image.h"
#include "records/SqliteDB.h"

#include <QRegularExpression>

QSet<QString> ImageCleanup::usedImageNames(const QString& markdown)
{
    static const QString start = QStringLiteral("img src=\"IMAGEDIR/");
    static const QString end = QStringLiteral("\" width");
    QSet<QString> names;
    const QStringList lines =
        markdown.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    for (const QString& line : lines) {
        qsizetype from = 0;
        while (true) {
            const qsizetype found = line.indexOf(start, from);
            if (found < 0) {
                break;
            }
            const qsizetype nameStart = found + start.size();
            const qsizetype nameEnd = line.indexOf(end, nameStart);
            if (nameEnd < 0) {
                break; // no later occurrence on this line can find a width either
            }
            names.insert(line.mid(nameStart, nameEnd - nameStart));
            from = nameStart;
        }
    }
    return names;
}

void ImageCleanup::deleteUnusedImages(SqliteDB& db, const ArticlePtr& article)
{
    const QSet<QString> used = usedImageNames(article->markdowntext);
    QList<ImagePtr> removed;
    for (const ImagePtr& image : std::as_const(article->images)) {
        if (used.contains(image->name)) {
            continue;
        }
        debugLog(QStringLiteral("Deleting unused image ") + image->name +
                 QStringLiteral(" from article ") + article->title);
        try {
            db.deleteImageRecord(*image);
        } catch (const std::exception& e) {
            debugLog(QStringLiteral("Error deleting unused images: ") + printedError(e));
            return;
        }
        removed.append(image);
    }
    if (removed.isEmpty()) {
        return;
    }
    try {
        Publish::deleteImagesFromServer(article->owner(), removed);
    } catch (const PublishError& e) {
        debugLog(QStringLiteral("Error deleting images from server: ") + e.msg() +
                 QStringLiteral(" - ") + e.info() + QStringLiteral(" - ") + e.blog());
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("Error deleting unused images: ") + printedError(e));
    }
}

void ImageCleanup::startDeleteUnusedImages(SqliteDB& db, const ArticlePtr& article,
                                           std::function<void()> done)
{
    // The text and the image list are read now, on the main thread; the task sees only copies.
    BlogSnapshot snapshot(article->owner());
    const ArticlePtr copy = snapshot.copyOf(article);
    const BlogPtr blogCopy = snapshot.blog(); // keeps the copy's blog alive for the task
    Background::runServerTask(QThread::LowestPriority, [&db, copy, blogCopy, done = std::move(done)] {
        deleteUnusedImages(db, copy);
        if (done) {
            MainThread::post(done);
        }
    });
}
