// The small window with a message, a bar and Cancel that a task shows while it runs.
#include "ui/ProgressPanel.h"

#include "platform/MainThread.h"

#include "ui_ProgressPanel.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {
// The bar counts in hundredths so that fractional maxima still show.
constexpr double barScale = 100.0;
} // namespace

ProgressPanel::ProgressPanel(QWidget* mainWindow) : m_mainWindow(mainWindow) {}

ProgressPanel::~ProgressPanel()
{
    if (m_window) {
        // The last holder may be a background task; widgets die on the main thread.
        QPointer<QDialog> window = m_window;
        MainThread::post([window] { delete window.data(); });
    }
}

void ProgressPanel::whenOnMainThread(std::function<void()> work)
{
    if (MainThread::isCurrent()) {
        work();
        return;
    }
    MainThread::post([self = weak_from_this(), work = std::move(work)] {
        if (const std::shared_ptr<ProgressPanel> panel = self.lock()) {
            work();
        }
    });
}

std::shared_ptr<ProgressPanel> ProgressPanel::create(QWidget* mainWindow)
{
    return std::make_shared<ProgressPanel>(mainWindow);
}

void ProgressPanel::show()
{
    MainThread::runAndWait([this] {
        if (!m_window) {
            m_window = new QDialog(m_mainWindow, Qt::Dialog | Qt::WindowTitleHint);
            Ui::ProgressPanel ui;
            ui.setupUi(m_window);
            m_progress = ui.progress;
            m_text = ui.text;
            m_progress->setMinimum(0);
            m_progress->setMaximum(int(std::lround(max * barScale)));
            m_progress->setValue(0);
            m_value = 0.0;
            m_text->setText(msg);
            m_cancelButton = ui.cancelButton;
            m_cancelButton->setVisible(m_cancellable);
            // The panel takes the keyboard while it is up; when it goes, the main window has
            // it back (where its focus was), unless the user has moved on to another window.
            QObject::connect(m_window, &QDialog::finished, m_window,
                             [window = m_window.data(), mainWindow = m_mainWindow] {
                                 QWidget* active = QApplication::activeWindow();
                                 if (mainWindow && mainWindow->isVisible() &&
                                     (!active || active == window)) {
                                     mainWindow->activateWindow();
                                 }
                             });
            // The task stops at its next step; until then the panel says it heard.
            QObject::connect(m_cancelButton, &QPushButton::clicked, m_window, [this] {
                cancelToken()->cancel();
                m_cancelButton->setEnabled(false);
                m_cancelButton->setText(QStringLiteral("Cancelling…"));
            });
            m_window->show();
            // The panel's lower-left corner goes to the centre of the main window, so it sits
            // up and to the right of it.
            if (m_mainWindow && m_mainWindow->isVisible()) {
                const QPoint centre = m_mainWindow->frameGeometry().center();
                m_window->move(centre.x(), centre.y() - m_window->frameGeometry().height());
            } else {
                m_window->move(100, 100);
            }
        }
        m_window->show();
        m_window->raise();
    });
}

void ProgressPanel::setCancellable(bool cancellable)
{
    MainThread::runAndWait([this, cancellable] {
        m_cancellable = cancellable;
        if (m_cancelButton) {
            m_cancelButton->setVisible(cancellable);
        }
    });
}

void ProgressPanel::increment(int n)
{
    // Posted, never waited for: a task may hold a lock the window needs.
    whenOnMainThread([this, n] {
        if (!m_progress) {
            return;
        }
        m_value = std::min(m_value + double(n), max);
        m_progress->setValue(int(std::lround(m_value * barScale)));
    });
}

void ProgressPanel::setMessage(const QString& text)
{
    whenOnMainThread([this, text] {
        msg = text;
        if (m_text) {
            m_text->setText(text);
        }
    });
}

void ProgressPanel::close()
{
    // The full bar stays in sight for a second; nothing waits for it.
    whenOnMainThread([this] {
        if (m_window) {
            QTimer::singleShot(1000, m_window.data(), [window = m_window] {
                if (window) {
                    window->close();
                }
            });
        }
    });
}

double ProgressPanel::value() const
{
    return m_progress ? m_progress->value() / barScale : 0.0;
}

double ProgressPanel::maximum() const
{
    return m_progress ? m_progress->maximum() / barScale : 0.0;
}

QString ProgressPanel::text() const
{
    return m_text ? m_text->text() : QString();
}

bool ProgressPanel::isVisible() const
{
    return m_window && m_window->isVisible();
}
