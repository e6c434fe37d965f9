/*
 * Runs a private OpenSSH server on a free loopback port for transfer tests. It also makes key
 * pairs and the blog records that point at it. The constructor makes a host key and an empty
 * authorized_keys file. start() writes an sshd configuration, checks it with sshd -t, launches
 * sshd detached and waits until it accepts connections. Pause, resume, counting and stopping all
 * work through the process tree that /proc gives below the listener's pid. SshServerTest's fixture
 * starts such a server, authorizes a fresh Ed25519 key and builds a blog that logs in with it.
 */
#include "support/SshServer.h"

#include "support/FreePort.h"

#include "records/Blog.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <pwd.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Runs a program to its end; returns its exit code, or -1 when it could not run.
int runProgram(const QString& program, const QStringList& arguments, QString* output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // A program still running after 60 seconds is killed and counts as failed (-1).
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        if (output) {
            *output = program + QStringLiteral(" did not finish: ") + process.errorString();
        }
        return -1;
    }
    if (output) {
        *output = QString::fromLocal8Bit(process.readAll());
    }
    // A crash counts as -1 even when the process left an exit code.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool processAlive(qint64 pid)
{
    // A zombie still answers kill(0); look at its state instead.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray text = stat.readAll();
    // The command name in parentheses may itself contain spaces or ")", so the state letter is
    // found two bytes after the last ")". An entry that cannot be read counts as not alive.
    const int close = text.lastIndexOf(')');
    return close > 0 && text.size() > close + 2 && text.at(close + 2) != 'Z';
}

// Every process below `pid`. sshd's connection processes start their own sessions, so a
// process group would not reach them; the parent links in /proc do.
QList<qint64> descendants(qint64 pid)
{
    QMultiHash<qint64, qint64> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool ok = false;
        const qint64 child = entry.toLongLong(&ok);
        if (!ok) {
            continue;
        }
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray text = stat.readAll();
        const int close = text.lastIndexOf(')');
        // After ")" and a space, field 0 is the state and field 1 the parent pid, which is the key
        // of this map.
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (fields.size() > 1) {
            children.insert(fields.at(1).toLongLong(), child);
        }
    }
    QList<qint64> result;
    // A breadth-first walk that collects children, then their children, and so on. The pid itself
    // is not in the result.
    QList<qint64> pending{pid};
    while (!pending.isEmpty()) {
        const qint64 parent = pending.takeFirst();
        const QList<qint64> below = children.values(parent);
        result += below;
        pending += below;
    }
    return result;
}

} // namespace

SshKeyPair createSshKeyPair(const QString& privateKeyPath, SshKeyType type, const QString& passphrase)
{
    // The folder is created first, since ssh-keygen does not create it.
    QDir().mkpath(QFileInfo(privateKeyPath).absolutePath());
    // Removing older files lets ssh-keygen write a new pair instead of asking whether to overwrite
    // them.
    QFile::remove(privateKeyPath);
    QFile::remove(privateKeyPath + QStringLiteral(".pub"));
    QStringList arguments{QStringLiteral("-q"), QStringLiteral("-f"), privateKeyPath,
                          QStringLiteral("-N"), passphrase, QStringLiteral("-C"),
                          QStringLiteral("scrivlet-test")};
    switch (type) {
    case SshKeyType::RsaPem:
        arguments += {QStringLiteral("-t"), QStringLiteral("rsa"), QStringLiteral("-b"),
                      QStringLiteral("2048"), QStringLiteral("-m"), QStringLiteral("PEM")};
        break;
    case SshKeyType::RsaOpenSsh:
        arguments += {QStringLiteral("-t"), QStringLiteral("rsa"), QStringLiteral("-b"),
                      QStringLiteral("2048")};
        break;
    case SshKeyType::Ed25519:
        arguments += {QStringLiteral("-t"), QStringLiteral("ed25519")};
        break;
    case SshKeyType::Ecdsa:
        arguments += {QStringLiteral("-t"), QStringLiteral("ecdsa"), QStringLiteral("-b"),
                      QStringLiteral("256")};
        break;
    }
    QString output;
    // On failure the test fails and an empty pair is returned, whose empty privateKeyPath callers
    // check.
    const int code = runProgram(QStringLiteral("/usr/bin/ssh-keygen"), arguments, &output);
    if (code != 0) {
        ADD_FAILURE() << "ssh-keygen failed: " << output.toStdString();
        return {};
    }
    return {privateKeyPath, privateKeyPath + QStringLiteral(".pub"), passphrase};
}

QString currentUserName()
{
    const passwd* entry = getpwuid(geteuid());
    // The name comes from the effective user, the one sshd will see logging in. USER is used only
    // when the password database has no entry.
    return entry ? QString::fromLocal8Bit(entry->pw_name) : qEnvironmentVariable("USER");
}

SshServer::SshServer()
{
    QString output;
    const QString hostKey = folder() + QStringLiteral("/host_ed25519_key");
    // A failure here is kept in m_error, and start() refuses to run without a host key.
    if (runProgram(QStringLiteral("/usr/bin/ssh-keygen"),
                   {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                    QStringLiteral("-N"), QString(), QStringLiteral("-f"), hostKey},
                   &output) != 0) {
        m_error = QStringLiteral("host key: ") + output;
    }
    // An empty authorized_keys lets sshd start before any key is authorized. authorize() then
    // appends to it.
    QFile authorized(folder() + QStringLiteral("/authorized_keys"));
    if (authorized.open(QIODevice::WriteOnly)) {
        authorized.close();
    }
}

SshServer::~SshServer()
{
    stop();
}

bool SshServer::start()
{
    if (isRunning()) {
        return true;
    }
    // A server started before keeps its port when started again, so a hostname handed out earlier
    // stays valid.
    if (m_port != 0) {
        return startOnce();
    }
    if (!m_error.isEmpty()) {
        return false; // no host key
    }
    // Another program may take the free port before sshd binds it: then try another one.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Each attempt takes a newly probed port. The loop retries only when sshd's log says the
        // port was taken.
        m_port = freeLoopbackPort();
        if (startOnce()) {
            return true;
        }
        if (!log().contains(QStringLiteral("Address already in use"))) {
            break;
        }
    }
    return false;
}

bool SshServer::startOnce()
{
    // sshd's privilege-separation folder.
    QDir().mkpath(QStringLiteral("/run/sshd"));
    // Absolute paths only: sshd re-executes itself and refuses relative ones.
    const QString dir = folder();
    const QString config = dir + QStringLiteral("/sshd_config");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_error = QStringLiteral("cannot write ") + config;
        return false;
    }
    const QString text = QStringLiteral("Port %1\n").arg(m_port) +
                         QStringLiteral("ListenAddress 127.0.0.1\n"
                                        "HostKey ") + dir + QStringLiteral("/host_ed25519_key\n"
                                        "AuthorizedKeysFile ") + dir + QStringLiteral("/authorized_keys\n"
                                        "PidFile ") + dir + QStringLiteral("/sshd.pid\n"
                                        "Subsystem sftp internal-sftp\n"
                                        "UsePAM no\n"
                                        "StrictModes no\n"
                                        "PermitRootLogin prohibit-password\n"
                                        "PubkeyAuthentication yes\n"
                                        "PasswordAuthentication no\n"
                                        "KbdInteractiveAuthentication no\n"
                                        "PrintMotd no\n"
                                        "MaxStartups 100\n"
                                        "LogLevel VERBOSE\n");
    file.write(text.toUtf8());
    file.close();

    const QString sshd = QStringLiteral("/usr/sbin/sshd");
    QString output;
    // sshd -t checks the configuration first, so a bad setting is reported from its own output
    // rather than as a server that died.
    if (runProgram(sshd, {QStringLiteral("-t"), QStringLiteral("-f"), config}, &output) != 0) {
        m_error = QStringLiteral("sshd -t: ") + output;
        return false;
    }
    const QString logPath = dir + QStringLiteral("/sshd.log");
    qint64 pid = 0;
    QProcess process;
    process.setProgram(sshd);
    // -D keeps sshd in the foreground, so the detached pid is the listener itself. -E sends its
    // log to a file that log() reads.
    process.setArguments({QStringLiteral("-D"), QStringLiteral("-f"), config, QStringLiteral("-E"), logPath});
    process.setWorkingDirectory(dir);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!process.startDetached(&pid) || pid <= 0) {
        m_error = QStringLiteral("cannot start sshd");
        return false;
    }
    m_pid = pid;

    QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        // processAlive() reads the state in /proc, so an sshd that exited and is not yet reaped
        // counts as gone.
        if (!processAlive(m_pid)) {
            m_pid = 0;
            m_error = QStringLiteral("sshd exited: ") + log();
            return false;
        }
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        if (probe.waitForConnected(200)) {
            // The probe connection is dropped at once, without waiting for the server's greeting.
            probe.abort();
            return true;
        }
        QThread::msleep(20);
    }
    // After 15 seconds without accepting connections the server is stopped and the attempt fails.
    stop();
    m_error = QStringLiteral("sshd did not accept connections: ") + log();
    return false;
}

void SshServer::stop()
{
    if (m_pid <= 0) {
        return;
    }
    // Kill the listener and its connection processes together, so that a client in the
    // middle of a transfer sees its connection cut.
    for (int round = 0; round < 50 && processAlive(m_pid); ++round) {
        // Children are listed before the listener is killed: once it dies they are reparented and
        // no longer appear below its pid.
        const QList<qint64> below = descendants(m_pid);
        ::kill(static_cast<pid_t>(m_pid), SIGKILL);
        for (qint64 child : below) {
            ::kill(static_cast<pid_t>(child), SIGKILL);
        }
        QThread::msleep(10);
    }
    // m_pid is cleared even if the listener still seemed alive after 50 rounds of about 10 ms
    // each.
    m_pid = 0;
}

void SshServer::pause()
{
    // Only the listener is stopped: new connections wait in the kernel's queue, while existing
    // connection processes run on.
    if (m_pid > 0) {
        ::kill(static_cast<pid_t>(m_pid), SIGSTOP);
    }
}

void SshServer::resume()
{
    if (m_pid > 0) {
        ::kill(static_cast<pid_t>(m_pid), SIGCONT);
    }
}

void SshServer::pauseConnections()
{
    if (m_pid > 0) {
        // Only the current connection processes are stopped, and the listener still takes new
        // connections.
        for (qint64 child : descendants(m_pid)) {
            ::kill(static_cast<pid_t>(child), SIGSTOP);
        }
    }
}

void SshServer::resumeConnections()
{
    if (m_pid > 0) {
        for (qint64 child : descendants(m_pid)) {
            ::kill(static_cast<pid_t>(child), SIGCONT);
        }
    }
}

bool SshServer::hasConnections() const
{
    // Any process below the listener counts as a connection.
    return m_pid > 0 && !descendants(m_pid).isEmpty();
}

quint64 SshServer::bytesReadByConnections() const
{
    quint64 total = 0;
    for (qint64 child : m_pid > 0 ? descendants(m_pid) : QList<qint64>()) {
        QFile io(QStringLiteral("/proc/%1/io").arg(child));
        if (!io.open(QIODevice::ReadOnly)) {
            continue;
        }
        for (const QByteArray& line : io.readAll().split('\n')) {
            if (line.startsWith("rchar: ")) {
                // rchar counts all bytes a process has read, sockets and files alike. Connection
                // processes that have ended drop out of the sum, so the total can go down.
                total += line.mid(7).toULongLong();
            }
        }
    }
    return total;
}

QString SshServer::hostname() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

QString SshServer::hostPublicKey() const
{
    return QString::fromUtf8(readFile(folder() + QStringLiteral("/host_ed25519_key.pub"))).trimmed();
}

QString SshServer::log() const
{
    return QString::fromLocal8Bit(readFile(folder() + QStringLiteral("/sshd.log")));
}

void SshServer::authorize(const SshKeyPair& key)
{
    QFile authorized(folder() + QStringLiteral("/authorized_keys"));
    // ASSERT in a function returning void ends it early, so a failure writes nothing.
    ASSERT_TRUE(authorized.open(QIODevice::Append));
    QByteArray line = readFile(key.publicKeyPath).trimmed();
    ASSERT_FALSE(line.isEmpty()) << key.publicKeyPath.toStdString();
    line += '\n';
    authorized.write(line);
}

BlogPtr SshServer::makeBlog(const SshKeyPair& key, const QString& remoteroot,
                            const QString& nickname) const
{
    auto blog = std::make_shared<Blog>();
    blog->nickname = nickname;
    blog->title = QStringLiteral("Test Blog");
    blog->hostname = hostname();
    // The blog logs in as the user running the tests, the only account whose login this sshd can
    // grant without root.
    blog->loginname = currentUserName();
    blog->remoteroot = remoteroot;
    blog->privatekeypath = key.privateKeyPath;
    blog->publickeypath = key.publicKeyPath;
    return blog;
}

void SshServerTest::SetUp()
{
    TempEnvTest::SetUp();
    // The developer's own agent must not log the tests in.
    qunsetenv("SSH_AUTH_SOCK");
    server = std::make_unique<SshServer>();
    ASSERT_TRUE(server->start()) << server->errorText().toStdString();
    // The key pair goes under home(), so the ~ paths set below name the same files.
    key = createSshKeyPair(home() + QStringLiteral("/.ssh/testblog"), SshKeyType::Ed25519);
    ASSERT_FALSE(key.privateKeyPath.isEmpty());
    server->authorize(key);
    blog = server->makeBlog(key, remoteRoot());
    // The blog keeps its key paths in the ~ form, so the code under test has to expand the home
    // folder itself.
    blog->privatekeypath = QStringLiteral("~/.ssh/testblog");
    blog->publickeypath = QStringLiteral("~/.ssh/testblog.pub");
}

void SshServerTest::TearDown()
{
    // The server is killed first, while the temporary environment it runs in still exists.
    server.reset();
    TempEnvTest::TearDown();
}

QString SshServerTest::remoteRoot() const
{
    return root() + QStringLiteral("/site");
}
