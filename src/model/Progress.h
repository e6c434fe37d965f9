#pragma once

#include "publish/CancelToken.h"

#include <QString>
#include <memory>

// The progress window of one workflow, as the workflows see it.
class Progress
{
public:
    virtual ~Progress() = default;
    virtual void show() = 0;
    // Advances the bar by n (it never passes its maximum). Any thread; waits until done.
    virtual void increment(int n) = 0;
    // Replaces the text above the bar. Any thread; waits until done.
    virtual void setMessage(const QString& text) = 0;
    // Closes the window after a one-second pause.
    virtual void close() = 0;

    // Set by the window's Cancel button; the task's server work stops at its next step
    // boundary (CancelToken::Scope makes it the task's token).
    const std::shared_ptr<CancelToken>& cancelToken() const { return m_cancel; }
    bool isCancelled() const { return m_cancel->isCancelled(); }
    // For work that runs on the main thread, where a button could not be pressed until it
    // is over: the window offers no Cancel.
    virtual void setCancellable(bool /*cancellable*/) {}

private:
    std::shared_ptr<CancelToken> m_cancel = std::make_shared<CancelToken>();
};
