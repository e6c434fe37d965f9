#pragma once

#include "records/Records.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// Every file a blog's site must hold, with the bytes it would upload: the three support files,
// the feed, the index of articles, articles/<key> for every article and images/<name> for
// every image of every article. Paths are relative to the blog's remoteroot. Pure: reads the
// records, touches nothing; each article's Markdown is converted once (through the session's
// render cache) for both its fragment and its feed item.
class SitePlan final
{
public:
    enum class Kind { Image, Article, Support, Index, Feed };

    struct File
    {
        QString path;
        Kind kind = Kind::Support;
        QByteArray bytes;
        QByteArray sha256; // hexadecimal, of `bytes`
        ArticlePtr article; // Kind::Article: whose fragment it is
        FilePtr support;    // Kind::Support: which support file
    };

    // The support files must have been prepared (their filteredtext made); throws Error when
    // one is missing or unprepared.
    static SitePlan forBlog(const Blog& blog);

    // In the order they are sent: images and fragments before the pages that name them.
    QList<File> files;

    qsizetype indexOf(const QString& path) const { return m_index.value(path, -1); }
    void add(File file);

private:
    QHash<QString, qsizetype> m_index;
};

// Hexadecimal SHA-256 of the bytes.
QByteArray sha256Hex(const QByteArray& bytes);

// The engine's index of articles: a header line, then the keys newest first (by the date in
// the key, then by key, descending), one a line, each padded with blanks to 62 characters.
QByteArray articleIndexText(const QStringList& keys);
