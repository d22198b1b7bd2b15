// Gregorian calendar arithmetic on SYSTEMTIME values and the conversion of a
// local wall-clock time to UTC under the time-zone rules.
#include "parse/calendar.h"

static const int CALENDAR_COMMON_DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
static const int CALENDAR_LEAP_DAYS[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

enum : uint64_t {
    CALENDAR_TICKS_PER_MILLISECOND = 10000,
};

static int is_leap_year(int year) {
    return (year % 400 == 0) || (year % 4 == 0 && year % 100 != 0);
}

uint64_t filetime_value(const FILETIME* ft) {
    return (static_cast<uint64_t>(ft->dwHighDateTime) << 32) | ft->dwLowDateTime;
}

FILETIME filetime_struct(uint64_t value) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return ft;
}

static int compare_fields(unsigned a, unsigned b) {
    if (a == b) {
        return 0;
    }
    return a > b ? 1 : -1;
}

int days_in_month(int year, int month) {
    // The Gregorian rules are only taken to hold from 1583, the first full
    // year after the calendar reform.
    if (year < 1583 || year > 65535 || month < 1 || month > 12) {
        return -1;
    }
    return is_leap_year(year) ? CALENDAR_LEAP_DAYS[month - 1] : CALENDAR_COMMON_DAYS[month - 1];
}

int day_of_week(int year, int month, int day) {
    int n = days_in_month(year, month);
    if (n < 0 || day < 1 || day > n) {
        return -1;
    }
    // January and February count as months 13 and 14 of the year before, so
    // that the leap day falls at the end of the counted year.
    if (month <= 2) {
        month += 12;
        year -= 1;
    }
    return (year + year / 4 - year / 100 + year / 400 + (13 * month + 8) / 5 + day) % 7;
}

int is_valid_system_time(const SYSTEMTIME* st) {
    if (st->wYear < 1601 || st->wMonth < 1 || st->wMonth > 12 || st->wDay < 1) {
        return 1;
    }
    if (st->wDay > days_in_month(st->wYear, st->wMonth)) {
        return 1;
    }
    if (st->wHour > 23 || st->wMinute > 59 || st->wSecond > 59 || st->wMilliseconds > 999) {
        return 1;
    }
    return 0;
}

int compare_system_times(const SYSTEMTIME* a, const SYSTEMTIME* b) {
    int c = compare_fields(a->wYear, b->wYear);
    if (c == 0) {
        c = compare_fields(a->wMonth, b->wMonth);
    }
    if (c == 0) {
        c = compare_fields(a->wDay, b->wDay);
    }
    if (c == 0) {
        c = compare_fields(a->wHour, b->wHour);
    }
    if (c == 0) {
        c = compare_fields(a->wMinute, b->wMinute);
    }
    if (c == 0) {
        c = compare_fields(a->wSecond, b->wSecond);
    }
    if (c == 0) {
        c = compare_fields(a->wMilliseconds, b->wMilliseconds);
    }
    return c;
}

int amount_to_ticks(const TimeAmount* amount, uint64_t* ticks) {
    // Years and months have no fixed length; they are calendar steps and are
    // applied to the date fields instead.
    if (amount->years != 0 || amount->months != 0) {
        return 1;
    }
    uint64_t total = amount->days;
    total = total * 24 + amount->hours;
    total = total * 60 + amount->minutes;
    total = total * 60 + amount->seconds;
    total = total * 1000 + amount->milliseconds;
    *ticks = total * CALENDAR_TICKS_PER_MILLISECOND;
    return 0;
}

void clamp_day_to_month(SYSTEMTIME* st) {
    int n = days_in_month(st->wYear, st->wMonth);
    if (n < 0 || st->wDay <= n) {
        return;
    }
    // A day that the month lacks (January 31 plus one month) stands for the
    // whole rest of the month, so it becomes the month's last instant.
    st->wDay = static_cast<WORD>(n);
    st->wHour = 23;
    st->wMinute = 59;
    st->wSecond = 59;
    st->wMilliseconds = 999;
}

int add_ticks(uint64_t* ft, uint64_t ticks) {
    uint64_t sum = *ft + ticks;
    int carry = sum < *ft;
    *ft = sum;
    return carry;
}

int subtract_ticks(uint64_t* ft, uint64_t ticks) {
    int borrow = ticks > *ft;
    *ft = *ft - ticks;
    return borrow;
}

// The exact part of an amount (days down to milliseconds) in ticks.
static uint64_t exact_ticks(const TimeAmount* amount) {
    TimeAmount exact = *amount;
    exact.years = 0;
    exact.months = 0;
    uint64_t ticks = 0;
    amount_to_ticks(&exact, &ticks);
    return ticks;
}

// Shared tail of adding and subtracting: the moment after its month step goes
// through FILETIME for the exact part, which also sets the day of week.
static int apply_exact_part(SYSTEMTIME* st, SYSTEMTIME moved, const TimeAmount* amount,
                            int subtract) {
    clamp_day_to_month(&moved);
    FILETIME ft;
    if (!SystemTimeToFileTime(&moved, &ft)) {
        return 1;
    }
    uint64_t value = filetime_value(&ft);
    uint64_t ticks = exact_ticks(amount);
    if (subtract ? subtract_ticks(&value, ticks) : add_ticks(&value, ticks)) {
        return 1;
    }
    FILETIME result_ft = filetime_struct(value);
    SYSTEMTIME result;
    if (!FileTimeToSystemTime(&result_ft, &result)) {
        return 1;
    }
    *st = result;
    return 0;
}

int add_time_amount(SYSTEMTIME* st, const TimeAmount* amount) {
    if (is_valid_system_time(st) != 0) {
        return 1;
    }
    uint32_t m = (static_cast<uint32_t>(st->wYear) + amount->years) * 12u +
                 (static_cast<uint32_t>(st->wMonth) - 1u) + amount->months;
    if (m / 12u > 65535u) {
        return 1;
    }
    SYSTEMTIME moved = *st;
    moved.wYear = static_cast<WORD>(m / 12u);
    moved.wMonth = static_cast<WORD>(m % 12u + 1u);
    return apply_exact_part(st, moved, amount, 0);
}

int subtract_time_amount(SYSTEMTIME* st, const TimeAmount* amount) {
    if (is_valid_system_time(st) != 0) {
        return 1;
    }
    uint32_t p = static_cast<uint32_t>(st->wYear) * 12u + st->wMonth - 1u;
    uint32_t q = static_cast<uint32_t>(amount->years) * 12u + amount->months;
    if (p < q) {
        return 1;
    }
    uint32_t m = p - q;
    SYSTEMTIME moved = *st;
    moved.wYear = static_cast<WORD>(m / 12u);
    moved.wMonth = static_cast<WORD>(m % 12u + 1u);
    return apply_exact_part(st, moved, amount, 1);
}

void add_minutes(SYSTEMTIME* st, int minutes) {
    // Time-zone biases are a few hundred minutes at most; a magnitude that
    // does not fit the amount's 16-bit field is treated as a failed step.
    unsigned magnitude = minutes < 0 ? 0u - static_cast<unsigned>(minutes)
                                     : static_cast<unsigned>(minutes);
    if (magnitude > 0xFFFFu) {
        return;
    }
    TimeAmount amount = {};
    amount.minutes = static_cast<uint16_t>(magnitude);
    // A moment that cannot be moved stays as it is; the caller's final
    // SystemTimeToFileTime rejects it if it was invalid to begin with.
    if (minutes < 0) {
        subtract_time_amount(st, &amount);
    } else {
        add_time_amount(st, &amount);
    }
}

int resolve_transition_date(SYSTEMTIME* rule) {
    int first = day_of_week(rule->wYear, rule->wMonth, 1);
    int n = days_in_month(rule->wYear, rule->wMonth);
    if (first < 0 || n < 0) {
        return 1;
    }
    // The rule names a weekday (0 to 6) and its occurrence in the month
    // (1 to 5, 5 meaning the last); anything else describes no day.
    if (rule->wDayOfWeek > 6 || rule->wDay < 1) {
        return 1;
    }
    int weekday = rule->wDayOfWeek;
    if (weekday < first) {
        weekday += 7;
    }
    int day = (rule->wDay - 1) * 7 + (weekday - first) + 1;
    while (day > n) {
        day -= 7;
    }
    rule->wDay = static_cast<WORD>(day);
    return 0;
}

// A transition moment for the year of st: rules in day-in-month form (year 0)
// are resolved for that year, fixed dates are taken as they stand.
static int transition_for_year(const SYSTEMTIME* rule, WORD year, SYSTEMTIME* moment) {
    SYSTEMTIME copy = *rule;
    if (copy.wYear == 0) {
        copy.wYear = year;
        if (resolve_transition_date(&copy) != 0) {
            return 1;
        }
    }
    *moment = copy;
    return 0;
}

int local_to_utc_with(SYSTEMTIME* st, const TIME_ZONE_INFORMATION* zone) {
    SYSTEMTIME local = *st;
    if (zone->StandardDate.wMonth != 0 && zone->DaylightDate.wMonth != 0) {
        SYSTEMTIME standard_start;
        SYSTEMTIME daylight_start;
        if (transition_for_year(&zone->StandardDate, local.wYear, &standard_start) != 0 ||
            transition_for_year(&zone->DaylightDate, local.wYear, &daylight_start) != 0) {
            return 1;
        }
        int standard_bias = static_cast<int>(zone->StandardBias);
        int daylight_bias = static_cast<int>(zone->DaylightBias);
        // The transition moments are local wall-clock times, so the moment is
        // compared as it stands: the repeated hour at the end of daylight time
        // and the skipped hour at its start both count as daylight time. For a
        // moment at or after the later transition the two shifts cancel, so
        // only a moment between the transitions keeps the other bias.
        if (compare_system_times(&standard_start, &daylight_start) > 0) {
            // Daylight time lies inside the calendar year (northern hemisphere).
            if (compare_system_times(&local, &standard_start) >= 0) {
                add_minutes(&local, standard_bias - daylight_bias);
            }
            if (compare_system_times(&local, &daylight_start) >= 0) {
                add_minutes(&local, daylight_bias - standard_bias);
            }
            add_minutes(&local, standard_bias);
        } else {
            // Daylight time spans the turn of the year (southern hemisphere).
            if (compare_system_times(&local, &daylight_start) >= 0) {
                add_minutes(&local, daylight_bias - standard_bias);
            }
            if (compare_system_times(&local, &standard_start) >= 0) {
                add_minutes(&local, standard_bias - daylight_bias);
            }
            add_minutes(&local, daylight_bias);
        }
    }
    // Without daylight saving only the base bias applies; the standard bias
    // is not added.
    add_minutes(&local, static_cast<int>(zone->Bias));
    *st = local;
    return 0;
}

int local_to_utc(SYSTEMTIME* st) {
    TIME_ZONE_INFORMATION zone;
    if (GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) {
        return 1;
    }
    return local_to_utc_with(st, &zone);
}
