// The history's database file: its connection, transactions, and history turning off.
#include "records/HistoryFile.h"

#include "platform/DebugLog.h"
#include "platform/Error.h"
#include "records/Statement.h"
#include "records/StoreError.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

#include <sqlite3.h>

#include <cerrno>

namespace HistoryFailure {

// turnsHistoryOff compares reasons to these exact strings, so the wording doubles as identity.
const QString damaged = QStringLiteral("the history file is damaged");
const QString readOnly = QStringLiteral("the history file is read-only");
const QString diskFull = QStringLiteral("the disk is full");
const QString cannotWrite = QStringLiteral("the history file cannot be written (the disk may be full)");
const QString inUse = QStringLiteral("the history file is in use by another program");
const QString folderInPlace = QStringLiteral("a folder is in the place of the history file");
const QString missing = QStringLiteral("the history file is missing");

// Gives a readable reason for a failure. A full-disk or quota errno wins over any SQLite code.
// Next come exact extended codes, then the primary code. Anything unmatched is reported with
// SQLite's message in parentheses.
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
    // The low byte of an extended result code is its primary code, so for example every
    // SQLITE_BUSY variant lands here.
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
        // A permission errno only counts for I/O and open failures; other errno values fall
        // through to the generic text.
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

// Empty when the path holds an ordinary file. failureReason checks the place before any SQLite
// code, so a deleted or replaced file is named as such.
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

// Only these four turn history off. A busy file, a full disk, a failed write and the generic
// reason leave the connection open.
bool turnsHistoryOff(const QString& reason)
{
    return reason == damaged || reason == readOnly || reason == folderInPlace || reason == missing;
}

} // namespace HistoryFailure

namespace {

// Executed in order inside one transaction. IF NOT EXISTS makes running them again against an
// existing file harmless.
const char* const schema[] = {
    // A text is stored once per article; most are deflated against the text they were edited
    // from ("base"), a few are whole snapshots (no base), so "depth" stays small.
    R"(CREATE TABLE IF NOT EXISTS "content" ("id" INTEGER PRIMARY KEY, "article" BLOB NOT NULL, "hash" BLOB NOT NULL, "base" INTEGER, "depth" INTEGER NOT NULL, "size" INTEGER NOT NULL, "data" BLOB NOT NULL))",
    R"(CREATE INDEX IF NOT EXISTS "content_by_article" ON "content" ("article", "hash"))",
    R"(CREATE TABLE IF NOT EXISTS "version" ("id" INTEGER PRIMARY KEY, "article" BLOB NOT NULL, "savedat" REAL NOT NULL, "title" TEXT NOT NULL, "author" TEXT NOT NULL, "publisheddate" REAL NOT NULL, "words" INTEGER NOT NULL, "added" INTEGER NOT NULL, "removed" INTEGER NOT NULL, "content" INTEGER NOT NULL))",
    R"(CREATE INDEX IF NOT EXISTS "version_by_article" ON "version" ("article"))",
    R"(CREATE TABLE IF NOT EXISTS "trash" ("id" INTEGER PRIMARY KEY, "kind" TEXT NOT NULL, "uuid" BLOB NOT NULL, "bloguuid" BLOB NOT NULL, "label" TEXT NOT NULL, "deletedat" REAL NOT NULL, "articles" TEXT NOT NULL, "size" INTEGER NOT NULL, "data" BLOB NOT NULL))",
};

} // namespace

using namespace HistoryFailure;

// The history is opened at once. A failure sets the off reason and logs it; it does not reach the
// caller.
HistoryFile::HistoryFile(const QString& folder) : m_folder(folder)
{
    open();
}

QString HistoryFile::path() const
{
    return m_folder + QLatin1Char('/') + QLatin1String(fileName);
}

QString HistoryFile::offReason() const
{
    QMutexLocker state(&m_stateMutex);
    return m_offReason;
}

void HistoryFile::setTurnedOffObserver(std::function<void(const QString&)> observer)
{
    QMutexLocker state(&m_stateMutex);
    m_turnedOffObserver = std::move(observer);
}

void HistoryFile::logOff(const QString& reason, const QString& detail)
{
    debugLog(QStringLiteral("History is off: ") + path() + QStringLiteral(": ") + reason +
             (detail.isEmpty() ? QString() : QStringLiteral(" (") + detail + QStringLiteral(")")) +
             QStringLiteral(" (the file is left as it is; history and trash come back once it "
                            "is repaired or moved away)"));
}

// Unlike turnOff, this does not call the turned-off observer.
void HistoryFile::openFailed(const QString& reason, const QString& detail)
{
    m_connection.close();
    {
        QMutexLocker state(&m_stateMutex);
        m_offReason = reason;
    }
    logOff(reason, detail);
}

void HistoryFile::open()
{
    const QString file = path();
    if (!QDir().mkpath(m_folder)) {
        openFailed(QStringLiteral("the folder of the history file cannot be created"), m_folder);
        return;
    }
    // Checked before SQLite sees the path, so the reason names the folder.
    if (QFileInfo(file).isDir()) {
        openFailed(folderInPlace, QString());
        return;
    }
    SqliteConnection::Failure failure;
    if (!m_connection.open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &failure)) {
        openFailed(plainReason(failure.code, failure.systemError, failure.message), failure.message);
        return;
    }
    // SQLite quietly opens a file it may not write for reading only; nothing would be kept.
    if (sqlite3_db_readonly(db(), "main") == 1) {
        openFailed(readOnly, QString());
        return;
    }
    // Waits this long on a locked file before SQLite reports busy.
    sqlite3_busy_timeout(db(), busyTimeoutMs);
    try {
        if (!prepare()) {
            openFailed(damaged, QStringLiteral("quick_check"));
            return;
        }
    } catch (const std::exception& e) {
        if (m_lastErrorCode == 0) {
            m_lastErrorCode = sqlite3_extended_errcode(db());
            m_lastSystemError = sqlite3_system_errno(db());
        }
        openFailed(failureReason(e), printedError(e));
        return;
    }
    debugLog(QStringLiteral("History opened: ") + file);
}

bool HistoryFile::prepare()
{
    // Write-ahead logging: a commit needs no sync of the database file, and a process killed
    // mid-write leaves the last committed state.
    {
        Statement mode(db(), "PRAGMA journal_mode = WAL");
        mode.step();
    }
    // With WAL, NORMAL skips the sync on each commit.
    execute(db(), "PRAGMA synchronous = NORMAL");
    {
        // A file that fails quick_check is reported as damaged and left untouched.
        Statement check(db(), "PRAGMA quick_check");
        if (!check.step() || check.textAt(0) != QLatin1String("ok")) {
            return false;
        }
    }
    // Tables already there need no write, so another program writing at this moment does not
    // turn history off.
    transaction(
        [this] {
            for (const char* statement : schema) {
                execute(db(), statement);
            }
        },
        Access::Read);
    return true;
}

void HistoryFile::transaction(const std::function<void()>& work, Access access)
{
    if (!m_connection.isOpen()) {
        throw StoreError(QStringLiteral("history is off"));
    }
    // Cleared so codes from an earlier failure are not blamed for this one.
    m_lastErrorCode = 0;
    m_lastSystemError = 0;
    // Write begins IMMEDIATE, taking the write lock before `work` runs, so a busy file is found up
    // front. Read begins DEFERRED, so it takes a write lock only if `work` writes.
    m_connection.transaction(work,
                             access == Access::Write ? SqliteConnection::Begin::Immediate
                                                     : SqliteConnection::Begin::Deferred,
                             [this] {
                                 m_lastErrorCode = sqlite3_extended_errcode(db());
                                 m_lastSystemError = sqlite3_system_errno(db());
                             });
}

QString HistoryFile::failureReason(const std::exception& e) const
{
    // The file's place is checked first, because a missing file or a folder there outranks
    // whatever code SQLite gave.
    const QString place = placeReason(path());
    if (!place.isEmpty()) {
        return place;
    }
    return plainReason(m_lastErrorCode, m_lastSystemError, printedError(e));
}

// Logs the failure and drops caches. It turns history off only for the four lasting reasons and
// only once, since isOpen is false after the first time. It then clears the codes for the next
// call.
void HistoryFile::noteFailure(const QString& what, const std::exception& e)
{
    debugLog(QStringLiteral("History: ") + what + QStringLiteral(": ") + printedError(e));
    forgetCaches();
    const QString reason = failureReason(e);
    if (isOpen() && turnsHistoryOff(reason)) {
        turnOff(reason);
    }
    m_lastErrorCode = 0;
    m_lastSystemError = 0;
}

void HistoryFile::turnOff(const QString& reason)
{
    // Closed before the reason is published, so no work runs on the connection once offReason
    // reports off.
    m_connection.close();
    forgetCaches();
    // The observer is copied under the mutex and called after it is released, so it may call
    // offReason or setTurnedOffObserver.
    std::function<void(const QString&)> observer;
    {
        QMutexLocker state(&m_stateMutex);
        m_offReason = reason;
        observer = m_turnedOffObserver;
    }
    logOff(reason, QString());
    if (observer) {
        observer(reason);
    }
}
