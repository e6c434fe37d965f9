#pragma once

#include <atomic>
#include <memory>

// The user's wish to stop a server task. The task's progress window sets it; the connection
// sees it at its next step boundary, or at once when it is waiting on a server that does
// not answer. Shared between the window and the task's thread.
class CancelToken final
{
public:
    void cancel() { m_cancelled.store(true); }
    bool isCancelled() const { return m_cancelled.load(); }

    // The token of the server task running on this thread; null outside one.
    static std::shared_ptr<CancelToken> current();

    // Makes `token` the current one of this thread while it lives.
    class Scope final
    {
    public:
        explicit Scope(std::shared_ptr<CancelToken> token);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::shared_ptr<CancelToken> m_previous;
    };

private:
    std::atomic<bool> m_cancelled{false};
};
