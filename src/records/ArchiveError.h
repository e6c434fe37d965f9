#pragma once

#include "platform/Error.h"

// A blog archive that cannot be read: unreadable file, not JSON, or not a blog.
class ArchiveError final : public Error
{
public:
    using Error::Error;
    QString typeName() const override { return QStringLiteral("ArchiveError"); }
};

// Throws the ArchiveError of text that is no blog archive, saying why.
[[noreturn]] inline void refuseArchive(const QString& why)
{
    throw ArchiveError(QStringLiteral("not a blog archive: ") + why);
}

// An import the user stopped.
class ImportCancelled final : public Error
{
public:
    using Error::Error;
    QString typeName() const override { return QStringLiteral("ImportCancelled"); }
};
