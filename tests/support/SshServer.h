#pragma once

#include "records/Records.h"
#include "support/TempEnv.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>

// A key pair made with ssh-keygen for a test.
struct SshKeyPair
{
    QString privateKeyPath;
    QString publicKeyPath;
    QString passphrase; // empty when the key is not encrypted
};

enum class SshKeyType {
    RsaPem,     // the kind the settings sheet creates: "-----BEGIN RSA PRIVATE KEY-----"
    RsaOpenSsh, // RSA in the newer "-----BEGIN OPENSSH PRIVATE KEY-----" format
    Ed25519,
    Ecdsa,
};

// Runs ssh-keygen; `privateKeyPath` gets the private key, `privateKeyPath + ".pub"` the public
// one. Returns an empty pair (and fails the current test) when ssh-keygen fails.
SshKeyPair createSshKeyPair(const QString& privateKeyPath, SshKeyType type,
                            const QString& passphrase = QString());

// The user name the tests log in with: the one running them (root under CI).
QString currentUserName();

// A real OpenSSH server on 127.0.0.1 and a free port, with its own host key, authorized_keys
// file and internal SFTP server, running as the current user's sshd. Stopped by pid (with
// every connection it serves) when stopped or destroyed.
class SshServer final
{
public:
    SshServer();
    ~SshServer();
    SshServer(const SshServer&) = delete;
    SshServer& operator=(const SshServer&) = delete;

    // Starts sshd and waits until it accepts connections. On failure returns false and
    // errorText() says why. Starting again after stop() reuses the same port and host key.
    bool start();
    // Kills the listener and every connection process it started (a cut connection for a
    // client in the middle of a transfer).
    void stop();
    bool isRunning() const { return m_pid > 0; }
    // Stops (continues) the listener: new connections wait in its queue until it resumes,
    // which is how a slow server looks to a client. stop() also ends a paused server.
    void pause();
    void resume();
    // Stops (continues) every connection process the listener started: a server that stops
    // answering in the middle of a session. stop() also ends paused connections.
    void pauseConnections();
    void resumeConnections();
    // True while any connection process of the listener is still there.
    bool hasConnections() const;
    // The bytes the connection processes have read so far, as the kernel counts them: grows
    // while a client's transfer moves.
    quint64 bytesReadByConnections() const;
    QString errorText() const { return m_error; }

    quint16 port() const { return m_port; }
    // "127.0.0.1:<port>", the form a blog's hostname takes.
    QString hostname() const;
    // The server's host public key line ("ssh-ed25519 AAAA…").
    QString hostPublicKey() const;
    // The fixture's own folder (config, host key, authorized_keys, log).
    QString folder() const { return m_dir.path(); }
    // sshd's log output, for failure messages.
    QString log() const;

    // Lets the key log in.
    void authorize(const SshKeyPair& key);

    // A blog set up for this server: hostname, the current user, the key's paths and
    // `remoteroot`. The support files are left empty.
    BlogPtr makeBlog(const SshKeyPair& key, const QString& remoteroot,
                     const QString& nickname = QStringLiteral("testblog")) const;

private:
    bool startOnce();

    QTemporaryDir m_dir;
    quint16 m_port = 0;
    qint64 m_pid = 0;
    QString m_error;
};

// A test with its own temporary HOME (TempEnvTest) and a running sshd that accepts an Ed25519
// key without passphrase at ~/.ssh/testblog. `blog` is set up for it with the key paths
// written as "~/.ssh/testblog" and "~/.ssh/testblog.pub" and the remote root
// root()/site (not created). No SSH agent is visible (SSH_AUTH_SOCK is unset).
class SshServerTest : public TempEnvTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // root()/site: where the blog lives on the server.
    QString remoteRoot() const;

    std::unique_ptr<SshServer> server;
    SshKeyPair key;
    BlogPtr blog;
};
