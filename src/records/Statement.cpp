/*
 * Wraps one SQLite prepared statement so that callers bind values, step through rows and decode
 * columns without touching the C API. Every SQLite failure becomes a StoreError carrying SQLite's
 * own message. Every decoding mismatch becomes a StoreError naming the column. Writing and reading
 * are paired: a Uuid is bound as a 16-byte blob and read back from a blob or text, and a DateTime
 * is bound as its store text and parsed back by dateAt. `execute` runs plain SQL with no statement
 * object.
 */
#include "records/Statement.h"

#include "records/StoreError.h"

#include <sqlite3.h>

#include <cstring>

Statement::Statement(sqlite3* db, const char* sql) : m_db(db)
{
    if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
        fail();
    }
}

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

void Statement::fail() const
{
    throw StoreError(QString::fromUtf8(sqlite3_errmsg(m_db)));
}

void Statement::failDecode(int column, const char* what) const
{
    throw StoreError(QStringLiteral("cannot decode column \"") +
                     QString::fromUtf8(sqlite3_column_name(m_stmt, column)) + QStringLiteral("\": ") +
                     QString::fromLatin1(what));
}

void Statement::bind(int index, const Uuid& value)
{
    const QByteArray bytes = value.bytes();
    // The length is fixed at 16, the identifier's binary form. SQLITE_TRANSIENT makes SQLite copy
    // the bytes, because `bytes` is a local that is gone when the call returns.
    if (sqlite3_bind_blob(m_stmt, index, bytes.constData(), 16, SQLITE_TRANSIENT) != SQLITE_OK) {
        fail();
    }
}

void Statement::bind(int index, const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    // The length is the UTF-8 byte count, not the QString's character count, and SQLite copies the
    // local buffer.
    if (sqlite3_bind_text64(m_stmt, index, utf8.constData(), static_cast<sqlite3_uint64>(utf8.size()),
                            SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) {
        fail();
    }
}

void Statement::bind(int index, bool value)
{
    if (sqlite3_bind_int(m_stmt, index, value ? 1 : 0) != SQLITE_OK) {
        fail();
    }
}

void Statement::bind(int index, const DateTime& value)
{
    // Never write a date the store cannot read back: it would hide the row at the next start.
    if (!value.isStorable()) {
        throw StoreError(QStringLiteral("the date %1 (seconds since 2001) is outside the years 1 to 9999")
                             .arg(value.secondsSinceReference(), 0, 'g', 17));
    }
    // Stored as text, so dateAt reads it back through DateTime::fromStoreText.
    bind(index, value.storeText());
}

void Statement::bindBytes(int index, const QByteArray& value)
{
    // A zero-length BLOB, not NULL, for an empty array.
    const int rc = value.isEmpty()
                       ? sqlite3_bind_zeroblob(m_stmt, index, 0)
                       : sqlite3_bind_blob64(m_stmt, index, value.constData(),
                                             static_cast<sqlite3_uint64>(value.size()), SQLITE_STATIC);
    if (rc != SQLITE_OK) {
        fail();
    }
}

bool Statement::step()
{
    // Any result other than a row or done, such as busy or a constraint failure, throws.
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    fail();
}

void Statement::run()
{
    // Rows a statement might return are stepped past and discarded.
    while (step()) {
    }
}

void Statement::reset()
{
    // The result code is ignored. sqlite3_reset keeps the bound values, so a value not bound again
    // is reused on the next run.
    sqlite3_reset(m_stmt);
}

void Statement::bindRowId(int index, qint64 rowId)
{
    if (sqlite3_bind_int64(m_stmt, index, rowId) != SQLITE_OK) {
        fail();
    }
}

void Statement::bindDouble(int index, double value)
{
    if (sqlite3_bind_double(m_stmt, index, value) != SQLITE_OK) {
        fail();
    }
}

double Statement::doubleAt(int column) const
{
    return sqlite3_column_double(m_stmt, column);
}

bool Statement::isNullAt(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

qint64 Statement::int64At(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

std::optional<Uuid> Statement::optionalUuidAt(int column) const
{
    // Blob and text are both accepted. A NULL, integer or real value, a blob of the wrong length
    // or unparseable text gives nullopt, which uuidAt turns into an error.
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_BLOB: {
        const int size = sqlite3_column_bytes(m_stmt, column);
        const auto* data = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
        return Uuid::fromBytes(QByteArray::fromRawData(data, size));
    }
    case SQLITE_TEXT:
        return Uuid::fromText(QString::fromUtf8(
            reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column)), sqlite3_column_bytes(m_stmt, column)));
    default:
        return std::nullopt;
    }
}

int Statement::column(const char* name) const
{
    const int count = sqlite3_column_count(m_stmt);
    for (int i = 0; i < count; ++i) {
        // The first exact, case-sensitive match with the result column's name wins.
        if (std::strcmp(sqlite3_column_name(m_stmt, i), name) == 0) {
            return i;
        }
    }
    throw StoreError(QStringLiteral("no such column: ") + QString::fromUtf8(name));
}

Uuid Statement::uuidAt(int column) const
{
    if (const std::optional<Uuid> id = optionalUuidAt(column)) {
        return *id;
    }
    // The type is checked again only to choose the error message; each branch throws.
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_BLOB:
        failDecode(column, "identifier is not 16 bytes long");
    case SQLITE_TEXT:
        failDecode(column, "malformed identifier text");
    default:
        failDecode(column, "identifier expected");
    }
}

QString Statement::textAt(int column) const
{
    if (sqlite3_column_type(m_stmt, column) != SQLITE_TEXT) {
        failDecode(column, "text expected");
    }
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column));
}

bool Statement::boolAt(int column) const
{
    if (sqlite3_column_type(m_stmt, column) != SQLITE_INTEGER) {
        failDecode(column, "boolean expected");
    }
    // Any nonzero integer reads as true; bind(bool) writes only 1 or 0.
    return sqlite3_column_int64(m_stmt, column) != 0;
}

DateTime Statement::dateAt(int column) const
{
    if (sqlite3_column_type(m_stmt, column) != SQLITE_TEXT) {
        failDecode(column, "date text expected");
    }
    if (const auto date = DateTime::fromStoreText(textAt(column))) {
        return *date;
    }
    failDecode(column, "unreadable date text");
}

QByteArray Statement::bytesAt(int column) const
{
    if (sqlite3_column_type(m_stmt, column) != SQLITE_BLOB) {
        failDecode(column, "bytes expected");
    }
    const auto* data = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
    const int size = sqlite3_column_bytes(m_stmt, column);
    // A zero-length blob gives a null QByteArray rather than copying from a null pointer.
    return size > 0 ? QByteArray(data, size) : QByteArray();
}

void execute(sqlite3* db, const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        // SQLite's message is copied before sqlite3_free releases it. When no message was given,
        // the connection's last error is used instead.
        const QString text = QString::fromUtf8(message ? message : sqlite3_errmsg(db));
        sqlite3_free(message);
        throw StoreError(text);
    }
}
