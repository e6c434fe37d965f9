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
// and a history file that cannot be opened (damaged, not a database, read-only) turns history
// off for the run and is left as it is. Reading operations throw StoreError. Any thread.
// Another program holding the file makes an operation give up after busyTimeoutMs; reads go
// on beside another program's write.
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
    // How long an operation waits for another program that holds the file.
    static constexpr int busyTimeoutMs = 2000;

    // The trash as read by readTrashItems: the items, or why they could not be read.
    struct TrashRead
    {
        QList<TrashItem> items;
        QString failure; // empty when read; plain words for the user otherwise
        bool off = false; // the failure is that history is off
    };

    // Opens (creating if need be) `folder`/history.sqlite.
    explicit HistoryStore(const QString& folder);
    ~HistoryStore();

    bool isAvailable() const;
    QString path() const;
    // Why history is off, in plain words for the user ("the history file is damaged"); empty
    // while it is on. Never waits.
    QString offReason() const;
    // Told (on the thread that noticed, with the history locked: it must only hand the news on)
    // when history turns off during the run. A history already off at opening is not told.
    void setTurnedOffObserver(std::function<void(const QString& reason)> observer);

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
    // files) into the trash. Never throws; true only when the item is durably kept: committed,
    // synced to the disk, and read back whole from a sound, writable file at the history's
    // path through a connection of its own, as the next start will read it.
    bool trashArticle(const Article& article, DateTime at = DateTime::now());
    bool trashBlog(const Blog& blog, DateTime at = DateTime::now());
    // Why the most recent trash call that returned false failed, in plain words for the user
    // ("the disk is full", "history is off: the history file is damaged"). Any thread.
    QString lastTrashFailure() const;
    // Newest first.
    QList<TrashItem> trashItems();
    // Reads the trash on the history's own thread, after the versions handed over before, and
    // runs `done` there with the result. Returns at once.
    void readTrashItems(std::function<void(const TrashRead&)> done);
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

    // Hands a job to the history's own thread, behind the jobs handed over before.
    void enqueue(std::function<void()> job);
    void runQueued();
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
    // A write takes the file's write lock at once; a read (or work that writes only now and
    // then) leaves it to SQLite, so it goes on beside another program's write.
    enum class Access { Read, Write };
    void transaction(const std::function<void()>& work, Access access = Access::Write);
    // The failure `e` just caught, in plain words.
    QString failureReason(const std::exception& e) const;
    // Logs a failure; a damaged or foreign file turns history off.
    void noteFailure(const QString& what, const std::exception& e);
    void turnOff(const QString& reason);
    // Why the trash item `id` would not be there at the next start; empty when it would.
    QString unkeptReason(qint64 id, qint64 size, qint64 dataSize) const;
    void failTrash(const QString& reason);
    QList<TrashItem> readTrash();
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
    int m_lastSystemError = 0;

    // Short-lived state a caller may ask for while an operation waits on the file.
    mutable QMutex m_stateMutex;
    QString m_offReason;
    QString m_lastTrashFailure;
    std::function<void(const QString&)> m_turnedOffObserver;

    mutable std::mutex m_queueMutex;
    mutable std::condition_variable m_queueChanged;
    std::deque<std::function<void()>> m_pending; // versions to keep and reads to run
    bool m_writing = false;
    bool m_stopping = false;
    // The history's one writer: versions are written in the order of their saves without a
    // save ever waiting for the file, and a trash read queues behind them. It belongs to this
    // store (below the layer of the commands' task runner) and ends with it.
    std::thread m_writer; // started with the first job handed over
};
