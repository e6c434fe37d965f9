#pragma once

#include "records/DateTime.h"

#include <QString>

// Broken-down local time of an instant in the machine's time zone as it is set at the moment
// of the call (the TZ variable is re-read every time, as the C library does).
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
    QString zoneAbbreviation; // as the time-zone data has it ("CET", "EST", "+0545", "UTC")

    // Whole seconds: any fraction of the instant is dropped.
    static LocalTime of(const DateTime& date);
};
