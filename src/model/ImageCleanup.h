#pragma once

#include "records/Records.h"

#include <QList>
#include <QSet>
#include <QString>
#include <functional>

class SqliteDB;

// Removes the images an article no longer shows, from the store and from the server.
class ImageCleanup final
{
public:
    ImageCleanup() = delete;

    // The image names an article's Markdown refers to: for every `img src="IMAGEDIR/`, the text
    // up to the first `" width` after it on the same line. Only the element form that image
    // insertion writes is recognised.
    static QSet<QString> usedImageNames(const QString& markdown);

    // The images of the article whose names its text no longer uses.
    static QList<ImagePtr> unusedImages(const Article& article);

    // Deletes the records of `images` (of the article) from the store, in order, and gives
    // the ones deleted: the first failure stops it. Everything goes to the debug log; nothing
    // is thrown. Any thread. Their files leave the server with the publish that follows.
    static QList<ImagePtr> deleteImageRecords(SqliteDB& db, const Article& article, const QList<ImagePtr>& images);
};
