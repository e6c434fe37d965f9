#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QString>
#include <QUuid>
#include <optional>

// A record identifier: a random version-4 UUID. Its text form is upper-case hexadecimal in
// groups of 8-4-4-4-12; reading accepts either case. Stored as its 16 bytes.
class Uuid
{
public:
    Uuid() = default; // the null identifier
    static Uuid create();
    static std::optional<Uuid> fromText(const QString& text);
    static std::optional<Uuid> fromBytes(const QByteArray& bytes);

    QString text() const;
    QByteArray bytes() const;
    bool isNull() const { return m_value.isNull(); }

    friend bool operator==(const Uuid& a, const Uuid& b) { return a.m_value == b.m_value; }
    friend bool operator!=(const Uuid& a, const Uuid& b) { return !(a == b); }
    friend size_t qHash(const Uuid& id, size_t seed = 0) { return qHash(id.m_value, seed); }

private:
    explicit Uuid(const QUuid& value) : m_value(value) {}
    QUuid m_value;
};
