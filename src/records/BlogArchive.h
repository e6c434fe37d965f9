#pragma once

#include "records/Records.h"

#include <QByteArray>
#include <QString>

// A whole blog as one JSON text file: settings, articles with their images (bytes as Base64)
// and support files. Used to move a blog between machines or keep a copy outside the store.
class BlogArchive final
{
public:
    BlogArchive() = delete;

    // Writes the blog's archive to `path`, replacing any file there whole or not at all. A
    // failed write only reaches the debug log ("Blog: write to file error").
    static void exportToFile(const Blog& blog, const QString& path);

    // A new blog read from the archive at `path`, with fresh identities for every record and
    // " - NEW" after its nickname; null when no file exists at `path`. Throws ArchiveError
    // when the file cannot be read or is not a valid archive.
    static BlogPtr importFromFile(const QString& path);

    // The archive text of a blog (indented JSON, UTF-8).
    static QByteArray encode(const Blog& blog);
    // Whether decoding gives the records new identities (an import) or keeps the archived
    // ones (reading back a written archive, the trash).
    enum class Identities { Fresh, Kept };
    // Reads archive text into a new blog, by default with fresh identities and " - NEW" after
    // its nickname; with kept identities the blog is read exactly as written. Throws
    // ArchiveError.
    static BlogPtr decode(QByteArray text, Identities identities = Identities::Fresh);

    // Whether an archived image name may become a local file name and a remote path.
    static bool isSafeImageName(const QString& name);
};
