#include "publish/SshConnection.h"

#include "platform/Paths.h"
#include "publish/HostAddress.h"
#include "publish/KnownHosts.h"
#include "publish/SshError.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Answers libssh's question for a key passphrase when none is stored: there is none, so an
// encrypted key fails instead of prompting on a terminal.
int noPassphrase(const char*, char*, size_t, int, int, void*)
{
    return -1;
}

} // namespace

SshConnection::SshConnection(const QString& hostname) : m_hostname(hostname)
{
    const auto address = HostAddress::parse(hostname);
    if (!address) {
        throw SshError(QStringLiteral("Invalid host name \"") + hostname +
                       QStringLiteral("\": expected host, host:port or [address]:port"));
    }
    m_session = ssh_new();
    if (m_session == nullptr) {
        throw SshError(QStringLiteral("Cannot create an SSH session"));
    }
    const QByteArray host = address->host.toUtf8();
    const unsigned int port = static_cast<unsigned int>(address->port);
    // Only the blog's settings count: no ssh_config file is read.
    const bool processConfig = false;
    const QByteArray knownHosts = QFile::encodeName(Paths::expandTilde(QStringLiteral("~/.ssh/known_hosts")));
    ssh_options_set(m_session, SSH_OPTIONS_HOST, host.constData());
    ssh_options_set(m_session, SSH_OPTIONS_PORT, &port);
    ssh_options_set(m_session, SSH_OPTIONS_PROCESS_CONFIG, &processConfig);
    ssh_options_set(m_session, SSH_OPTIONS_KNOWNHOSTS, knownHosts.constData());
    // No time limit of our own: libssh would otherwise give up on a slow handshake or login
    // after 10 seconds. (About 23 days, the most its millisecond count holds.)
    const long timeoutSeconds = 2000000;
    ssh_options_set(m_session, SSH_OPTIONS_TIMEOUT, &timeoutSeconds);
    // Every SFTP request waits for its reply; Nagle's algorithm would hold back each one.
    const int noDelay = 1;
    ssh_options_set(m_session, SSH_OPTIONS_NODELAY, &noDelay);
    if (ssh_connect(m_session) != SSH_OK) {
        const QString reason = lastError();
        ssh_free(m_session);
        m_session = nullptr;
        throw SshError(QStringLiteral("Cannot connect to ") + address->host +
                       QStringLiteral(" port %1: ").arg(address->port) + reason);
    }
    try {
        checkHostKey(m_session, hostname);
    } catch (...) {
        ssh_disconnect(m_session);
        ssh_free(m_session);
        m_session = nullptr;
        throw;
    }
}

SshConnection::~SshConnection()
{
    if (m_session != nullptr) {
        ssh_disconnect(m_session);
        ssh_free(m_session);
    }
}

QString SshConnection::lastError() const
{
    return QString::fromUtf8(ssh_get_error(m_session));
}

QString SshConnection::tryKeyFile(const QString& user, const QString& privateKeyPath,
                                  const std::optional<QString>& passphrase)
{
    const QString path = Paths::expandTilde(privateKeyPath);
    if (!QFileInfo::exists(path)) {
        return QStringLiteral("private key file ") + path + QStringLiteral(" not found");
    }
    const QByteArray pathBytes = QFile::encodeName(path);
    const QByteArray passphraseBytes = passphrase ? passphrase->toUtf8() : QByteArray();
    ssh_key key = nullptr;
    const int imported =
        ssh_pki_import_privkey_file(pathBytes.constData(), passphrase ? passphraseBytes.constData() : nullptr,
                                    noPassphrase, nullptr, &key);
    if (imported != SSH_OK) {
        return QStringLiteral("private key file ") + path +
               (passphrase ? QStringLiteral(" could not be read with the stored passphrase")
                           : QStringLiteral(" could not be read without a passphrase"));
    }
    const QByteArray userBytes = user.toUtf8();
    const int result = ssh_userauth_publickey(m_session, userBytes.constData(), key);
    ssh_key_free(key);
    if (result == SSH_AUTH_SUCCESS) {
        return QString();
    }
    return QStringLiteral("key ") + path + QStringLiteral(" not accepted: ") + lastError();
}

void SshConnection::authenticate(const QString& user, const QString& privateKeyPath,
                                 const std::optional<QString>& passphrase)
{
    const QString keyFailure = tryKeyFile(user, privateKeyPath, passphrase);
    if (keyFailure.isEmpty()) {
        return;
    }
    const QString prefix = QStringLiteral("Authentication as ") + user + QStringLiteral(" failed: ");
    if (passphrase) {
        throw SshError(prefix + keyFailure);
    }
    const QByteArray userBytes = user.toUtf8();
    if (ssh_userauth_agent(m_session, userBytes.constData()) == SSH_AUTH_SUCCESS) {
        return;
    }
    throw SshError(prefix + keyFailure + QStringLiteral("; SSH agent: ") + lastError());
}
