// Shows a help document from the web, giving up on a page that takes over a minute.
#include "ui/BrowserWindow.h"

#include "ui/KeyboardAccess.h"
#include "ui/ScreenPlacement.h"
#include "ui_BrowserWindow.h"

#include <QTimer>
#include <QUrl>
#include <QWebEngineView>

// The timer has this window as its parent, so it is deleted with the window.
BrowserWindow::BrowserWindow(Doc document, QWidget* parent)
    : QWidget(parent, Qt::Window), m_ui(std::make_unique<Ui::BrowserWindow>()),
      m_doc(std::move(document)), m_timeout(new QTimer(this))
{
    m_ui->setupUi(this);
    KeyboardAccess::nameControls(this);
    // Closing deletes the window. Pointers from docLabel() and webView() are then invalid.
    setAttribute(Qt::WA_DeleteOnClose);
    // One timeout per load: when it fires it stops the view. loadFinished, whether the page loaded
    // or failed, stops the timer first.
    m_timeout->setSingleShot(true);
    m_timeout->setInterval(loadTimeoutMs);
    connect(m_timeout, &QTimer::timeout, m_ui->webView, &QWebEngineView::stop);
    connect(m_ui->webView, &QWebEngineView::loadFinished, m_timeout, &QTimer::stop);
}

BrowserWindow::~BrowserWindow() = default;

void BrowserWindow::showDocument()
{
    ScreenPlacement::fitOnScreen(this);
    show();
    setWindowTitle(m_doc.name);
    m_ui->docLabel->setText(m_doc.name);
    // StrictMode rejects loosely formed addresses. An invalid or relative one returns after the
    // title is set: the view stays empty and the timer never starts.
    const QUrl url(m_doc.filename, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) {
        return;
    }
    m_ui->webView->load(url);
    // The timer starts after the request, so the minute counts from the load.
    m_timeout->start();
}

QLabel* BrowserWindow::docLabel() const
{
    return m_ui->docLabel;
}

QWebEngineView* BrowserWindow::webView() const
{
    return m_ui->webView;
}
