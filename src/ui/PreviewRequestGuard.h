#pragma once

#include <QString>
#include <QWebEngineUrlRequestInterceptor>

// Lets the preview read local files only inside the preview folder; every other file address
// is blocked. Addresses on the web are left alone (an article may show a remote picture).
class PreviewRequestGuard final : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT

public:
    PreviewRequestGuard(const QString& previewFolder, QObject* parent);

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

    // True when the address may be read by the preview.
    bool allows(const QUrl& url) const;

private:
    QString m_folder; // absolute, clean, without a trailing slash
};
