#include "publish/SftpChannel.h"

#include "publish/SshConnection.h"
#include "publish/SshError.h"

#include <QRandomGenerator>
#include <fcntl.h>

namespace {

// Bytes per write request; OpenSSH's server takes requests up to 256 KiB.
constexpr qsizetype writeChunk = 64 * 1024;

QString statusText(int code)
{
    switch (code) {
    case SSH_FX_EOF:
        return QStringLiteral("end of file");
    case SSH_FX_NO_SUCH_FILE:
        return QStringLiteral("no such file");
    case SSH_FX_PERMISSION_DENIED:
        return QStringLiteral("permission denied");
    case SSH_FX_FAILURE:
        return QStringLiteral("failure");
    case SSH_FX_BAD_MESSAGE:
        return QStringLiteral("bad message");
    case SSH_FX_NO_CONNECTION:
        return QStringLiteral("no connection");
    case SSH_FX_CONNECTION_LOST:
        return QStringLiteral("connection lost");
    case SSH_FX_OP_UNSUPPORTED:
        return QStringLiteral("operation unsupported");
    case SSH_FX_FILE_ALREADY_EXISTS:
        return QStringLiteral("file already exists");
    default:
        return QString();
    }
}

// The name a file is written under before it replaces `path`: hidden, in the same folder,
// unique to this upload.
QString temporaryPath(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString suffix =
        QStringLiteral(".upload-%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    return path.left(slash + 1) + QLatin1Char('.') + path.mid(slash + 1) + suffix;
}

} // namespace

SftpChannel::SftpChannel(SshConnection& connection) : m_connection(connection)
{
    m_sftp = sftp_new(connection.session());
    if (m_sftp == nullptr) {
        throw SshError(QStringLiteral("Cannot open the SFTP channel: ") + connection.lastError());
    }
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
        sftp_free(m_sftp);
    }
}

void SftpChannel::fail(const QString& action, const QString& path) const
{
    const QString code = statusText(sftp_get_error(m_sftp));
    QString message = action + QLatin1Char(' ') + path + QStringLiteral(" failed: ") + m_connection.lastError();
    if (!code.isEmpty() && !message.contains(code, Qt::CaseInsensitive)) {
        message += QStringLiteral(" (") + code + QLatin1Char(')');
    }
    throw SshError(message);
}

void SftpChannel::uploadData(const QByteArray& bytes, const QString& path, int permissions)
{
    const QString temporary = temporaryPath(path);
    const QByteArray temporaryBytes = temporary.toUtf8();
    sftp_file file = sftp_open(m_sftp, temporaryBytes.constData(), O_WRONLY | O_CREAT | O_EXCL,
                               static_cast<mode_t>(permissions));
    if (file == nullptr) {
        fail(QStringLiteral("Upload to"), path);
    }
    qsizetype offset = 0;
    bool written = true;
    while (offset < bytes.size()) {
        const qsizetype count = std::min(writeChunk, bytes.size() - offset);
        const ssize_t sent = sftp_write(file, bytes.constData() + offset, static_cast<size_t>(count));
        if (sent <= 0) {
            written = false;
            break;
        }
        offset += sent;
    }
    const bool closed = sftp_close(file) == SSH_NO_ERROR;
    if (!written || !closed) {
        const int code = sftp_get_error(m_sftp);
        const QString reason = m_connection.lastError();
        sftp_unlink(m_sftp, temporaryBytes.constData()); // best effort; the target is untouched
        QString message = QStringLiteral("Upload to ") + path + QStringLiteral(" failed: ") + reason;
        if (!statusText(code).isEmpty() && !reason.contains(statusText(code), Qt::CaseInsensitive)) {
            message += QStringLiteral(" (") + statusText(code) + QLatin1Char(')');
        }
        throw SshError(message);
    }
    try {
        renameOver(temporary, path);
    } catch (...) {
        sftp_unlink(m_sftp, temporaryBytes.constData());
        throw;
    }
}

void SftpChannel::renameOver(const QString& from, const QString& to)
{
    // OpenSSH's posix-rename extension replaces the target in one step. libssh 0.10 does not
    // use it for sftp_rename (a plain SFTP rename refuses an existing target), so the
    // request is sent here; without the extension the old file goes first.
    if (sftp_extension_supported(m_sftp, "posix-rename@openssh.com", "1") != 0) {
        posixRename(from, to);
        return;
    }
    const QByteArray toBytes = to.toUtf8();
    if (sftp_unlink(m_sftp, toBytes.constData()) != SSH_NO_ERROR &&
        sftp_get_error(m_sftp) != SSH_FX_NO_SUCH_FILE) {
        fail(QStringLiteral("Replacing"), to);
    }
    if (sftp_rename(m_sftp, from.toUtf8().constData(), toBytes.constData()) != SSH_NO_ERROR) {
        fail(QStringLiteral("Upload to"), to);
    }
}

namespace {

void appendUint32(QByteArray& buffer, quint32 value)
{
    buffer.append(static_cast<char>((value >> 24) & 0xff));
    buffer.append(static_cast<char>((value >> 16) & 0xff));
    buffer.append(static_cast<char>((value >> 8) & 0xff));
    buffer.append(static_cast<char>(value & 0xff));
}

void appendString(QByteArray& buffer, const QByteArray& text)
{
    appendUint32(buffer, static_cast<quint32>(text.size()));
    buffer.append(text);
}

quint32 takeUint32(const QByteArray& buffer, qsizetype& offset)
{
    if (offset + 4 > buffer.size()) {
        offset = buffer.size() + 1;
        return 0;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.constData() + offset);
    offset += 4;
    return (quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) | (quint32(bytes[2]) << 8) | quint32(bytes[3]);
}

} // namespace

QByteArray SftpChannel::readExactly(qsizetype count, const QString& path)
{
    QByteArray data(count, Qt::Uninitialized);
    qsizetype done = 0;
    while (done < count) {
        const int got = ssh_channel_read(m_sftp->channel, data.data() + done,
                                         static_cast<uint32_t>(count - done), 0);
        if (got <= 0) {
            throw SshError(QStringLiteral("Upload to ") + path + QStringLiteral(" failed: ") +
                           (got == 0 ? QStringLiteral("connection closed") : m_connection.lastError()));
        }
        done += got;
    }
    return data;
}

void SftpChannel::posixRename(const QString& from, const QString& to)
{
    // Nothing else is outstanding on the channel (every call here waits for its reply), so
    // the reply to this request is the next packet.
    const quint32 id = ++m_sftp->id_counter;
    QByteArray body;
    body.append(static_cast<char>(SSH_FXP_EXTENDED));
    appendUint32(body, id);
    appendString(body, QByteArrayLiteral("posix-rename@openssh.com"));
    appendString(body, from.toUtf8());
    appendString(body, to.toUtf8());
    QByteArray packet;
    appendUint32(packet, static_cast<quint32>(body.size()));
    packet.append(body);
    if (ssh_channel_write(m_sftp->channel, packet.constData(), static_cast<uint32_t>(packet.size())) !=
        packet.size()) {
        throw SshError(QStringLiteral("Upload to ") + to + QStringLiteral(" failed: ") + m_connection.lastError());
    }

    qsizetype offset = 0;
    const quint32 length = takeUint32(readExactly(4, to), offset);
    if (length < 9 || length > 256 * 1024) {
        throw SshError(QStringLiteral("Upload to ") + to + QStringLiteral(" failed: bad reply from the SFTP server"));
    }
    const QByteArray reply = readExactly(length, to);
    offset = 1;
    const quint32 replyId = takeUint32(reply, offset);
    const quint32 status = takeUint32(reply, offset);
    if (static_cast<unsigned char>(reply.at(0)) != SSH_FXP_STATUS || replyId != id || offset > reply.size()) {
        throw SshError(QStringLiteral("Upload to ") + to + QStringLiteral(" failed: bad reply from the SFTP server"));
    }
    if (status == SSH_FX_OK) {
        return;
    }
    const quint32 messageLength = takeUint32(reply, offset);
    QString message = offset <= reply.size() ? QString::fromUtf8(reply.mid(offset, messageLength)) : QString();
    if (message.isEmpty()) {
        message = statusText(static_cast<int>(status));
    }
    throw SshError(QStringLiteral("Upload to ") + to + QStringLiteral(" failed: SFTP server: ") + message);
}

void SftpChannel::createDirectory(const QString& path, int permissions)
{
    if (sftp_mkdir(m_sftp, path.toUtf8().constData(), static_cast<mode_t>(permissions)) != SSH_NO_ERROR) {
        fail(QStringLiteral("Creating folder"), path);
    }
}

void SftpChannel::removeFile(const QString& path)
{
    if (sftp_unlink(m_sftp, path.toUtf8().constData()) != SSH_NO_ERROR) {
        fail(QStringLiteral("Removing"), path);
    }
}

void SftpChannel::removeDirectory(const QString& path)
{
    if (sftp_rmdir(m_sftp, path.toUtf8().constData()) != SSH_NO_ERROR) {
        fail(QStringLiteral("Removing folder"), path);
    }
}

QList<SftpChannel::Entry> SftpChannel::listDirectory(const QString& path)
{
    sftp_dir dir = sftp_opendir(m_sftp, path.toUtf8().constData());
    if (dir == nullptr) {
        fail(QStringLiteral("Listing"), path);
    }
    QList<Entry> entries;
    while (sftp_attributes attributes = sftp_readdir(m_sftp, dir)) {
        Entry entry;
        entry.name = QString::fromUtf8(attributes->name);
        entry.isDirectory = attributes->type == SSH_FILEXFER_TYPE_DIRECTORY;
        entry.size = attributes->size;
        entries.append(entry);
        sftp_attributes_free(attributes);
    }
    const bool complete = sftp_dir_eof(dir) != 0;
    sftp_closedir(dir);
    if (!complete) {
        fail(QStringLiteral("Listing"), path);
    }
    return entries;
}
