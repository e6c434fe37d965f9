// One SQLite connection: opening, transactions that roll back on failure, loops over rows.
#pragma once

#include "records/Statement.h"

#include <QList>
#include <QString>

#include <functional>
#include <type_traits>

struct sqlite3;

// One SQLite connection: opening, transactions that roll back on failure, loops over rows.
class SqliteConnection final
{
    Q_DISABLE_COPY_MOVE(SqliteConnection)

public:
    // Why an open failed, as SQLite reported it.
    struct Failure
    {
        int code = 0;        // extended result code
        int systemError = 0; // the system's errno, when SQLite kept one
        QString message;
    };

    // A write takes the file's write lock at once; a deferred transaction leaves it to SQLite,
    // so a read goes on beside another program's write.
    enum class Begin { Immediate, Deferred };

    SqliteConnection() = default;
    ~SqliteConnection();

    // Opens `path` with SQLite's open flags; false (and nothing held) when it cannot, with
    // the reason in `failure`.
    bool open(const QString& path, int flags, Failure* failure = nullptr);
    void close();

    sqlite3* handle() const { return m_db; }
    bool isOpen() const { return m_db != nullptr; }

    // Runs `work` between BEGIN and COMMIT. On any failure (beginning, the work, committing)
    // `failed` runs first, while SQLite still holds the failure's codes, then the transaction
    // is rolled back and the failure rethrown.
    void transaction(const std::function<void()>& work, Begin begin = Begin::Immediate,
                     const std::function<void()>& failed = {});

private:
    sqlite3* m_db = nullptr;
};

// Runs `row` with the statement at each of its rows in turn.
template <typename Row>
void forEachRow(Statement& statement, Row row)
{
    while (statement.step()) {
        row(statement);
    }
}

// Every row of the statement, decoded.
template <typename Decode>
auto readRows(Statement& statement, Decode decode)
{
    QList<std::decay_t<decltype(decode(statement))>> rows;
    forEachRow(statement, [&](Statement& row) { rows.append(decode(row)); });
    return rows;
}
