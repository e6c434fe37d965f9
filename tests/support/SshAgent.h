#pragma once

#include "support/SshServer.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A private ssh-agent on a socket in a temporary folder. While it runs, SSH_AUTH_SOCK names
// its socket; stop() (or the destructor) kills it by pid and restores the variable.
class SshAgent final
{
public:
    SshAgent() = default;
    ~SshAgent();
    SshAgent(const SshAgent&) = delete;
    SshAgent& operator=(const SshAgent&) = delete;

    // Starts the agent and points SSH_AUTH_SOCK at it. False (see errorText()) on failure.
    bool start();
    void stop();
    QString socketPath() const;
    QString errorText() const { return m_error; }

    // Adds the key with ssh-add (answering its passphrase question when it has one).
    bool add(const SshKeyPair& key);

private:
    QTemporaryDir m_dir;
    qint64 m_pid = 0;
    QString m_error;
    QByteArray m_previousSocket;
    bool m_hadSocket = false;
};
