/*
 * Runs a command's work on the server pool and brings its result back to the main thread. start
 * takes the progress window's cancel token, or a fresh one, holds the blog's server lock around
 * the work when serverOf is set, gathers the reported and thrown errors into a TaskOutcome, and
 * posts the error display and closing step. TaskContext is the work's link to the window; ask and
 * post check the window's lifetime first.
 */
#include "model/TaskRunner.h"

#include "model/Background.h"
#include "model/ClosingStep.h"
#include "model/Progress.h"
#include "model/WindowOperations.h"
#include "platform/DebugLog.h"
#include "platform/Error.h"
#include "platform/MainThread.h"
#include "publish/BlogServerLock.h"
#include "records/Blog.h"

TaskContext::TaskContext(WindowOperations& window, std::shared_ptr<Progress> progress,
                         std::shared_ptr<CancelToken> cancel)
    : m_window(window), m_progress(std::move(progress)), m_cancel(std::move(cancel)), m_alive(window.lifetime())
{
}

void TaskContext::advance(int n) const
{
    // Progress may be null (tasks the user did not start), so advance and say then do nothing.
    if (m_progress) {
        m_progress->increment(n);
    }
}

void TaskContext::say(const QString& text) const
{
    if (m_progress) {
        m_progress->setMessage(text);
    }
}

bool TaskContext::ask(const QString& message, const QString& informative) const
{
    bool answer = false;
    // Blocks the worker until the main thread has run the question; once the window is gone the
    // answer stays false, as if declined.
    MainThread::runAndWait([&] {
        if (!m_alive.expired()) {
            answer = m_window.confirm(message, informative);
        }
    });
    return answer;
}

void TaskContext::report(const QString& error)
{
    m_reported.append(error);
}

void TaskContext::post(std::function<void()> step) const
{
    // The weak pointer is copied into the posted step, so the check is made when the step runs,
    // not when it is posted.
    MainThread::post([alive = m_alive, step = std::move(step)] {
        if (!alive.expired()) {
            step();
        }
    });
}

namespace TaskRunner {

void start(WindowOperations& window, Task task)
{
    const ClosingStep closing(window);
    const std::shared_ptr<CancelToken> cancel =
        task.progress ? task.progress->cancelToken() : std::make_shared<CancelToken>();
    const QThread::Priority priority = task.priority;
    Background::runServerTask(priority, [&window, closing, cancel, task = std::move(task)] {
        // The token is made the task's own for the whole worker lambda, so server code can see
        // Cancel without being handed it.
        const CancelToken::Scope cancelScope(cancel);
        TaskContext context(window, task.progress, cancel);
        TaskOutcome outcome;
        QString failure;
        try {
            std::unique_ptr<BlogServerLock> serverLock;
            if (task.serverOf) {
                bool waited = false;
                // The callback runs only when another task holds this blog's lock. The lock is
                // released when the try block ends, after a throw too, before the closing step is
                // posted.
                serverLock = std::make_unique<BlogServerLock>(task.serverOf->uuid, [&] {
                    waited = true;
                    context.say(QStringLiteral("Waiting for another task on this blog's server to finish…"));
                });
                if (waited) {
                    // Puts back the command's text over the waiting message.
                    context.say(task.message);
                }
            }
            task.work(context);
            outcome.ok = true;
        } catch (const std::exception& e) {
            failure = task.errorText ? task.errorText(e) : printedError(e);
        }
        outcome.cancelled = cancel->isCancelled();
        outcome.errors = context.reported();
        if (!failure.isEmpty()) {
            outcome.errors.append(failure);
        }
        // ok set by a finished work still falls to false when anything was reported or the work
        // ended quietly.
        outcome.ok = outcome.ok && outcome.errors.isEmpty() && !context.endedQuietly();
        // Work that finished before Cancel was pressed can end with ok and cancelled both true.
        if (outcome.cancelled) {
            // The user asked for the stop: nothing to tell them.
            for (const QString& error : std::as_const(outcome.errors)) {
                debugLog(error);
            }
            outcome.errors.clear();
        }
        // The closing step gets a copy of the outcome; errors are shown before it runs, in the
        // order gathered.
        closing.post([&window, outcome, closingStep = task.closing] {
            for (const QString& error : outcome.errors) {
                window.showError(error);
            }
            if (closingStep) {
                closingStep(outcome);
            }
        });
    });
}

std::function<QString(const std::exception&)> printedAfter(const QString& prefix)
{
    return [prefix](const std::exception& e) -> QString { return prefix + printedError(e); };
}

} // namespace TaskRunner
