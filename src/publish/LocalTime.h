#pragma once

#include "records/DateTime.h"

#include <QString>

// Broken-down local time of an instant in the machine's time zone as it is set at the moment
// of the call.
struct LocalTime
{
    int year = 0;
    int month = 0;   // 1…12
    int day = 0;     // 1…31
    int weekday = 0; // 0 = Sunday
    int hour = 0;
    int minute = 0;
    int second = 0;
    long offsetSeconds = 0; // east of UTC
    const char* zoneAbbreviation =
        ""; // as the time-zone data has it ("CET", "EST", "+0545", "UTC")

    // Re-reads the zone setting: a changed TZ at once, the system's zone file when a second has
    // passed since it was last looked at. The C library only does this on request.
    static void refreshZone();
    // Whole seconds: any fraction of the instant is dropped. Uses the zone as last refreshed.
    static LocalTime of(const DateTime& date);
};

// ISO 8601 internet date-time ("2024-03-05T14:07:09+01:00", "…Z" at offset zero) written to
// `to`, which has room for isoDateCapacity characters; returns the length.
constexpr int isoDateCapacity = 48;
int writeIsoDate(char* to, const LocalTime& local);
QByteArray isoDateBytes(const LocalTime& local);
