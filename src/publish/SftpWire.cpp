// The bytes of the SFTP requests an upload writes itself and of the replies it reads back.
#include "publish/SftpWire.h"

#include <libssh/sftp.h>

namespace SftpWire {

namespace {

// The longest reply read: OpenSSH's own limit for a packet.
constexpr quint32 maxReplyLength = 256 * 1024;

// Writes the value most significant byte first, as SFTP encodes a uint32: 0x00000105 appends the
// bytes 00 00 01 05.
void appendUint32(QByteArray& buffer, quint32 value)
{
    buffer.append(static_cast<char>((value >> 24) & 0xff));
    buffer.append(static_cast<char>((value >> 16) & 0xff));
    buffer.append(static_cast<char>((value >> 8) & 0xff));
    buffer.append(static_cast<char>(value & 0xff));
}

// The high half goes first, then the low half, so an offset of 0x100000000 appends 00 00 00 01 00
// 00 00 00.
void appendUint64(QByteArray& buffer, quint64 value)
{
    appendUint32(buffer, static_cast<quint32>(value >> 32));
    appendUint32(buffer, static_cast<quint32>(value & 0xffffffffu));
}

// An SFTP string is a four-byte length followed by the raw bytes, with no terminator.
void appendString(QByteArray& buffer, const char* data, qsizetype size)
{
    appendUint32(buffer, static_cast<quint32>(size));
    buffer.append(data, size);
}

void appendString(QByteArray& buffer, const QByteArray& text)
{
    appendString(buffer, text.constData(), text.size());
}

// Reads SFTP values from a reply; a read past the end leaves `ok` false.
struct ReplyReader
{
    // Held by reference, so the reader must not outlive the reply it reads.
    const QByteArray& data;
    qsizetype offset = 0;
    bool ok = true;

    quint32 uint32()
    {
        // A short read returns 0 and leaves the offset where it was. Since `ok` is never set back
        // to true, one bad read marks the whole reply as bad.
        if (offset + 4 > data.size()) {
            ok = false;
            return 0;
        }
        const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData() + offset);
        offset += 4;
        return (quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) | (quint32(bytes[2]) << 8) |
               quint32(bytes[3]);
    }
    QByteArray string()
    {
        const quint32 size = uint32();
        // A declared length that runs past the end marks the reply as bad, rather than giving back
        // a shortened string.
        if (!ok || offset + qsizetype(size) > data.size()) {
            ok = false;
            return QByteArray();
        }
        const QByteArray text = data.mid(offset, size);
        offset += size;
        return text;
    }
};

// Replies here start at the type byte, because their four-byte length has already been taken off.
bool hasType(const QByteArray& reply, quint8 type)
{
    return !reply.isEmpty() && static_cast<quint8>(reply.at(0)) == type;
}

// Only the failure text is set. The code keeps Answer's default.
Answer bad()
{
    Answer answer;
    answer.failure = badReply();
    return answer;
}

} // namespace

// A code not listed here gives an empty name.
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

QString badReply()
{
    return QStringLiteral("bad reply from the SFTP server");
}

// The length counts the type byte and the id (5 bytes) but not itself. That is why 9 extra bytes
// are reserved. For example, fields of 8 bytes give a length of 13 and a packet of 17 bytes.
QByteArray request(quint8 type, quint32 id, const QByteArray& fields)
{
    QByteArray packet;
    packet.reserve(fields.size() + 9);
    appendUint32(packet, static_cast<quint32>(fields.size() + 5));
    packet.append(static_cast<char>(type));
    appendUint32(packet, id);
    packet.append(fields);
    return packet;
}

QByteArray openFields(const QString& path, int permissions)
{
    QByteArray open;
    appendString(open, path.toUtf8());
    // Exclusive create makes the open fail when the temporary name already exists, so an upload
    // never writes into someone else's file.
    appendUint32(open, SSH_FXF_WRITE | SSH_FXF_CREAT | SSH_FXF_EXCL);
    // The attribute flags say that only permissions follow, so the next uint32 is the mode itself.
    appendUint32(open, SSH_FILEXFER_ATTR_PERMISSIONS);
    appendUint32(open, static_cast<quint32>(permissions));
    return open;
}

QByteArray writeFields(const QByteArray& handle, quint64 offset, const char* data, qsizetype size)
{
    QByteArray write;
    // The 16 extra bytes are the handle's length (4), the offset (8) and the data's length (4).
    write.reserve(handle.size() + size + 16);
    appendString(write, handle);
    appendUint64(write, offset);
    appendString(write, data, size);
    return write;
}

QByteArray closeFields(const QByteArray& handle)
{
    QByteArray close;
    appendString(close, handle);
    return close;
}

QByteArray removeFields(const QString& path)
{
    QByteArray remove;
    appendString(remove, path.toUtf8());
    return remove;
}

QByteArray renameFields(const QString& from, const QString& to)
{
    QByteArray rename;
    appendString(rename, from.toUtf8());
    appendString(rename, to.toUtf8());
    return rename;
}

QByteArray posixRenameFields(const QString& from, const QString& to)
{
    QByteArray rename;
    // An extended request names its extension as a string, followed by the same two paths as a
    // plain rename.
    appendString(rename, QByteArrayLiteral("posix-rename@openssh.com"));
    rename += renameFields(from, to);
    return rename;
}

std::optional<quint32> replyLength(const QByteArray& header)
{
    ReplyReader reader{header};
    const quint32 length = reader.uint32();
    // A length below 5 cannot hold the type and id. A length above the limit is refused before
    // anything that long is read.
    if (!reader.ok || length < 5 || length > maxReplyLength) {
        return std::nullopt;
    }
    return length;
}

quint32 replyId(const QByteArray& reply)
{
    // The id follows the single type byte. A reply too short to hold it yields 0.
    ReplyReader reader{reply, 1};
    return reader.uint32();
}

Answer statusAnswer(const QByteArray& reply)
{
    ReplyReader reader{reply, 1};
    // The id and code are read before the type is checked. Any short read shows afterwards in
    // `reader.ok`.
    reader.uint32(); // id
    const quint32 code = reader.uint32();
    if (!hasType(reply, SSH_FXP_STATUS) || !reader.ok) {
        return bad();
    }
    Answer answer;
    answer.code = static_cast<int>(code);
    // A success carries no failure text.
    if (code == SSH_FX_OK) {
        return answer;
    }
    // The message is optional in practice: without one the code is named.
    QString message = QString::fromUtf8(reader.string());
    if (message.isEmpty()) {
        message = statusText(answer.code);
    }
    answer.failure = QStringLiteral("SFTP server: ") + message;
    return answer;
}

Answer openAnswer(const QByteArray& reply)
{
    if (!hasType(reply, SSH_FXP_HANDLE)) {
        const Answer status = statusAnswer(reply);
        // A success status is still wrong here, because a successful open must answer with a
        // handle.
        return status.ok() ? bad() : status; // an open that succeeds returns a handle
    }
    // Offset 5 skips the type byte and the id, landing on the handle string.
    ReplyReader reader{reply, 5};
    Answer answer;
    answer.handle = reader.string();
    if (!reader.ok) {
        return bad();
    }
    answer.code = SSH_FX_OK;
    return answer;
}

} // namespace SftpWire
