#pragma once

#include "platform/Error.h"

// A failure of the SSH or SFTP layer, described with the library's own message.
class SshError final : public Error
{
public:
    using Error::Error;
    QString typeName() const override { return QStringLiteral("SshError"); }
};
