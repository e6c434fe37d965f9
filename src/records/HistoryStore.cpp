#include "records/HistoryStore.h"

#include "platform/DebugLog.h"
#include "platform/Error.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/BlogArchive.h"
#include "records/HistoryThinning.h"
#include "records/Statement.h"
#include "records/StoreError.h"
#include "records/TextDiff.h"
#include "records/VersionCodec.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

const char* const schema[] = {
    // A text is stored once per article; most are deflated against the text they were edited
    // from ("base"), a few are whole snapshots (no base), so "depth" stays small.
    R"(CREATE TABLE IF NOT EXISTS "content" ("id" INTEGER PRIMARY KEY, "article" BLOB NOT NULL, "hash" BLOB NOT NULL, "base" INTEGER, "depth" INTEGER NOT NULL, "size" INTEGER NOT NULL, "data" BLOB NOT NULL))",
    R"(CREATE INDEX IF NOT EXISTS "content_by_article" ON "content" ("article", "hash"))",
    R"(CREATE TABLE IF NOT EXISTS "version" ("id" INTEGER PRIMARY KEY, "article" BLOB NOT NULL, "savedat" REAL NOT NULL, "title" TEXT NOT NULL, "author" TEXT NOT NULL, "publisheddate" REAL NOT NULL, "words" INTEGER NOT NULL, "added" INTEGER NOT NULL, "removed" INTEGER NOT NULL, "content" INTEGER NOT NULL))",
    R"(CREATE INDEX IF NOT EXISTS "version_by_article" ON "version" ("article"))",
    R"(CREATE TABLE IF NOT EXISTS "trash" ("id" INTEGER PRIMARY KEY, "kind" TEXT NOT NULL, "uuid" BLOB NOT NULL, "bloguuid" BLOB NOT NULL, "label" TEXT NOT NULL, "deletedat" REAL NOT NULL, "articles" TEXT NOT NULL, "size" INTEGER NOT NULL, "data" BLOB NOT NULL))",
};

QByteArray hashOf(const QByteArray& text)
{
    return QCryptographicHash::hash(text, QCryptographicHash::Sha256);
}

int wordCount(const QString& text)
{
    int words = 0;
    bool inWord = false;
    for (const QChar c : text) {
        const bool space = c.isSpace();
        if (!space && !inWord) {
            ++words;
        }
        inWord = !space;
    }
    return words;
}

const QString kindArticle = QStringLiteral("article");
const QString kindBlog = QStringLiteral("blog");

// Why the history cannot keep something, as the user is told.
const QString damaged = QStringLiteral("the history file is damaged");
const QString readOnly = QStringLiteral("the history file is read-only");
const QString diskFull = QStringLiteral("the disk is full");
const QString cannotWrite = QStringLiteral("the history file cannot be written (the disk may be full)");
const QString inUse = QStringLiteral("the history file is in use by another program");
const QString folderInPlace = QStringLiteral("a folder is in the place of the history file");
const QString missing = QStringLiteral("the history file is missing");

// A failure as SQLite reports it (result code, the system's errno, message) in plain words.
QString plainReason(int code, int systemError, const QString& message)
{
    if (systemError == ENOSPC || systemError == EDQUOT) {
        return diskFull;
    }
    switch (code) {
    case SQLITE_IOERR_WRITE:
    case SQLITE_IOERR_FSYNC:
    case SQLITE_IOERR_DIR_FSYNC:
    case SQLITE_IOERR_TRUNCATE:
    case SQLITE_IOERR_SHMSIZE:
        // Out of quota, a file that may not grow, a failing disk: SQLite keeps no errno that
        // tells them apart (a plain full disk comes as SQLITE_FULL).
        return cannotWrite;
    default:
        break;
    }
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return inUse;
    case SQLITE_FULL:
        return diskFull;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return readOnly;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return damaged;
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
        if (systemError == EACCES || systemError == EPERM || systemError == EROFS) {
            return readOnly;
        }
        break;
    default:
        break;
    }
    return QStringLiteral("the history file cannot be read or written (") + message +
           QStringLiteral(")");
}

// What stands at the history's path when it is not a file any more; empty when it is one.
QString placeReason(const QString& file)
{
    const QFileInfo info(file);
    if (info.isDir()) {
        return folderInPlace;
    }
    if (!info.exists()) {
        return missing;
    }
    return {};
}

// The reasons that last until the user does something about the file.
bool turnsHistoryOff(const QString& reason)
{
    return reason == damaged || reason == readOnly || reason == folderInPlace || reason == missing;
}

} // namespace

HistoryStore::HistoryStore(const QString& folder) : m_folder(folder)
{
    open();
}

HistoryStore::~HistoryStore()
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_stopping = true;
        m_queueChanged.notify_all();
    }
    if (m_writer.joinable()) {
        m_writer.join(); // keeps what is still queued first
    }
    sqlite3_close_v2(m_db);
}

QString HistoryStore::path() const
{
    return m_folder + QLatin1Char('/') + QLatin1String(fileName);
}

bool HistoryStore::isAvailable() const
{
    waitForPending();
    QMutexLocker lock(&m_mutex);
    return m_db != nullptr;
}

QString HistoryStore::offReason() const
{
    QMutexLocker state(&m_stateMutex);
    return m_offReason;
}

void HistoryStore::setTurnedOffObserver(std::function<void(const QString&)> observer)
{
    QMutexLocker state(&m_stateMutex);
    m_turnedOffObserver = std::move(observer);
}

QString HistoryStore::lastTrashFailure() const
{
    QMutexLocker state(&m_stateMutex);
    return m_lastTrashFailure;
}

void HistoryStore::open()
{
    const QString file = path();
    const auto off = [&](const QString& reason, const QString& detail) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        {
            QMutexLocker state(&m_stateMutex);
            m_offReason = reason;
        }
        debugLog(QStringLiteral("History is off: ") + file + QStringLiteral(": ") + reason +
                 (detail.isEmpty() ? QString() : QStringLiteral(" (") + detail + QStringLiteral(")")) +
                 QStringLiteral(" (the file is left as it is; history and trash come back once it "
                                "is repaired or moved away)"));
    };
    if (!QDir().mkpath(m_folder)) {
        off(QStringLiteral("the folder of the history file cannot be created"), m_folder);
        return;
    }
    if (QFileInfo(file).isDir()) {
        off(folderInPlace, QString());
        return;
    }
    const int opened = sqlite3_open_v2(QFile::encodeName(file).constData(), &m_db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (opened != SQLITE_OK) {
        const QString message =
            m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("cannot open");
        off(plainReason(m_db ? sqlite3_extended_errcode(m_db) : opened,
                        m_db ? sqlite3_system_errno(m_db) : 0, message),
            message);
        return;
    }
    // SQLite quietly opens a file it may not write for reading only; nothing would be kept.
    if (sqlite3_db_readonly(m_db, "main") == 1) {
        off(readOnly, QString());
        return;
    }
    sqlite3_busy_timeout(m_db, busyTimeoutMs);
    try {
        // Write-ahead logging: a commit needs no sync of the database file, and a process
        // killed mid-write leaves the last committed state.
        {
            Statement mode(m_db, "PRAGMA journal_mode = WAL");
            mode.step();
        }
        execute(m_db, "PRAGMA synchronous = NORMAL");
        bool sound = false;
        {
            Statement check(m_db, "PRAGMA quick_check");
            sound = check.step() && check.textAt(0) == QLatin1String("ok");
        }
        if (!sound) {
            off(damaged, QStringLiteral("quick_check"));
            return;
        }
        // Tables already there need no write, so another program writing at this moment does
        // not turn history off.
        transaction(
            [this] {
                for (const char* statement : schema) {
                    execute(m_db, statement);
                }
            },
            Access::Read);
    } catch (const std::exception& e) {
        if (m_lastErrorCode == 0) {
            m_lastErrorCode = sqlite3_extended_errcode(m_db);
            m_lastSystemError = sqlite3_system_errno(m_db);
        }
        off(failureReason(e), printedError(e));
        return;
    }
    debugLog(QStringLiteral("History opened: ") + file);
}

void HistoryStore::transaction(const std::function<void()>& work, Access access)
{
    if (m_db == nullptr) {
        throw StoreError(QStringLiteral("history is off"));
    }
    m_lastErrorCode = 0;
    m_lastSystemError = 0;
    const auto noteError = [this] {
        m_lastErrorCode = sqlite3_extended_errcode(m_db);
        m_lastSystemError = sqlite3_system_errno(m_db);
    };
    try {
        execute(m_db, access == Access::Write ? "BEGIN IMMEDIATE" : "BEGIN");
    } catch (...) {
        noteError();
        throw;
    }
    try {
        work();
        execute(m_db, "COMMIT");
    } catch (...) {
        noteError();
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

QString HistoryStore::failureReason(const std::exception& e) const
{
    const QString place = placeReason(path());
    if (!place.isEmpty()) {
        return place;
    }
    return plainReason(m_lastErrorCode, m_lastSystemError, printedError(e));
}

void HistoryStore::noteFailure(const QString& what, const std::exception& e)
{
    debugLog(QStringLiteral("History: ") + what + QStringLiteral(": ") + printedError(e));
    m_latest.clear();
    const QString reason = failureReason(e);
    if (m_db && turnsHistoryOff(reason)) {
        turnOff(reason);
    }
    m_lastErrorCode = 0;
    m_lastSystemError = 0;
}

void HistoryStore::turnOff(const QString& reason)
{
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_latest.clear();
    std::function<void(const QString&)> observer;
    {
        QMutexLocker state(&m_stateMutex);
        m_offReason = reason;
        observer = m_turnedOffObserver;
    }
    debugLog(QStringLiteral("History is off: ") + path() + QStringLiteral(": ") + reason +
             QStringLiteral(" (the file is left as it is; history and trash come back once it is "
                            "repaired or moved away)"));
    if (observer) {
        observer(reason);
    }
}

HistoryStore::Latest& HistoryStore::latestOf(const Uuid& article)
{
    auto found = m_latest.find(article);
    if (found != m_latest.end()) {
        return *found;
    }
    Latest latest;
    Statement select(
        m_db,
        R"(SELECT v."content", c."depth", c."hash", v."title", v."author", v."publisheddate" FROM "version" v JOIN "content" c ON c."id" = v."content" WHERE v."article" = ?1 ORDER BY v."id" DESC LIMIT 1)");
    select.bind(1, article);
    if (select.step()) {
        latest.known = true;
        latest.contentId = select.int64At(0);
        latest.depth = static_cast<int>(select.int64At(1));
        latest.hash = select.bytesAt(2);
        latest.title = select.textAt(3);
        latest.author = select.textAt(4);
        latest.publisheddate = select.doubleAt(5);
    }
    if (latest.known) {
        latest.text = QString::fromUtf8(contentText(latest.contentId));
    }
    return *m_latest.insert(article, latest);
}

QByteArray HistoryStore::contentText(qint64 contentId)
{
    struct Link
    {
        qsizetype size;
        QByteArray data;
    };
    QList<Link> chain;
    Statement select(m_db, R"(SELECT "base", "size", "data" FROM "content" WHERE "id" = ?1)");
    std::optional<qint64> next = contentId;
    while (next) {
        if (chain.size() > snapshotInterval * 4) {
            throw StoreError(QStringLiteral("version data: the chain of versions does not end"));
        }
        select.reset();
        select.bindRowId(1, *next);
        if (!select.step()) {
            throw StoreError(QStringLiteral("version data: a version's text is missing"));
        }
        chain.prepend({static_cast<qsizetype>(select.int64At(1)), select.bytesAt(2)});
        next = select.isNullAt(0) ? std::nullopt : std::optional<qint64>(select.int64At(0));
    }
    QByteArray text;
    for (const Link& link : std::as_const(chain)) {
        text = VersionCodec::decompress(link.data, link.size, text);
    }
    return text;
}

void HistoryStore::recordArticle(const Article& article, DateTime at)
{
    Pending version{article.uuid, article.title, article.author, article.markdowntext,
                    article.publisheddate, at};
    enqueue([this, version = std::move(version)] { keepVersion(version); });
}

void HistoryStore::enqueue(std::function<void()> job)
{
    std::unique_lock<std::mutex> lock(m_queueMutex);
    if (!m_writer.joinable()) {
        m_writer = std::thread([this] { runQueued(); });
    }
    // A burst of saves (an import) waits rather than holding every text twice.
    constexpr size_t maxPending = 256;
    m_queueChanged.wait(lock, [this] { return m_pending.size() < maxPending; });
    m_pending.push_back(std::move(job));
    m_queueChanged.notify_all();
}

void HistoryStore::runQueued()
{
    std::unique_lock<std::mutex> lock(m_queueMutex);
    for (;;) {
        m_queueChanged.wait(lock, [this] { return m_stopping || !m_pending.empty(); });
        if (m_pending.empty()) {
            return; // stopping, with nothing left to keep
        }
        const std::function<void()> next = std::move(m_pending.front());
        m_pending.pop_front();
        m_writing = true;
        lock.unlock();
        next();
        lock.lock();
        m_writing = false;
        m_queueChanged.notify_all();
    }
}

void HistoryStore::waitForPending() const
{
    std::unique_lock<std::mutex> lock(m_queueMutex);
    m_queueChanged.wait(lock, [this] { return m_pending.empty() && !m_writing; });
}

void HistoryStore::keepVersion(const Pending& article)
{
    const DateTime at = article.at;
    QMutexLocker lock(&m_mutex);
    if (m_db == nullptr) {
        return;
    }
    try {
        const QByteArray text = article.markdowntext.toUtf8();
        const QByteArray hash = hashOf(text);
        const double date = article.publisheddate.unixSeconds();
        Latest latest = latestOf(article.uuid);
        if (latest.known && latest.hash == hash && latest.title == article.title &&
            latest.author == article.author && latest.publisheddate == date) {
            return;
        }
        Latest next;
        next.known = true;
        next.hash = hash;
        next.text = article.markdowntext;
        next.title = article.title;
        next.author = article.author;
        next.publisheddate = date;
        transaction([&] {
            if (latest.known && latest.hash == hash) {
                next.contentId = latest.contentId;
                next.depth = latest.depth;
            } else {
                // The same text kept earlier (a restored version, an undone edit) is shared.
                Statement same(
                    m_db,
                    R"(SELECT "id", "depth" FROM "content" WHERE "article" = ?1 AND "hash" = ?2 LIMIT 1)");
                same.bind(1, article.uuid);
                same.bindBytes(2, hash);
                if (same.step()) {
                    next.contentId = same.int64At(0);
                    next.depth = static_cast<int>(same.int64At(1));
                } else {
                    const bool delta = latest.known && latest.depth + 1 < snapshotInterval;
                    const QByteArray base = delta ? latest.text.toUtf8() : QByteArray();
                    const QByteArray data = VersionCodec::compress(text, base);
                    Statement insert(
                        m_db,
                        R"(INSERT INTO "content" ("article", "hash", "base", "depth", "size", "data") VALUES (?1, ?2, ?3, ?4, ?5, ?6))");
                    insert.bind(1, article.uuid);
                    insert.bindBytes(2, hash);
                    if (delta) {
                        insert.bindRowId(3, latest.contentId);
                    }
                    next.depth = delta ? latest.depth + 1 : 0;
                    insert.bindRowId(4, next.depth);
                    insert.bindRowId(5, text.size());
                    insert.bindBytes(6, data);
                    insert.run();
                    next.contentId = sqlite3_last_insert_rowid(m_db);
                }
            }
            const auto [added, removed] =
                latest.known ? TextDiff::changeSize(latest.text, article.markdowntext)
                             : std::pair<int, int>(static_cast<int>(article.markdowntext.size()), 0);
            Statement insert(
                m_db,
                R"(INSERT INTO "version" ("article", "savedat", "title", "author", "publisheddate", "words", "added", "removed", "content") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9))");
            insert.bind(1, article.uuid);
            insert.bindDouble(2, at.unixSeconds());
            insert.bind(3, article.title);
            insert.bind(4, article.author);
            insert.bindDouble(5, date);
            insert.bindRowId(6, wordCount(article.markdowntext));
            insert.bindRowId(7, added);
            insert.bindRowId(8, removed);
            insert.bindRowId(9, next.contentId);
            insert.run();
        });
        m_latest.insert(article.uuid, next);
    } catch (const std::exception& e) {
        noteFailure(QStringLiteral("could not keep a version of ") + article.title, e);
    }
}

QList<HistoryStore::Version> HistoryStore::versions(const Uuid& article)
{
    waitForPending();
    QMutexLocker lock(&m_mutex);
    QList<Version> result;
    transaction([&] {
        Statement select(
            m_db,
            R"(SELECT "id", "savedat", "title", "author", "publisheddate", "words", "added", "removed" FROM "version" WHERE "article" = ?1 ORDER BY "id" DESC)");
        select.bind(1, article);
        while (select.step()) {
            Version version;
            version.id = select.int64At(0);
            version.savedAt = DateTime::fromUnixSeconds(select.doubleAt(1));
            version.title = select.textAt(2);
            version.author = select.textAt(3);
            version.publisheddate = DateTime::fromUnixSeconds(select.doubleAt(4));
            version.words = static_cast<int>(select.int64At(5));
            version.added = static_cast<int>(select.int64At(6));
            version.removed = static_cast<int>(select.int64At(7));
            result.append(version);
        }
    }, Access::Read);
    return result;
}

QString HistoryStore::versionText(qint64 versionId)
{
    waitForPending();
    QMutexLocker lock(&m_mutex);
    QByteArray text;
    transaction([&] {
        Statement select(m_db, R"(SELECT "content" FROM "version" WHERE "id" = ?1)");
        select.bindRowId(1, versionId);
        if (!select.step()) {
            throw StoreError(QStringLiteral("no such version"));
        }
        text = contentText(select.int64At(0));
    }, Access::Read);
    return QString::fromUtf8(text);
}

void HistoryStore::thinArticle(const Uuid& article, double now)
{
    QList<HistoryThinning::Entry> entries;
    {
        Statement select(m_db, R"(SELECT "id", "savedat" FROM "version" WHERE "article" = ?1)");
        select.bind(1, article);
        while (select.step()) {
            entries.append({select.int64At(0), select.doubleAt(1)});
        }
    }
    const QSet<qint64> kept = HistoryThinning::keep(entries, now);
    if (kept.size() == entries.size()) {
        return;
    }
    Statement remove(m_db, R"(DELETE FROM "version" WHERE "id" = ?1)");
    for (const HistoryThinning::Entry& entry : std::as_const(entries)) {
        if (!kept.contains(entry.id)) {
            remove.reset();
            remove.bindRowId(1, entry.id);
            remove.run();
        }
    }
    // Texts no kept version needs, directly or as the base of one, go too.
    Statement collect(
        m_db,
        R"(WITH RECURSIVE "needed"("id") AS (SELECT "content" FROM "version" WHERE "article" = ?1 UNION SELECT c."base" FROM "content" c JOIN "needed" n ON c."id" = n."id" WHERE c."base" IS NOT NULL) DELETE FROM "content" WHERE "article" = ?1 AND "id" NOT IN "needed")");
    collect.bind(1, article);
    collect.run();
}

void HistoryStore::thin(DateTime now)
{
    waitForPending();
    QMutexLocker lock(&m_mutex);
    if (m_db == nullptr) {
        return;
    }
    try {
        transaction([&] {
            QList<Uuid> articles;
            {
                Statement select(m_db, R"(SELECT DISTINCT "article" FROM "version")");
                while (select.step()) {
                    articles.append(select.uuidAt(0));
                }
            }
            for (const Uuid& article : std::as_const(articles)) {
                thinArticle(article, now.unixSeconds());
            }
        }, Access::Read); // writes only when something is old enough to go
    } catch (const std::exception& e) {
        noteFailure(QStringLiteral("could not thin the history"), e);
    }
}

bool HistoryStore::putInTrash(TrashItem::Kind kind, const Blog& records, const Uuid& uuid,
                              const Uuid& bloguuid, const QString& label, DateTime at)
{
    waitForPending();
    QMutexLocker lock(&m_mutex);
    if (m_db == nullptr) {
        const QString reason = QStringLiteral("history is off: ") + offReason();
        debugLog(QStringLiteral("Trash: ") + reason + QStringLiteral(", ") + label +
                 QStringLiteral(" is not kept"));
        failTrash(reason);
        return false;
    }
    QString unkept;
    try {
        QStringList articleIds;
        for (const ArticlePtr& article : records.articles) {
            articleIds.append(article->uuid.text());
        }
        const QByteArray archive = BlogArchive::encode(records);
        const QByteArray data = VersionCodec::compress(archive);
        qint64 id = 0;
        {
            // Once the store lets go, the trash holds the only copy: this commit waits until
            // the disk has it.
            execute(m_db, "PRAGMA synchronous = FULL");
            const auto normal = qScopeGuard(
                [this] { sqlite3_exec(m_db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr); });
            transaction([&] {
                Statement insert(
                    m_db,
                    R"(INSERT INTO "trash" ("kind", "uuid", "bloguuid", "label", "deletedat", "articles", "size", "data") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8))");
                insert.bind(1, kind == TrashItem::Kind::Article ? kindArticle : kindBlog);
                insert.bind(2, uuid);
                insert.bind(3, bloguuid);
                insert.bind(4, label);
                insert.bindDouble(5, at.unixSeconds());
                insert.bind(6, articleIds.join(QLatin1Char(' ')));
                insert.bindRowId(7, archive.size());
                insert.bindBytes(8, data);
                insert.run();
                id = sqlite3_last_insert_rowid(m_db);
            });
        }
        // A commit reaches whatever file this connection holds, even one damaged, replaced
        // or taken away meanwhile: only what the path gives back counts.
        unkept = unkeptReason(id, archive.size(), data.size());
    } catch (const std::exception& e) {
        const QString reason = failureReason(e);
        noteFailure(QStringLiteral("could not put ") + label + QStringLiteral(" into the trash"), e);
        failTrash(reason);
        return false;
    }
    if (!unkept.isEmpty()) {
        debugLog(QStringLiteral("History: ") + label + QStringLiteral(" is not kept in the trash: ") +
                 unkept);
        if (turnsHistoryOff(unkept)) {
            turnOff(unkept);
        }
        failTrash(unkept);
        return false;
    }
    debugLog(QStringLiteral("Moved to the trash: ") + label);
    return true;
}

QString HistoryStore::unkeptReason(qint64 id, qint64 size, qint64 dataSize) const
{
    const QString file = path();
    const QString place = placeReason(file);
    if (!place.isEmpty()) {
        return place;
    }
    sqlite3* check = nullptr;
    // Read-write, as the next start opens it, but never created anew.
    const int opened =
        sqlite3_open_v2(QFile::encodeName(file).constData(), &check, SQLITE_OPEN_READWRITE, nullptr);
    const auto close = qScopeGuard([&check] { sqlite3_close_v2(check); });
    if (opened != SQLITE_OK) {
        return check ? plainReason(sqlite3_extended_errcode(check), sqlite3_system_errno(check),
                                   QString::fromUtf8(sqlite3_errmsg(check)))
                     : damaged;
    }
    if (sqlite3_db_readonly(check, "main") == 1) {
        return readOnly;
    }
    // Should it be the last connection (another file in the place of ours), closing it must
    // not fold our log into that file.
    sqlite3_db_config(check, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_busy_timeout(check, busyTimeoutMs);
    try {
        {
            Statement sound(check, "PRAGMA quick_check");
            if (!sound.step() || sound.textAt(0) != QLatin1String("ok")) {
                return damaged;
            }
        }
        Statement select(check, R"(SELECT "size", length("data") FROM "trash" WHERE "id" = ?1)");
        select.bindRowId(1, id);
        if (!select.step() || select.int64At(0) != size || select.int64At(1) != dataSize) {
            return damaged;
        }
    } catch (const std::exception& e) {
        const QString reason = plainReason(sqlite3_extended_errcode(check),
                                           sqlite3_system_errno(check), printedError(e));
        // A file that reads but lacks the history's tables is not the one written to.
        return reason == inUse || reason == diskFull || reason == cannotWrite || reason == readOnly
                   ? reason
                   : damaged;
    }
    return {};
}

void HistoryStore::failTrash(const QString& reason)
{
    QMutexLocker state(&m_stateMutex);
    m_lastTrashFailure = reason;
}

bool HistoryStore::trashArticle(const Article& article, DateTime at)
{
    Blog holder;
    holder.uuid = article.bloguuid;
    if (const BlogPtr owner = article.owner()) {
        holder.nickname = owner->nickname;
    }
    holder.articles.append(std::make_shared<Article>(article));
    return putInTrash(TrashItem::Kind::Article, holder, article.uuid, article.bloguuid,
                      article.title, at);
}

bool HistoryStore::trashBlog(const Blog& blog, DateTime at)
{
    return putInTrash(TrashItem::Kind::Blog, blog, blog.uuid, blog.uuid, blog.nickname, at);
}

QList<HistoryStore::TrashItem> HistoryStore::readTrash()
{
    QList<TrashItem> items;
    transaction(
        [&] {
            Statement select(
                m_db,
                R"(SELECT "id", "kind", "uuid", "bloguuid", "label", "deletedat" FROM "trash" ORDER BY "deletedat" DESC, "id" DESC)");
            while (select.step()) {
                TrashItem item;
                item.id = select.int64At(0);
                item.kind = select.textAt(1) == kindBlog ? TrashItem::Kind::Blog : TrashItem::Kind::Article;
                item.uuid = select.uuidAt(2);
                item.bloguuid = select.uuidAt(3);
                item.label = select.textAt(4);
                item.deletedAt = DateTime::fromUnixSeconds(select.doubleAt(5));
                items.append(item);
            }
        },
        Access::Read);
    return items;
}

QList<HistoryStore::TrashItem> HistoryStore::trashItems()
{
    waitForPending();
    QMutexLocker lock(&m_mutex);
    return readTrash();
}

void HistoryStore::readTrashItems(std::function<void(const TrashRead&)> done)
{
    enqueue([this, done = std::move(done)] {
        TrashRead read;
        {
            QMutexLocker lock(&m_mutex);
            if (m_db == nullptr) {
                read.off = true;
                read.failure = offReason();
            } else {
                try {
                    read.items = readTrash();
                } catch (const std::exception& e) {
                    read.failure = failureReason(e);
                    debugLog(QStringLiteral("Trash: could not read the trash: ") + printedError(e));
                }
            }
        }
        done(read);
    });
}

BlogPtr HistoryStore::trashedRecords(qint64 itemId)
{
    waitForPending();
    QMutexLocker lock(&m_mutex);
    QByteArray archive;
    transaction([&] {
        Statement select(m_db, R"(SELECT "size", "data" FROM "trash" WHERE "id" = ?1)");
        select.bindRowId(1, itemId);
        if (!select.step()) {
            throw StoreError(QStringLiteral("the item is no longer in the trash"));
        }
        archive = VersionCodec::decompress(select.bytesAt(1),
                                           static_cast<qsizetype>(select.int64At(0)));
    }, Access::Read);
    return BlogArchive::decode(std::move(archive), BlogArchive::Identities::Kept);
}

void HistoryStore::takeFromTrash(qint64 itemId)
{
    waitForPending();
    QMutexLocker lock(&m_mutex);
    transaction([&] {
        Statement remove(m_db, R"(DELETE FROM "trash" WHERE "id" = ?1)");
        remove.bindRowId(1, itemId);
        remove.run();
    });
}

int HistoryStore::eraseTrash(const QString& where, double before)
{
    waitForPending();
    QMutexLocker lock(&m_mutex);
    int erased = 0;
    transaction([&] {
        QList<qint64> items;
        QSet<QString> articles;
        {
            const QByteArray sql =
                (QStringLiteral(R"(SELECT "id", "articles" FROM "trash" WHERE )") + where).toUtf8();
            Statement select(m_db, sql.constData());
            if (where.contains(QLatin1String("?1"))) {
                select.bindDouble(1, before);
            }
            while (select.step()) {
                items.append(select.int64At(0));
                for (const QString& id :
                     select.textAt(1).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                    articles.insert(id);
                }
            }
        }
        // An article deleted twice (restored in between) may sit in the trash again later;
        // its history goes only with its last trash item.
        QSet<QString> stillTrashed;
        {
            const QByteArray sql = (QStringLiteral(R"(SELECT "articles" FROM "trash" WHERE NOT ()") +
                                    where + QStringLiteral(")"))
                                       .toUtf8();
            Statement select(m_db, sql.constData());
            if (where.contains(QLatin1String("?1"))) {
                select.bindDouble(1, before);
            }
            while (select.step()) {
                for (const QString& id :
                     select.textAt(0).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                    stillTrashed.insert(id);
                }
            }
        }
        Statement versions(m_db, R"(DELETE FROM "version" WHERE "article" = ?1)");
        Statement contents(m_db, R"(DELETE FROM "content" WHERE "article" = ?1)");
        for (const QString& text : std::as_const(articles)) {
            const std::optional<Uuid> id = Uuid::fromText(text);
            if (!id || stillTrashed.contains(text)) {
                continue;
            }
            for (Statement* statement : {&versions, &contents}) {
                statement->reset();
                statement->bind(1, *id);
                statement->run();
            }
        }
        Statement remove(m_db, R"(DELETE FROM "trash" WHERE "id" = ?1)");
        for (const qint64 item : std::as_const(items)) {
            remove.reset();
            remove.bindRowId(1, item);
            remove.run();
            ++erased;
        }
    }, Access::Read); // writes only when there is something to erase
    m_latest.clear();
    return erased;
}

int HistoryStore::emptyTrash()
{
    return eraseTrash(QStringLiteral("1"), 0);
}

int HistoryStore::eraseTrashOlderThan(DateTime before)
{
    return eraseTrash(QStringLiteral(R"("deletedat" < ?1)"), before.unixSeconds());
}
