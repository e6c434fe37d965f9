/*
 * Runs a private ssh-agent detached from this process, on a socket in a temporary folder. start()
 * launches it and waits until the socket exists and answers ssh-add. It then saves SSH_AUTH_SOCK
 * and points it at the new socket. stop() signals the agent by pid and restores or clears the
 * variable. add() loads a key through ssh-add, with a temporary askpass script for a passphrase.
 */
#include "support/SshAgent.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <signal.h>
#include <sys/types.h>

SshAgent::~SshAgent()
{
    stop();
}

QString SshAgent::socketPath() const
{
    return m_dir.path() + QStringLiteral("/agent.sock");
}

bool SshAgent::start()
{
    // A second start() while the agent runs does nothing and reports success.
    if (m_pid > 0) {
        return true;
    }
    qint64 pid = 0;
    QProcess agent;
    // -D keeps the agent in the foreground, so the pid we get is the agent's own.
    agent.setProgram(QStringLiteral("/usr/bin/ssh-agent"));
    agent.setArguments({QStringLiteral("-D"), QStringLiteral("-a"), socketPath()});
    agent.setWorkingDirectory(m_dir.path());
    agent.setStandardOutputFile(QProcess::nullDevice());
    agent.setStandardErrorFile(m_dir.path() + QStringLiteral("/agent.log"));
    // Detached start lets the agent outlive this QProcess object. From here on it is reached only
    // through its pid.
    if (!agent.startDetached(&pid) || pid <= 0) {
        m_error = QStringLiteral("cannot start ssh-agent");
        return false;
    }
    m_pid = pid;
    // One deadline covers both waits below, so start() gives the agent ten seconds in total.
    QDeadlineTimer deadline(10000);
    while (!QFileInfo::exists(socketPath())) {
        if (deadline.hasExpired()) {
            stop();
            m_error = QStringLiteral("ssh-agent did not create its socket");
            return false;
        }
        QThread::msleep(10);
    }
    // The socket file appears before the agent listens on it: wait until ssh-add gets an
    // answer (exit code 1, "no identities", rather than 2, "cannot connect").
    while (true) {
        QProcess list;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SSH_AUTH_SOCK"), socketPath());
        list.setProcessEnvironment(environment);
        list.start(QStringLiteral("/usr/bin/ssh-add"), {QStringLiteral("-l")});
        // Exit code 2 means ssh-add could not reach the agent. Any other normal exit, 0 or 1,
        // means the agent answered.
        if (list.waitForFinished(10000) && list.exitStatus() == QProcess::NormalExit && list.exitCode() != 2) {
            break;
        }
        if (deadline.hasExpired()) {
            stop();
            m_error = QStringLiteral("ssh-agent does not answer");
            return false;
        }
        QThread::msleep(10);
    }
    // The previous value is saved only once the agent answers, just before the variable is
    // changed.
    m_hadSocket = qEnvironmentVariableIsSet("SSH_AUTH_SOCK");
    m_previousSocket = qgetenv("SSH_AUTH_SOCK");
    qputenv("SSH_AUTH_SOCK", QFile::encodeName(socketPath()));
    return true;
}

void SshAgent::stop()
{
    if (m_pid <= 0) {
        return;
    }
    ::kill(static_cast<pid_t>(m_pid), SIGTERM);
    // Clearing the pid makes a second stop() do nothing.
    m_pid = 0;
    if (m_hadSocket) {
        qputenv("SSH_AUTH_SOCK", m_previousSocket);
    } else {
        qunsetenv("SSH_AUTH_SOCK");
    }
}

bool SshAgent::add(const SshKeyPair& key)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SSH_AUTH_SOCK"), socketPath());
    // Without a passphrase no askpass script is written, and ssh-add reads the key directly.
    if (!key.passphrase.isEmpty()) {
        // ssh-add asks an askpass program for the passphrase when told to.
        const QString askpass = m_dir.path() + QStringLiteral("/askpass.sh");
        QFile script(askpass);
        if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            m_error = QStringLiteral("cannot write ") + askpass;
            return false;
        }
        QString quoted = key.passphrase;
        // Each single quote becomes '\'' (close the quoted string, an escaped quote, reopen it),
        // so it's becomes 'it'\''s' and the shell prints the passphrase unchanged.
        quoted.replace(QStringLiteral("'"), QStringLiteral("'\\''"));
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' '%1'\n").arg(quoted).toUtf8());
        script.close();
        // The script must be executable for ssh-add to run it. Only its owner may read it.
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment.insert(QStringLiteral("SSH_ASKPASS"), askpass);
        // SSH_ASKPASS_REQUIRE=force makes ssh-add ask the script even when a terminal is present.
        environment.insert(QStringLiteral("SSH_ASKPASS_REQUIRE"), QStringLiteral("force"));
    }
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Input from the null device keeps ssh-add from waiting on this process's own input.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("/usr/bin/ssh-add"), {key.privateKeyPath});
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        // ssh-add's merged output goes into the error text. The kill covers the case where it
        // timed out and is still running.
        m_error = QStringLiteral("ssh-add failed: ") + QString::fromLocal8Bit(process.readAll());
        process.kill();
        return false;
    }
    return true;
}
