/*
 * Builds and reads record identifiers, accepting only the bare 36-character text or exactly 16
 * bytes, and always writing text in upper case.
 */
#include "records/Uuid.h"

Uuid Uuid::create()
{
    return Uuid(QUuid::createUuid());
}

std::optional<Uuid> Uuid::fromText(const QString& text)
{
    // Exactly the 36-character form: no braces, no other lengths.
    if (text.size() != 36) {
        return std::nullopt;
    }
    for (int i = 0; i < 36; ++i) {
        const QChar c = text.at(i);
        const bool dash = (i == 8 || i == 13 || i == 18 || i == 23);
        // Positions 8, 13, 18 and 23 must be dashes; every other position must be an ASCII
        // hexadecimal digit.
        if (dash ? c != QLatin1Char('-') : !isxdigit(c.toLatin1()) || c.unicode() > 127) {
            return std::nullopt;
        }
    }
    return Uuid(QUuid::fromString(text));
}

std::optional<Uuid> Uuid::fromBytes(const QByteArray& bytes)
{
    if (bytes.size() != 16) {
        return std::nullopt;
    }
    return Uuid(QUuid::fromRfc4122(bytes));
}

QString Uuid::text() const
{
    return m_value.toString(QUuid::WithoutBraces).toUpper();
}

QByteArray Uuid::bytes() const
{
    return m_value.toRfc4122();
}
