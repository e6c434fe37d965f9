#pragma once

#include "records/DateTime.h"
#include "records/Uuid.h"

#include <QByteArray>
#include <QString>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

// One prepared statement on a connection; throws StoreError with SQLite's message.
class Statement final
{
    Q_DISABLE_COPY_MOVE(Statement)

public:
    Statement(sqlite3* db, const char* sql);
    ~Statement();

    void bind(int index, const Uuid& value);
    void bind(int index, const QString& value);
    void bind(int index, bool value);
    void bind(int index, const DateTime& value);
    void bindBytes(int index, const QByteArray& value);

    // Advances to the next row; false when there are no more.
    bool step();
    // Runs a statement that returns no rows.
    void run();
    // Makes the statement ready to run again with new values.
    void reset();
    void bindRowId(int index, qint64 rowId);
    void bindDouble(int index, double value);
    qint64 int64At(int column) const;
    double doubleAt(int column) const;
    bool isNullAt(int column) const;
    // The identifier in a column, or nothing when the value is not one.
    std::optional<Uuid> optionalUuidAt(int column) const;

    // Index of a result column by name, or throws when the table has no such column.
    int column(const char* name) const;

    // Decoding of the current row; a value of the wrong class throws.
    Uuid uuidAt(int column) const;
    QString textAt(int column) const;
    bool boolAt(int column) const;
    DateTime dateAt(int column) const;
    QByteArray bytesAt(int column) const;

private:
    [[noreturn]] void fail() const;
    [[noreturn]] void failDecode(int column, const char* what) const;

    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

// Runs one statement without parameters or rows.
void execute(sqlite3* db, const char* sql);
