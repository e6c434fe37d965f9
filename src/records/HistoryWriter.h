// The history's own thread: runs the jobs handed to it one at a time, in order.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// The history's own thread: runs the jobs handed to it one at a time, in order. Versions are
// written in the order of their saves without a save ever waiting for the file, and a trash
// read queues behind them. It belongs to the history (below the layer of the commands' task
// runner) and ends with it, after the jobs still queued.
class HistoryWriter final
{
public:
    HistoryWriter() = default;
    ~HistoryWriter();
    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;

    // Hands a job over, behind the jobs handed over before; waits only while very many are
    // queued.
    void enqueue(std::function<void()> job);
    // Returns once every job handed over so far has run.
    void waitForPending() const;

private:
    void runQueued();

    mutable std::mutex m_queueMutex;
    mutable std::condition_variable m_queueChanged;
    std::deque<std::function<void()>> m_pending;
    bool m_writing = false;
    bool m_stopping = false;
    std::thread m_writer; // started with the first job handed over
};
