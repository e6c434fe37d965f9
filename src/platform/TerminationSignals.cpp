/*
 * Routes SIGTERM, SIGINT and SIGHUP through a pipe: the handler writes the signal number as one
 * byte, a socket notifier on the read end wakes the event loop, and readPipe emits received for
 * each byte. The file-scope write end ties the handler to one instance.
 */
#include "platform/TerminationSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int handled[] = {SIGTERM, SIGINT, SIGHUP};
volatile sig_atomic_t writeEnd = -1;

extern "C" void onSignal(int number)
{
    // write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    if (writeEnd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(writeEnd, &byte, 1);
    }
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    // Non-blocking, so a full pipe drops a byte rather than hanging the handler; if this fails, no
    // handler is installed.
    if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_pipe[0] = m_pipe[1] = -1;
        return;
    }
    writeEnd = m_pipe[1];
    m_notifier = new QSocketNotifier(m_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPipe);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : handled) {
        sigaction(number, &action, nullptr);
    }
}

TerminationSignals::~TerminationSignals()
{
    // Only the instance the handler writes to gives the signals back.
    if (m_pipe[1] >= 0 && writeEnd == m_pipe[1]) {
        for (const int number : handled) {
            std::signal(number, SIG_DFL);
        }
        writeEnd = -1;
    }
    for (const int fd : m_pipe) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void TerminationSignals::readPipe()
{
    unsigned char byte = 0;
    // Drains until the pipe is empty: two signals that arrive before this runs give two emissions.
    while (::read(m_pipe[0], &byte, 1) == 1) {
        Q_EMIT received(byte);
    }
}
