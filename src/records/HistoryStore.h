// The history's one entry point: versions and trash on one file, writes on the history's thread.
#pragma once

#include "records/DateTime.h"
#include "records/HistoryFile.h"
#include "records/HistoryWriter.h"
#include "records/Records.h"
#include "records/TrashStore.h"
#include "records/Uuid.h"
#include "records/VersionStore.h"

#include <QList>
#include <QString>

#include <functional>

// Earlier versions of articles and the trash of deleted articles and blogs, in a database of
// its own beside the store ("history.sqlite"), with its own connection. The store never
// depends on it: recording a version or trashing records never throws, a failure is logged,
// and a history file that cannot be opened (damaged, not a database, read-only) turns history
// off for the run and is left as it is. Reading operations throw StoreError. Any thread.
// Another program holding the file makes an operation give up after busyTimeoutMs; reads go
// on beside another program's write. It hands the work to VersionStore and TrashStore on one
// HistoryFile, and versions to the history's own thread (HistoryWriter).
class HistoryStore final
{
    Q_DISABLE_COPY_MOVE(HistoryStore)

public:
    using Version = VersionStore::Version;
    using TrashItem = TrashStore::TrashItem;
    // The trash as read by readTrashItems: the items, or why they could not be read.
    using TrashRead = TrashStore::TrashRead;

    static constexpr const char* fileName = HistoryFile::fileName;
    // A snapshot every so many versions bounds the work of reading any one version.
    static constexpr int snapshotInterval = VersionStore::snapshotInterval;
    static constexpr double trashDays = TrashStore::trashDays;
    // How long an operation waits for another program that holds the file.
    static constexpr int busyTimeoutMs = HistoryFile::busyTimeoutMs;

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
    HistoryFile m_file;
    VersionStore m_versions{m_file};
    TrashStore m_trash{m_file};
    // Declared last: it ends first, after keeping what is still queued.
    mutable HistoryWriter m_writer;
};
