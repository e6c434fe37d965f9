/*
 * Verifies a connected libssh session's server key against known_hosts. The SHA256 fingerprint is
 * computed first so that every message can quote it. libssh's known-host verdict then decides
 * whether the key passes, is recorded as new, or causes an SshError to be thrown.
 */
#include "publish/KnownHosts.h"

#include "platform/DebugLog.h"
#include "publish/SshError.h"

namespace {

QString sessionError(ssh_session session)
{
    return QString::fromUtf8(ssh_get_error(session));
}

} // namespace

QString sha256Fingerprint(ssh_key key)
{
    unsigned char* hash = nullptr;
    size_t length = 0;
    // If hashing fails, the fingerprint is empty, and the messages below show none.
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != 0) {
        return QString();
    }
    char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
    // The hash and the text are libssh allocations and are released with libssh's own free
    // functions once copied.
    ssh_clean_pubkey_hash(&hash);
    const QString fingerprint = QString::fromLatin1(text);
    ssh_string_free_char(text);
    return fingerprint;
}

void checkHostKey(ssh_session session, const QString& hostLabel)
{
    ssh_key serverKey = nullptr;
    if (ssh_get_server_publickey(session, &serverKey) != SSH_OK) {
        throw SshError(QStringLiteral("The host key of ") + hostLabel +
                       QStringLiteral(" could not be read: ") + sessionError(session));
    }
    const QString fingerprint = sha256Fingerprint(serverKey);
    // The key is freed right after hashing; only its fingerprint text is needed below.
    ssh_key_free(serverKey);

    switch (ssh_session_is_known_server(session)) {
    case SSH_KNOWN_HOSTS_OK:
        return;
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER:
        // Somebody may be posing as the server: the blog must not go to them.
        throw SshError(QStringLiteral("The host key of ") + hostLabel +
                       QStringLiteral(" has changed: the server now offers ") + fingerprint +
                       QStringLiteral(", which does not match ~/.ssh/known_hosts. If the server's "
                                      "key was replaced on purpose, remove its old entry from that file."));
    case SSH_KNOWN_HOSTS_NOT_FOUND:
    case SSH_KNOWN_HOSTS_UNKNOWN:
        // First contact: trust the key and remember it, as OpenSSH's accept-new does.
        if (ssh_session_update_known_hosts(session) != SSH_OK) {
            // A key that cannot be recorded still lets the connection go on; the failure is only
            // logged.
            debugLog(QStringLiteral("Host key of ") + hostLabel + QStringLiteral(" (") + fingerprint +
                     QStringLiteral(") accepted but not recorded in ~/.ssh/known_hosts: ") +
                     sessionError(session));
            return;
        }
        debugLog(QStringLiteral("Host key of ") + hostLabel +
                 QStringLiteral(" recorded in ~/.ssh/known_hosts: ") + fingerprint);
        return;
    // An error, or any verdict not matched above, leaves the switch and reaches the generic throw.
    case SSH_KNOWN_HOSTS_ERROR:
        break;
    }
    throw SshError(QStringLiteral("The host key of ") + hostLabel +
                   QStringLiteral(" could not be checked: ") + sessionError(session));
}
