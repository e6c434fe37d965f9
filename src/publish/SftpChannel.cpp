// The SFTP channel of one connection: libssh's session, its simple file operations, raw requests.
#include "publish/SftpChannel.h"

#include "publish/SftpWire.h"
#include "publish/SshConnection.h"
#include "publish/SshError.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

namespace {

// OpenSSH's server leaves Nagle's algorithm on, so a reply that follows another small one
// waits until this side acknowledges the first, and Linux delays that acknowledgement by up
// to 40 ms while it expects to send data anyway. Every exchange here waits for the reply
// before sending more, so the acknowledgement goes out at once. The kernel drops back to
// delayed acknowledgements on its own, so this is asked again before each wait.
void acknowledgePromptly(ssh_session session)
{
    const int on = 1;
    ::setsockopt(ssh_get_fd(session), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

// Right after the login OpenSSH's server sends a message of its own (the host keys it
// holds). Acknowledged at once, before the channel is asked for, it leaves nothing of the
// server's unacknowledged to hold the channel's confirmation back (by 40 ms, the delay of
// an acknowledgement). It comes within a millisecond; a server that sends none costs 5 ms.
void settleAfterLogin(ssh_session session)
{
    acknowledgePromptly(session);
    pollfd ready{ssh_get_fd(session), POLLIN, 0};
    if (::poll(&ready, 1, 5) > 0) {
        acknowledgePromptly(session);
    }
}

// What sftp_new does, with the channel kept at hand for the raw requests (libssh 0.10 has no
// call that returns an SFTP session's channel). The SFTP session owns the channel; nothing when
// either could not be opened.
sftp_session openSftp(ssh_session session, ssh_channel& channel)
{
    channel = ssh_channel_new(session);
    if (channel == nullptr) {
        return nullptr;
    }
    sftp_session sftp = nullptr;
    if (ssh_channel_open_session(channel) == SSH_OK && ssh_channel_request_sftp(channel) == SSH_OK) {
        sftp = sftp_new_channel(session, channel);
    }
    if (sftp == nullptr) {
        ssh_channel_free(channel);
        channel = nullptr;
    }
    return sftp;
}

// Raw requests take their ids from half-way up the range: libssh numbers its own from 1 in
// each session, so a late reply to one of libssh's requests never passes for one of ours.
constexpr quint32 firstRawRequestId = 0x80000000u;

} // namespace

SftpChannel::SftpChannel(SshConnection& connection)
    : m_connection(connection), m_nextRequestId(firstRawRequestId)
{
    connection.watch().boundary();
    const ServerWatch::Waiting waiting(connection.watch(), QStringLiteral("opening SFTP"));
    settleAfterLogin(connection.session());
    m_sftp = openSftp(connection.session(), m_channel);
    if (m_sftp == nullptr) {
        throw SshError(QStringLiteral("Cannot open the SFTP channel: ") + connection.lastError());
    }
    acknowledgePromptly(connection.session());
    if (sftp_init(m_sftp) != SSH_OK) {
        const QString reason = connection.lastError();
        sftp_free(m_sftp);
        m_sftp = nullptr;
        throw SshError(QStringLiteral("Cannot start SFTP: ") + reason);
    }
}

SftpChannel::~SftpChannel()
{
    if (m_sftp != nullptr) {
        const ServerWatch::Waiting waiting(m_connection.watch(), QStringLiteral("closing SFTP"));
        sftp_free(m_sftp);
    }
}

ServerWatch& SftpChannel::watch() const
{
    return m_connection.watch();
}

bool SftpChannel::stopped() const
{
    return watch().stopped();
}

QString SftpChannel::lastError() const
{
    return m_connection.lastError();
}

void SftpChannel::fail(const QString& action, const QString& path) const
{
    const QString code = SftpWire::statusText(sftp_get_error(m_sftp));
    QString message = action + QLatin1Char(' ') + path + QStringLiteral(" failed: ") + lastError();
    if (!code.isEmpty() && !message.contains(code, Qt::CaseInsensitive)) {
        message += QStringLiteral(" (") + code + QLatin1Char(')');
    }
    throw SshError(message);
}

bool SftpChannel::supportsPosixRename() const
{
    return sftp_extension_supported(m_sftp, "posix-rename@openssh.com", "1") != 0;
}

std::optional<quint32> SftpChannel::sendRequest(quint8 type, const QByteArray& fields)
{
    const quint32 id = m_nextRequestId++;
    const QByteArray packet = SftpWire::request(type, id, fields);
    if (ssh_channel_write(m_channel, packet.constData(), static_cast<uint32_t>(packet.size())) != packet.size()) {
        return std::nullopt;
    }
    return id;
}

std::optional<QByteArray> SftpChannel::readExactly(qsizetype count, QString& failure)
{
    QByteArray data(count, Qt::Uninitialized);
    qsizetype done = 0;
    while (done < count) {
        const int got = ssh_channel_read(m_channel, data.data() + done, static_cast<uint32_t>(count - done), 0);
        if (got <= 0) {
            failure = got == 0 ? QStringLiteral("connection closed") : lastError();
            return std::nullopt;
        }
        done += got;
    }
    return data;
}

std::optional<QByteArray> SftpChannel::readReply(QString& failure)
{
    acknowledgePromptly(m_connection.session());
    const std::optional<QByteArray> header = readExactly(4, failure);
    if (!header) {
        return std::nullopt;
    }
    const std::optional<quint32> length = SftpWire::replyLength(*header);
    if (!length) {
        failure = SftpWire::badReply();
        return std::nullopt;
    }
    return readExactly(*length, failure);
}

void SftpChannel::createDirectory(const QString& path, int permissions)
{
    acknowledgePromptly(m_connection.session());
    watch().boundary();
    const ServerWatch::Waiting waiting(watch(), QStringLiteral("creating the folder ") + path);
    if (sftp_mkdir(m_sftp, path.toUtf8().constData(), static_cast<mode_t>(permissions)) != SSH_NO_ERROR) {
        fail(QStringLiteral("Creating folder"), path);
    }
}

void SftpChannel::removeFile(const QString& path)
{
    acknowledgePromptly(m_connection.session());
    watch().boundary();
    const ServerWatch::Waiting waiting(watch(), QStringLiteral("removing ") + path);
    if (sftp_unlink(m_sftp, path.toUtf8().constData()) != SSH_NO_ERROR) {
        fail(QStringLiteral("Removing"), path);
    }
}

void SftpChannel::removeDirectory(const QString& path)
{
    acknowledgePromptly(m_connection.session());
    watch().boundary();
    const ServerWatch::Waiting waiting(watch(), QStringLiteral("removing the folder ") + path);
    if (sftp_rmdir(m_sftp, path.toUtf8().constData()) != SSH_NO_ERROR) {
        fail(QStringLiteral("Removing folder"), path);
    }
}

namespace {

// OpenSSH's server reports entries as lstat(2) sees them, so a link shows as a link.
SftpChannel::Entry entryFrom(sftp_attributes attributes)
{
    SftpChannel::Entry entry;
    entry.name = QString::fromUtf8(attributes->name ? attributes->name : "");
    switch (attributes->type) {
    case SSH_FILEXFER_TYPE_REGULAR:
        entry.kind = SftpChannel::Entry::Kind::File;
        break;
    case SSH_FILEXFER_TYPE_DIRECTORY:
        entry.kind = SftpChannel::Entry::Kind::Folder;
        break;
    case SSH_FILEXFER_TYPE_SYMLINK:
        entry.kind = SftpChannel::Entry::Kind::Link;
        break;
    default:
        entry.kind = SftpChannel::Entry::Kind::Other;
        break;
    }
    entry.isDirectory = attributes->type == SSH_FILEXFER_TYPE_DIRECTORY;
    entry.size = attributes->size;
    entry.mtime = attributes->mtime64 != 0 ? static_cast<qint64>(attributes->mtime64)
                                           : static_cast<qint64>(attributes->mtime);
    return entry;
}

} // namespace

std::optional<SftpChannel::Entry> SftpChannel::lstatIfPresent(const QString& path)
{
    acknowledgePromptly(m_connection.session());
    watch().boundary();
    const ServerWatch::Waiting waiting(watch(), QStringLiteral("looking at ") + path);
    sftp_attributes attributes = sftp_lstat(m_sftp, path.toUtf8().constData());
    if (attributes == nullptr) {
        if (sftp_get_error(m_sftp) == SSH_FX_NO_SUCH_FILE) {
            return std::nullopt;
        }
        fail(QStringLiteral("Reading the state of"), path);
    }
    Entry entry = entryFrom(attributes);
    sftp_attributes_free(attributes);
    return entry;
}

std::optional<QByteArray> SftpChannel::readFileIfPresent(const QString& path, qsizetype maxBytes)
{
    acknowledgePromptly(m_connection.session());
    watch().boundary();
    const ServerWatch::Waiting waiting(watch(), QStringLiteral("reading ") + path);
    sftp_file file = sftp_open(m_sftp, path.toUtf8().constData(), O_RDONLY, 0);
    if (file == nullptr) {
        if (sftp_get_error(m_sftp) == SSH_FX_NO_SUCH_FILE) {
            return std::nullopt;
        }
        fail(QStringLiteral("Reading"), path);
    }
    QByteArray bytes;
    char buffer[32 * 1024];
    while (bytes.size() < maxBytes) {
        const qsizetype wanted = std::min<qsizetype>(qsizetype(sizeof buffer), maxBytes - bytes.size());
        const ssize_t got = sftp_read(file, buffer, static_cast<size_t>(wanted));
        if (got < 0) {
            sftp_close(file);
            fail(QStringLiteral("Reading"), path);
        }
        if (got == 0) {
            break;
        }
        bytes.append(buffer, static_cast<qsizetype>(got));
    }
    sftp_close(file);
    return bytes;
}

std::optional<QList<SftpChannel::Entry>> SftpChannel::listDirectoryIfPresent(const QString& path)
{
    acknowledgePromptly(m_connection.session());
    watch().boundary();
    const ServerWatch::Waiting waiting(watch(), QStringLiteral("listing ") + path);
    sftp_dir dir = sftp_opendir(m_sftp, path.toUtf8().constData());
    if (dir == nullptr) {
        if (sftp_get_error(m_sftp) == SSH_FX_NO_SUCH_FILE) {
            return std::nullopt;
        }
        fail(QStringLiteral("Listing"), path);
    }
    QList<Entry> entries;
    while (sftp_attributes attributes = sftp_readdir(m_sftp, dir)) {
        entries.append(entryFrom(attributes));
        sftp_attributes_free(attributes);
    }
    const bool complete = sftp_dir_eof(dir) != 0;
    sftp_closedir(dir);
    if (!complete) {
        fail(QStringLiteral("Listing"), path);
    }
    return entries;
}
