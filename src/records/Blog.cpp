/*
 * Gives a blog its identity and shallow copies, and names its passphrase's keychain account,
 * moving an entry from the nickname-keyed account to the identity-keyed one.
 */
#include "records/Blog.h"

#include "platform/DebugLog.h"
#include "platform/Error.h"
#include "platform/Keychain.h"

Blog::Blog() : uuid(Uuid::create()) {}

BlogPtr Blog::copy() const
{
    return std::make_shared<Blog>(*this);
}

QString Blog::passphraseAccount() const
{
    // Keyed by identity, so renaming the nickname keeps the same account.
    return QStringLiteral("net.Scrivlet-") + uuid.text() + QStringLiteral("-keypassword");
}

QString Blog::legacyPassphraseAccount() const
{
    return QStringLiteral("net.Scrivlet-") + nickname + QStringLiteral("-keypassword");
}

void Blog::migrateKeychainEntry() const
{
    const auto keychain = Keychain::instance();
    const auto legacy = keychain->read(legacyPassphraseAccount());
    if (!legacy) {
        return;
    }
    try {
        // Written before the removal, so a failure in either step leaves the passphrase under the
        // legacy account.
        keychain->write(passphraseAccount(), *legacy);
        keychain->remove(legacyPassphraseAccount());
    } catch (const std::exception& e) {
        // Loading must go on; the item stays where it was and is moved at the next load.
        debugLog(QStringLiteral("keychain migration failed for ") + nickname +
                 QStringLiteral(": ") + printedError(e));
    }
}
