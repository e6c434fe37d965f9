// The bytes of the SFTP requests an upload writes itself and of the replies it reads back.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <map>
#include <optional>

namespace SftpWire {

// The name of a status code ("permission denied"); empty for a code without one.
QString statusText(int code);
// Why a reply cannot be the answer to the request it was read for.
QString badReply();

// A whole request packet: its length, type (SSH_FXP_…), id, then `fields`.
QByteArray request(quint8 type, quint32 id, const QByteArray& fields);

// Request fields. Open creates `path` for writing with `permissions`, never over an existing
// file; writes send `size` bytes at `offset` into the open file `handle`; close takes a
// handle; remove a path; the plain rename refuses an existing target, OpenSSH's posix-rename
// (an extended request) replaces it in one step.
QByteArray openFields(const QString& path, int permissions);
QByteArray writeFields(const QByteArray& handle, quint64 offset, const char* data, qsizetype size);
QByteArray closeFields(const QByteArray& handle);
QByteArray removeFields(const QString& path);
QByteArray renameFields(const QString& from, const QString& to);
QByteArray posixRenameFields(const QString& from, const QString& to);

// Replies: a length of four bytes, then type, id and fields. The length in `header`, when a
// reply to one of these requests can have it.
std::optional<quint32> replyLength(const QByteArray& header);
// The id of a reply of at least five bytes (type and id), as replyLength ensures.
quint32 replyId(const QByteArray& reply);

// The requests on their way, by id, each with what it was for (`Tag`).
template <typename Tag> class Awaited final
{
public:
    void add(quint32 id, const Tag& tag) { m_tags.emplace(id, tag); }
    bool empty() const { return m_tags.empty(); }
    // The request waited for longest: ids grow.
    const Tag& oldest() const { return m_tags.begin()->second; }
    // What `reply` answers, taken off the list; nothing for a reply to no request on its way.
    std::optional<Tag> take(const QByteArray& reply)
    {
        const auto it = reply.size() >= 5 ? m_tags.find(replyId(reply)) : m_tags.end();
        if (it == m_tags.end()) {
            return std::nullopt;
        }
        const Tag tag = it->second;
        m_tags.erase(it);
        return tag;
    }

private:
    std::map<quint32, Tag> m_tags;
};

// What a reply says about the request it answers.
struct Answer
{
    int code = -1;     // the status code (SSH_FX_…; SSH_FX_OK for a handle); -1: a bad reply
    QString failure;   // empty when the request succeeded, else why it did not
    QByteArray handle; // of the file an open request opened
    bool ok() const { return failure.isEmpty(); }
};
// The answer to an open request: a handle, or the status saying why there is none.
Answer openAnswer(const QByteArray& reply);
// The answer to every other request: a status.
Answer statusAnswer(const QByteArray& reply);

} // namespace SftpWire
