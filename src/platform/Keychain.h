#pragma once

#include <QString>
#include <memory>
#include <optional>

// Generic-password items keyed by an account text. The application holds one instance; the
// desktop uses the Secret Service, tests may install an in-memory one.
class Keychain
{
public:
    virtual ~Keychain() = default;

    // The value stored under `account`, or nothing when there is no item (or no keychain).
    virtual std::optional<QString> read(const QString& account) = 0;
    // Replaces the item under `account` (delete, then add). Throws Error on failure.
    virtual void write(const QString& account, const QString& value) = 0;
    // Removes the item under `account`; a missing item is not an error. Throws Error on failure.
    virtual void remove(const QString& account) = 0;

    // The instance the application uses. Never null once installed; until then an in-memory
    // keychain stands in.
    static std::shared_ptr<Keychain> instance();
    static void install(std::shared_ptr<Keychain> keychain);
};
