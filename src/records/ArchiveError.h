#pragma once

#include "platform/Error.h"

// A blog archive that cannot be read: unreadable file, not JSON, or not a blog.
class ArchiveError final : public Error
{
public:
    using Error::Error;
    QString typeName() const override { return QStringLiteral("ArchiveError"); }
};

// An import the user stopped.
class ImportCancelled final : public Error
{
public:
    using Error::Error;
    QString typeName() const override { return QStringLiteral("ImportCancelled"); }
};
