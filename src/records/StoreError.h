#pragma once

#include "platform/Error.h"

// A failure of the database store, carrying SQLite's message (or a decoding problem).
class StoreError final : public Error
{
public:
    using Error::Error;
    QString typeName() const override { return QStringLiteral("StoreError"); }
};
