#pragma once

#include "publish/CancelToken.h"
#include "records/Records.h"

#include <QString>
#include <QStringList>
#include <QThread>
#include <functional>
#include <memory>

class Progress;
class WindowOperations;

// What a task's work sees while it runs on the server pool.
class TaskContext final
{
public:
    TaskContext(WindowOperations& window, std::shared_ptr<Progress> progress, std::shared_ptr<CancelToken> cancel);

    // Any thread, never waits: the bar moves and the text changes on the main thread later.
    void advance(int n) const;
    void say(const QString& text) const;
    // A question on the main thread; waits for the answer. Never call it while the store is
    // held: the window may need the store to answer.
    bool ask(const QString& message, const QString& informative = QString()) const;
    // A failure the command reports at its end while its work goes on; the task then counts
    // as failed.
    void report(const QString& error);
    // The work ends without doing what the command is for, and with nothing to report (the
    // user declined a question): the task does not count as done.
    void endQuietly() { m_quiet = true; }
    bool endedQuietly() const { return m_quiet; }
    // Never waits: `step` runs on the main thread before the closing step, while the window
    // lives.
    void post(std::function<void()> step) const;

    bool cancelled() const { return m_cancel->isCancelled(); }
    WindowOperations& window() const { return m_window; }
    const QStringList& reported() const { return m_reported; }

private:
    WindowOperations& m_window;
    std::shared_ptr<Progress> m_progress;
    std::shared_ptr<CancelToken> m_cancel;
    std::weak_ptr<const void> m_alive;
    QStringList m_reported;
    bool m_quiet = false;
};

// How a task ended, as its closing step sees it.
struct TaskOutcome
{
    bool ok = false;        // the work ran to its end and reported nothing
    bool cancelled = false; // the user pressed Cancel (nothing was shown for it)
    QStringList errors;     // shown to the user already, in order
};

// One command's work off the window.
struct Task
{
    // The progress window (may be null for work the user did not start, the image clean-up).
    std::shared_ptr<Progress> progress;
    // The blog whose server the work changes: its server tasks run one at a time, in order.
    BlogPtr serverOf;
    // The progress window's text, said again once a wait for the blog's server is over.
    QString message;
    QThread::Priority priority = QThread::NormalPriority;
    std::function<void(TaskContext&)> work;
    // The command's error text for a failure that ended the work.
    std::function<QString(const std::exception&)> errorText;
    // Main thread, once the work has ended and its failures were shown (a failure the user
    // asked for with Cancel is only logged). Dropped when the window has gone.
    std::function<void(const TaskOutcome&)> closing;
};

// Every command's background work goes through here: the work runs on the server pool with
// its cancel token (the progress window's Cancel) and, when it changes a blog's server, that
// blog's server lock; progress is posted, never waited for; failures become the command's
// error texts; the closing step runs on the main thread only while the window lives; and
// running tasks are counted so that quitting waits for them.
namespace TaskRunner {

// Main thread.
void start(WindowOperations& window, Task task);
// An error text: `prefix` and the printed error (a PublishError too is printed whole).
std::function<QString(const std::exception&)> printedAfter(const QString& prefix);

} // namespace TaskRunner
