// Tells when the user closes a window.
#pragma once

#include <QObject>

class QWidget;

// Tells when a window is closed by the user (its close button, Ctrl+W, the window menu).
class WindowCloseWatcher final : public QObject
{
    Q_OBJECT

public:
    // Watches `window` and lives as long as it does.
    explicit WindowCloseWatcher(QWidget* window);

Q_SIGNALS:
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
