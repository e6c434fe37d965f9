// The SFTP packets of uploads, byte by byte: requests as sent, replies as the server sends them.
#include "publish/SftpWire.h"

#include <libssh/sftp.h>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Bytes from hex digits, blanks allowed between them for legibility.
QByteArray hex(const char* digits)
{
    // Spaces are dropped before decoding, so "00 01 fe ff" and "0001feff" give the same four
    // bytes.
    return QByteArray::fromHex(QByteArray(digits).replace(' ', ""));
}

} // namespace

// Each packet is checked whole: a four-byte big-endian length, the type byte, the four-byte id,
// then the fields, so the field builders and the framing are tested together.
TEST(SftpWireTest, RequestsCarryLengthTypeIdAndFields)
{
    struct Case
    {
        const char* name;
        quint8 type;
        QByteArray fields;
        QByteArray expected; // after length, type and id
    };
    // The handle holds a zero byte and high bytes, so a matching packet shows it is written by its
    // length and left untouched.
    const QByteArray handle = hex("00 01 fe ff");
    // Strings go out as a 32-bit big-endian length, then the bytes: "/w/.a.upload-1" is 14 bytes,
    // hence 0000000e, and the é in UTF-8 makes the remove path 8 bytes, not 7. The mode 0644 is
    // 0x1a4. The 64-bit offset 0x100000002 is written high half first, 00000001, then low half,
    // 00000002.
    const Case cases[] = {
        {"open, create for writing, never over a file", SSH_FXP_OPEN, SftpWire::openFields(QStringLiteral("/w/.a.upload-1"), 0644),
         hex("0000000e") + "/w/.a.upload-1" + hex("0000002a 00000004 000001a4")},
        {"write at an offset past 4 GiB", SSH_FXP_WRITE, SftpWire::writeFields(handle, 0x100000002ull, "xyz", 3),
         hex("00000004 0001feff 00000001 00000002 00000003") + "xyz"},
        {"write of nothing", SSH_FXP_WRITE, SftpWire::writeFields(handle, 0, "", 0),
         hex("00000004 0001feff 00000000 00000000 00000000")},
        {"close", SSH_FXP_CLOSE, SftpWire::closeFields(handle), hex("00000004 0001feff")},
        {"remove, a name in UTF-8", SSH_FXP_REMOVE, SftpWire::removeFields(QStringLiteral("/w/caf\u00e9")),
         hex("00000008") + "/w/caf" + hex("c3a9")},
        {"plain rename", SSH_FXP_RENAME, SftpWire::renameFields(QStringLiteral("/w/.t"), QStringLiteral("/w/t")),
         hex("00000005") + "/w/.t" + hex("00000004") + "/w/t"},
        {"posix-rename", SSH_FXP_EXTENDED, SftpWire::posixRenameFields(QStringLiteral("/w/.t"), QStringLiteral("/w/t")),
         hex("00000018") + "posix-rename@openssh.com" + hex("00000005") + "/w/.t" + hex("00000004") + "/w/t"},
    };
    for (const Case& c : cases) {
        // The id has its top bit set and differs in every byte, so an id written in the wrong byte
        // order would not match.
        const QByteArray packet = SftpWire::request(c.type, 0x80000102u, c.fields);
        // The length counts the type byte and the four id bytes but not itself: for close, 8 bytes
        // of fields give 13, written as 0000000d.
        const quint32 length = static_cast<quint32>(c.expected.size() + 5);
        QByteArray header(4, '\0');
        for (int i = 0; i < 4; ++i) {
            // Builds the big-endian length: byte 0 takes bits 24 to 31, byte 3 takes bits 0 to 7.
            header[i] = static_cast<char>((length >> (24 - 8 * i)) & 0xff);
        }
        EXPECT_EQ(packet, header + char(c.type) + hex("80000102") + c.expected) << c.name;
    }
}

TEST(SftpWireTest, ReplyLengthsOutsideWhatAnUploadReadsAreRefused)
{
    // replyLength reads only the four-byte header. It accepts 5, the room for type and id, up to
    // 00040000, which is 262144, and gives nothing for shorter or longer values or for a header
    // under four bytes.
    const std::pair<const char*, std::optional<quint32>> cases[] = {
        {"00000005", 5u},              // type and id only
        {"00040000", 256u * 1024},     // the longest packet OpenSSH sends
        {"00000004", std::nullopt},    // no room for type and id
        {"00000000", std::nullopt},
        {"00040001", std::nullopt},
        {"ffffffff", std::nullopt},
        {"000005", std::nullopt},      // a header cut short
    };
    for (const auto& [header, length] : cases) {
        EXPECT_EQ(SftpWire::replyLength(hex(header)), length) << header;
    }
}

TEST(SftpWireTest, RepliesAreReadAsTheAnswerToTheirRequest)
{
    enum class Read { Open, Status };
    struct Case
    {
        const char* name;
        Read read;
        QByteArray reply; // type, id, fields
        int code;
        QString failure;
        QByteArray handle;
    };
    // badReply is the one text for any reply that cannot be read or does not fit its request; its
    // wording is pinned at the end.
    const QString bad = SftpWire::badReply();
    // The status code follows the id. Without a message, or with one cut short, the failure names
    // the code; an unknown code such as 30 keeps the server's text. A code of -1 marks a reply
    // that could not be read. An open takes a handle reply, or a status only when it reports a
    // failure.
    const Case cases[] = {
        {"ok", Read::Status, hex("65 00000007 00000000"), SSH_FX_OK, QString(), {}},
        {"ok with message and language", Read::Status, hex("65 00000007 00000000 00000007") + "Success" + hex("00000000"),
         SSH_FX_OK, QString(), {}},
        {"the server's message", Read::Status, hex("65 00000007 00000003 00000011") + "Permission denied" + hex("00000000"),
         SSH_FX_PERMISSION_DENIED, QStringLiteral("SFTP server: Permission denied"), {}},
        {"an empty message names the code", Read::Status, hex("65 00000007 00000002 00000000 00000000"),
         SSH_FX_NO_SUCH_FILE, QStringLiteral("SFTP server: no such file"), {}},
        {"no message at all", Read::Status, hex("65 00000007 00000004"), SSH_FX_FAILURE,
         QStringLiteral("SFTP server: failure"), {}},
        {"a message cut short", Read::Status, hex("65 00000007 0000000b 000000ff") + "file ex", SSH_FX_FILE_ALREADY_EXISTS,
         QStringLiteral("SFTP server: file already exists"), {}},
        {"a code of its own", Read::Status, hex("65 00000007 0000001e 00000005") + "quota", 30,
         QStringLiteral("SFTP server: quota"), {}},
        {"status without a code", Read::Status, hex("65 00000007 0000"), -1, bad, {}},
        {"handle for a write", Read::Status, hex("66 00000007 00000001 68"), -1, bad, {}},
        {"nothing", Read::Status, QByteArray(), -1, bad, {}},
        {"handle", Read::Open, hex("66 00000009 00000004 00 01 fe ff"), SSH_FX_OK, QString(), hex("0001feff")},
        {"empty handle", Read::Open, hex("66 00000009 00000000"), SSH_FX_OK, QString(), QByteArray()},
        {"handle cut short", Read::Open, hex("66 00000009 00000004 0001"), -1, bad, {}},
        {"handle without a length", Read::Open, hex("66 00000009"), -1, bad, {}},
        {"open refused", Read::Open, hex("65 00000009 00000003 00000011") + "Permission denied" + hex("00000000"),
         SSH_FX_PERMISSION_DENIED, QStringLiteral("SFTP server: Permission denied"), {}},
        {"open ok without a handle", Read::Open, hex("65 00000009 00000000"), -1, bad, {}},
        {"data for an open", Read::Open, hex("67 00000009 00000001 78"), -1, bad, {}},
        {"nothing for an open", Read::Open, QByteArray(), -1, bad, {}},
    };
    for (const Case& c : cases) {
        const SftpWire::Answer answer =
            c.read == Read::Open ? SftpWire::openAnswer(c.reply) : SftpWire::statusAnswer(c.reply);
        EXPECT_EQ(answer.code, c.code) << c.name;
        EXPECT_EQ(answer.failure, c.failure) << c.name;
        // ok() holds exactly when there is no failure text, checked for every case, both readers
        // alike.
        EXPECT_EQ(answer.ok(), c.failure.isEmpty()) << c.name;
        EXPECT_EQ(answer.handle, c.handle) << c.name;
    }
    EXPECT_EQ(bad, QStringLiteral("bad reply from the SFTP server"));
}

TEST(SftpWireTest, EachReplyAnswersOneRequestOnItsWay)
{
    // Awaited pairs each request id on its way with a tag, here a char, until its reply comes.
    SftpWire::Awaited<char> awaited;
    awaited.add(0x80000001u, 'a');
    awaited.add(0x80000002u, 'b');
    awaited.add(0x80000003u, 'c');
    EXPECT_EQ(awaited.oldest(), 'a');

    // take reads the id big-endian from the four bytes after the type, hands back its tag and
    // drops it. Unknown ids, repeated answers and replies too short for an id give nothing and
    // leave the others waiting. The type is not checked, so the 0x66 reply still answers 'a'.
    const std::pair<const char*, std::optional<char>> replies[] = {
        {"65 80000002 00000000", 'b'},         // out of order
        {"65 80000002 00000000", std::nullopt}, // answered already
        {"65 02000080 00000000", std::nullopt}, // the id's bytes the other way round
        {"65 00000001 00000000", std::nullopt}, // an id of libssh's own counting
        {"65 800000", std::nullopt},            // no whole id
        {"66 80000001 00000000", 'a'},          // the type is for the answer to judge
    };
    for (const auto& [reply, tag] : replies) {
        EXPECT_EQ(awaited.take(hex(reply)), tag) << reply;
    }
    // After the loop only 'c' is left, and so it is the oldest.
    EXPECT_FALSE(awaited.empty());
    EXPECT_EQ(awaited.oldest(), 'c');
    EXPECT_EQ(awaited.take(hex("65 80000003 00000000")), 'c');
    EXPECT_TRUE(awaited.empty());
}
