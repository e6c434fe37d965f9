// The small window with a message, a bar and Cancel that a task shows while it runs.
#pragma once

#include "model/Progress.h"

#include <QPointer>
#include <QPushButton>
#include <QString>
#include <functional>
#include <memory>

class QDialog;
class QLabel;
class QProgressBar;

class QWidget;

// The small window with a message and a bar that a server workflow shows while its task
// runs. `msg` and `max` are read when the window is shown; `increment` and `setMessage` may
// be called from any thread and never wait: from a task they are posted to the main thread
// (for a panel made by create).
class ProgressPanel final : public Progress, public std::enable_shared_from_this<ProgressPanel>
{
public:
    // `mainWindow` is where the panel is placed (at its centre); may be null.
    explicit ProgressPanel(QWidget* mainWindow);
    ~ProgressPanel() override;
    ProgressPanel(const ProgressPanel&) = delete;
    ProgressPanel& operator=(const ProgressPanel&) = delete;

    // Creates a panel owned by a shared pointer that releases its window on the main thread.
    static std::shared_ptr<ProgressPanel> create(QWidget* mainWindow);

    void show() override;
    void increment(int n) override;
    void setMessage(const QString& text) override;
    void close() override;
    void setCancellable(bool cancellable) override;

    // The bar's value and maximum as the user sees them (0 before the window is shown).
    double value() const;
    double maximum() const;
    QString text() const;
    bool isVisible() const;
    QDialog* window() const { return m_window.data(); }
    QPushButton* cancelButton() const { return m_cancelButton.data(); }

    double max = 10.0;
    QString msg = QStringLiteral("Progess");

private:
    // Runs `work` now on the main thread, else posts it there to run while the panel lives.
    void whenOnMainThread(std::function<void()> work);

    QPointer<QWidget> m_mainWindow;
    QPointer<QDialog> m_window;
    QPointer<QProgressBar> m_progress;
    QPointer<QLabel> m_text;
    QPointer<QPushButton> m_cancelButton;
    double m_value = 0.0;
    bool m_cancellable = true;
};
