#include "ui/Preview.h"

#include "platform/DebugLog.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>

Preview::Preview()
{
    const QString support = Paths::appSupportFolder();
    if (support.isEmpty()) {
        debugLog(QStringLiteral("Preview init error: ") +
                 QStringLiteral("The application-support folder could not be found."));
        return;
    }
    appsupportdir = support;
    previewdir = support + QStringLiteral("/webpreview");
    imagedir = *previewdir + QStringLiteral("/images");
    if (!QDir().mkpath(*imagedir)) {
        debugLog(QStringLiteral("Preview init error: ") +
                 QStringLiteral("The folder “%1” couldn’t be created.").arg(*imagedir));
        return;
    }
    debugLog(QStringLiteral("preview dir: ") + *previewdir);
}

void Preview::clean()
{
    if (!previewdir || !imagedir) {
        return;
    }
    QDir folder(*previewdir);
    if (folder.exists() && !folder.removeRecursively()) {
        debugLog(QStringLiteral("Preview clean dir error: ") +
                 QStringLiteral("The folder “%1” couldn’t be removed.").arg(*previewdir));
        return;
    }
    if (!QDir().mkpath(*imagedir)) {
        debugLog(QStringLiteral("Preview clean dir error: ") +
                 QStringLiteral("The folder “%1” couldn’t be created.").arg(*imagedir));
    }
}

std::optional<QString> Preview::pagePath(const QString& name) const
{
    if (!previewdir) {
        return std::nullopt;
    }
    QString fileName = name;
    fileName.replace(QLatin1Char('/'), QLatin1Char('_'));
    fileName.replace(QChar(u'\0'), QLatin1Char('_'));
    return *previewdir + QLatin1Char('/') + fileName + QStringLiteral(".html");
}

void Preview::writePage(const QString& name, const QString& html) const
{
    const std::optional<QString> path = pagePath(name);
    if (!path) {
        return;
    }
    QFile file(*path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(html.toUtf8());
    }
}
