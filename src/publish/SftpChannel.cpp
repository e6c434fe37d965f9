#include "publish/SftpChannel.h"

#include "publish/SshConnection.h"
#include "publish/SshError.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <exception>
#include <map>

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

QString uploading(const QString& path)
{
    return QStringLiteral("uploading ") + path;
}

} // namespace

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

} // namespace

SftpChannel::SftpChannel(SshConnection& connection) : m_connection(connection)
{
    connection.watch().boundary();
    const ServerWatch::Waiting waiting(connection.watch(), QStringLiteral("opening SFTP"));
    settleAfterLogin(connection.session());
    m_sftp = sftp_new(connection.session());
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

bool SftpChannel::isTemporaryName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.upload-[0-9a-f]{8}$"));
    return pattern.match(name).hasMatch();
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

namespace {

void appendUint32(QByteArray& buffer, quint32 value)
{
    buffer.append(static_cast<char>((value >> 24) & 0xff));
    buffer.append(static_cast<char>((value >> 16) & 0xff));
    buffer.append(static_cast<char>((value >> 8) & 0xff));
    buffer.append(static_cast<char>(value & 0xff));
}

void appendUint64(QByteArray& buffer, quint64 value)
{
    appendUint32(buffer, static_cast<quint32>(value >> 32));
    appendUint32(buffer, static_cast<quint32>(value & 0xffffffffu));
}

void appendString(QByteArray& buffer, const char* data, qsizetype size)
{
    appendUint32(buffer, static_cast<quint32>(size));
    buffer.append(data, size);
}

void appendString(QByteArray& buffer, const QByteArray& text)
{
    appendString(buffer, text.constData(), text.size());
}

// The fields of the request that creates `temporary` for writing, never over an existing file.
QByteArray openFields(const QString& temporary, int permissions)
{
    QByteArray open;
    appendString(open, temporary.toUtf8());
    appendUint32(open, SSH_FXF_WRITE | SSH_FXF_CREAT | SSH_FXF_EXCL);
    appendUint32(open, SSH_FILEXFER_ATTR_PERMISSIONS);
    appendUint32(open, static_cast<quint32>(permissions));
    return open;
}

// The fields of OpenSSH's rename, which puts `temporary` in the place of `target` in one step.
QByteArray renameFields(const QString& temporary, const QString& target)
{
    QByteArray rename;
    appendString(rename, QByteArrayLiteral("posix-rename@openssh.com"));
    appendString(rename, temporary.toUtf8());
    appendString(rename, target.toUtf8());
    return rename;
}

// Reads SFTP values from a reply; a read past the end leaves `ok` false.
struct ReplyReader
{
    const QByteArray& data;
    qsizetype offset = 0;
    bool ok = true;

    quint32 uint32()
    {
        if (offset + 4 > data.size()) {
            ok = false;
            return 0;
        }
        const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData() + offset);
        offset += 4;
        return (quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) | (quint32(bytes[2]) << 8) | quint32(bytes[3]);
    }
    QByteArray string()
    {
        const quint32 size = uint32();
        if (!ok || offset + qsizetype(size) > data.size()) {
            ok = false;
            return QByteArray();
        }
        const QByteArray text = data.mid(offset, size);
        offset += size;
        return text;
    }
};

// Write requests in flight at once: enough to keep the link busy, few enough that the
// server's replies never pile up unread.
constexpr int maxOutstandingWrites = 16;

} // namespace

// Uploads speak the SFTP protocol on the channel directly: libssh 0.10 waits for every reply
// before the next request and has no call for OpenSSH's posix-rename. Requests made here are
// always answered in full before anything else uses the channel, so libssh never sees them.
quint32 SftpChannel::sendRequest(quint8 type, const QByteArray& fields, const QString& path)
{
    const quint32 id = ++m_sftp->id_counter;
    QByteArray packet;
    packet.reserve(fields.size() + 9);
    appendUint32(packet, static_cast<quint32>(fields.size() + 5));
    packet.append(static_cast<char>(type));
    appendUint32(packet, id);
    packet.append(fields);
    if (ssh_channel_write(m_sftp->channel, packet.constData(), static_cast<uint32_t>(packet.size())) !=
        packet.size()) {
        throw SshError(QStringLiteral("Upload to ") + path + QStringLiteral(" failed: ") + m_connection.lastError());
    }
    return id;
}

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

QByteArray SftpChannel::readReply(const QString& path)
{
    acknowledgePromptly(m_connection.session());
    const QByteArray header = readExactly(4, path);
    ReplyReader reader{header};
    const quint32 length = reader.uint32();
    if (length < 5 || length > 256 * 1024) {
        throw SshError(QStringLiteral("Upload to ") + path + QStringLiteral(" failed: bad reply from the SFTP server"));
    }
    return readExactly(length, path);
}

QString SftpChannel::statusError(const QByteArray& reply, const QString& path)
{
    ReplyReader reader{reply, 1};
    reader.uint32(); // id
    const quint32 code = reader.uint32();
    if (static_cast<quint8>(reply.at(0)) != SSH_FXP_STATUS || !reader.ok) {
        return QStringLiteral("Upload to ") + path + QStringLiteral(" failed: bad reply from the SFTP server");
    }
    if (code == SSH_FX_OK) {
        return QString();
    }
    QString message = QString::fromUtf8(reader.string());
    if (message.isEmpty()) {
        message = statusText(static_cast<int>(code));
    }
    return QStringLiteral("Upload to ") + path + QStringLiteral(" failed: SFTP server: ") + message;
}

void SftpChannel::openTemporary(const QString& temporary, int permissions, const QString& path)
{
    sendRequest(SSH_FXP_OPEN, openFields(temporary, permissions), path);
}

QByteArray SftpChannel::handleFrom(const QByteArray& reply, const QString& path)
{
    if (static_cast<quint8>(reply.at(0)) != SSH_FXP_HANDLE) {
        const QString error = statusError(reply, path);
        throw SshError(error.isEmpty() ? QStringLiteral("Upload to ") + path +
                                             QStringLiteral(" failed: bad reply from the SFTP server")
                                       : error);
    }
    ReplyReader reader{reply, 5};
    const QByteArray handle = reader.string();
    if (!reader.ok) {
        throw SshError(QStringLiteral("Upload to ") + path + QStringLiteral(" failed: bad reply from the SFTP server"));
    }
    return handle;
}

QString SftpChannel::writeAndClose(const QByteArray& handle, const QByteArray& bytes, const QString& path)
{
    // The data and the close, without waiting for each reply.
    QString firstError;
    int outstanding = 0;
    auto collectReply = [&] {
        const QString error = statusError(readReply(path), path);
        if (firstError.isEmpty()) {
            firstError = error;
        }
        --outstanding;
    };
    for (qsizetype offset = 0; offset < bytes.size(); offset += writeChunk) {
        const qsizetype count = std::min(writeChunk, bytes.size() - offset);
        QByteArray write;
        write.reserve(handle.size() + count + 16);
        appendString(write, handle);
        appendUint64(write, static_cast<quint64>(offset));
        appendString(write, bytes.constData() + offset, count);
        sendRequest(SSH_FXP_WRITE, write, path);
        if (++outstanding >= maxOutstandingWrites) {
            collectReply();
        }
    }
    QByteArray close;
    appendString(close, handle);
    sendRequest(SSH_FXP_CLOSE, close, path);
    ++outstanding;
    while (outstanding > 0) {
        collectReply();
    }
    return firstError;
}

void SftpChannel::discard(const QByteArray& handle, const QString& temporary, const QString& path)
{
    // Best effort, and only the first error counts: the target itself was never touched.
    try {
        if (!handle.isEmpty()) {
            QByteArray close;
            appendString(close, handle);
            sendRequest(SSH_FXP_CLOSE, close, path);
            readReply(path);
        }
        sftp_unlink(m_sftp, temporary.toUtf8().constData());
    } catch (const std::exception&) {
    }
}

void SftpChannel::uploadData(const QByteArray& bytes, const QString& path, int permissions)
{
    uploadSeries(
        1, [&path](qsizetype) { return path; }, [&bytes](qsizetype) { return bytes; }, [](qsizetype) {},
        permissions);
}

void SftpChannel::uploadSeries(qsizetype count, const std::function<QString(qsizetype)>& pathOf,
                               const std::function<QByteArray(qsizetype)>& bytesOf,
                               const std::function<void(qsizetype)>& placed, int permissions)
{
    if (count <= 0) {
        return;
    }
    const bool posixRename = sftp_extension_supported(m_sftp, "posix-rename@openssh.com", "1") != 0;
    QString path = pathOf(0);
    QString temporary = temporaryPath(path);
    QByteArray handle;
    {
        watch().boundary();
        const ServerWatch::Waiting waiting(watch(), uploading(path));
        openTemporary(temporary, permissions, path);
        handle = handleFrom(readReply(path), path);
    }

    for (qsizetype i = 0; i < count; ++i) {
        QByteArray bytes;
        try {
            bytes = bytesOf(i);
            // A step boundary: a cancelled task stops before this file replaces anything.
            watch().boundary();
        } catch (...) {
            const ServerWatch::Waiting waiting(watch(), uploading(path));
            discard(handle, temporary, path);
            throw;
        }
        // Only the waits on the server are watched, not the caller's callbacks.
        std::optional<ServerWatch::Waiting> waiting;
        waiting.emplace(watch(), uploading(path));
        const QString writeError = writeAndClose(handle, bytes, path);
        if (!writeError.isEmpty()) {
            discard(QByteArray(), temporary, path);
            throw SshError(writeError);
        }

        // Only a complete file takes the target's place. With OpenSSH's posix-rename the
        // target is replaced in one step, and the next file's opening travels with it.
        const bool more = i + 1 < count;
        QString nextPath;
        QString nextTemporary;
        if (posixRename) {
            sendRequest(SSH_FXP_EXTENDED, renameFields(temporary, path), path);
            if (more) {
                nextPath = pathOf(i + 1);
                nextTemporary = temporaryPath(nextPath);
                openTemporary(nextTemporary, permissions, nextPath);
            }
            const QString renameError = statusError(readReply(path), path);
            const QByteArray opened = more ? readReply(nextPath) : QByteArray();
            if (!renameError.isEmpty()) {
                if (more && static_cast<quint8>(opened.at(0)) == SSH_FXP_HANDLE) {
                    discard(handleFrom(opened, nextPath), nextTemporary, nextPath);
                }
                discard(QByteArray(), temporary, path);
                throw SshError(renameError);
            }
            waiting.reset();
            placed(i);
            if (more) {
                handle = handleFrom(opened, nextPath);
            }
        } else {
            // A plain SFTP rename refuses an existing target: the old file goes first.
            const QByteArray target = path.toUtf8();
            if ((sftp_unlink(m_sftp, target.constData()) != SSH_NO_ERROR &&
                 sftp_get_error(m_sftp) != SSH_FX_NO_SUCH_FILE) ||
                sftp_rename(m_sftp, temporary.toUtf8().constData(), target.constData()) != SSH_NO_ERROR) {
                const int code = sftp_get_error(m_sftp);
                const QString reason = m_connection.lastError();
                sftp_unlink(m_sftp, temporary.toUtf8().constData());
                QString message = QStringLiteral("Upload to ") + path + QStringLiteral(" failed: ") + reason;
                if (!statusText(code).isEmpty() && !reason.contains(statusText(code), Qt::CaseInsensitive)) {
                    message += QStringLiteral(" (") + statusText(code) + QLatin1Char(')');
                }
                throw SshError(message);
            }
            waiting.reset();
            placed(i);
            if (more) {
                nextPath = pathOf(i + 1);
                nextTemporary = temporaryPath(nextPath);
                waiting.emplace(watch(), uploading(nextPath));
                openTemporary(nextTemporary, permissions, nextPath);
                handle = handleFrom(readReply(nextPath), nextPath);
            }
        }
        path = nextPath;
        temporary = nextTemporary;
    }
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

namespace {

// Files whose requests are on their way at once: enough to hide the round trips of each file
// behind the work on the others, few enough that a failure leaves little to clean up.
constexpr qsizetype filesInFlight = 16;

quint32 replyId(const QByteArray& reply)
{
    ReplyReader reader{reply, 1};
    return reader.uint32();
}

} // namespace

void SftpChannel::uploadPipelined(qsizetype count, const std::function<QString(qsizetype)>& pathOf,
                                  const std::function<QByteArray(qsizetype)>& bytesOf,
                                  const std::function<void(qsizetype)>& placed, int permissions)
{
    if (count <= 0) {
        return;
    }
    if (sftp_extension_supported(m_sftp, "posix-rename@openssh.com", "1") == 0) {
        uploadSeries(count, pathOf, bytesOf, placed, permissions);
        return;
    }

    enum class Stage { Opening, Writing, Closed, Renaming, Done, Dropped };
    struct Upload
    {
        QString path;
        QString temporary;
        QByteArray handle;
        Stage stage = Stage::Opening;
        QByteArray bytes;
        qsizetype written = 0; // bytes whose write request went out
        bool closing = false;  // the close went out
        int outstanding = 0;   // writes and the close
        bool failed = false;
    };
    enum class Request { Open, Write, Close, Rename };
    std::map<qsizetype, Upload> uploads;                   // begun and not yet done, by index
    std::map<quint32, std::pair<qsizetype, Request>> sent; // request id → file, kind
    std::exception_ptr failure;
    std::optional<ServerWatch::Waiting> waiting;
    QStringList leftovers; // temporary files to remove once the channel is quiet again
    qsizetype next = 0;    // the next file to begin
    qsizetype renameNext = 0; // renames go out in order, so files take their places in order

    auto noteFailure = [&](std::exception_ptr error) {
        if (!failure) {
            failure = error;
        }
    };
    auto sendFor = [&](qsizetype i, Request kind, quint8 type, const QByteArray& fields) {
        sent.emplace(sendRequest(type, fields, uploads.at(i).path), std::make_pair(i, kind));
    };
    auto begin = [&](qsizetype i) {
        Upload upload;
        upload.path = pathOf(i);
        upload.temporary = temporaryPath(upload.path);
        uploads.emplace(i, upload);
        sendFor(i, Request::Open, SSH_FXP_OPEN, openFields(upload.temporary, permissions));
    };
    auto closeHandle = [&](qsizetype i) {
        Upload& upload = uploads.at(i);
        if (upload.closing) {
            return;
        }
        QByteArray close;
        appendString(close, upload.handle);
        sendFor(i, Request::Close, SSH_FXP_CLOSE, close);
        upload.closing = true;
        ++upload.outstanding;
    };
    // The next part of the file, or the close once every part went out. A large file keeps
    // only a few writes on their way, as writeAndClose does.
    auto writeMore = [&](qsizetype i) {
        Upload& upload = uploads.at(i);
        if (upload.failed || failure || upload.written >= upload.bytes.size()) {
            closeHandle(i);
            return;
        }
        const qsizetype size = std::min(writeChunk, upload.bytes.size() - upload.written);
        QByteArray write;
        write.reserve(upload.handle.size() + size + 16);
        appendString(write, upload.handle);
        appendUint64(write, static_cast<quint64>(upload.written));
        appendString(write, upload.bytes.constData() + upload.written, size);
        sendFor(i, Request::Write, SSH_FXP_WRITE, write);
        upload.written += size;
        ++upload.outstanding;
    };
    auto writeAll = [&](qsizetype i) {
        Upload& upload = uploads.at(i);
        try {
            waiting.reset();
            upload.bytes = bytesOf(i);
            waiting.emplace(watch(), uploading(upload.path));
        } catch (...) {
            noteFailure(std::current_exception());
            upload.failed = true;
        }
        upload.stage = Stage::Writing;
        for (int n = 0; n < maxOutstandingWrites && !upload.closing; ++n) {
            writeMore(i);
        }
    };
    // The rename of the next file once it is written, and only once the one before took its
    // place: a file that cannot take its place ends the series there, as in uploadSeries.
    bool renaming = false;
    auto renameReady = [&] {
        if (!renaming && renameNext < count) {
            const auto it = uploads.find(renameNext);
            if (it == uploads.end() || it->second.stage != Stage::Closed) {
                return;
            }
            Upload& upload = it->second;
            if (upload.failed || failure) {
                return;
            }
            sendFor(renameNext, Request::Rename, SSH_FXP_EXTENDED, renameFields(upload.temporary, upload.path));
            upload.stage = Stage::Renaming;
            renaming = true;
            ++renameNext;
        }
    };

    while (true) {
        // A step boundary before anything new goes out: a cancelled task starts no further
        // file and renames none, finishes what is on its way and removes what it left.
        if (!failure) {
            try {
                watch().boundary();
            } catch (...) {
                noteFailure(std::current_exception());
            }
        }
        waiting.emplace(watch(), uploading(next < count ? pathOf(next) : QString()));
        while (!failure && next < count && qsizetype(uploads.size()) < filesInFlight) {
            begin(next++);
        }
        renameReady();
        if (sent.empty()) {
            break;
        }
        const QString& awaited = uploads.at(sent.begin()->second.first).path;
        waiting.emplace(watch(), uploading(awaited));
        const QByteArray reply = readReply(awaited);
        const auto request = sent.find(replyId(reply));
        if (request == sent.end()) {
            throw SshError(QStringLiteral("Upload to ") + uploads.at(sent.begin()->second.first).path +
                           QStringLiteral(" failed: bad reply from the SFTP server"));
        }
        const auto [i, kind] = request->second;
        sent.erase(request);
        Upload& upload = uploads.at(i);
        switch (kind) {
        case Request::Open:
            if (static_cast<quint8>(reply.at(0)) == SSH_FXP_HANDLE) {
                upload.handle = handleFrom(reply, upload.path);
                if (failure) {
                    upload.failed = true;
                    upload.stage = Stage::Writing;
                    closeHandle(i);
                } else {
                    writeAll(i);
                }
            } else {
                QString error = statusError(reply, upload.path);
                if (error.isEmpty()) {
                    error = QStringLiteral("Upload to ") + upload.path +
                            QStringLiteral(" failed: bad reply from the SFTP server");
                }
                noteFailure(std::make_exception_ptr(SshError(error)));
                upload.stage = Stage::Dropped; // nothing was created
            }
            break;
        case Request::Write:
        case Request::Close: {
            const QString error = statusError(reply, upload.path);
            if (!error.isEmpty() && !upload.failed) {
                upload.failed = true;
                noteFailure(std::make_exception_ptr(SshError(error)));
            }
            --upload.outstanding;
            if (kind == Request::Write) {
                writeMore(i);
            }
            if (upload.outstanding == 0 && upload.closing) {
                upload.stage = Stage::Closed;
                upload.bytes = QByteArray();
            }
            break;
        }
        case Request::Rename: {
            renaming = false;
            const QString error = statusError(reply, upload.path);
            if (error.isEmpty()) {
                upload.stage = Stage::Done;
                waiting.reset(); // only the waits on the server are watched
                placed(i);
            } else {
                noteFailure(std::make_exception_ptr(SshError(error)));
                upload.stage = Stage::Dropped;
                leftovers.append(upload.temporary);
            }
            break;
        }
        }
        renameReady();
        // Finished files leave; after a failure, closed files that will never be renamed too.
        for (auto it = uploads.begin(); it != uploads.end();) {
            Upload& u = it->second;
            const bool abandoned = (failure || u.failed) && u.stage == Stage::Closed;
            if (abandoned) {
                leftovers.append(u.temporary);
            }
            if (abandoned || u.stage == Stage::Done || u.stage == Stage::Dropped) {
                it = uploads.erase(it);
            } else {
                ++it;
            }
        }
    }

    if (failure) {
        waiting.emplace(watch(), QStringLiteral("removing unfinished uploads"));
        for (const QString& temporary : leftovers) {
            sftp_unlink(m_sftp, temporary.toUtf8().constData());
        }
        std::rethrow_exception(failure);
    }
}
