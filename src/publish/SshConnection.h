#pragma once

#include <QString>
#include <libssh/libssh.h>
#include <optional>

// One SSH connection to a blog's server, in blocking mode, released when destroyed.
class SshConnection final
{
public:
    // Connects to `hostname` ("host", "host:port" or "[IPv6]:port"; port 22 by default),
    // completes the handshake and checks the host key. Throws SshError.
    explicit SshConnection(const QString& hostname);
    ~SshConnection();
    SshConnection(const SshConnection&) = delete;
    SshConnection& operator=(const SshConnection&) = delete;

    // Logs in as `user` with the private key file. With a passphrase (an empty one too) only
    // the key file is tried, with it; without one the key file is tried unencrypted, then
    // every identity of the running SSH agent (SSH_AUTH_SOCK). Throws SshError.
    void authenticate(const QString& user, const QString& privateKeyPath,
                      const std::optional<QString>& passphrase);

    ssh_session session() const { return m_session; }
    // The library's message for the last failure on this connection.
    QString lastError() const;

private:
    // Empty on success, else why the key file did not log in.
    QString tryKeyFile(const QString& user, const QString& privateKeyPath,
                       const std::optional<QString>& passphrase);

    ssh_session m_session = nullptr;
    QString m_hostname;
};
