#pragma once

#include "records/Records.h"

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

    // Deletes every image of the article whose name its text no longer uses: the records from
    // the store, then their files from the blog's server. Everything goes to the debug log;
    // nothing is thrown. The article's image list is left as it is. Any thread, as long as
    // nobody changes the article meanwhile.
    static void deleteUnusedImages(SqliteDB& db, const ArticlePtr& article);

    // Main thread: runs deleteUnusedImages at the lowest priority on a private copy of the
    // article and its blog, taken now; `done` (optional) runs on the main thread afterwards.
    static void startDeleteUnusedImages(SqliteDB& db, const ArticlePtr& article,
                                        std::function<void()> done = {});
};
