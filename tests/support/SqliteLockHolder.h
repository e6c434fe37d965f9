#pragma once

#include <QProcess>
#include <QString>

// Another program holding a database file: a child process (this test program again) that
// opens the file with SQLite, takes its write lock with BEGIN EXCLUSIVE and keeps it until it
// is let go. The constructor returns once the lock is held (or fails the test).
class SqliteLockHolder
{
public:
    explicit SqliteLockHolder(const QString& path);
    ~SqliteLockHolder();
    SqliteLockHolder(const SqliteLockHolder&) = delete;
    SqliteLockHolder& operator=(const SqliteLockHolder&) = delete;

    // Whether the child still runs, holding the lock.
    bool holding() const;
    // Ends the transaction and the child.
    void letGo();

private:
    QProcess m_child;
};
