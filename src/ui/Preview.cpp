// Creates and empties the preview folder and writes every page and image into it.
#include "ui/Preview.h"

#include "platform/DebugLog.h"
#include "platform/Error.h"
#include "platform/Paths.h"
#include "records/Article.h"
#include "records/Image.h"
#include "ui/PreviewScheme.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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

QUrl Preview::urlOfPage(const QString& path)
{
    return PreviewScheme::urlOf(QFileInfo(path).fileName());
}

void Preview::writePage(const QString& name, const QString& html) const
{
    if (const std::optional<QString> path = pagePath(name)) {
        savePage(*path, html);
    }
}

void Preview::savePage(const QString& path, const QString& html)
{
    savePage(path, [&html](QIODevice& file) { file.write(html.toUtf8()); });
}

void Preview::savePage(const QString& path, const std::function<void(QIODevice& file)>& write)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        write(file);
        file.commit();
    }
}

bool Preview::writeImages(const Article& article) const
{
    if (!imagedir) {
        return true;
    }
    const QString folder = *imagedir;
    // The folder may be spelled with a doubled separator (from XDG_DATA_HOME); compare
    // cleaned paths, or every image would look as if it climbed out.
    const QString cleanFolder = QDir::cleanPath(folder);
    for (const ImagePtr& image : std::as_const(article.images)) {
        const QString path = folder + QLatin1Char('/') + image->name;
        if (QFile::exists(path)) {
            continue;
        }
        // An image name is a plain file name; one that climbs out of the image folder is
        // refused rather than written somewhere else on the disk.
        if (!QDir::cleanPath(path).startsWith(cleanFolder + QLatin1Char('/'))) {
            debugLog(QStringLiteral("preview load error:L ") +
                     QStringLiteral("The image name “%1” is not a file name.").arg(image->name));
            return false;
        }
        // One picture's bytes at a time, read from the store.
        QByteArray bytes;
        try {
            bytes = image->bytes();
        } catch (const std::exception& e) {
            debugLog(QStringLiteral("preview load error:L ") + printedError(e));
            return false;
        }
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            debugLog(QStringLiteral("preview load error:L ") + file.errorString());
            return false;
        }
    }
    return true;
}
