#pragma once

#include "platform/Error.h"

// The model's error: one complete message. It lives below the model because preparing
// support files for publishing raises it too.
class ModelError final : public Error
{
public:
    explicit ModelError(const QString& msg) : Error(msg) {}

    const QString& msg() const { return description(); }
    QString printed() const override
    {
        return QStringLiteral("ModelError(msg: \"") + msg() + QStringLiteral("\")");
    }
    QString typeName() const override { return QStringLiteral("ModelError"); }
};
