#include "model/Background.h"

#include "platform/DebugLog.h"
#include "platform/Error.h"

#include <QMutex>
#include <QThreadPool>

#include <deque>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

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

// Work over long texts, one at a time: the one running and those waiting for it.
struct LongTextWork
{
    QMutex mutex;
    bool running = false;
    std::deque<std::pair<QThread::Priority, std::function<void()>>> waiting;
};

LongTextWork& longTextWork()
{
    static LongTextWork work;
    return work;
}

void startLongTextWork(QThread::Priority priority, std::function<void()> work);

// Starts the next work waiting, from the end of the one before (so the pool never looks idle
// in between), or notes that none runs.
void startNextLongTextWork()
{
    LongTextWork& all = longTextWork();
    QMutexLocker lock(&all.mutex);
    if (all.waiting.empty()) {
        all.running = false;
        return;
    }
    auto [priority, work] = std::move(all.waiting.front());
    all.waiting.pop_front();
    lock.unlock();
    startLongTextWork(priority, std::move(work));
}

void startLongTextWork(QThread::Priority priority, std::function<void()> work)
{
    startOn(QThreadPool::globalInstance(), priority, [work = std::move(work)] {
        struct NextOnExit
        {
            ~NextOnExit()
            {
#ifdef __GLIBC__
                // The copies of the text are gone: their memory goes back to the system now,
                // not once the allocator gets round to it, so the next work starts from there.
                malloc_trim(0);
#endif
                startNextLongTextWork();
            }
        } next;
        work();
    });
}

} // namespace

void run(QThread::Priority priority, std::function<void()> work)
{
    startOn(QThreadPool::globalInstance(), priority, std::move(work));
}

void runOverText(qsizetype characters, QThread::Priority priority, std::function<void()> work)
{
    if (characters <= longText) {
        run(priority, std::move(work));
        return;
    }
    LongTextWork& all = longTextWork();
    QMutexLocker lock(&all.mutex);
    if (all.running) {
        all.waiting.emplace_back(priority, std::move(work));
        return;
    }
    all.running = true;
    lock.unlock();
    startLongTextWork(priority, std::move(work));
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
