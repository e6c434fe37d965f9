/*
 * Holds the process-wide keychain behind a mutex, starting as an in-memory one. install replaces
 * it. instance hands out a shared pointer that keeps the old keychain alive for its holder after a
 * swap.
 */
#include "platform/Keychain.h"

#include "platform/InMemoryKeychain.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex& instanceMutex()
{
    static QMutex mutex;
    return mutex;
}

std::shared_ptr<Keychain>& current()
{
    static std::shared_ptr<Keychain> keychain = std::make_shared<InMemoryKeychain>();
    return keychain;
}

} // namespace

std::shared_ptr<Keychain> Keychain::instance()
{
    QMutexLocker lock(&instanceMutex());
    return current();
}

void Keychain::install(std::shared_ptr<Keychain> keychain)
{
    QMutexLocker lock(&instanceMutex());
    // A null argument is ignored, so instance() keeps returning a keychain.
    if (keychain) {
        current() = std::move(keychain);
    }
}
