#pragma once

#include "records/Records.h"

#include <QByteArray>
#include <QString>
#include <functional>

// A whole blog as one JSON text file: settings, articles with their images (bytes as Base64)
// and support files. Used to move a blog between machines or keep a copy outside the store.
class BlogArchive final
{
public:
    BlogArchive() = delete;

    // What an export came to.
    struct Export
    {
        enum class Outcome { Verified, WriteFailed, Mismatch };
        Outcome outcome = Outcome::WriteFailed;
        QString detail; // why it failed
        int articles = 0;
        int images = 0;
    };
    // Writes the blog's archive beside `path`, reads the written file back a chunk at a time,
    // comparing each record with the blog as it is read, and only when it reads back as
    // exactly the blog (every record, every image byte) moves it over `path`. A
    // failed write is logged ("Blog: write to file error"), a file that does not read back
    // too; either way any file already at `path` stays as it was.
    static Export exportToFile(const Blog& blog, const QString& path);
    // Test seam: runs with the written file's path between writing and reading it back.
    static void setBeforeVerifyHook(std::function<void(const QString&)> hook);

    // What an import reports while it reads, and how it is told to stop.
    struct ImportHooks
    {
        std::function<void(qint64 read, qint64 size)> progress; // after each chunk read
        std::function<bool()> cancelled;                      // asked before each chunk
    };
    // A new blog read from the archive at `path`, with fresh identities for every record and
    // " - NEW" after its nickname; null when no file exists at `path`. Only a regular file no
    // larger than largestImport() is read, and reading stops at the first byte that shows
    // the file is no archive. Throws ArchiveError when the file cannot be read or is not a
    // valid archive, ImportCancelled when the hooks asked it to stop.
    static BlogPtr importFromFile(const QString& path, const ImportHooks& hooks = {});
    // The largest file import reads, in bytes: a quarter of the computer's memory.
    static qint64 largestImport();

    // The archive text of a blog (indented JSON, UTF-8).
    static QByteArray encode(const Blog& blog);
    // Whether decoding gives the records new identities (an import) or keeps the archived
    // ones (reading back a written archive, the trash).
    enum class Identities { Fresh, Kept };
    // Reads archive text into a new blog, by default with fresh identities and " - NEW" after
    // its nickname; with kept identities the blog is read exactly as written. Throws
    // ArchiveError.
    static BlogPtr decode(QByteArray text, Identities identities = Identities::Fresh);
};
