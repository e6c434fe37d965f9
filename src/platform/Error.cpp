/*
 * Turns any exception into message text. The application's own Error gives its overridable
 * printed() form and type name. Any other exception gives what() read as UTF-8, or the plain type
 * "Error".
 */
#include "platform/Error.h"

QString printedError(const std::exception& e)
{
    if (const auto* own = dynamic_cast<const Error*>(&e)) {
        return own->printed();
    }
    return QString::fromUtf8(e.what());
}

QString genericErrorDescription(const std::exception& e)
{
    const QString type = dynamic_cast<const Error*>(&e) ? static_cast<const Error&>(e).typeName()
                                                        : QStringLiteral("Error");
    return QStringLiteral("The operation couldn\u2019t be completed. (Scrivlet.") + type +
           QStringLiteral(" error 1.)");
}
