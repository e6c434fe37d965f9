// Tells when the user closes a window.
#include "ui/WindowCloseWatcher.h"

#include <QEvent>
#include <QWidget>

WindowCloseWatcher::WindowCloseWatcher(QWidget* window) : QObject(window)
{
    window->installEventFilter(this);
}

bool WindowCloseWatcher::eventFilter(QObject* watched, QEvent* event)
{
    // Only a Close event for the watched window counts, including one caused by close(). Returning
    // the base result lets the close go ahead.
    if (event->type() == QEvent::Close && watched == parent()) {
        Q_EMIT closed();
    }
    return QObject::eventFilter(watched, event);
}
