// The web page of the preview: links leave for the default browser.
#pragma once

#include <QWebEnginePage>

class QWebEngineProfile;

// The page of the preview web view. A link the user follows leaves the preview alone and
// opens in the desktop's default browser instead; the page reads the preview folder through
// its own scheme (PreviewScheme) and no other local files. Its parent is the web view.
class PreviewWebPage final : public QWebEnginePage
{
    Q_OBJECT

public:
    // `profile` should come from makeProfile and outlive the page.
    PreviewWebPage(QWebEngineProfile* profile, QObject* parent);

    // A profile of its own (nothing stored on disk) serving the preview folder.
    static QWebEngineProfile* makeProfile(const QString& previewFolder, QObject* parent);

    // Whether a page of the preview folder is shown (rather than nothing).
    bool showsPage() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    // A page is drawn on a browser's white, as its readers see it; an empty preview takes the
    // Base colour of the palette, so it is no bright block in a dark theme.
    void followPalette();
};
