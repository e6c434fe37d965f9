#pragma once

#include "records/DateTime.h"
#include "records/Records.h"
#include "records/Uuid.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

struct sqlite3;

// Earlier versions of articles and the trash of deleted articles and blogs, in a database of
// its own beside the store ("history.sqlite"), with its own connection. The store never
// depends on it: recording a version or trashing records never throws, a failure is logged,
// and a history file that cannot be opened (damaged, not a database) turns history off for
// the run and is left as it is. Reading operations throw StoreError. Any thread.
class HistoryStore final
{
    Q_DISABLE_COPY_MOVE(HistoryStore)

public:
    struct Version
    {
        qint64 id = 0;
        DateTime savedAt;
        QString title;
        QString author;
        DateTime publisheddate;
        int words = 0;
        int added = 0;   // characters added since the version before
        int removed = 0; // characters removed since the version before
    };

    struct TrashItem
    {
        enum class Kind { Article, Blog };
        qint64 id = 0;
        Kind kind = Kind::Article;
        Uuid uuid;     // the article's or the blog's identity
        Uuid bloguuid; // the blog the article belonged to (the blog's own for a blog)
        QString label; // the article's title or the blog's nickname
        DateTime deletedAt;
    };

    static constexpr const char* fileName = "history.sqlite";
    // A snapshot every so many versions bounds the work of reading any one version.
    static constexpr int snapshotInterval = 32;
    static constexpr double trashDays = 30;

    // Opens (creating if need be) `folder`/history.sqlite.
    explicit HistoryStore(const QString& folder);
    ~HistoryStore();

    bool isAvailable() const;
    QString path() const;

    // Keeps the article's text, title, author and date as its newest version, unless they
    // equal the newest version already kept. Never throws and never waits for the history's
    // file: the version is written on the history's own thread, and every other operation
    // first waits until the versions handed over before it are written.
    void recordArticle(const Article& article, DateTime at = DateTime::now());

    // The article's versions, newest first (metadata only).
    QList<Version> versions(const Uuid& article);
    // The Markdown text of one version.
    QString versionText(qint64 versionId);
    // Applies the thinning schedule to every article's versions at the instant `now`.
    void thin(DateTime now = DateTime::now());

    // Puts the article (with its images) or the blog (with its articles, images and support
    // files) into the trash. Never throws; false when it could not be kept.
    bool trashArticle(const Article& article, DateTime at = DateTime::now());
    bool trashBlog(const Blog& blog, DateTime at = DateTime::now());
    // Newest first.
    QList<TrashItem> trashItems();
    // The records of a trash item with their own identities; for an article, a blog object
    // that carries only the blog's identity and the article.
    BlogPtr trashedRecords(qint64 itemId);
    // Removes an item from the trash (after a restore), keeping the articles' histories.
    void takeFromTrash(qint64 itemId);
    // Erases trash items for good, with the histories of their articles: all of them, or
    // those deleted before `before`. Returns how many went.
    int emptyTrash();
    int eraseTrashOlderThan(DateTime before);

private:
    // A version waiting for the writer thread.
    struct Pending
    {
        Uuid uuid;
        QString title;
        QString author;
        QString markdowntext;
        DateTime publisheddate;
        DateTime at;
    };

    void writeQueued();
    void waitForPending() const;
    void keepVersion(const Pending& article);

    struct Latest
    {
        bool known = false;
        qint64 contentId = 0;
        int depth = 0;
        QByteArray hash;
        QString text;
        QString title;
        QString author;
        double publisheddate = 0;
    };

    void open();
    void transaction(const std::function<void()>& work);
    // Logs a failure; a damaged or foreign file turns history off.
    void noteFailure(const QString& what, const std::exception& e);
    Latest& latestOf(const Uuid& article);
    QByteArray contentText(qint64 contentId);
    bool putInTrash(TrashItem::Kind kind, const Blog& records, const Uuid& uuid,
                    const Uuid& bloguuid, const QString& label, DateTime at);
    int eraseTrash(const QString& where, double before);
    void thinArticle(const Uuid& article, double now);

    QString m_folder;
    sqlite3* m_db = nullptr;
    mutable QMutex m_mutex;
    QHash<Uuid, Latest> m_latest;
    int m_lastErrorCode = 0;

    mutable std::mutex m_queueMutex;
    mutable std::condition_variable m_queueChanged;
    std::deque<Pending> m_pending;
    bool m_writing = false;
    bool m_stopping = false;
    std::thread m_writer; // started with the first version handed over
};
