/*
 * Works out the per-user folders the application uses from Qt's standard locations, with fallbacks
 * under the home folder, and hands out a runtime folder only after checking that it is private to
 * the user.
 */
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A real folder (not a link to one) owned by this user that nobody else may enter.
bool isPrivateFolder(const QString& path)
{
    // lstat does not follow links, so a link to a folder fails S_ISDIR; mode 0700 passes, 0750
    // fails on its group bits.
    struct stat info {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        return false;
    }
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

} // namespace

namespace Paths {

QString appSupportFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) {
        base = QDir::homePath() + QStringLiteral("/.local/share");
    }
    return base + QStringLiteral("/Scrivlet");
}

QString desktopFolder()
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!desktop.isEmpty() && QDir(desktop).exists()) {
        return desktop;
    }
    return QDir::homePath();
}

QString expandTilde(const QString& path)
{
    if (path == QLatin1String("~")) {
        return QDir::homePath();
    }
    // "~/notes" becomes the home folder plus "/notes"; "~other/x" is left as it is.
    if (path.startsWith(QLatin1String("~/"))) {
        return QDir::homePath() + path.mid(1);
    }
    return path;
}

QString privateRuntimeFolder()
{
    const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    if (isPrivateFolder(runtime)) {
        return runtime;
    }
    QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty()) {
        cache = QDir::homePath() + QStringLiteral("/.cache");
    }
    const QString folder = cache + QStringLiteral("/scrivlet-run");
    QDir().mkpath(cache);
    // Made private from the start; an existing folder must already be.
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    // Whether mkdir succeeded does not matter: a folder just made or one already there is judged
    // only by this check, and the result is empty when it fails.
    return isPrivateFolder(folder) ? folder : QString();
}

} // namespace Paths
