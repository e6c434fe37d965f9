#pragma once

#include "publish/CancelToken.h"

#include <QString>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Keeps one connection from waiting for ever. While the connection waits on the server (a
// stage: connecting, the handshake, authentication, an SFTP request), a watcher thread looks
// at the bytes the server's socket moves in either direction, as the kernel counts them; when
// none move for the stall limit, or the task is cancelled and the wait makes no progress for
// a moment, it cuts the connection's sockets, so the blocked call returns with an error. A
// slow transfer whose bytes keep moving is never cut. Between stages nothing is watched:
// the task may take its time (render, ask the user) with the connection open.
class ServerWatch final
{
public:
    // How long a server may move no byte while it is waited for; 30 seconds unless set.
    static std::chrono::milliseconds stallLimit();
    static void setStallLimit(std::chrono::milliseconds limit);

    explicit ServerWatch(std::shared_ptr<CancelToken> cancel);
    ~ServerWatch();
    ServerWatch(const ServerWatch&) = delete;
    ServerWatch& operator=(const ServerWatch&) = delete;

    // A socket of the connection: the TCP socket to the server, whose bytes count as
    // progress, or another one the connection waits on (the SSH agent's). Cut on a stall.
    // The watch keeps its own descriptor of it.
    void watchSocket(int fd, bool countsProgress);
    // Stops the watcher; afterwards nothing is cut. Called before the sockets close.
    void release();

    // A step boundary: throws SshError when the task was cancelled or the server stalled.
    void boundary() const;
    // True once the task was cancelled or the server stalled: later failures follow from it.
    bool stopped() const;
    bool cancelled() const;
    // What stopped the task: "No answer from the server for 30 s while …" or "Cancelled".
    QString failureText() const;
    // "No answer from the server for 30 s while <stage>".
    QString stallText(const QString& stage) const;

    // The connection waits on the server for `stage` ("authentication", "uploading /x") while
    // it lives.
    class Waiting final
    {
    public:
        Waiting(ServerWatch& watch, const QString& stage);
        ~Waiting();
        Waiting(const Waiting&) = delete;
        Waiting& operator=(const Waiting&) = delete;

    private:
        ServerWatch& m_watch;
        QString m_previousStage;
        bool m_previousArmed;
    };

private:
    using Clock = std::chrono::steady_clock;
    void watch();
    quint64 bytesMoved() const;
    void cut();

    std::shared_ptr<CancelToken> m_cancel;
    std::chrono::milliseconds m_limit;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<std::pair<int, bool>> m_sockets; // own descriptors; counts progress
    bool m_armed = false;
    QString m_stage;
    Clock::time_point m_lastProgress;
    quint64 m_lastMoved = 0;
    bool m_stalled = false;
    QString m_stalledStage;
    bool m_quit = false;
    std::thread m_thread; // last: starts once everything above is ready
};
