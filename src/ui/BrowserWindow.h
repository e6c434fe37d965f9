// The window that shows a help document living on the web.
#pragma once

#include "records/Doc.h"

#include <QWidget>
#include <memory>

namespace Ui {
class BrowserWindow;
}
class QLabel;
class QTimer;
class QWebEngineView;

// A window showing a help document that lives on the web.
class BrowserWindow final : public QWidget
{
    Q_OBJECT

public:
    BrowserWindow(Doc document, QWidget* parent = nullptr);
    ~BrowserWindow() override;

    // Shows the window with the document's name and loads its address, giving up after a
    // minute. An address that does not parse loads nothing.
    void showDocument();

    QLabel* docLabel() const;
    QWebEngineView* webView() const;
    const Doc& doc() const { return m_doc; }

    static constexpr int loadTimeoutMs = 60 * 1000;

private:
    std::unique_ptr<Ui::BrowserWindow> m_ui;
    Doc m_doc;
    QTimer* m_timeout;
};
