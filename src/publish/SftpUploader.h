// Uploads files over SFTP, each to a temporary name then renamed into place, several at once.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

class SftpChannel;

// Uploads over one SFTP channel. A file's bytes go to a temporary file in the same folder
// that is then renamed over the target, so a reader (or a cut connection) sees the old file
// or the new one, never a part. The requests are written directly on the channel (see
// SftpWire), so that several files can be on their way at once.
class SftpUploader final
{
public:
    // Files on their way at once unless told otherwise: enough to hide the round trips of each
    // file behind the work on the others, few enough that a failure leaves little to clean up.
    static constexpr qsizetype defaultWindow = 16;

    // Up to `window` files are opened and written at once (one: each file after the other).
    explicit SftpUploader(SftpChannel& channel, qsizetype window = defaultWindow);

    // True for the name of a temporary file an upload writes before it takes its place:
    // ".<name>.upload-" and eight hex digits. One that is still there was cut off.
    static bool isTemporaryName(const QString& name);

    // Afterwards the file at `path` holds exactly `bytes`, with `permissions` when it is new.
    void upload(const QByteArray& bytes, const QString& path, int permissions = 0644);
    // Uploads `count` files, each as the one above, calling `placed(i)` once file i has taken
    // its place. Files take their places in the order given; the opening of a next file
    // travels together with the rename of the one before, and the server works through the
    // requests of one file while the replies for the ones before travel back. Each file begins
    // with a step boundary of the connection's watch: a cancelled task starts and renames no
    // further file. After a failure no further file is started, the ones begun are finished
    // or their temporary files removed, files placed before stay, and the first error is
    // thrown.
    void upload(qsizetype count, const std::function<QString(qsizetype)>& pathOf,
                const std::function<QByteArray(qsizetype)>& bytesOf,
                const std::function<void(qsizetype)>& placed, int permissions = 0644);

    // Renames as on a server without OpenSSH's posix-rename, whatever this one offers: the
    // target is removed, then the temporary file renamed to it (tests).
    void setPlainRenames(bool plain) { m_plainRenames = plain; }

private:
    SftpChannel& m_channel;
    qsizetype m_window;
    bool m_plainRenames = false;
};
