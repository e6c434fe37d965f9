// One SSH connection: the TCP socket, libssh's session, the host-key check and the login.
#include "publish/SshConnection.h"

#include "platform/Paths.h"
#include "publish/HostAddress.h"
#include "publish/KnownHosts.h"
#include "publish/SshError.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Answers libssh's question for a key passphrase when none is stored: there is none, so an
// encrypted key fails instead of prompting on a terminal.
int noPassphrase(const char*, char*, size_t, int, int, void*)
{
    return -1;
}

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Waits for the non-blocking connect of `fd` to end; 0 or the error it ended with. Throws when
// the task is cancelled or `deadline` passes first.
int awaitConnect(int fd, int error, const ServerWatch& watch, std::chrono::steady_clock::time_point deadline,
                 const QString& where)
{
    while (error == EINPROGRESS || error == EINTR) {
        pollfd ready{fd, POLLOUT, 0};
        const int polled = ::poll(&ready, 1, 100);
        if (polled > 0) {
            socklen_t size = sizeof error;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
            break;
        }
        if (polled < 0 && errno != EINTR) {
            error = errno;
            break;
        }
        if (watch.cancelled() || std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            throw SshError(watch.cancelled() ? watch.failureText()
                                             : watch.stallText(QStringLiteral("connecting to ") + where));
        }
    }
    return error;
}

// The TCP connection, made here rather than by libssh so that connecting is watched like
// every other stage: no longer than the stall limit, and cancelled at once.
int connectTcp(const HostAddress& address, const ServerWatch& watch)
{
    const QString where = address.host + QStringLiteral(" port %1").arg(address.port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray host = address.host.toUtf8();
    const QByteArray port = QByteArray::number(address.port);
    const int resolved = ::getaddrinfo(host.constData(), port.constData(), &hints, &found);
    if (resolved != 0) {
        throw SshError(QStringLiteral("Cannot connect to ") + where + QStringLiteral(": ") +
                       QString::fromLocal8Bit(::gai_strerror(resolved)));
    }
    const std::unique_ptr<addrinfo, void (*)(addrinfo*)> addresses(found, ::freeaddrinfo);
    const auto deadline = std::chrono::steady_clock::now() + ServerWatch::stallLimit();
    QString reason = QStringLiteral("no address");
    for (const addrinfo* candidate = found; candidate != nullptr; candidate = candidate->ai_next) {
        const int fd = ::socket(candidate->ai_family, candidate->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                candidate->ai_protocol);
        if (fd < 0) {
            reason = systemError(errno);
            continue;
        }
        const int error = ::connect(fd, candidate->ai_addr, candidate->ai_addrlen) == 0
                              ? 0
                              : awaitConnect(fd, errno, watch, deadline, where);
        if (error == 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        reason = systemError(error);
        ::close(fd);
    }
    throw SshError(QStringLiteral("Cannot connect to ") + where + QStringLiteral(": ") + reason);
}

// The session's options for the connection on `fd` to `address`.
void configureSession(ssh_session session, int fd, const HostAddress& address)
{
    ssh_options_set(session, SSH_OPTIONS_FD, &fd);
    const QByteArray host = address.host.toUtf8();
    const unsigned int port = static_cast<unsigned int>(address.port);
    // Only the blog's settings count: no ssh_config file is read.
    const bool processConfig = false;
    const QByteArray knownHosts = QFile::encodeName(Paths::expandTilde(QStringLiteral("~/.ssh/known_hosts")));
    ssh_options_set(session, SSH_OPTIONS_HOST, host.constData());
    ssh_options_set(session, SSH_OPTIONS_PORT, &port);
    ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &processConfig);
    ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, knownHosts.constData());
    // The watch ends a wait in which nothing moves. libssh's own limit (a second more) bounds
    // its waits for the handshake and each login reply, which the watch cannot always end:
    // after the server hangs up (as OpenSSH does after too many refused keys) libssh waits
    // on a socket it has closed itself until its limit. (It never ends a transfer.)
    const long long limitMs = ServerWatch::stallLimit().count() + 1000;
    const long timeoutSeconds = long(limitMs / 1000);
    const long timeoutMicroseconds = long(limitMs % 1000) * 1000;
    ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &timeoutSeconds);
    ssh_options_set(session, SSH_OPTIONS_TIMEOUT_USEC, &timeoutMicroseconds);
    // Every SFTP request waits for its reply; Nagle's algorithm would hold back each one.
    // libssh applies its own option only to sockets it opens itself, so the socket made
    // here is told directly.
    const int noDelay = 1;
    ssh_options_set(session, SSH_OPTIONS_NODELAY, &noDelay);
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
}

} // namespace

SshConnection::SshConnection(const QString& hostname)
    : m_watch(std::make_unique<ServerWatch>(CancelToken::current())), m_hostname(hostname)
{
    const auto address = HostAddress::parse(hostname);
    if (!address) {
        throw SshError(QStringLiteral("Invalid host name \"") + hostname +
                       QStringLiteral("\": expected host, host:port or [address]:port"));
    }
    m_watch->boundary();
    const int fd = connectTcp(*address, *m_watch);
    m_session = ssh_new();
    if (m_session == nullptr) {
        ::close(fd);
        throw SshError(QStringLiteral("Cannot create an SSH session"));
    }
    m_tcpSocket.remember(fd);
    m_watch->watchSocket(fd, true);
    configureSession(m_session, fd, *address);
    try {
        {
            const ServerWatch::Waiting waiting(*m_watch, QStringLiteral("the SSH handshake"));
            if (ssh_connect(m_session) != SSH_OK) {
                fail(QStringLiteral("Cannot connect to ") + address->host + QStringLiteral(" port %1: ").arg(address->port) +
                     lastError());
            }
        }
        m_watch->boundary();
        checkHostKey(m_session, hostname);
    } catch (...) {
        close();
        throw;
    }
}

SshConnection::~SshConnection()
{
    close();
}

void SshConnection::close()
{
    if (m_session != nullptr) {
        {
            // A server that stopped answering must not hold up the goodbye either.
            const ServerWatch::Waiting waiting(*m_watch, QStringLiteral("closing the connection"));
            ssh_disconnect(m_session);
        }
        // The watch lets go of its descriptors before libssh closes its own.
        m_watch->release();
        ssh_free(m_session);
        m_session = nullptr;
    }
    m_watch->release();
    m_tcpSocket.closeIfStillOurs();
    m_agentSocket.closeIfStillOurs();
}

void SshConnection::OwnedSocket::remember(int descriptor)
{
    struct stat state{};
    if (::fstat(descriptor, &state) == 0) {
        fd = descriptor;
        device = state.st_dev;
        inode = state.st_ino;
    }
}

void SshConnection::OwnedSocket::closeIfStillOurs()
{
    struct stat state{};
    if (fd >= 0 && ::fstat(fd, &state) == 0 && state.st_dev == device && state.st_ino == inode) {
        ::close(fd);
    }
    fd = -1;
}

void SshConnection::fail(const QString& detail)
{
    if (m_watch->stopped()) {
        const QString stop = m_watch->failureText();
        throw SshError(detail.isEmpty() || detail == stop ? stop : stop + QStringLiteral(" (") + detail + QLatin1Char(')'));
    }
    throw SshError(detail);
}

QString SshConnection::lastError() const
{
    return QString::fromUtf8(ssh_get_error(m_session));
}

QString SshConnection::tryKeyFile(const QString& user, const QString& privateKeyPath,
                                  const std::optional<QString>& passphrase)
{
    const QString path = Paths::expandTilde(privateKeyPath);
    if (!QFileInfo::exists(path)) {
        return QStringLiteral("private key file ") + path + QStringLiteral(" not found");
    }
    const QByteArray pathBytes = QFile::encodeName(path);
    const QByteArray passphraseBytes = passphrase ? passphrase->toUtf8() : QByteArray();
    ssh_key key = nullptr;
    const int imported =
        ssh_pki_import_privkey_file(pathBytes.constData(), passphrase ? passphraseBytes.constData() : nullptr,
                                    noPassphrase, nullptr, &key);
    if (imported != SSH_OK) {
        return QStringLiteral("private key file ") + path +
               (passphrase ? QStringLiteral(" could not be read with the stored passphrase")
                           : QStringLiteral(" could not be read without a passphrase"));
    }
    const QByteArray userBytes = user.toUtf8();
    int result = SSH_AUTH_ERROR;
    {
        const ServerWatch::Waiting waiting(*m_watch, QStringLiteral("authentication"));
        result = ssh_userauth_publickey(m_session, userBytes.constData(), key);
    }
    ssh_key_free(key);
    if (result == SSH_AUTH_SUCCESS) {
        return QString();
    }
    return QStringLiteral("key ") + path + QStringLiteral(" not accepted: ") + lastError();
}

bool SshConnection::connectAgent()
{
    const QByteArray path = qgetenv("SSH_AUTH_SOCK");
    sockaddr_un address{};
    if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path) {
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return false;
    }
    if (ssh_set_agent_socket(m_session, fd) != SSH_OK) {
        ::close(fd);
        return false;
    }
    m_agentSocket.remember(fd);
    m_watch->watchSocket(fd, false);
    return true;
}

void SshConnection::authenticate(const QString& user, const QString& privateKeyPath,
                                 const std::optional<QString>& passphrase)
{
    m_watch->boundary();
    const QString keyFailure = tryKeyFile(user, privateKeyPath, passphrase);
    if (keyFailure.isEmpty()) {
        return;
    }
    const QString prefix = QStringLiteral("Authentication as ") + user + QStringLiteral(" failed: ");
    if (passphrase) {
        fail(prefix + keyFailure);
    }
    m_watch->boundary();
    const QByteArray userBytes = user.toUtf8();
    int result = SSH_AUTH_DENIED;
    {
        const ServerWatch::Waiting waiting(*m_watch, QStringLiteral("authentication with the SSH agent"));
        // Without a connection of its own libssh finds no agent either, and says so.
        connectAgent();
        result = ssh_userauth_agent(m_session, userBytes.constData());
    }
    if (result == SSH_AUTH_SUCCESS) {
        return;
    }
    fail(prefix + keyFailure + QStringLiteral("; SSH agent: ") + lastError());
}
