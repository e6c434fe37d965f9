// Serves the preview folder's files to the preview's web view, and nothing else.
#include "ui/PreviewScheme.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace {

// The scheme must be known before the application object exists, whoever starts the
// application (the program or a test), so it is registered as the program loads.
void registerAtLoad()
{
    PreviewScheme::registerScheme();
}
Q_CONSTRUCTOR_FUNCTION(registerAtLoad)

} // namespace

PreviewScheme::PreviewScheme(const QString& previewFolder, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), m_folder(QDir::cleanPath(previewFolder))
{}

void PreviewScheme::registerScheme()
{
    if (!QWebEngineUrlScheme::schemeByName(name).name().isEmpty()) {
        return;
    }
    QWebEngineUrlScheme scheme(name);
    // Path syntax: "images/x" in a page resolves against the page's own address.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // No flags: not a local scheme, so pages served here get no access to file addresses.
    QWebEngineUrlScheme::registerScheme(scheme);
}

QUrl PreviewScheme::urlOf(const QString& relativePath)
{
    QUrl url;
    url.setScheme(QString::fromLatin1(name));
    url.setPath(QLatin1Char('/') + relativePath);
    return url;
}

std::optional<QString> PreviewScheme::fileOf(const QUrl& url) const
{
    if (url.scheme() != QLatin1String(name) || m_folder.isEmpty()) {
        return std::nullopt;
    }
    const QString path = QDir::cleanPath(m_folder + QLatin1Char('/') + url.path());
    if (!path.startsWith(m_folder + QLatin1Char('/'))) {
        return std::nullopt;
    }
    // A symbolic link inside the folder must not lead out of it either.
    const QFileInfo info(path);
    const QString folder = QFileInfo(m_folder).canonicalFilePath();
    if (info.exists() && !info.canonicalFilePath().startsWith(folder + QLatin1Char('/'))) {
        return std::nullopt;
    }
    return path;
}

void PreviewScheme::requestStarted(QWebEngineUrlRequestJob* job)
{
    const std::optional<QString> path = fileOf(job->requestUrl());
    if (!path) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    QFile file(*path);
    if (!QFileInfo(*path).isFile() || !file.open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    const QByteArray bytes = file.readAll();
    // Image files carry no extension; their type comes from their content.
    const QByteArray mime =
        path->endsWith(QLatin1String(".html"))
            ? QByteArrayLiteral("text/html")
            : QMimeDatabase().mimeTypeForFileNameAndData(*path, bytes).name().toLatin1();
    auto* buffer = new QBuffer(job);
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    job->reply(mime, buffer);
}
