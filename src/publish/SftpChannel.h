// The SFTP channel of one connection: libssh's session, its simple file operations, raw requests.
#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <libssh/sftp.h>

class ServerWatch;
class SshConnection;

// The SFTP channel of one connection: blocking file operations on the server, each throwing
// SshError with the server's or the library's message. Paths are used exactly as given. Each
// operation begins with a step boundary of the connection's watch: a cancelled task stops
// there. Uploads go through SftpUploader, which writes its requests itself.
class SftpChannel final
{
public:
    explicit SftpChannel(SshConnection& connection);
    ~SftpChannel();
    SftpChannel(const SftpChannel&) = delete;
    SftpChannel& operator=(const SftpChannel&) = delete;

    struct Entry
    {
        enum class Kind { File, Folder, Link, Other };
        QString name;
        bool isDirectory = false;
        quint64 size = 0;
        Kind kind = Kind::Other; // of the entry itself: a link is a link, not what it names
        qint64 mtime = 0;        // seconds since 1970
    };

    // True once the task was cancelled or the server stopped answering.
    bool stopped() const;
    ServerWatch& watch() const;

    // Fails when the folder exists already.
    void createDirectory(const QString& path, int permissions = 0755);
    // Fails when there is no such file.
    void removeFile(const QString& path);
    // Fails when the folder is missing or not empty.
    void removeDirectory(const QString& path);
    // The first `maxBytes` bytes of the file at `path` (all of it when smaller); nothing when
    // there is no such file.
    std::optional<QByteArray> readFileIfPresent(const QString& path, qsizetype maxBytes);
    // Every entry, "." and ".." too when the server reports them, in the server's order.
    // Nothing when there is no such folder.
    std::optional<QList<Entry>> listDirectoryIfPresent(const QString& path);
    // The entry at `path` itself (a link is not followed); nothing when there is none.
    std::optional<Entry> lstatIfPresent(const QString& path);

    // Raw requests, encoded by the caller (SftpWire): libssh 0.10 waits for every reply before
    // the next request and has no call for OpenSSH's posix-rename. Every raw request must be
    // answered, and its reply read here, before an operation above runs again: libssh reads
    // the channel for its own replies and would swallow ours.
    bool supportsPosixRename() const;
    // Sends request `type` with `fields` under an id of its own; nothing when the channel
    // failed (see lastError()).
    std::optional<quint32> sendRequest(quint8 type, const QByteArray& fields);
    // The next reply (type, id, fields); nothing when none could be read, `failure` saying why.
    std::optional<QByteArray> readReply(QString& failure);
    QString lastError() const;

private:
    [[noreturn]] void fail(const QString& action, const QString& path) const;
    // `count` bytes of the channel; nothing when they could not be read, `failure` saying why.
    std::optional<QByteArray> readExactly(qsizetype count, QString& failure);

    SshConnection& m_connection;
    ssh_channel m_channel = nullptr; // owned by m_sftp once that exists
    sftp_session m_sftp = nullptr;
    quint32 m_nextRequestId;
};
