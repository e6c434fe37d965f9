#include "publish/LocalTime.h"

#include <cmath>
#include <ctime>

LocalTime LocalTime::of(const DateTime& date)
{
    tzset();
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
    result.zoneAbbreviation = parts.tm_zone ? QString::fromLatin1(parts.tm_zone) : QString();
    return result;
}
