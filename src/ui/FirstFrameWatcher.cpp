// Tells once when a window has put its first frame on the screen.
#include "ui/FirstFrameWatcher.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

FirstFrameWatcher::FirstFrameWatcher(QWidget* window) : QObject(window)
{
    window->installEventFilter(this);
}

bool FirstFrameWatcher::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint && !m_painted) {
        m_painted = true;
        watched->removeEventFilter(this);
        // The window's children paint after it and the frame is flushed after them: the next
        // turn of the event loop comes once the frame is out.
        QTimer::singleShot(0, this, [this] {
            if (qEnvironmentVariableIsSet("SCRIVLET_REPORT_FIRST_PAINT")) {
                std::fputs("scrivlet: first paint\n", stderr);
                std::fflush(stderr);
            }
            Q_EMIT shown();
            deleteLater();
        });
    }
    return QObject::eventFilter(watched, event);
}
