#include "model/Background.h"

#include "platform/DebugLog.h"
#include "platform/Error.h"

#include <QThreadPool>

namespace Background {

void run(QThread::Priority priority, std::function<void()> work)
{
    QThreadPool::globalInstance()->start(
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

} // namespace Background
