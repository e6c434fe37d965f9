#pragma once

#include <QThread>
#include <QThreadPool>
#include <functional>

// Runs work on the application's shared thread pool.
namespace Background {

// Queues `work` on QThreadPool::globalInstance(); a higher priority is started sooner, and the
// pool thread runs at that priority while it does the work. An exception escaping `work` is
// written to the debug log, since nobody is left to catch it.
void run(QThread::Priority priority, std::function<void()> work);

// The same for work over a text of `characters` that holds copies of it (a parse, a
// conversion): over a text longer than longText it waits until such work started before has
// ended, so that the copies of two long texts are never held at once.
constexpr qsizetype longText = 100000;
void runOverText(qsizetype characters, QThread::Priority priority, std::function<void()> work);

// The same for a task that talks to a server: it runs on a pool of its own, sized for tasks
// that mostly wait, so that tasks waiting on slow or silent servers never hold back other
// work, nor a later task for a server that answers.
void runServerTask(QThread::Priority priority, std::function<void()> work);

// The pool of server tasks (tests wait on it).
QThreadPool* serverPool();

} // namespace Background
