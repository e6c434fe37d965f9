// Runs ssh-keygen on a pseudo-terminal in the background, typing the passphrase at its prompts.
#include "publish/KeyGenerator.h"

#include <QFile>
#include <QList>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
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

namespace {

// ssh-keygen started on a pseudo-terminal of its own.
struct Started
{
    pid_t pid = -1;
    int terminal = -1;
};

// Starts `arguments` (the program first) on a new pseudo-terminal; nothing, with `error`
// set, when it could not be started.
std::optional<Started> startOnTerminal(const QList<QByteArray>& arguments, QString& error)
{
    // Everything the child needs is made before fork: after it only exec and _exit are safe.
    std::vector<char*> argv;
    for (const QByteArray& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.constData()));
    }
    argv.push_back(nullptr);

    // A close-on-exec pipe tells whether exec worked: it closes silently on success and
    // carries errno on failure.
    int execPipe[2];
    if (pipe2(execPipe, O_CLOEXEC) != 0) {
        error = errnoText(errno);
        return std::nullopt;
    }
    Started started;
    started.pid = forkpty(&started.terminal, nullptr, nullptr, nullptr);
    if (started.pid < 0) {
        error = errnoText(errno);
        close(execPipe[0]);
        close(execPipe[1]);
        return std::nullopt;
    }
    if (started.pid == 0) {
        close(execPipe[0]);
        execv(argv[0], argv.data());
        const int execError = errno;
        [[maybe_unused]] const auto written = write(execPipe[1], &execError, sizeof execError);
        _exit(127);
    }
    close(execPipe[1]);
    // Keep the terminal out of programs that other threads start meanwhile: a copy of it
    // would hold it open after ssh-keygen ends.
    fcntl(started.terminal, F_SETFD, FD_CLOEXEC);
    int execError = 0;
    ssize_t got;
    do {
        got = read(execPipe[0], &execError, sizeof execError);
    } while (got < 0 && errno == EINTR);
    close(execPipe[0]);
    if (got > 0) {
        waitpid(started.pid, nullptr, 0);
        close(started.terminal);
        error = errnoText(execError);
        return std::nullopt;
    }
    return started;
}

// What to type at the prompt ssh-keygen wrote since the last answer; nothing until a prompt
// is complete. ssh-keygen turns echo off before it writes a passphrase prompt, so the answer
// is never echoed back into the output.
QByteArray answerTo(const QByteArray& sinceAnswer, const QByteArray& passphrase)
{
    const QByteArray prompt = sinceAnswer.trimmed();
    if (prompt.endsWith(':') && sinceAnswer.contains("passphrase")) {
        return passphrase + '\n';
    }
    if (prompt.endsWith("(y/n)?")) {
        return "y\n"; // the user has already agreed to replace the old key
    }
    return QByteArray();
}

// Reads ssh-keygen's output into `output` and answers its prompts until every holder of the
// terminal's other end has gone. False when ssh-keygen stayed silent too long and was killed.
bool converseUntilEnd(pid_t pid, int terminal, const QByteArray& passphrase, QByteArray& output)
{
    QByteArray sinceAnswer;
    for (;;) {
        pollfd fd{terminal, POLLIN, 0};
        const int ready = poll(&fd, 1, silenceLimitMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready == 0) {
            kill(pid, SIGKILL);
            return false;
        }
        char buffer[1024];
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return true; // EIO: every holder of the terminal's other end has gone
        }
        output.append(buffer, n);
        sinceAnswer.append(buffer, n);
        QByteArray answer = answerTo(sinceAnswer, passphrase);
        if (!answer.isEmpty()) {
            sinceAnswer.clear();
            const ssize_t written = write(terminal, answer.constData(), size_t(answer.size()));
            answer.fill('\0');
            if (written != answer.size()) {
                kill(pid, SIGKILL);
            }
        }
    }
}

// Why the run failed, or nothing when it made the key pair.
QString failureOf(bool stuck, int status, const QByteArray& output, const QString& keyPath)
{
    if (stuck) {
        return QStringLiteral("ssh-keygen did not finish: ") + lastLine(output);
    }
    if (WIFSIGNALED(status)) {
        return QStringLiteral("ssh-keygen was stopped by signal ") + QString::number(WTERMSIG(status));
    }
    if (WEXITSTATUS(status) != 0) {
        return QStringLiteral("ssh-keygen failed with exit code ") + QString::number(WEXITSTATUS(status)) +
               QStringLiteral(": ") + lastLine(output);
    }
    if (!QFile::exists(keyPath) || !QFile::exists(keyPath + QStringLiteral(".pub"))) {
        return QStringLiteral("ssh-keygen wrote no key files at ") + keyPath;
    }
    return QString();
}

} // namespace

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

    const QList<QByteArray> arguments = {QFile::encodeName(m_program), "-t", "rsa", "-f",
                                         QFile::encodeName(keyPath), "-C", comment.toUtf8(),
                                         "-m", "PEM"};
    const std::optional<Started> started = startOnTerminal(arguments, m_startError);
    if (!started) {
        return false;
    }
    m_pid = started->pid;
    m_running = true;
    m_worker = std::thread(&KeyGenerator::converse, this, started->terminal, passphrase.toUtf8(), keyPath);
    return true;
}

void KeyGenerator::converse(int terminal, QByteArray passphrase, QString keyPath)
{
    const pid_t pid = static_cast<pid_t>(m_pid.load());
    QByteArray output;
    const bool stuck = !converseUntilEnd(pid, terminal, passphrase, output);
    passphrase.fill('\0');
    close(terminal);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }

    const QString failure = failureOf(stuck, status, output, keyPath);
    m_pid = 0;
    m_running = false;
    QMetaObject::invokeMethod(
        this, [this, failure] { Q_EMIT finished(failure.isEmpty(), failure); }, Qt::QueuedConnection);
}
