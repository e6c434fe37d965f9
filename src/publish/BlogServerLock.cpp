#include "publish/BlogServerLock.h"

#include <QSet>

#include "platform/Error.h"
#include "publish/CancelToken.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

std::mutex busyMutex;
std::condition_variable busyChanged;
QSet<QByteArray> busyBlogs;

} // namespace

BlogServerLock::BlogServerLock(const Uuid& blog, const std::function<void()>& waiting) : m_key(blog.bytes())
{
    std::unique_lock<std::mutex> lock(busyMutex);
    if (busyBlogs.contains(m_key)) {
        lock.unlock();
        if (waiting) {
            waiting();
        }
        // Server tasks run on a pool sized for waiting: holding its thread costs nothing. A
        // task cancelled while it waits its turn ends without taking it.
        const std::shared_ptr<CancelToken> cancel = CancelToken::current();
        lock.lock();
        while (!busyChanged.wait_for(lock, std::chrono::milliseconds(100),
                                     [this] { return !busyBlogs.contains(m_key); })) {
            if (cancel && cancel->isCancelled()) {
                throw Error(QStringLiteral("Cancelled"));
            }
        }
    }
    busyBlogs.insert(m_key);
}

BlogServerLock::~BlogServerLock()
{
    {
        std::lock_guard<std::mutex> lock(busyMutex);
        busyBlogs.remove(m_key);
    }
    busyChanged.notify_all();
}
