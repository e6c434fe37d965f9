/*
 * Converts instants between seconds since 2001-01-01 UTC, QDateTime and the store's fixed-width
 * UTC text. Plain day arithmetic on a proleptic Gregorian calendar does the conversion.
 * storeMilliseconds decides which instants have a text form: isStorable reports it, and storeText
 * returns empty when there is none. fromStoreText checks the text's shape and field ranges before
 * it counts days.
 */
#include "records/DateTime.h"

#include <cmath>
#include <cstdio>

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm); the
// store reads and writes tens of thousands of these at start-up, so no QDateTime here.
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d)
{
    // Counting the year from March puts February, and so any leap day, at the end of the year. For
    // example, 1970-01-01 becomes year 1969, yoe 369 and doy 306, so doe is 135080; 4 eras of
    // 146097 days plus 135080 is 719468, and subtracting 719468 gives 0.
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<qint64>(doe) - 719468;
}

void civilFromDays(qint64 z, qint64& y, unsigned& m, unsigned& d)
{
    // Does the same steps as daysFromCivil in reverse; the 719468 shift again makes day 0 equal
    // 1970-01-01.
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<qint64>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += (m <= 2);
}

// Reads `count` decimal digits from `from` into `out`, and stops with false at the first
// non-digit. The caller must have checked the length, since text.at is not bounds-checked here.
bool digits(const QString& text, int from, int count, int& out)
{
    int value = 0;
    for (int i = from; i < from + count; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9') {
            return false;
        }
        value = value * 10 + (c - u'0');
    }
    out = value;
    return true;
}

} // namespace

DateTime DateTime::now()
{
    return fromUnixSeconds(static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
}

DateTime DateTime::fromQDateTime(const QDateTime& value)
{
    return fromUnixSeconds(static_cast<double>(value.toMSecsSinceEpoch()) / 1000.0);
}

QDateTime DateTime::toQDateTime() const
{
    // Flooring, not rounding, so an instant 0.9 ms before a second never moves on to the next
    // second.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(unixSeconds() * 1000.0)),
                                          Qt::UTC);
}

namespace {

// Milliseconds since the Unix epoch, rounded, when the instant lies in the years 1 to 9999.
std::optional<qint64> storeMilliseconds(double unixSeconds)
{
    // The first millisecond of 0001-01-01 and the last millisecond of 9999-12-31.
    static const qint64 first = daysFromCivil(1, 1, 1) * 86400000LL;
    static const qint64 last = daysFromCivil(10000, 1, 1) * 86400000LL - 1;
    const double ms = unixSeconds * 1000.0;
    // Checked before rounding: llround of a value beyond the range of long long is undefined.
    if (!std::isfinite(ms) || ms < static_cast<double>(first) - 1.0 || ms > static_cast<double>(last) + 1.0) {
        return std::nullopt;
    }
    // The one-millisecond slack above lets values just outside the range reach this exact check
    // after rounding.
    const qint64 rounded = static_cast<qint64>(std::llround(ms));
    if (rounded < first || rounded > last) {
        return std::nullopt;
    }
    return rounded;
}

} // namespace

bool DateTime::isStorable() const
{
    return storeMilliseconds(unixSeconds()).has_value();
}

QString DateTime::storeText() const
{
    const std::optional<qint64> stored = storeMilliseconds(unixSeconds());
    if (!stored) {
        return QString();
    }
    const qint64 ms = *stored;
    // Division truncates toward zero, so a negative rest is moved into the day before. For
    // example, -1 ms becomes day -1 and rest 86399999, which prints as 1969-12-31 23:59:59.999.
    qint64 days = ms / 86400000;
    qint64 rest = ms % 86400000;
    if (rest < 0) {
        rest += 86400000;
        --days;
    }
    qint64 y = 0;
    unsigned mo = 0;
    unsigned d = 0;
    civilFromDays(days, y, mo, d);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02u %02lld:%02lld:%02lld.%03lld",
                  static_cast<long long>(y), mo, d, static_cast<long long>(rest / 3600000),
                  static_cast<long long>(rest / 60000 % 60), static_cast<long long>(rest / 1000 % 60),
                  static_cast<long long>(rest % 1000));
    return QString::fromLatin1(buffer);
}

std::optional<DateTime> DateTime::fromStoreText(const QString& text)
{
    // yyyy-MM-dd HH:mm:ss.SSS, also accepted without the fraction.
    if (text.size() != 23 && text.size() != 19) {
        return std::nullopt;
    }
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    // The length is already 19 or 23, so every index read here exists.
    if (!digits(text, 0, 4, y) || text.at(4) != QLatin1Char('-') || !digits(text, 5, 2, mo) ||
        text.at(7) != QLatin1Char('-') || !digits(text, 8, 2, d) || text.at(10) != QLatin1Char(' ') ||
        !digits(text, 11, 2, h) || text.at(13) != QLatin1Char(':') || !digits(text, 14, 2, mi) ||
        text.at(16) != QLatin1Char(':') || !digits(text, 17, 2, s)) {
        return std::nullopt;
    }
    if (text.size() == 23 && (text.at(19) != QLatin1Char('.') || !digits(text, 20, 3, ms))) {
        return std::nullopt;
    }
    // Months are checked without the year.
    static const int monthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (mo < 1 || mo > 12 || d < 1 || d > monthDays[mo - 1] || h > 23 || mi > 59 || s > 59) {
        return std::nullopt;
    }
    const qint64 days = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
    // For example, 2001-01-01 00:00:01.500 gives 11323 days and 978307201500 ms, which is 1.5
    // seconds after the reference.
    const qint64 totalMs = ((days * 24 + h) * 60 + mi) * 60000LL + s * 1000LL + ms;
    return fromUnixSeconds(static_cast<double>(totalMs) / 1000.0);
}
