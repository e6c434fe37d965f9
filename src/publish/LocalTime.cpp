#include "publish/LocalTime.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

void LocalTime::refreshZone()
{
    tzset();
}

LocalTime LocalTime::of(const DateTime& date)
{
    const std::time_t seconds = static_cast<std::time_t>(std::floor(date.unixSeconds()));
    std::tm parts{};
    localtime_r(&seconds, &parts);
    LocalTime result;
    result.year = parts.tm_year + 1900;
    result.month = parts.tm_mon + 1;
    result.day = parts.tm_mday;
    result.weekday = parts.tm_wday;
    result.hour = parts.tm_hour;
    result.minute = parts.tm_min;
    result.second = parts.tm_sec;
    result.offsetSeconds = parts.tm_gmtoff;
    // tm_zone points into the C library's zone data, which lives until the zone changes.
    result.zoneAbbreviation = parts.tm_zone ? parts.tm_zone : "";
    return result;
}

namespace {

char* twoDigits(char* to, long value)
{
    *to++ = static_cast<char>('0' + value / 10 % 10);
    *to++ = static_cast<char>('0' + value % 10);
    return to;
}

} // namespace

int writeIsoDate(char* to, const LocalTime& local)
{
    char* p = to;
    if (local.year >= 0 && local.year <= 9999) {
        p = twoDigits(p, local.year / 100);
        p = twoDigits(p, local.year % 100);
        *p++ = '-';
        p = twoDigits(p, local.month);
        *p++ = '-';
        p = twoDigits(p, local.day);
        *p++ = 'T';
        p = twoDigits(p, local.hour);
        *p++ = ':';
        p = twoDigits(p, local.minute);
        *p++ = ':';
        p = twoDigits(p, local.second);
    } else {
        // Not an article's date, but still written whole.
        p += std::snprintf(p, isoDateCapacity - 7, "%04d-%02d-%02dT%02d:%02d:%02d", local.year,
                           local.month, local.day, local.hour, local.minute, local.second);
    }
    if (local.offsetSeconds == 0) {
        *p++ = 'Z';
    } else {
        const long offsetMinutes = std::labs(local.offsetSeconds) / 60;
        *p++ = local.offsetSeconds < 0 ? '-' : '+';
        p = twoDigits(p, offsetMinutes / 60);
        *p++ = ':';
        p = twoDigits(p, offsetMinutes % 60);
    }
    return static_cast<int>(p - to);
}

QByteArray isoDateBytes(const LocalTime& local)
{
    char buffer[isoDateCapacity];
    return QByteArray(buffer, writeIsoDate(buffer, local));
}
