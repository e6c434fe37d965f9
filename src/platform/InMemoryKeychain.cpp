/*
 * Keeps items in a hash behind one mutex, so calls may come from any thread. setFailing makes
 * reads find nothing and makes writes and removes throw.
 */
#include "platform/InMemoryKeychain.h"

#include "platform/Error.h"

#include <QMutexLocker>

std::optional<QString> InMemoryKeychain::read(const QString& account)
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_items.constFind(account);
    // A failing read returns nothing rather than throwing, as the interface allows when there is
    // no keychain.
    if (m_failing || it == m_items.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

void InMemoryKeychain::write(const QString& account, const QString& value)
{
    QMutexLocker lock(&m_mutex);
    if (m_failing) {
        throw Error(QStringLiteral("The keychain is not available."));
    }
    // Removing before inserting follows the interface's delete-then-add.
    m_items.remove(account);
    m_items.insert(account, value);
}

void InMemoryKeychain::remove(const QString& account)
{
    QMutexLocker lock(&m_mutex);
    if (m_failing) {
        throw Error(QStringLiteral("The keychain is not available."));
    }
    m_items.remove(account);
}

void InMemoryKeychain::setFailing(bool failing)
{
    QMutexLocker lock(&m_mutex);
    m_failing = failing;
}
