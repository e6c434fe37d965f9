#include "model/Background.h"

#include "platform/DebugLog.h"
#include "platform/Error.h"

#include <QThreadPool>

namespace Background {

namespace {

void startOn(QThreadPool* pool, QThread::Priority priority, std::function<void()> work)
{
    pool->start(
        [priority, work = std::move(work)] {
            QThread* thread = QThread::currentThread();
            QThread::Priority before = thread->priority();
            if (before == QThread::InheritPriority) {
                before = QThread::NormalPriority; // not a priority one can set back
            }
            thread->setPriority(priority);
            try {
                work();
            } catch (const std::exception& e) {
                debugLog(QStringLiteral("background task failed: ") + printedError(e));
            }
            thread->setPriority(before);
        },
        static_cast<int>(priority));
}

} // namespace

void run(QThread::Priority priority, std::function<void()> work)
{
    startOn(QThreadPool::globalInstance(), priority, std::move(work));
}

QThreadPool* serverPool()
{
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        // Each task holds a thread while it waits on its server (never longer than the stall
        // limit without a byte moving); a thread costs little while it waits.
        p->setMaxThreadCount(32);
        return p;
    }();
    return pool;
}

void runServerTask(QThread::Priority priority, std::function<void()> work)
{
    startOn(serverPool(), priority, std::move(work));
}

} // namespace Background
