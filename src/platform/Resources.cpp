#include "platform/Resources.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QtGlobal>

// The compiled-in texts live in a static library; referring to their initialiser keeps the
// linker from dropping them.
static void initCompiledResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(scrivlet_texts);
        return true;
    }();
    Q_UNUSED(done);
}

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
    initCompiledResources();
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
    if (!QFileInfo::exists(path)) {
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
    if (QFileInfo(*path).isDir()) {
        result.status = Status::Unreadable;
        result.error = QStringLiteral("Is a directory");
        return result;
    }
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
