#pragma once

#include "records/Records.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// What a blog's site must hold once a command has run, with the bytes each file would upload.
// Every command that changes a site says it this way and the sync brings the server there.
//
// A whole plan (Publish All) is every file of the site: the three support files, the feed, the
// index of articles, articles/<key> for every article and images/<name> for every image of
// every article; files of this application's shapes that it does not hold are removed. A part
// plan (every other command) names only the files it places and the ones it removes; the rest
// of the site stays as it is, and the sync adds the index of the articles the site will hold.
// Paths are relative to the blog's remoteroot. Pure: reads the records, touches nothing; each
// article's Markdown is converted once (through the session's render cache) for both its
// fragment and its feed item. Image bytes are read from the store one picture at a time, to
// check and hash them, and again when the sync sends them: a plan never holds a blog's
// pictures.
class SitePlan final
{
public:
    enum class Kind { Image, Article, Support, Index, Feed };

    struct File
    {
        QString path;
        Kind kind = Kind::Support;
        // Empty for an image: its bytes stay in the store until the file is sent.
        QByteArray bytes;
        QByteArray sha256; // hexadecimal, of the bytes (add() computes it when it is empty)
        qint64 size = 0;   // of the bytes
        ImagePtr image;    // Kind::Image: whose bytes they are
        ArticlePtr article; // Kind::Article: whose fragment it is
        FilePtr support;    // Kind::Support: which support file
        bool always = false; // sent even when the server holds it already

        // The bytes to send: `bytes`, or the image's, read now (throws StoreError when its
        // row is gone).
        QByteArray content() const;
    };

    // A file the command takes off the site. Only a regular file of this application's shape
    // in a real folder is ever removed; one that is not there is already gone.
    struct Removal
    {
        QString path;
        ArticlePtr article; // a fragment: its article is no longer published once it is gone
    };

    // The support files must have been prepared (their filteredtext made); throws Error when
    // one is missing or unprepared.
    static SitePlan forBlog(const Blog& blog);
    // A part plan holding nothing yet.
    static SitePlan part();
    // The part plans of the commands. Publishing one article: the support files, its fragment
    // (when it needs sending: marked for publishing, or never published) and images, and the
    // feed listing the published articles and it.
    static SitePlan forArticle(const Blog& blog, const ArticlePtr& article);
    // Uploading the support files: all three, whether the server holds them or not.
    static SitePlan forSupportFiles(const Blog& blog);
    // Taking articles off the site: their fragments and images, and a feed without them.
    static SitePlan withoutArticles(const Blog& blog, const QList<ArticlePtr>& leaving);
    // Taking every article off the site: every fragment in articles/, the images of all
    // the blog's articles, and a feed without any.
    static SitePlan withoutAnyArticle(const Blog& blog);

    // Part plans. The three prepared support files (throws Error as forBlog does).
    void addSupportFiles(const Blog& blog, bool always = false);
    // The article's fragment and its images.
    void addArticle(const Blog& blog, const ArticlePtr& article);
    // The feed, listing `articles` (the ones the site holds afterwards).
    void addFeed(const Blog& blog, const QList<ArticlePtr>& articles);
    void remove(const QString& path, const ArticlePtr& article = nullptr);
    void removeArticle(const ArticlePtr& article);
    void removeImages(const QList<ImagePtr>& images);

    bool whole = true;
    // In the order they are sent: images and fragments before the pages that name them.
    QList<File> files;
    QList<Removal> removals;
    // Every fragment in articles/ goes, whoever's article it is (taking a blog off its server).
    bool removeAllArticles = false;
    // Who places the files: the identity of the store this application keeps, recorded in the
    // manifest beside each file it places.
    QString store;

    qsizetype indexOf(const QString& path) const { return m_index.value(path, -1); }
    void add(File file);

private:
    void addImagesOf(const Article& article);

    QHash<QString, qsizetype> m_index;
};

// Hexadecimal SHA-256 of the bytes.
QByteArray sha256Hex(const QByteArray& bytes);

// The engine's index of articles: a header line, then the keys newest first (by the date in
// the key, then by key, descending), one a line, each padded with blanks to 62 characters.
QByteArray articleIndexText(const QStringList& keys);
