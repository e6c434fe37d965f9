// The URL scheme through which the preview's web view reads the preview folder.
#pragma once

#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>
#include <optional>

// Serves the preview folder to the preview's web view under a scheme of its own
// ("scrivlet-preview:/page.html", "scrivlet-preview:/images/name"), and nothing else: a page
// shown this way can read the files of the preview folder, relative image links resolve
// inside it, and file addresses elsewhere on the disk are out of its reach.
class PreviewScheme final : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT

public:
    static constexpr const char* name = "scrivlet-preview";

    PreviewScheme(const QString& previewFolder, QObject* parent);

    // Makes the scheme known to the web engine; must run before the application object exists.
    static void registerScheme();

    // The address under which the web view reads the file `path` of the preview folder.
    static QUrl urlOf(const QString& relativePath);
    // The file an address names, when it lies inside the preview folder.
    std::optional<QString> fileOf(const QUrl& url) const;

    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    QString m_folder;
};
