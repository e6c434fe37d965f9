/*
 * A watcher thread runs for each connection. It wakes every tick and compares the kernel's byte
 * counts for the counting sockets with the last count. When nothing has moved for the limit while
 * a Waiting is in force, it records the stage, marks the watch stalled and shuts the sockets down.
 * One mutex guards all shared state. Waiting arms the watch and restores the previous stage when
 * it ends. release stops the thread and closes the duplicated descriptors, and boundary turns a
 * stall or a cancellation into an SshError.
 */
#include "publish/ServerWatch.h"

#include "publish/SshError.h"

#include <atomic>

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Shared by the whole process and atomic, so any thread may set it; each watch reads it once when
// it is built.
std::atomic<long long> limitMs{30000};

// A cancelled wait that moves nothing for this long is cut at once.
constexpr std::chrono::milliseconds cancelGrace{1000};

QString secondsText(std::chrono::milliseconds limit)
{
    return QString::number(double(limit.count()) / 1000.0);
}

} // namespace

std::chrono::milliseconds ServerWatch::stallLimit()
{
    return std::chrono::milliseconds(limitMs.load());
}

void ServerWatch::setStallLimit(std::chrono::milliseconds limit)
{
    // A zero or negative limit becomes 1 ms.
    limitMs.store(std::max<long long>(limit.count(), 1));
}

ServerWatch::ServerWatch(std::shared_ptr<CancelToken> cancel)
    : m_cancel(std::move(cancel)), m_limit(stallLimit()), m_lastProgress(Clock::now()),
      m_thread([this] { watch(); })
{
}

ServerWatch::~ServerWatch()
{
    release();
}

void ServerWatch::watchSocket(int fd, bool countsProgress)
{
    // The watch works on its own copy, which release closes.
    const int own = ::dup(fd);
    if (own < 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // After release no socket is added; the copy is closed at once.
    if (m_quit) {
        ::close(own);
        return;
    }
    m_sockets.emplace_back(own, countsProgress);
    // A new baseline, so the bytes the socket had already moved do not count as progress.
    m_lastMoved = bytesMoved();
    m_lastProgress = Clock::now();
}

void ServerWatch::release()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A second call, such as the destructor's after an explicit release, does nothing.
        if (m_quit) {
            return;
        }
        m_quit = true;
    }
    m_wake.notify_all();
    // The thread is joined before the descriptors close, so it never cuts or reads a closed
    // descriptor.
    m_thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& [fd, counts] : m_sockets) {
        ::close(fd);
    }
    m_sockets.clear();
}

bool ServerWatch::cancelled() const
{
    return m_cancel && m_cancel->isCancelled();
}

bool ServerWatch::stopped() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stalled || cancelled();
}

QString ServerWatch::failureText() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A cancellation takes precedence over a stall in the text.
    if (m_stalled && !cancelled()) {
        return stallText(m_stalledStage);
    }
    return QStringLiteral("Cancelled");
}

QString ServerWatch::stallText(const QString& stage) const
{
    return QStringLiteral("No answer from the server for ") + secondsText(m_limit) + QStringLiteral(" s while ") +
           stage;
}

void ServerWatch::boundary() const
{
    if (stopped()) {
        throw SshError(failureText());
    }
}

quint64 ServerWatch::bytesMoved() const
{
    quint64 moved = 0;
    for (const auto& [fd, counts] : m_sockets) {
        if (!counts) {
            continue;
        }
        tcp_info info{};
        socklen_t size = sizeof info;
        if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0) {
            // Bytes sent and acknowledged plus bytes received, summed over the counting sockets: a
            // change in either direction is progress.
            moved += info.tcpi_bytes_acked + info.tcpi_bytes_received;
        }
    }
    return moved;
}

void ServerWatch::cut()
{
    for (const auto& [fd, counts] : m_sockets) {
        ::shutdown(fd, SHUT_RDWR);
    }
}

void ServerWatch::watch()
{
    // A tenth of the limit, kept within 20–200 ms: 30 s gives 200 ms, and 100 ms gives 20 ms.
    const auto tick = std::clamp(m_limit / 10, std::chrono::milliseconds(20), std::chrono::milliseconds(200));
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_quit) {
        m_wake.wait_for(lock, tick);
        // Nothing is checked between stages, and nothing more after a stall.
        if (m_quit || !m_armed || m_stalled) {
            continue;
        }
        const auto now = Clock::now();
        const quint64 moved = bytesMoved();
        if (moved != m_lastMoved) {
            m_lastMoved = moved;
            m_lastProgress = now;
            continue;
        }
        // Once cancelled, a wait that has not moved for up to 1 s is cut.
        const auto limit = cancelled() ? std::min<std::chrono::milliseconds>(m_limit, cancelGrace) : m_limit;
        if (now - m_lastProgress >= limit) {
            m_stalled = true;
            m_stalledStage = m_stage;
            cut();
        }
    }
}

ServerWatch::Waiting::Waiting(ServerWatch& watch, const QString& stage) : m_watch(watch)
{
    std::lock_guard<std::mutex> lock(m_watch.m_mutex);
    m_previousStage = m_watch.m_stage;
    m_previousArmed = m_watch.m_armed;
    m_watch.m_stage = stage;
    // A nested Waiting keeps the outer one's start time; only the outermost arms the watch.
    if (!m_watch.m_armed) {
        // The wait starts now: time spent between stages is not the server's.
        m_watch.m_armed = true;
        m_watch.m_lastProgress = Clock::now();
        m_watch.m_lastMoved = m_watch.bytesMoved();
    }
}

ServerWatch::Waiting::~Waiting()
{
    std::lock_guard<std::mutex> lock(m_watch.m_mutex);
    // Nested waits return to the outer stage; the outermost one disarms the watch.
    m_watch.m_stage = m_previousStage;
    m_watch.m_armed = m_previousArmed;
}
