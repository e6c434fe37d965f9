#include "publish/LocalTime.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

void LocalTime::refreshZone()
{
    // A TZ setting is followed at once. Without one the C library looks at the system's zone
    // file on every call (a file-system look-up that costs as much as a fifth of converting an
    // article), so the system zone is looked at again when a second has passed.
    static std::mutex mutex;
    static std::string lastSetting;
    static bool hadSetting = false;
    static std::chrono::steady_clock::time_point lastLook;
    static bool looked = false;

    const std::lock_guard<std::mutex> lock(mutex);
    const char* setting = std::getenv("TZ");
    const auto now = std::chrono::steady_clock::now();
    const bool settingChanged =
        (setting != nullptr) != hadSetting || (setting && lastSetting != setting);
    if (!looked || settingChanged || (!setting && now - lastLook >= std::chrono::seconds(1))) {
        tzset();
        looked = true;
        lastLook = now;
        hadSetting = setting != nullptr;
        lastSetting = setting ? setting : "";
    }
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
