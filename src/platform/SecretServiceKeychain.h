#pragma once

#include "platform/Keychain.h"

#include <QMutex>

// The desktop keychain: generic passwords in the Secret Service (gnome-keyring, KWallet)
// through QtKeychain. Never falls back to a plain-text file. Calls block and may come from
// any thread: every job runs on one thread kept for the whole process, because QtKeychain's
// job queue is neither thread-safe nor usable once the thread it was made on has gone.
class SecretServiceKeychain final : public Keychain
{
public:
    SecretServiceKeychain() = default;
    Q_DISABLE_COPY_MOVE(SecretServiceKeychain)

    // An unreachable keychain reads as no item and writes a debug-log line.
    std::optional<QString> read(const QString& account) override;
    void write(const QString& account, const QString& value) override;
    void remove(const QString& account) override;

private:
    struct Outcome;
    enum class Kind { Read, Write, Remove };
    Outcome run(Kind kind, const QString& account, const QString& value);

    QMutex m_mutex;
};

// Makes the Secret Service keychain the application's keychain. Called once at start-up.
void installDesktopKeychain();
