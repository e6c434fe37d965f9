#include "platform/Resources.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex& folderMutex()
{
    static QMutex mutex;
    return mutex;
}

QString& folderOverride()
{
    static QString value;
    return value;
}

QString basePath()
{
    QMutexLocker lock(&folderMutex());
    return folderOverride().isEmpty() ? QStringLiteral(":/scrivlet") : folderOverride();
}

} // namespace

namespace Resources {

std::optional<QString> locate(const QString& name)
{
    // Resource names are plain file names; anything that looks like a path or an address is
    // simply not a resource.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char(':')) ||
        name == QLatin1String(".") || name == QLatin1String("..")) {
        return std::nullopt;
    }
    const QString path = basePath() + QLatin1Char('/') + name;
    const QFileInfo info(path);
    if (!info.exists() || info.isDir()) {
        return std::nullopt;
    }
    return path;
}

Text read(const QString& name)
{
    Text result;
    const auto path = locate(name);
    if (!path) {
        return result;
    }
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.status = Status::Unreadable;
        result.error = file.errorString();
        return result;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        result.status = Status::Unreadable;
        result.error = file.errorString();
        return result;
    }
    result.status = Status::Found;
    result.text = QString::fromUtf8(bytes);
    return result;
}

void setFolder(const QString& folder)
{
    QMutexLocker lock(&folderMutex());
    folderOverride() = folder;
}

} // namespace Resources
