#pragma once

#include "publish/ServerWatch.h"

#include <QString>
#include <libssh/libssh.h>
#include <memory>
#include <optional>
#include <sys/types.h>

// One SSH connection to a blog's server, in blocking mode, released when destroyed. Every
// wait on the server is watched (ServerWatch): a server that moves no byte for the stall
// limit, or a cancelled task, ends the wait with an error naming the stage.
class SshConnection final
{
public:
    // Connects to `hostname` ("host", "host:port" or "[IPv6]:port"; port 22 by default),
    // completes the handshake and checks the host key. The server task's cancel token of this
    // thread (CancelToken::current) is watched. Throws SshError.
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
    ServerWatch& watch() { return *m_watch; }
    // The library's message for the last failure on this connection.
    QString lastError() const;

private:
    // Empty on success, else why the key file did not log in.
    QString tryKeyFile(const QString& user, const QString& privateKeyPath,
                       const std::optional<QString>& passphrase);
    // Hands libssh a connection to the SSH agent that the watch can cut; false without one.
    bool connectAgent();
    // Throws SshError with `detail`, or with what stopped the task when the watch did.
    [[noreturn]] void fail(const QString& detail);
    void close();

    // A socket handed to libssh, which closes it on some ways out but not on others: closed
    // here after the session is freed unless that already happened (the descriptor then names
    // another file, or none).
    struct OwnedSocket
    {
        int fd = -1;
        dev_t device = 0;
        ino_t inode = 0;
        void remember(int descriptor);
        void closeIfStillOurs();
    };
    OwnedSocket m_tcpSocket;
    OwnedSocket m_agentSocket;

    std::unique_ptr<ServerWatch> m_watch;
    ssh_session m_session = nullptr;
    QString m_hostname;
};
