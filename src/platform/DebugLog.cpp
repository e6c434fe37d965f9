#include "platform/DebugLog.h"

#include <QByteArray>
#include <QDateTime>
#include <QMutex>
#include <QMutexLocker>
#include <QtGlobal>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QMutex& logMutex()
{
    static QMutex mutex;
    return mutex;
}

QString& overridePath()
{
    static QString value;
    return value;
}

// The log lives in a world-writable folder, where another local user can plant anything under
// its name. Only a regular file of this user is written: a link is never followed, and the
// open never waits (a FIFO with no reader would block it, and with it the start-up, for ever),
// so a FIFO or a device is refused before a byte is written.
void appendToFile(const QString& path, const QByteArray& line)
{
    const QByteArray native = path.toLocal8Bit();
    struct stat before {};
    if (::lstat(native.constData(), &before) == 0 && !S_ISREG(before.st_mode)) {
        return;
    }
    const int fd = ::open(native.constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) {
        return;
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() && S_ISREG(info.st_mode)) {
        const char* data = line.constData();
        qsizetype left = line.size();
        while (left > 0) {
            const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                break;
            }
            data += n;
            left -= n;
        }
    }
    ::close(fd);
}

} // namespace

namespace DebugLog {

QString path()
{
    QMutexLocker lock(&logMutex());
    if (!overridePath().isEmpty()) {
        return overridePath();
    }
    const QByteArray fromEnv = qgetenv("SCRIVLET_DEBUG_LOG");
    if (!fromEnv.isEmpty()) {
        return QString::fromLocal8Bit(fromEnv);
    }
    return QStringLiteral("/tmp/ScrivletDebug.txt");
}

void setPath(const QString& newPath)
{
    QMutexLocker lock(&logMutex());
    overridePath() = newPath;
}

QString fileLine(const QString& message, qint64 msecsSinceEpochUtc)
{
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(msecsSinceEpochUtc, Qt::UTC);
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000: ") +
           message + QLatin1Char('\n');
}

} // namespace DebugLog

void debugLog(const QString& message, bool reset)
{
    const QString file = DebugLog::path();
    QMutexLocker lock(&logMutex());
    qInfo().noquote() << QStringLiteral("debug: ") + message;
    if (reset) {
        const QByteArray native = file.toLocal8Bit();
        if (::unlink(native.constData()) != 0) {
            const QString reason = QString::fromLocal8Bit(std::strerror(errno));
            qInfo().noquote() << QStringLiteral("write to debug file failed. error: ") + reason +
                                     QStringLiteral(" - msg: ") + message;
            return;
        }
    }
    appendToFile(file, DebugLog::fileLine(message, QDateTime::currentMSecsSinceEpoch()).toUtf8());
}
