#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

// What this application last placed on a blog's server, kept there beside the site: for each
// remote path (relative to the remoteroot) the hash and size of the bytes it uploaded and the
// size and modification time the server reported for the file afterwards, and which store's
// application placed it. A file whose server state no longer matches was changed by someone
// else.
class SiteManifest final
{
public:
    struct Entry
    {
        QByteArray sha256; // hexadecimal
        qint64 size = -1;  // of the uploaded bytes
        // What the server reported once the file was in place; -1 when not known yet (an
        // upload was about to start when the manifest was written, so the file may hold the
        // old bytes or the new ones: it is sent again and never counted as changed by hand).
        qint64 serverSize = -1;
        qint64 serverMtime = -1;
        // The identity of the store whose application placed the file; empty when not known
        // (a manifest written before stores were told apart).
        QString store;

        bool isPending() const { return serverSize < 0 || serverMtime < 0; }
        bool operator==(const Entry& other) const
        {
            return sha256 == other.sha256 && size == other.size && serverSize == other.serverSize &&
                   serverMtime == other.serverMtime && store == other.store;
        }
    };

    static constexpr int version = 1;

    QMap<QString, Entry> entries; // sorted by path, so the file reads the same each time

    QByteArray encode() const;
    // Nothing when the bytes are not a manifest of this version (garbage, truncated, made by
    // a newer version, an entry with a path that leaves the site): then nothing on the server
    // can be trusted to be ours and everything is sent.
    static std::optional<SiteManifest> decode(const QByteArray& bytes);
};
