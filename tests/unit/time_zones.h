// The time-zone rules that the calendar, date and driver tests use, made in
// one place.
#pragma once

#include <windows.h>

#include "time_values.h"

// A zone with a fixed offset (minutes west of UTC) and no daylight time.
inline TIME_ZONE_INFORMATION zone_with_bias(LONG bias, LONG standard_bias = 0) {
    TIME_ZONE_INFORMATION zone = {};
    zone.Bias = bias;
    zone.StandardBias = standard_bias;
    zone.DaylightBias = -60; // ignored without transition dates
    return zone;
}

// New York: UTC-5, daylight time from the second Sunday of March 2:00 to the
// first Sunday of November 2:00.
inline TIME_ZONE_INFORMATION zone_new_york() {
    TIME_ZONE_INFORMATION zone = zone_with_bias(300);
    zone.StandardDate = transition_rule(11, 0, 1, 2);
    zone.DaylightDate = transition_rule(3, 0, 2, 2);
    return zone;
}

// Sydney: UTC+10, daylight time from the first Sunday of October 2:00 to the
// first Sunday of April 3:00, across the turn of the year.
inline TIME_ZONE_INFORMATION zone_sydney() {
    TIME_ZONE_INFORMATION zone = zone_with_bias(-600);
    zone.StandardDate = transition_rule(4, 0, 1, 3);
    zone.DaylightDate = transition_rule(10, 0, 1, 2);
    return zone;
}

// UTC+1 with daylight time between two fixed dates of 2021 (absolute dates
// rather than yearly rules).
inline TIME_ZONE_INFORMATION zone_fixed_dates_2021() {
    TIME_ZONE_INFORMATION zone = zone_with_bias(60);
    zone.DaylightDate = make_time(2021, 3, 28, 2);
    zone.StandardDate = make_time(2021, 10, 31, 3);
    return zone;
}
