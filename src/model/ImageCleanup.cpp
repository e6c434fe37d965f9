/*
 * Finds the images an article's Markdown no longer names and deletes their store records:
 * usedImageNames collects names from the image elements, unusedImages keeps the article's images
 * outside that set, and deleteImageRecords removes those records in turn, stopping at the first
 * failure.
 */
#include "model/ImageCleanup.h"

#include "platform/DebugLog.h"
#include "platform/Error.h"
#include "records/Article.h"
#include "records/Image.h"
#include "records/SqliteDB.h"

#include <QRegularExpression>

QSet<QString> ImageCleanup::usedImageNames(const QString& markdown)
{
    static const QString start = QStringLiteral("img src=\"IMAGEDIR/");
    static const QString end = QStringLiteral("\" width");
    QSet<QString> names;
    // "\r\n" comes first in the alternation so a Windows line break counts as one break, not two.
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
            // For `<img src="IMAGEDIR/cat-1" width="10">` the name is "cat-1".
            names.insert(line.mid(nameStart, nameEnd - nameStart));
            // The next search begins after this element's prefix, so several images on one line
            // are all found.
            from = nameStart;
        }
    }
    return names;
}

QList<ImagePtr> ImageCleanup::unusedImages(const Article& article)
{
    const QSet<QString> used = usedImageNames(article.markdowntext);
    QList<ImagePtr> unused;
    for (const ImagePtr& image : article.images) {
        if (!used.contains(image->name)) {
            unused.append(image);
        }
    }
    return unused;
}

QList<ImagePtr> ImageCleanup::deleteImageRecords(SqliteDB& db, const Article& article, const QList<ImagePtr>& images)
{
    QList<ImagePtr> removed;
    for (const ImagePtr& image : images) {
        debugLog(QStringLiteral("Deleting unused image ") + image->name + QStringLiteral(" from article ") +
                 article.title);
        try {
            db.deleteImageRecord(*image);
        } catch (const std::exception& e) {
            debugLog(QStringLiteral("Error deleting unused images: ") + printedError(e));
            break;
        }
        // Appended only once the delete returned, so the result never lists a record that is still
        // stored.
        removed.append(image);
    }
    return removed;
}
