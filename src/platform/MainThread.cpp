/*
 * Runs work on the Qt application object's thread. runAndWait blocks until the work is done, and
 * post returns at once. Without an application object, both run the work directly.
 */
#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace MainThread {

bool isCurrent()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app == nullptr || QThread::currentThread() == app->thread();
}

void runAndWait(const std::function<void()>& work)
{
    // A blocking queued call to the caller's own thread would deadlock, so work already on the
    // main thread runs directly.
    if (isCurrent()) {
        work();
        return;
    }
    // Capturing `work` by reference holds only because the blocking connection waits until the
    // lambda has run.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&work] { work(); },
                              Qt::BlockingQueuedConnection);
}

void post(std::function<void()> work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        // Without an application object there is no event loop to queue to, so the work runs right
        // away on the calling thread.
        work();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

} // namespace MainThread
