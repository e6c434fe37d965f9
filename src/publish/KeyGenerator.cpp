#include "publish/KeyGenerator.h"

#include <QFile>
#include <QList>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The last non-empty line ssh-keygen wrote, for the failure text.
QString lastLine(const QByteArray& output)
{
    const QList<QByteArray> lines = output.split('\n');
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QByteArray line = it->trimmed();
        if (!line.isEmpty()) {
            return QString::fromLocal8Bit(line);
        }
    }
    return QString();
}

// ssh-keygen is quick; one that stays silent this long is stuck at a question we do not know.
constexpr int silenceLimitMs = 120000;

} // namespace

KeyGenerator::KeyGenerator(QObject* parent) : QObject(parent) {}

KeyGenerator::~KeyGenerator()
{
    if (m_worker.joinable()) {
        m_worker.join();
    }
}

bool KeyGenerator::start(const QString& keyPath, const QString& passphrase, const QString& comment)
{
    if (m_running) {
        m_startError = QStringLiteral("ssh-keygen is already running");
        return false;
    }
    if (m_worker.joinable()) {
        m_worker.join();
    }
    m_startError.clear();

    // Everything the child needs is made before fork: after it only exec and _exit are safe.
    const QList<QByteArray> arguments = {QFile::encodeName(m_program), "-t", "rsa", "-f",
                                         QFile::encodeName(keyPath), "-C", comment.toUtf8(),
                                         "-m", "PEM"};
    std::vector<char*> argv;
    for (const QByteArray& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.constData()));
    }
    argv.push_back(nullptr);

    // A close-on-exec pipe tells whether exec worked: it closes silently on success and
    // carries errno on failure.
    int execPipe[2];
    if (pipe2(execPipe, O_CLOEXEC) != 0) {
        m_startError = errnoText(errno);
        return false;
    }
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0) {
        m_startError = errnoText(errno);
        close(execPipe[0]);
        close(execPipe[1]);
        return false;
    }
    if (pid == 0) {
        close(execPipe[0]);
        execv(argv[0], argv.data());
        const int error = errno;
        [[maybe_unused]] const auto written = write(execPipe[1], &error, sizeof error);
        _exit(127);
    }
    close(execPipe[1]);
    // Keep the terminal out of programs that other threads start meanwhile: a copy of it
    // would hold it open after ssh-keygen ends.
    fcntl(terminal, F_SETFD, FD_CLOEXEC);
    int execError = 0;
    ssize_t got;
    do {
        got = read(execPipe[0], &execError, sizeof execError);
    } while (got < 0 && errno == EINTR);
    close(execPipe[0]);
    if (got > 0) {
        waitpid(pid, nullptr, 0);
        close(terminal);
        m_startError = errnoText(execError);
        return false;
    }

    m_pid = pid;
    m_running = true;
    m_worker = std::thread(&KeyGenerator::converse, this, terminal, passphrase.toUtf8(), keyPath);
    return true;
}

void KeyGenerator::converse(int terminal, QByteArray passphrase, QString keyPath)
{
    const pid_t pid = static_cast<pid_t>(m_pid.load());
    QByteArray output;
    QByteArray sinceAnswer;
    bool stuck = false;
    for (;;) {
        pollfd fd{terminal, POLLIN, 0};
        const int ready = poll(&fd, 1, silenceLimitMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready == 0) {
            stuck = true;
            kill(pid, SIGKILL);
            break;
        }
        char buffer[1024];
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break; // EIO: every holder of the terminal's other end has gone
        }
        output.append(buffer, n);
        sinceAnswer.append(buffer, n);
        // Answer a prompt once it is complete. ssh-keygen turns echo off before it writes a
        // passphrase prompt, so the answer is never echoed back into the output.
        QByteArray answer;
        const QByteArray prompt = sinceAnswer.trimmed();
        if (prompt.endsWith(':') && sinceAnswer.contains("passphrase")) {
            answer = passphrase + '\n';
        } else if (prompt.endsWith("(y/n)?")) {
            answer = "y\n"; // the user has already agreed to replace the old key
        }
        if (!answer.isEmpty()) {
            sinceAnswer.clear();
            const ssize_t written = write(terminal, answer.constData(), size_t(answer.size()));
            answer.fill('\0');
            if (written != answer.size()) {
                kill(pid, SIGKILL);
            }
        }
    }
    passphrase.fill('\0');
    close(terminal);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }

    QString failure;
    if (stuck) {
        failure = QStringLiteral("ssh-keygen did not finish: ") + lastLine(output);
    } else if (WIFSIGNALED(status)) {
        failure = QStringLiteral("ssh-keygen was stopped by signal ") +
                  QString::number(WTERMSIG(status));
    } else if (WEXITSTATUS(status) != 0) {
        failure = QStringLiteral("ssh-keygen failed with exit code ") +
                  QString::number(WEXITSTATUS(status)) + QStringLiteral(": ") + lastLine(output);
    } else if (!QFile::exists(keyPath) || !QFile::exists(keyPath + QStringLiteral(".pub"))) {
        failure = QStringLiteral("ssh-keygen wrote no key files at ") + keyPath;
    }
    m_pid = 0;
    m_running = false;
    QMetaObject::invokeMethod(
        this, [this, failure] { Q_EMIT finished(failure.isEmpty(), failure); }, Qt::QueuedConnection);
}
