#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// An instant as seconds since 2001-01-01 00:00:00 UTC, with sub-second precision.
class DateTime
{
public:
    // Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC.
    static constexpr double referenceOffset = 978307200.0;

    constexpr DateTime() = default;
    constexpr explicit DateTime(double secondsSinceReference) : m_seconds(secondsSinceReference) {}

    static DateTime now();
    static DateTime fromUnixSeconds(double seconds) { return DateTime(seconds - referenceOffset); }
    static DateTime fromQDateTime(const QDateTime& value);

    double secondsSinceReference() const { return m_seconds; }
    double unixSeconds() const { return m_seconds + referenceOffset; }
    QDateTime toQDateTime() const;

    // Whether the store's text form holds the instant: years 1 to 9999 once rounded to
    // milliseconds. Anything else (a far date, infinity, NaN) would be written as text the
    // store cannot read back.
    bool isStorable() const;
    // The store's text form, "yyyy-MM-dd HH:mm:ss.SSS" in UTC (milliseconds rounded); empty
    // when the instant is not storable.
    QString storeText() const;
    static std::optional<DateTime> fromStoreText(const QString& text);

    friend bool operator==(const DateTime& a, const DateTime& b) { return a.m_seconds == b.m_seconds; }
    friend bool operator!=(const DateTime& a, const DateTime& b) { return !(a == b); }

private:
    double m_seconds = 0.0;
};
