#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <libssh/sftp.h>

class ServerWatch;
class SshConnection;

// The SFTP channel of one connection: blocking file operations on the server, each throwing
// SshError with the server's or the library's message. Paths are used exactly as given. Each
// operation, and each file of a series, begins with a step boundary of the connection's
// watch: a cancelled task stops there.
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

    // True for the name of a temporary file an upload writes before it takes its place:
    // ".<name>.upload-" and eight hex digits. One that is still there was cut off.
    static bool isTemporaryName(const QString& name);
    // True once the task was cancelled or the server stopped answering.
    bool stopped() const;

    // Afterwards the file at `path` holds exactly `bytes`, with `permissions` when it is new.
    // The bytes go to a temporary file in the same folder that is then renamed over `path`,
    // so a reader (or a cut connection) sees the old file or the new one, never a part.
    void uploadData(const QByteArray& bytes, const QString& path, int permissions = 0644);
    // Uploads `count` files one after the other, each as uploadData does, calling `placed(i)`
    // once file i has taken its place; the opening of each next file travels together with
    // the rename of the one before. Stops at the first failure (files placed before stay).
    void uploadSeries(qsizetype count, const std::function<QString(qsizetype)>& pathOf,
                      const std::function<QByteArray(qsizetype)>& bytesOf,
                      const std::function<void(qsizetype)>& placed, int permissions = 0644);
    // The same as uploadSeries, with several files in flight at once: the server works through
    // the requests of one file while the replies for the ones before travel back. Files take
    // their places in the order given; after a failure no further file is started, the ones
    // begun are finished or their temporary files removed, and the first error is thrown.
    void uploadPipelined(qsizetype count, const std::function<QString(qsizetype)>& pathOf,
                         const std::function<QByteArray(qsizetype)>& bytesOf,
                         const std::function<void(qsizetype)>& placed, int permissions = 0644);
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

private:
    [[noreturn]] void fail(const QString& action, const QString& path) const;
    ServerWatch& watch() const;
    void openTemporary(const QString& temporary, int permissions, const QString& path);
    QByteArray handleFrom(const QByteArray& reply, const QString& path);
    // Empty when every write and the close succeeded, else the first error.
    QString writeAndClose(const QByteArray& handle, const QByteArray& bytes, const QString& path);
    void discard(const QByteArray& handle, const QString& temporary, const QString& path);
    // The raw protocol for uploads; see uploadData.
    quint32 sendRequest(quint8 type, const QByteArray& fields, const QString& path);
    QByteArray readExactly(qsizetype count, const QString& path);
    QByteArray readReply(const QString& path);
    // Empty for an OK status, else the message for the failed upload to `path`.
    static QString statusError(const QByteArray& reply, const QString& path);

    SshConnection& m_connection;
    sftp_session m_sftp = nullptr;
};
