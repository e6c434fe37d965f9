/*
 * Holds a SQLite write lock from a separate process so tests can watch how the store behaves when
 * the file is locked. The parent passes the database path in an environment variable and starts
 * the child. It then waits for the child to print "locked" or "failed:". letGo() closes the
 * child's input, so that the child rolls back, closes the database and exits. The destructor does
 * the same.
 */
#include "support/SqliteLockHolder.h"
#include "support/TestChild.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>

namespace {

const char* const fileVariable = "SCRIVLET_LOCK_CHILD_FILE";

} // namespace

// The other program: takes the lock, says so, and holds it until its input ends.
SCRIVLET_TEST_CHILD(SqliteLockHolder)
{
    const QByteArray file = qgetenv(fileVariable);
    sqlite3* db = nullptr;
    // The child only opens an existing file. BEGIN EXCLUSIVE blocks other connections from reading
    // and writing until the transaction ends.
    if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::printf("failed: %s\n", sqlite3_errmsg(db));
        std::fflush(stdout);
        sqlite3_close_v2(db);
        return 1;
    }
    // The explicit flush matters: standard output to a pipe is buffered, and without it the parent
    // would not see "locked" until the child exits.
    std::printf("locked\n");
    std::fflush(stdout);
    // The lock is held while standard input stays open. End of input is the parent's signal to let
    // go.
    while (std::getchar() != EOF) {
    }
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db);
    return 0;
}

SqliteLockHolder::SqliteLockHolder(const QString& path)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(fileVariable), path);
    m_child.setProcessEnvironment(env);
    // With separate channels, standard error cannot mix into the text the parent scans for
    // "locked".
    m_child.setProcessChannelMode(QProcess::SeparateChannels);
    testchild::start(m_child, "SqliteLockHolder");
    if (!m_child.waitForStarted()) {
        ADD_FAILURE() << "the lock holder did not start";
        return;
    }
    QByteArray said;
    // Each read waits up to 30 seconds. A child that falls silent ends the loop without the marker
    // and the test fails.
    while (!said.contains("locked\n") && !said.contains("failed:")) {
        if (!m_child.waitForReadyRead(30000)) {
            break;
        }
        said += m_child.readAllStandardOutput();
    }
    if (!said.contains("locked\n")) {
        ADD_FAILURE() << "the lock holder did not take the lock: " << said.toStdString();
    }
}

SqliteLockHolder::~SqliteLockHolder()
{
    letGo();
}

bool SqliteLockHolder::holding() const
{
    return m_child.state() == QProcess::Running;
}

void SqliteLockHolder::letGo()
{
    if (m_child.state() == QProcess::NotRunning) {
        return;
    }
    // Closing the write channel gives the child end of input, so it rolls back and exits. It is
    // killed only if it has not finished within 30 seconds.
    m_child.closeWriteChannel();
    if (!m_child.waitForFinished(30000)) {
        m_child.kill();
        m_child.waitForFinished();
    }
}
