/*
 * Shared setup for the publishing benchmarks: running a helper program and checking its exit,
 * writing a file, starting sshd on loopback, and generating article text. Sshd::start creates a
 * host key, copies the given public key into authorized_keys, writes a config for a free local
 * port, starts sshd detached and waits until it accepts connections. Read port and pid only after
 * start returns true. The destructor sends SIGTERM to that sshd process.
 */
#pragma once

// What the benchmarks that publish share: an sshd on loopback started the way the tests start
// it, and the articles they publish.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <cstdio>
#include <signal.h>

namespace benchsite {

inline bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    // Merging the two channels lets the failure message print stderr together with stdout.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Fails on a 10-minute timeout, a crash or a nonzero exit code.
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), process.readAll().constData());
        return false;
    }
    return true;
}

inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // True only when the file opened and every byte was written.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// sshd on 127.0.0.1 and a free port, the way the tests start it.
class Sshd
{
public:
    bool start(const QString& folder, const QString& publicKeyPath)
    {
        // Binding to port 0 lets the system choose a free port; the probe closes so that sshd can
        // bind that port.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
        probe.close();
        QDir().mkpath(QStringLiteral("/run/sshd"));
        const QString hostKey = folder + QStringLiteral("/host_key");
        if (!run(QStringLiteral("/usr/bin/ssh-keygen"),
                 {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"),
                  QString(), QStringLiteral("-f"), hostKey})) {
            return false;
        }
        QFile key(publicKeyPath);
        key.open(QIODevice::ReadOnly);
        writeBytes(folder + QStringLiteral("/authorized_keys"), key.readAll());
        const QString config = folder + QStringLiteral("/sshd_config");
        writeBytes(config, (QStringLiteral("Port %1\nListenAddress 127.0.0.1\nHostKey ").arg(port) + hostKey +
                            QStringLiteral("\nAuthorizedKeysFile ") + folder +
                            QStringLiteral("/authorized_keys\nPidFile ") + folder +
                            QStringLiteral("/sshd.pid\nSubsystem sftp internal-sftp\nUsePAM no\n"
                                           "StrictModes no\nPermitRootLogin prohibit-password\n"
                                           "PasswordAuthentication no\nPrintMotd no\n"))
                               .toUtf8());
        QProcess sshd;
        sshd.setProgram(QStringLiteral("/usr/sbin/sshd"));
        // With -D, sshd stays in the foreground, so the pid returned by startDetached is sshd
        // itself, which the destructor then stops. -E sends sshd's log to a file in the folder.
        sshd.setArguments({QStringLiteral("-D"), QStringLiteral("-f"), config, QStringLiteral("-E"),
                           folder + QStringLiteral("/sshd.log")});
        sshd.setStandardOutputFile(QProcess::nullDevice());
        if (!sshd.startDetached(&pid)) {
            return false;
        }
        // Polls for up to 15 s, trying connects of up to 200 ms with 20 ms sleeps between them;
        // true as soon as one connection succeeds.
        QDeadlineTimer deadline(15000);
        while (!deadline.hasExpired()) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            if (socket.waitForConnected(200)) {
                return true;
            }
            QThread::msleep(20);
        }
        return false;
    }
    ~Sshd()
    {
        // pid stays 0 unless startDetached set it, so only a started sshd is signalled.
        if (pid > 0) {
            ::kill(static_cast<pid_t>(pid), SIGTERM);
        }
    }

    quint16 port = 0;
    qint64 pid = 0;
};

inline QString articleText(int i)
{
    QString text = QStringLiteral("Notes from day %1 of the walk.\n\n").arg(i);
    int paragraph = 0;
    // Appends numbered paragraphs, starting at 1, until the text reaches at least 4000 characters;
    // `i` shows in the heading and in the link.
    while (text.size() < 4000) {
        text += QStringLiteral("The path climbs past the old mill (paragraph %1); the *heron* stands in the "
                               "shallows, and the **kingfisher** is a streak of blue under the bridge. "
                               "See [the map](https://example.org/map/%2).\n\n")
                    .arg(++paragraph)
                    .arg(i);
    }
    return text;
}

} // namespace benchsite
