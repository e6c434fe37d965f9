/*
 * Defines the error that server operations throw: its message is always the fixed "Failed to
 * connect!", the cause's text is kept as info, and the blog's label as blog; printed() joins all
 * three.
 */
#pragma once

#include "platform/Error.h"

// The one error of every server operation.
class PublishError final : public Error
{
public:
    // publishTask passes the failed call's own description as info and "nickname at hostname" as
    // blog.
    PublishError(QString info, QString blog)
        : Error(QStringLiteral("Failed to connect!")), m_info(std::move(info)), m_blog(std::move(blog))
    {
    }

    const QString& msg() const { return description(); }
    const QString& info() const { return m_info; }
    const QString& blog() const { return m_blog; }

    QString printed() const override
    {
        return QStringLiteral("PublishError(msg: \"") + msg() + QStringLiteral("\", info: \"") +
               m_info + QStringLiteral("\", blog: \"") + m_blog + QStringLiteral("\")");
    }
    QString typeName() const override { return QStringLiteral("PublishError"); }

private:
    QString m_info;
    QString m_blog;
};
