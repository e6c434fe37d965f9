// Uploads files over SFTP, each to a temporary name then renamed into place, several at once.
#include "publish/SftpUploader.h"

#include "publish/ServerWatch.h"
#include "publish/SftpChannel.h"
#include "publish/SftpWire.h"
#include "publish/SshError.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>

#include <exception>
#include <optional>
#include <utility>

namespace {

// Bytes per write request; OpenSSH's server takes requests up to 256 KiB.
constexpr qsizetype writeChunk = 64 * 1024;

// Write requests of one file in flight at once: enough to keep the link busy, few enough that
// the server's replies never pile up unread.
constexpr int maxOutstandingWrites = 16;

// The name a file is written under before it replaces `path`: hidden, in the same folder,
// unique to this upload.
QString temporaryPath(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString suffix =
        QStringLiteral(".upload-%1")
            .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    return path.left(slash + 1) + QLatin1Char('.') + path.mid(slash + 1) + suffix;
}

QString uploading(const QString& path)
{
    return QStringLiteral("uploading ") + path;
}

SshError uploadError(const QString& path, const QString& reason)
{
    return SshError(QStringLiteral("Upload to ") + path + QStringLiteral(" failed: ") + reason);
}

// One call of SftpUploader::upload: the files under way, each a small state machine driven by
// the replies as they come in.
class UploadRun final
{
public:
    UploadRun(SftpChannel& channel, qsizetype window, bool posixRename, int permissions,
              qsizetype count, const std::function<QString(qsizetype)>& pathOf,
              const std::function<QByteArray(qsizetype)>& bytesOf,
              const std::function<void(qsizetype)>& placed)
        : m_channel(channel), m_window(window), m_posixRename(posixRename),
          m_permissions(permissions), m_count(count), m_pathOf(pathOf), m_bytesOf(bytesOf),
          m_placed(placed)
    {}

    void run();

private:
    enum class Stage { Opening, Writing, Closed, Renaming, Done, Dropped };
    enum class Request { Open, Write, Close, RemoveTarget, Rename };
    struct File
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
    struct Sent
    {
        qsizetype file;
        Request kind;
    };

    ServerWatch& watch() const { return m_channel.watch(); }
    void noteFailure(std::exception_ptr error);
    void send(qsizetype i, Request kind, quint8 type, const QByteArray& fields);
    QByteArray readReply(const QString& path);
    qsizetype beingWritten() const;
    void beginMore();
    void closeHandle(qsizetype i);
    void writeMore(qsizetype i);
    void writeAll(qsizetype i);
    void renameReady();
    void takeReply();
    void opened(qsizetype i, const QByteArray& reply);
    void wrote(qsizetype i, Request kind, const QByteArray& reply);
    void removedTarget(qsizetype i, const QByteArray& reply);
    void renamed(qsizetype i, const QByteArray& reply);
    void drop(File& file, const QString& failure);
    void forgetFinished();
    void removeLeftovers();

    SftpChannel& m_channel;
    const qsizetype m_window;
    const bool m_posixRename;
    const int m_permissions;
    const qsizetype m_count;
    const std::function<QString(qsizetype)>& m_pathOf;
    const std::function<QByteArray(qsizetype)>& m_bytesOf;
    const std::function<void(qsizetype)>& m_placed;

    std::map<qsizetype, File> m_files; // begun and not yet done, by index
    SftpWire::Awaited<Sent> m_sent;
    std::exception_ptr m_failure;
    std::optional<ServerWatch::Waiting> m_waiting;
    QStringList m_leftovers;    // temporary files to remove once the channel is quiet
    qsizetype m_next = 0;       // the next file to begin
    qsizetype m_renameNext = 0; // renames go out in order, so files take their places in order
    bool m_renaming = false;
};

void UploadRun::run()
{
    while (true) {
        // A step boundary before anything new goes out: a cancelled task starts no further
        // file and renames none, finishes what is on its way and removes what it left.
        if (!m_failure) {
            try {
                watch().boundary();
            } catch (...) {
                noteFailure(std::current_exception());
            }
        }
        beginMore();
        renameReady();
        if (m_sent.empty()) {
            break;
        }
        takeReply();
        renameReady();
        forgetFinished();
    }
    if (m_failure) {
        removeLeftovers();
        std::rethrow_exception(m_failure);
    }
}

void UploadRun::noteFailure(std::exception_ptr error)
{
    if (!m_failure) {
        m_failure = error;
    }
}

void UploadRun::send(qsizetype i, Request kind, quint8 type, const QByteArray& fields)
{
    const std::optional<quint32> id = m_channel.sendRequest(type, fields);
    if (!id) {
        throw uploadError(m_files.at(i).path, m_channel.lastError());
    }
    m_sent.add(*id, Sent{i, kind});
}

QByteArray UploadRun::readReply(const QString& path)
{
    QString failure;
    std::optional<QByteArray> reply = m_channel.readReply(failure);
    if (!reply) {
        throw uploadError(path, failure);
    }
    return *std::move(reply);
}

// Files still being opened or written, or waiting for their turn to be renamed: once a file's
// rename goes out, the next one may begin.
qsizetype UploadRun::beingWritten() const
{
    qsizetype count = 0;
    for (const auto& [i, file] : m_files) {
        if (file.stage == Stage::Opening || file.stage == Stage::Writing ||
            file.stage == Stage::Closed) {
            ++count;
        }
    }
    return count;
}

void UploadRun::beginMore()
{
    m_waiting.emplace(watch(), uploading(m_next < m_count ? m_pathOf(m_next) : QString()));
    while (!m_failure && m_next < m_count && beingWritten() < m_window) {
        const qsizetype i = m_next++;
        File file;
        file.path = m_pathOf(i);
        file.temporary = temporaryPath(file.path);
        const QByteArray open = SftpWire::openFields(file.temporary, m_permissions);
        m_files.emplace(i, std::move(file));
        send(i, Request::Open, SSH_FXP_OPEN, open);
    }
}

void UploadRun::closeHandle(qsizetype i)
{
    File& file = m_files.at(i);
    if (file.closing) {
        return;
    }
    send(i, Request::Close, SSH_FXP_CLOSE, SftpWire::closeFields(file.handle));
    file.closing = true;
    ++file.outstanding;
}

// The next part of the file, or the close once every part went out. A large file keeps only
// a few writes on their way.
void UploadRun::writeMore(qsizetype i)
{
    File& file = m_files.at(i);
    if (file.failed || m_failure || file.written >= file.bytes.size()) {
        closeHandle(i);
        return;
    }
    const qsizetype size = std::min(writeChunk, file.bytes.size() - file.written);
    send(i, Request::Write, SSH_FXP_WRITE,
         SftpWire::writeFields(file.handle, static_cast<quint64>(file.written),
                               file.bytes.constData() + file.written, size));
    file.written += size;
    ++file.outstanding;
}

void UploadRun::writeAll(qsizetype i)
{
    File& file = m_files.at(i);
    try {
        m_waiting.reset(); // only the waits on the server are watched, not the caller's callbacks
        file.bytes = m_bytesOf(i);
        m_waiting.emplace(watch(), uploading(file.path));
    } catch (...) {
        noteFailure(std::current_exception());
        file.failed = true;
    }
    file.stage = Stage::Writing;
    for (int n = 0; n < maxOutstandingWrites && !file.closing; ++n) {
        writeMore(i);
    }
}

// The rename of the next file once it is written, and only once the one before took its
// place: a file that cannot take its place ends the series there. Only a complete file takes
// the target's place: with OpenSSH's posix-rename in one step; a plain SFTP rename refuses an
// existing target, so the old file goes first.
void UploadRun::renameReady()
{
    if (m_renaming || m_renameNext >= m_count) {
        return;
    }
    const auto it = m_files.find(m_renameNext);
    if (it == m_files.end() || it->second.stage != Stage::Closed || it->second.failed ||
        m_failure) {
        return;
    }
    File& file = it->second;
    if (m_posixRename) {
        send(m_renameNext, Request::Rename, SSH_FXP_EXTENDED,
             SftpWire::posixRenameFields(file.temporary, file.path));
    } else {
        send(m_renameNext, Request::RemoveTarget, SSH_FXP_REMOVE,
             SftpWire::removeFields(file.path));
    }
    file.stage = Stage::Renaming;
    m_renaming = true;
    ++m_renameNext;
}

// Waits for the next reply and moves its file on.
void UploadRun::takeReply()
{
    const QString awaited = m_files.at(m_sent.oldest().file).path;
    m_waiting.emplace(watch(), uploading(awaited));
    const QByteArray reply = readReply(awaited);
    const std::optional<Sent> sent = m_sent.take(reply);
    if (!sent) {
        throw uploadError(awaited, SftpWire::badReply());
    }
    switch (sent->kind) {
    case Request::Open:
        opened(sent->file, reply);
        break;
    case Request::Write:
    case Request::Close:
        wrote(sent->file, sent->kind, reply);
        break;
    case Request::RemoveTarget:
        removedTarget(sent->file, reply);
        break;
    case Request::Rename:
        renamed(sent->file, reply);
        break;
    }
}

void UploadRun::opened(qsizetype i, const QByteArray& reply)
{
    File& file = m_files.at(i);
    const SftpWire::Answer answer = SftpWire::openAnswer(reply);
    if (!answer.ok()) {
        noteFailure(std::make_exception_ptr(uploadError(file.path, answer.failure)));
        file.stage = Stage::Dropped; // nothing was created
        return;
    }
    file.handle = answer.handle;
    if (m_failure) {
        file.failed = true;
        file.stage = Stage::Writing;
        closeHandle(i);
    } else {
        writeAll(i);
    }
}

void UploadRun::wrote(qsizetype i, Request kind, const QByteArray& reply)
{
    File& file = m_files.at(i);
    const SftpWire::Answer answer = SftpWire::statusAnswer(reply);
    if (!answer.ok() && !file.failed) {
        file.failed = true;
        noteFailure(std::make_exception_ptr(uploadError(file.path, answer.failure)));
    }
    --file.outstanding;
    if (kind == Request::Write) {
        writeMore(i);
    }
    if (file.outstanding == 0 && file.closing) {
        file.stage = Stage::Closed;
        file.bytes = QByteArray();
    }
}

void UploadRun::removedTarget(qsizetype i, const QByteArray& reply)
{
    File& file = m_files.at(i);
    const SftpWire::Answer answer = SftpWire::statusAnswer(reply);
    if (answer.ok() || answer.code == SSH_FX_NO_SUCH_FILE) {
        send(i, Request::Rename, SSH_FXP_RENAME, SftpWire::renameFields(file.temporary, file.path));
    } else {
        drop(file, answer.failure);
    }
}

void UploadRun::renamed(qsizetype i, const QByteArray& reply)
{
    File& file = m_files.at(i);
    const SftpWire::Answer answer = SftpWire::statusAnswer(reply);
    if (!answer.ok()) {
        drop(file, answer.failure);
        return;
    }
    m_renaming = false;
    file.stage = Stage::Done;
    m_waiting.reset(); // only the waits on the server are watched
    m_placed(i);
}

// A file that could not take its place: its temporary file goes once the channel is quiet.
void UploadRun::drop(File& file, const QString& failure)
{
    m_renaming = false;
    noteFailure(std::make_exception_ptr(uploadError(file.path, failure)));
    file.stage = Stage::Dropped;
    m_leftovers.append(file.temporary);
}

// Finished files leave; after a failure, closed files that will never be renamed too.
void UploadRun::forgetFinished()
{
    for (auto it = m_files.begin(); it != m_files.end();) {
        File& file = it->second;
        const bool abandoned = (m_failure || file.failed) && file.stage == Stage::Closed;
        if (abandoned) {
            m_leftovers.append(file.temporary);
        }
        if (abandoned || file.stage == Stage::Done || file.stage == Stage::Dropped) {
            it = m_files.erase(it);
        } else {
            ++it;
        }
    }
}

// Best effort, with every reply read: the first failure is what the caller hears of, and the
// targets themselves were never touched.
void UploadRun::removeLeftovers()
{
    m_waiting.emplace(watch(), QStringLiteral("removing unfinished uploads"));
    qsizetype awaited = 0;
    for (const QString& temporary : std::as_const(m_leftovers)) {
        if (!m_channel.sendRequest(SSH_FXP_REMOVE, SftpWire::removeFields(temporary))) {
            break;
        }
        ++awaited;
    }
    QString ignored;
    while (awaited-- > 0 && m_channel.readReply(ignored)) {
    }
}

} // namespace

SftpUploader::SftpUploader(SftpChannel& channel, qsizetype window)
    : m_channel(channel), m_window(window)
{}

bool SftpUploader::isTemporaryName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.upload-[0-9a-f]{8}$"));
    return pattern.match(name).hasMatch();
}

void SftpUploader::upload(const QByteArray& bytes, const QString& path, int permissions)
{
    upload(
        1, [&path](qsizetype) { return path; }, [&bytes](qsizetype) { return bytes; },
        [](qsizetype) {}, permissions);
}

void SftpUploader::upload(qsizetype count, const std::function<QString(qsizetype)>& pathOf,
                          const std::function<QByteArray(qsizetype)>& bytesOf,
                          const std::function<void(qsizetype)>& placed, int permissions)
{
    if (count <= 0) {
        return;
    }
    const bool posixRename = !m_plainRenames && m_channel.supportsPosixRename();
    UploadRun(m_channel, m_window, posixRename, permissions, count, pathOf, bytesOf, placed).run();
}
