#pragma once

#include "records/Records.h"

#include <QList>
#include <functional>
#include <memory>

class WindowOperations;

// The way back from a workflow's background task to the main thread. Made on the main thread
// before the task starts, it counts as a running server task until its closing step has run
// (or has been dropped), so that quitting can wait for it; and the step runs only while the
// window it was made for still exists.
class ClosingStep final
{
public:
    explicit ClosingStep(WindowOperations& window);

    // Any thread: queues `step` to the main thread. It is dropped, not run, when the window
    // has gone by then.
    void post(std::function<void()> step) const;

    // Main thread: the workflows that have started a task and not closed yet.
    static int running();

    // Main thread: writes the articles whose stored state a task changed, whichever article is
    // current; a failure is shown as "Error saving article …".
    static void storeArticles(WindowOperations& window, const QList<ArticlePtr>& articles);
    // Main thread: the same for articles of which only the published flag changed (a sync that
    // sent or removed their files): only the flags are written, in one transaction.
    static void storePublishedFlags(WindowOperations& window, const QList<ArticlePtr>& articles);

private:
    std::weak_ptr<const void> m_window;
    std::shared_ptr<const void> m_running;
};
