/*
 * Opens listening sockets that are never served. SilentServer listens on a kernel-chosen loopback
 * TCP port. SilentAgent listens on a Unix socket in a temporary folder and points SSH_AUTH_SOCK at
 * it for its lifetime. Both are left in the failed state (descriptor -1) when any system call
 * fails.
 */
#include "support/SilentPeer.h"

#include <cstring>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

SilentServer::SilentServer()
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a port, and getsockname() below reads which one it chose.
    address.sin_port = 0;
    socklen_t size = sizeof address;
    // Any failed step closes the socket and leaves m_fd at -1, so isListening() is false and
    // m_port stays 0.
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_fd, 16) != 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = -1;
        return;
    }
    m_port = ntohs(address.sin_port);
}

SilentServer::~SilentServer()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool SilentServer::hasWaitingClient() const
{
    pollfd listening{m_fd, POLLIN, 0};
    // A zero timeout makes this a check rather than a wait. POLLIN on a listening socket means a
    // connection is ready to accept. Nothing ever accepts it, so once true this stays true.
    return m_fd >= 0 && ::poll(&listening, 1, 0) == 1 && (listening.revents & POLLIN) != 0;
}

QString SilentServer::hostname() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

SilentAgent::SilentAgent()
{
    const QByteArray path = (m_dir.path() + QStringLiteral("/agent.sock")).toLocal8Bit();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must fit with room left for the terminating zero, which the zero-initialised
    // address already holds.
    if (!m_dir.isValid() || size_t(path.size()) >= sizeof address.sun_path) {
        return;
    }
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_fd, 16) != 0) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = -1;
        return;
    }
    // The previous value is saved only once the socket listens, and the destructor restores it
    // only in that case. A failed agent leaves the environment as it found it.
    m_hadPrevious = qEnvironmentVariableIsSet("SSH_AUTH_SOCK");
    m_previous = qgetenv("SSH_AUTH_SOCK");
    qputenv("SSH_AUTH_SOCK", path);
}

SilentAgent::~SilentAgent()
{
    if (m_fd < 0) {
        return;
    }
    ::close(m_fd);
    if (m_hadPrevious) {
        qputenv("SSH_AUTH_SOCK", m_previous);
    } else {
        qunsetenv("SSH_AUTH_SOCK");
    }
}
