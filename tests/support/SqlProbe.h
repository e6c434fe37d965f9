#pragma once

#include <QString>
#include <QStringList>

struct sqlite3;

// A second, independent connection to a database file, to look at what the store wrote the
// way the sqlite3 tool would.
class SqlProbe
{
public:
    explicit SqlProbe(const QString& path);
    ~SqlProbe();
    SqlProbe(const SqlProbe&) = delete;
    SqlProbe& operator=(const SqlProbe&) = delete;

    // Runs a statement and returns every row, columns joined by "|" (NULL as "NULL").
    QStringList rows(const QString& sql) const;
    QString value(const QString& sql) const;
    void exec(const QString& sql) const;

private:
    sqlite3* m_db = nullptr;
};
