// Calendar arithmetic and the conversion of a local time to UTC.
#pragma once

#include <windows.h>

#include <cstdint>

// An amount in the shape of a SYSTEMTIME; the day-of-week place is ignored.
struct TimeAmount {
    uint16_t years;
    uint16_t months;
    uint16_t unused;
    uint16_t days;
    uint16_t hours;
    uint16_t minutes;
    uint16_t seconds;
    uint16_t milliseconds;
};

// A FILETIME as one count of 100-ns ticks, and a count as a FILETIME.
uint64_t filetime_value(const FILETIME* ft);
FILETIME filetime_struct(uint64_t value);
// 28 to 31, or -1 unless 1583 <= year <= 65535 and 1 <= month <= 12.
int days_in_month(int year, int month);
// 0 (Sunday) to 6, or -1 for a date out of range.
int day_of_week(int year, int month, int day);
// 0 valid, 1 invalid (the day of week is not examined).
int is_valid_system_time(const SYSTEMTIME* st);
// -1, 0 or 1; the day of week is ignored.
int compare_system_times(const SYSTEMTIME* a, const SYSTEMTIME* b);
// 1 when years or months are set; else the amount in 100-ns ticks.
int amount_to_ticks(const TimeAmount* amount, uint64_t* ticks);
// A day the month lacks becomes the last instant of the month.
void clamp_day_to_month(SYSTEMTIME* st);
// Store the wrapped result; 1 on carry / borrow.
int add_ticks(uint64_t* ft, uint64_t ticks);
int subtract_ticks(uint64_t* ft, uint64_t ticks);
// Month step first, then exact ticks. 0 / 1; st unchanged on failure.
int add_time_amount(SYSTEMTIME* st, const TimeAmount* amount);
int subtract_time_amount(SYSTEMTIME* st, const TimeAmount* amount);
// Adds (or subtracts) minutes; a failure leaves st unchanged and is not reported.
void add_minutes(SYSTEMTIME* st, int minutes);
// Turns a day-in-month rule (year set by the caller) into a date. 0 / 1.
int resolve_transition_date(SYSTEMTIME* rule);
// Local time to UTC under the current time-zone rules. 0 / 1.
int local_to_utc(SYSTEMTIME* st);
// The same under the given rules.
int local_to_utc_with(SYSTEMTIME* st, const TIME_ZONE_INFORMATION* zone);
