// The history's own thread: runs the jobs handed to it one at a time, in order.
#include "records/HistoryWriter.h"

HistoryWriter::~HistoryWriter()
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_stopping = true;
        m_queueChanged.notify_all();
    }
    if (m_writer.joinable()) {
        m_writer.join(); // keeps what is still queued first
    }
}

void HistoryWriter::enqueue(std::function<void()> job)
{
    std::unique_lock<std::mutex> lock(m_queueMutex);
    if (!m_writer.joinable()) {
        m_writer = std::thread([this] { runQueued(); });
    }
    // A burst of saves (an import) waits rather than holding every text twice.
    constexpr size_t maxPending = 256;
    m_queueChanged.wait(lock, [this] { return m_pending.size() < maxPending; });
    m_pending.push_back(std::move(job));
    m_queueChanged.notify_all();
}

void HistoryWriter::runQueued()
{
    std::unique_lock<std::mutex> lock(m_queueMutex);
    for (;;) {
        m_queueChanged.wait(lock, [this] { return m_stopping || !m_pending.empty(); });
        if (m_pending.empty()) {
            return; // stopping, with nothing left to run
        }
        const std::function<void()> next = std::move(m_pending.front());
        m_pending.pop_front();
        m_writing = true;
        lock.unlock();
        next();
        lock.lock();
        m_writing = false;
        m_queueChanged.notify_all();
    }
}

void HistoryWriter::waitForPending() const
{
    std::unique_lock<std::mutex> lock(m_queueMutex);
    m_queueChanged.wait(lock, [this] { return m_pending.empty() && !m_writing; });
}
