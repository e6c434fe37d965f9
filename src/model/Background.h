#pragma once

#include <QThread>
#include <functional>

// Runs work on the application's shared thread pool.
namespace Background {

// Queues `work` on QThreadPool::globalInstance(); a higher priority is started sooner, and the
// pool thread runs at that priority while it does the work. An exception escaping `work` is
// written to the debug log, since nobody is left to catch it.
void run(QThread::Priority priority, std::function<void()> work);

} // namespace Background
