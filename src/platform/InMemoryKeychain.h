#pragma once

#include "platform/Keychain.h"

#include <QHash>
#include <QMutex>

// A keychain that keeps its items in memory; for tests and as a stand-in before start-up.
class InMemoryKeychain final : public Keychain
{
public:
    std::optional<QString> read(const QString& account) override;
    void write(const QString& account, const QString& value) override;
    void remove(const QString& account) override;

    // Makes every later write and remove fail, as an unreachable keychain would.
    void setFailing(bool failing);

private:
    QMutex m_mutex;
    QHash<QString, QString> m_items;
    bool m_failing = false;
};
