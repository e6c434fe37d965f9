// The preview's web page: its profile, its palette, and links handed to the default browser.
#include "ui/PreviewWebPage.h"

#include "ui/PreviewScheme.h"

#include <QDesktopServices>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QWidget>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace {

// Stands in for a new window that a link with a target would open: it hands the address to
// the default browser and goes away.
class ExternalLinkPage final : public QWebEnginePage
{
public:
    ExternalLinkPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent)
    {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override
    {
        QDesktopServices::openUrl(url);
        deleteLater();
        return false;
    }
};

} // namespace

PreviewWebPage::PreviewWebPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent)
{
    connect(this, &QWebEnginePage::urlChanged, this, &PreviewWebPage::followPalette);
    if (parent) {
        parent->installEventFilter(this);
    }
    followPalette();
}

bool PreviewWebPage::showsPage() const
{
    return url().scheme() == QLatin1String(PreviewScheme::name);
}

void PreviewWebPage::followPalette()
{
    const auto* view = qobject_cast<const QWidget*>(parent());
    const QPalette palette = view ? view->palette() : QGuiApplication::palette();
    setBackgroundColor(showsPage() ? QColor(Qt::white) : palette.color(QPalette::Base));
}

bool PreviewWebPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::PaletteChange) {
        followPalette();
    }
    return QWebEnginePage::eventFilter(watched, event);
}

QWebEngineProfile* PreviewWebPage::makeProfile(const QString& previewFolder, QObject* parent)
{
    auto* profile = new QWebEngineProfile(parent); // off the record: no cache or cookies on disk
    profile->installUrlSchemeHandler(PreviewScheme::name,
                                     new PreviewScheme(previewFolder, profile));
    return profile;
}

bool PreviewWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    if (type == NavigationTypeLinkClicked && isMainFrame) {
        // A jump inside the page itself stays in the preview.
        if (url.adjusted(QUrl::RemoveFragment) == this->url().adjusted(QUrl::RemoveFragment) &&
            url.hasFragment()) {
            return true;
        }
        QDesktopServices::openUrl(url);
        return false;
    }
    return true;
}

QWebEnginePage* PreviewWebPage::createWindow(WebWindowType)
{
    return new ExternalLinkPage(profile(), this);
}
