/*
 * Blocks the preview's requests for local files outside one folder: interceptRequest asks allows
 * about each request's address, and allows lets any non-file address through, while a file address
 * and the folder are both resolved to canonical paths before their prefixes are compared.
 */
#include "ui/PreviewRequestGuard.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QWebEngineUrlRequestInfo>

PreviewRequestGuard::PreviewRequestGuard(const QString& previewFolder, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent), m_folder(QDir::cleanPath(previewFolder))
{
}

bool PreviewRequestGuard::allows(const QUrl& url) const
{
    if (!url.isLocalFile() && url.scheme() != QLatin1String("file")) {
        return true;
    }
    if (m_folder.isEmpty()) {
        return false;
    }
    // Resolve "..", and symbolic links where the file exists, before comparing.
    QString path = QDir::cleanPath(url.toLocalFile());
    const QFileInfo info(path);
    if (info.exists()) {
        path = info.canonicalFilePath();
    }
    QString folder = m_folder;
    const QFileInfo folderInfo(folder);
    if (folderInfo.exists()) {
        folder = folderInfo.canonicalFilePath();
    }
    // The added slash keeps a sibling such as "/a/previewX" from matching the folder "/a/preview".
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

void PreviewRequestGuard::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    if (!allows(info.requestUrl())) {
        info.block(true);
    }
}
