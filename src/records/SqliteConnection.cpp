// One SQLite connection: opening, transactions that roll back on failure.
#include "records/SqliteConnection.h"

#include <QFile>

#include <sqlite3.h>

// Closing here releases the handle even when the object is destroyed without an explicit close();
// close() itself accepts a connection that was never opened.
SqliteConnection::~SqliteConnection()
{
    close();
}

bool SqliteConnection::open(const QString& path, int flags, Failure* failure)
{
    // Any handle already held is closed first, so opening again never keeps the earlier
    // connection.
    close();
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        if (failure) {
            // SQLite can return a handle even when opening fails; that handle's extended code and
            // message are more precise than rc alone, so they are used whenever it exists.
            failure->code = db ? sqlite3_extended_errcode(db) : rc;
            failure->systemError = db ? sqlite3_system_errno(db) : 0;
            failure->message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        }
        sqlite3_close_v2(db);
        return false;
    }
    m_db = db;
    return true;
}

void SqliteConnection::close()
{
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

void SqliteConnection::transaction(const std::function<void()>& work, Begin begin,
                                   const std::function<void()>& failed)
{
    try {
        execute(m_db, begin == Begin::Immediate ? "BEGIN IMMEDIATE" : "BEGIN");
    } catch (...) {
        if (failed) {
            failed();
        }
        throw;
    }
    try {
        work();
        execute(m_db, "COMMIT");
    } catch (...) {
        if (failed) {
            failed();
        }
        // The result of ROLLBACK is ignored so that the exception rethrown is always the one
        // raised by the work or by COMMIT.
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}
