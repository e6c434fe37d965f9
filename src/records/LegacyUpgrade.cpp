// The first generation's database file: kept as a backup beside the store and removed, once.
#include "records/LegacyUpgrade.h"

#include "platform/DebugLog.h"

#include <QFile>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Writes all of `size` bytes at `data` to `out`; the failure, or empty.
QString writeAll(int out, const char* data, ssize_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(out, data, static_cast<size_t>(size));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            return errnoText(errno);
        }
        data += written;
        size -= written;
    }
    return {};
}

// Copies what is left of `in` to `out`; the failure, or empty.
QString copyBytes(int in, int out)
{
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return errnoText(errno);
        }
        if (got == 0) {
            return {};
        }
        const QString failure = writeAll(out, buffer, got);
        if (!failure.isEmpty()) {
            return failure;
        }
    }
}

// Copies the regular file at `from` to a new file at `to`, byte for byte, with the same
// permission bits. Neither end follows a symbolic link, and nothing that already exists at
// `to` (a file, a folder, a dangling link) is replaced. A partial copy is removed again.
QString copyFile(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    const int in = ::open(source.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) {
        return errnoText(errno);
    }
    struct stat info {};
    if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(in);
        return QStringLiteral("not a regular file: ") + from;
    }
    const int out = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           info.st_mode & 0777);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return error == EEXIST ? QStringLiteral("a file already exists at ") + to : errnoText(error);
    }
    QString failure = copyBytes(in, out);
    // The old file is removed next: its copy has to be on the disk first.
    if (failure.isEmpty() && ::fsync(out) != 0) {
        failure = errnoText(errno);
    }
    if (::close(out) != 0 && failure.isEmpty()) {
        failure = errnoText(errno);
    }
    ::close(in);
    if (!failure.isEmpty()) {
        ::unlink(target.constData());
    }
    return failure;
}

// unlink() removes a link itself, never what it points to.
QString removeName(const QString& path)
{
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) {
        return errnoText(errno);
    }
    return QString();
}

bool isSymbolicLink(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

} // namespace

void checkLegacyDatabase(const QString& legacyPath)
{
    // A link under the old name is not the first generation's file but something the user (or
    // another program) put there, possibly pointing at today's database: it is never copied or
    // removed through.
    if (isSymbolicLink(legacyPath)) {
        debugLog(QStringLiteral("old db is a symbolic link, left alone: ") + legacyPath);
        return;
    }
    sqlite3* old = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(legacyPath).constData(), &old,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
    // SQLite opens lazily: only a first read tells whether the file is a database at all.
    if (rc == SQLITE_OK) {
        rc = sqlite3_exec(old, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(old);
        debugLog(QStringLiteral("error with db upgrade"));
        return;
    }
    upgradeLegacyDatabase(old, legacyPath);
}

void upgradeLegacyDatabase(sqlite3* connection, const QString& oldPath)
{
    // The path is the one the store named, not sqlite3_db_filename(): that one has every link
    // on the way resolved, and the upgrade must act on the name it was given.
    const QString backupPath = oldPath + QStringLiteral(".backup");
    const QString walPath = oldPath + QStringLiteral("-wal");
    const QString shmPath = oldPath + QStringLiteral("-shm");
    debugLog(QStringLiteral("upgrading db"));

    QString failure;
    struct stat info {};
    if (::lstat(QFile::encodeName(backupPath).constData(), &info) == 0) {
        failure = QStringLiteral("a file already exists at ") + backupPath;
    } else {
        // Rows still in the write-ahead log belong to the database: fold them into the file
        // before it is copied, so that the copy holds everything the old database holds.
        int logFrames = 0;
        int checkpointed = 0;
        const int rc = sqlite3_wal_checkpoint_v2(connection, "main", SQLITE_CHECKPOINT_TRUNCATE,
                                                 &logFrames, &checkpointed);
        if (rc != SQLITE_OK) {
            failure = QString::fromUtf8(sqlite3_errmsg(connection));
        } else if (logFrames != checkpointed) {
            failure = QStringLiteral("the old database's log could not be written into it");
        }
    }
    if (failure.isEmpty()) {
        failure = copyFile(oldPath, backupPath);
    }
    // Closing the last connection of a database in WAL mode removes its -wal and -shm files.
    sqlite3_close_v2(connection);
    if (failure.isEmpty()) {
        failure = removeName(oldPath);
    }
    if (failure.isEmpty()) {
        // What is left of the log was already written into the file and its backup: nothing
        // is lost by removing it, and a log without its database would only confuse SQLite
        // should a file of that name appear again.
        for (const QString& side : {walPath, shmPath}) {
            const QString sideFailure = removeName(side);
            if (!sideFailure.isEmpty()) {
                debugLog(QStringLiteral("error removing ") + side + QStringLiteral(": ") + sideFailure);
            }
        }
        debugLog(QStringLiteral("deleted old db: ") + oldPath);
    } else {
        debugLog(QStringLiteral("error backing up and removing old db ") + oldPath +
                 QStringLiteral(": ") + failure);
    }
}
