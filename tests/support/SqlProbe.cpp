/*
 * Opens its own SQLite connection to a database file so tests can run statements alongside the
 * code under test and read the rows back as text. SQL errors become gtest failures rather than
 * exceptions, and the failing call returns an empty result.
 */
#include "support/SqlProbe.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sqlite3.h>

SqlProbe::SqlProbe(const QString& path)
{
    EXPECT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                              nullptr),
              SQLITE_OK);
    // Waits up to ten seconds for another connection's lock instead of failing at once with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(m_db, 10000);
}

SqlProbe::~SqlProbe()
{
    sqlite3_close_v2(m_db);
}

QStringList SqlProbe::rows(const QString& sql) const
{
    QStringList out;
    sqlite3_stmt* stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(m_db, text.constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(m_db) << " in " << text.constData();
        return out;
    }
    // Stepping stops at the first result that is not a row, whether the statement is done or it
    // failed.
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        QStringList columns;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            // sqlite3_column_text() gives a null pointer for an SQL NULL, which is written as
            // "NULL". Every other value is shown as SQLite converts it to text.
            columns.append(value ? QString::fromUtf8(value) : QStringLiteral("NULL"));
        }
        out.append(columns.join(QLatin1Char('|')));
    }
    sqlite3_finalize(stmt);
    return out;
}

QString SqlProbe::value(const QString& sql) const
{
    const QStringList all = rows(sql);
    // Returns the whole first row, its columns joined by "|". With no rows it returns an empty
    // string.
    return all.isEmpty() ? QString() : all.first();
}

void SqlProbe::exec(const QString& sql) const
{
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        ADD_FAILURE() << (message ? message : "?") << " in " << sql.toStdString();
    }
    sqlite3_free(message);
}
