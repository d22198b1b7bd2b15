// Tests of the calendar arithmetic and the local-to-UTC conversion.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>

#include "parse/calendar.h"
#include "time_values.h"
#include "time_zones.h"

namespace {

// Formats all eight fields, the weekday included, because some tests check that field too. Eight
// WORDs of at most five digits plus the separators come to 53 characters, so even a wildly invalid
// moment fits the 64-character buffer.
std::string show(const SYSTEMTIME& st) {
    char text[64];
    snprintf(text, sizeof text, "%u-%02u-%02u %02u:%02u:%02u.%03u (dow %u)", st.wYear, st.wMonth,
             st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds, st.wDayOfWeek);
    return text;
}

// Equal in every field but the day of week.
bool same_moment(const SYSTEMTIME& a, const SYSTEMTIME& b) {
    // The weekday is left out so that an expected moment can be written as date and time alone.
    // Tests that care about the weekday compare it separately or use same_bytes.
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay &&
           a.wHour == b.wHour && a.wMinute == b.wMinute && a.wSecond == b.wSecond &&
           a.wMilliseconds == b.wMilliseconds;
}

// Used where a failed call must leave its argument untouched. SYSTEMTIME is eight WORDs without
// padding, so equality in every field is equality of the whole structure.
bool same_bytes(const SYSTEMTIME& a, const SYSTEMTIME& b) {
    return same_moment(a, b) && a.wDayOfWeek == b.wDayOfWeek;
}

// Checks the month lengths and the accepted range: years 1583 to 65535 and months 1 to 12, with -1
// for anything outside.
TEST(DaysInMonth, LeapYearsMonthEndsAndRange) {
    struct Case {
        int year, month, expected;
    };
    // The century years separate the Gregorian rule from a plain "divisible by 4": 1900 and 2100
    // have 28 days in February, while 1600, 2000 and 2400 divide by 400 and have 29. The whole of
    // 1582 is refused, December as well as January.
    const Case cases[] = {
        {2000, 2, 29},  {1900, 2, 28},  {2024, 2, 29},  {2023, 2, 28},  {2100, 2, 28},
        {1600, 2, 29},  {2400, 2, 29},  {1583, 1, 31},  {1582, 1, -1},  {1582, 12, -1},
        {65535, 12, 31}, {65536, 1, -1}, {2000, 13, -1}, {2000, 0, -1},  {-4, 2, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, days_in_month(c.year, c.month)) << c.year << "-" << c.month;
    }
    // The lengths for a common year. 2021 must match them as they stand, and 2020 must differ in
    // February alone.
    const int month_ends[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int month = 1; month <= 12; ++month) {
        EXPECT_EQ(month_ends[month - 1], days_in_month(2021, month)) << month;
        EXPECT_EQ(month == 2 ? 29 : month_ends[month - 1], days_in_month(2020, month)) << month;
    }
}

// Weekdays count from 0 for Sunday to 6 for Saturday, as in wDayOfWeek. A date that does not exist
// gives -1 and is not carried into the next month, so February 29, 2021 is refused and not read as
// March 1.
TEST(DayOfWeek, KnownDatesAndRange) {
    struct Case {
        int year, month, day, expected;
    };
    // The far end can be checked by hand, since the calendar repeats every 400 years: 65535 - 159
    // * 400 = 1935, and December 31, 1935 was a Tuesday, hence 2. In the same way January 1, 1583
    // falls on a Saturday like January 1, 1983.
    const Case cases[] = {
        {2000, 1, 1, 6},   {1970, 1, 1, 4},   {2024, 2, 29, 4},  {2021, 3, 14, 0},
        {2021, 11, 7, 0},  {1583, 1, 1, 6},   {65535, 12, 31, 2}, {2000, 2, 30, -1},
        {2000, 1, 0, -1},  {2021, 2, 29, -1}, {1582, 12, 31, -1}, {2000, 13, 1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, day_of_week(c.year, c.month, c.day))
            << c.year << "-" << c.month << "-" << c.day;
    }
}

// A step of 13 days moves the weekday back by one each time (13 = 2 * 7 - 1), so any seven samples
// in a row cover all seven weekdays, while the day of the month keeps shifting.
TEST(DayOfWeek, AgreesWithTheSystemConversion) {
    // Every 13th day from 1601 to 30827 (all weekdays and month positions),
    // compared with the day of week that FileTimeToSystemTime reports.
    const uint64_t step = 13ull * 24 * 60 * 60 * 1000 * 10000;
    // 30827 is the last year that converts as a whole; the range of FileTimeToSystemTime ends
    // within 30828.
    SYSTEMTIME last = make_time(30827, 12, 31);
    FILETIME last_ft;
    ASSERT_TRUE(SystemTimeToFileTime(&last, &last_ft));
    // A FILETIME is two 32-bit halves. The high half has to be widened before the shift, or its
    // bits would be lost.
    uint64_t limit = (static_cast<uint64_t>(last_ft.dwHighDateTime) << 32) | last_ft.dwLowDateTime;
    int mismatches = 0;
    // The loop covers some 820,000 dates, so it gives up after five mismatches to keep a broken
    // day_of_week from flooding the log. The limit lies below 2^63, so adding a step to t cannot
    // wrap around.
    for (uint64_t t = 0; t <= limit && mismatches < 5; t += step) {
        FILETIME ft;
        ft.dwLowDateTime = static_cast<DWORD>(t);
        ft.dwHighDateTime = static_cast<DWORD>(t >> 32);
        SYSTEMTIME st;
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
        int got = day_of_week(st.wYear, st.wMonth, st.wDay);
        if (got != st.wDayOfWeek) {
            ++mismatches;
            ADD_FAILURE() << show(st) << " gave " << got;
        }
    }
}

// The function returns 0 for a valid moment and 1 for an invalid one, so the expected values read
// the other way round from a boolean. The lower bound is 1601, but years up to 65535 pass although
// a FILETIME conversion ends in 30828; a valid moment may therefore still fail to convert.
TEST(IsValidSystemTime, Fields) {
    struct Case {
        SYSTEMTIME st;
        int expected;
    };
    // A weekday of 9 is impossible, yet the moment must count as valid: the weekday field is not
    // examined.
    SYSTEMTIME odd_weekday = make_time(2021, 7, 1);
    odd_weekday.wDayOfWeek = 9;
    const Case cases[] = {
        {make_time(1601, 1, 1), 0},
        {make_time(1600, 12, 31, 23, 59, 59, 999), 1},
        {make_time(65535, 12, 31, 23, 59, 59, 999), 0},
        {make_time(2021, 0, 1), 1},
        {make_time(2021, 13, 1), 1},
        {make_time(2021, 1, 0), 1},
        {make_time(2021, 1, 31), 0},
        {make_time(2021, 4, 31), 1},
        {make_time(2000, 2, 29), 0},
        {make_time(1900, 2, 29), 1},
        {make_time(2021, 1, 1, 23, 59, 59, 999), 0},
        {make_time(2021, 1, 1, 24), 1},
        {make_time(2021, 1, 1, 0, 60), 1},
        {make_time(2021, 1, 1, 0, 0, 60), 1},
        {make_time(2021, 1, 1, 0, 0, 0, 1000), 1},
        {odd_weekday, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, is_valid_system_time(&c.st)) << show(c.st);
    }
}

// The first differing field decides, from the year down to the milliseconds. In several rows a
// later field points the other way, such as February 1, 0:00 against January 31, 23:00, so a
// comparison that let the day or hour override the month would fail. The results are matched as
// exactly -1, 0 and 1, not just by sign.
TEST(CompareSystemTimes, FieldsInOrderAndWeekdayIgnored) {
    struct Case {
        SYSTEMTIME a, b;
        int expected;
    };
    SYSTEMTIME monday = make_time(2021, 7, 1, 12);
    monday.wDayOfWeek = 1;
    // The last row guards the unsigned reading of the year: as a signed 16-bit number 65535 would
    // be -1 and sort before 1601.
    const Case cases[] = {
        {make_time(2021, 7, 1, 12), monday, 0},
        {make_time(2022, 1, 1), make_time(2021, 12, 31, 23, 59, 59, 999), 1},
        {make_time(2021, 2, 1), make_time(2021, 1, 31, 23), 1},
        {make_time(2021, 1, 2), make_time(2021, 1, 1, 23), 1},
        {make_time(2021, 1, 1, 1), make_time(2021, 1, 1, 0, 59), 1},
        {make_time(2021, 1, 1, 0, 1), make_time(2021, 1, 1, 0, 0, 59), 1},
        {make_time(2021, 1, 1, 0, 0, 1), make_time(2021, 1, 1, 0, 0, 0, 999), 1},
        {make_time(2021, 1, 1, 0, 0, 0, 1), make_time(2021, 1, 1), 1},
        {make_time(2021, 1, 1), make_time(2021, 1, 1, 0, 0, 0, 1), -1},
        {make_time(2020, 12, 31, 23, 59, 59, 999), make_time(2021, 1, 1), -1},
        {make_time(65535, 1, 1), make_time(1601, 1, 1), 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, compare_system_times(&c.a, &c.b)) << show(c.a) << " vs " << show(c.b);
    }
}

// Only units of fixed length can become ticks of 100 ns. Days down to milliseconds are summed; an
// amount with years or months is refused with 1, because their length depends on the date they are
// applied to.
TEST(AmountToTicks, ExactUnitsOnly) {
    uint64_t ticks = 0;
    TimeAmount day = {};
    day.days = 1;
    EXPECT_EQ(0, amount_to_ticks(&day, &ticks));
    // One day is 24 * 60 * 60 * 1000 milliseconds of 10000 ticks each.
    EXPECT_EQ(864000000000ull, ticks);

    TimeAmount mixed = {0, 0, 7, 2, 3, 4, 5, 6}; // the day-of-week place is ignored
    EXPECT_EQ(0, amount_to_ticks(&mixed, &ticks));
    // Two days and 3 hours are 51 hours, then 3064 minutes, 183845 seconds and 183845006
    // milliseconds, which makes 1838450060000 ticks.
    EXPECT_EQ(((((2ull * 24 + 3) * 60 + 4) * 60 + 5) * 1000 + 6) * 10000, ticks);

    // Fields are not limited to their usual ranges, so 65535 hours or minutes are legal. The sum
    // reaches 5902147635 seconds, already more than 32 bits hold, so the arithmetic has to be
    // 64-bit from early on; the final tick count is far from overflowing 64 bits.
    TimeAmount largest = {0, 0, 0, 65535, 65535, 65535, 65535, 65535};
    EXPECT_EQ(0, amount_to_ticks(&largest, &ticks));
    EXPECT_EQ(((((65535ull * 24 + 65535) * 60 + 65535) * 60 + 65535) * 1000 + 65535) * 10000,
              ticks);

    TimeAmount empty = {};
    EXPECT_EQ(0, amount_to_ticks(&empty, &ticks));
    EXPECT_EQ(0u, ticks);

    // The day beside the year makes sure that the amount is refused as a whole and not converted
    // in part.
    TimeAmount with_years = {};
    with_years.years = 1;
    with_years.days = 1;
    TimeAmount with_months = {};
    with_months.months = 1;
    // The marker value shows that a refused amount does not write to the output.
    ticks = 99;
    EXPECT_EQ(1, amount_to_ticks(&with_years, &ticks));
    EXPECT_EQ(1, amount_to_ticks(&with_months, &ticks));
    EXPECT_EQ(99u, ticks);
}

// A day past the end of its month becomes the last millisecond of that month, not the same time on
// its last day: February 31, 10:20:30.040 turns into February 28, 23:59:59.999. Days that exist
// keep their time. With a year or month that has no length, such as month 13 or year 1582, nothing
// is changed.
TEST(ClampDayToMonth, MissingDayBecomesLastInstant) {
    struct Case {
        SYSTEMTIME in, expected;
    };
    const Case cases[] = {
        {make_time(2021, 2, 31, 10, 20, 30, 40), make_time(2021, 2, 28, 23, 59, 59, 999)},
        {make_time(2020, 2, 30, 1), make_time(2020, 2, 29, 23, 59, 59, 999)},
        {make_time(2021, 4, 31), make_time(2021, 4, 30, 23, 59, 59, 999)},
        {make_time(2021, 2, 28, 10), make_time(2021, 2, 28, 10)},
        {make_time(2021, 1, 31, 10), make_time(2021, 1, 31, 10)},
        {make_time(2021, 13, 40, 10), make_time(2021, 13, 40, 10)},
        {make_time(1582, 2, 30, 10), make_time(1582, 2, 30, 10)},
    };
    for (const Case& c : cases) {
        SYSTEMTIME st = c.in;
        clamp_day_to_month(&st);
        EXPECT_TRUE(same_moment(c.expected, st)) << show(c.in) << " gave " << show(st);
    }
}

// The return value is the carry or borrow, and the wrapped result is stored even then. A caller
// that must keep the old value on failure has to work on a copy.
TEST(Ticks, CarryAndBorrowStillStoreTheWrappedValue) {
    uint64_t ft = 100;
    EXPECT_EQ(0, add_ticks(&ft, 23));
    EXPECT_EQ(123u, ft);
    // Reaching the largest value exactly is not yet a carry. Three more ticks wrap through 0 to 2
    // and report 1.
    ft = UINT64_MAX - 1;
    EXPECT_EQ(0, add_ticks(&ft, 1));
    EXPECT_EQ(UINT64_MAX, ft);
    EXPECT_EQ(1, add_ticks(&ft, 3));
    EXPECT_EQ(2u, ft);

    ft = 100;
    EXPECT_EQ(0, subtract_ticks(&ft, 100));
    EXPECT_EQ(0u, ft);
    // One tick below zero borrows and wraps to the largest value.
    EXPECT_EQ(1, subtract_ticks(&ft, 1));
    EXPECT_EQ(UINT64_MAX, ft);
}

// Builds an amount without its unused day-of-week place, which sits between months and days in the
// structure; a braced list would have to fill it. The casts would wrap values above 65535, so
// callers must stay within 16 bits.
TimeAmount amount(int years, int months, int days, int hours = 0, int minutes = 0,
                  int seconds = 0, int milliseconds = 0) {
    TimeAmount a = {};
    a.years = static_cast<uint16_t>(years);
    a.months = static_cast<uint16_t>(months);
    a.days = static_cast<uint16_t>(days);
    a.hours = static_cast<uint16_t>(hours);
    a.minutes = static_cast<uint16_t>(minutes);
    a.seconds = static_cast<uint16_t>(seconds);
    a.milliseconds = static_cast<uint16_t>(milliseconds);
    return a;
}

// One row of the table below. The fields of an amount are unsigned, so the direction is held in
// subtract and not in the sign of a number.
struct AmountCase {
    const char* name;
    SYSTEMTIME start;
    TimeAmount amount;
    int subtract;
    int result;
    SYSTEMTIME expected; // meaningful when result is 0
};

// Shows the order of work in both directions: years and months first, then clamping to the month,
// then the exact units. January 31, 10:00 plus 1 month and 1 day goes to February 31, is clamped
// to February 28, 23:59:59.999, and ends on March 1 at 23:59:59.999. Adding the day first would
// give a different date.
TEST(TimeAmounts, Table) {
    // Some rows by hand: November plus 14 months is month 25, which is January two years on. 65535
    // hours are 2730 days and 15 hours, ending on June 23, 2028. Among the failures, 63515 years
    // lead to 65536, which no longer fits a WORD, while 63514 years lead to 65535, which fits but
    // cannot be converted. The start in 30828 is the last millisecond that converts.
    const AmountCase cases[] = {
        {"Jan 31 + 1 month", make_time(2021, 1, 31, 10), amount(0, 1, 0), 0, 0,
         make_time(2021, 2, 28, 23, 59, 59, 999)},
        {"Jan 31 + 1 month, leap year", make_time(2020, 1, 31, 10), amount(0, 1, 0), 0, 0,
         make_time(2020, 2, 29, 23, 59, 59, 999)},
        {"Feb 29 - 1 year", make_time(2020, 2, 29, 10), amount(1, 0, 0), 1, 0,
         make_time(2019, 2, 28, 23, 59, 59, 999)},
        {"Feb 29 + 4 years", make_time(2020, 2, 29, 10), amount(4, 0, 0), 0, 0,
         make_time(2024, 2, 29, 10)},
        {"Mar 31 - 1 month", make_time(2021, 3, 31, 10), amount(0, 1, 0), 1, 0,
         make_time(2021, 2, 28, 23, 59, 59, 999)},
        {"month step first, adding", make_time(2021, 1, 31, 10), amount(0, 1, 1), 0, 0,
         make_time(2021, 3, 1, 23, 59, 59, 999)},
        {"month step first, subtracting", make_time(2021, 3, 31, 10), amount(0, 1, 1), 1, 0,
         make_time(2021, 2, 27, 23, 59, 59, 999)},
        {"months carry into the year", make_time(2021, 11, 15, 8), amount(0, 14, 0), 0, 0,
         make_time(2023, 1, 15, 8)},
        {"months borrow from the year", make_time(2021, 1, 15, 8), amount(0, 2, 0), 1, 0,
         make_time(2020, 11, 15, 8)},
        {"December + 1 month", make_time(2021, 12, 5), amount(0, 1, 0), 0, 0,
         make_time(2022, 1, 5)},
        {"January - 1 month", make_time(2021, 1, 5), amount(0, 1, 0), 1, 0,
         make_time(2020, 12, 5)},
        {"1 day across the year end", make_time(2021, 12, 31, 23, 30), amount(0, 0, 1), 0, 0,
         make_time(2022, 1, 1, 23, 30)},
        {"1 day across a month end", make_time(2021, 1, 31, 23, 30), amount(0, 0, 1), 0, 0,
         make_time(2021, 2, 1, 23, 30)},
        {"1 day into a leap day", make_time(2024, 2, 28, 23, 30), amount(0, 0, 1), 0, 0,
         make_time(2024, 2, 29, 23, 30)},
        {"minutes back across the year end", make_time(2022, 1, 1, 0, 10), amount(0, 0, 0, 0, 20),
         1, 0, make_time(2021, 12, 31, 23, 50)},
        {"1 ms back across a month end", make_time(2021, 3, 1), amount(0, 0, 0, 0, 0, 0, 1), 1, 0,
         make_time(2021, 2, 28, 23, 59, 59, 999)},
        {"65535 hours", make_time(2021, 1, 1), amount(0, 0, 0, 65535), 0, 0,
         make_time(2028, 6, 23, 15)},
        {"every field", make_time(2021, 1, 1), amount(1, 2, 3, 4, 5, 6, 7), 0, 0,
         make_time(2022, 3, 4, 4, 5, 6, 7)},
        {"empty amount", make_time(2021, 7, 1, 12, 34, 56, 789), amount(0, 0, 0), 0, 0,
         make_time(2021, 7, 1, 12, 34, 56, 789)},
        {"down to 1601-01-01", make_time(1601, 1, 1, 0, 0, 0, 1), amount(0, 0, 0, 0, 0, 0, 1), 1,
         0, make_time(1601, 1, 1)},
        {"year 65535 is past the conversion range", make_time(2021, 1, 1), amount(63514, 0, 0), 0, 1, {}},
        {"year 65536 after the month step", make_time(2021, 1, 1), amount(63515, 0, 0), 0, 1, {}},
        {"more months than there are", make_time(2021, 1, 1), amount(2021, 1, 0), 1, 1, {}},
        {"back to year 0", make_time(2021, 1, 1), amount(2021, 0, 0), 1, 1, {}},
        {"back to 1600", make_time(2021, 1, 1), amount(421, 0, 0), 1, 1, {}},
        {"before 1601", make_time(1601, 1, 1), amount(0, 0, 0, 0, 0, 0, 1), 1, 1, {}},
        {"beyond the conversion range", make_time(2021, 1, 1), amount(40000, 0, 0), 0, 1, {}},
        {"beyond the last FILETIME", make_time(30828, 9, 14, 2, 48, 5, 477),
         amount(0, 0, 0, 0, 0, 0, 1), 0, 1, {}},
        {"invalid start, adding", make_time(2021, 2, 30), amount(0, 0, 1), 0, 1, {}},
        {"invalid start, subtracting", make_time(2021, 1, 1, 24), amount(0, 0, 1), 1, 1, {}},
        {"start before 1601", make_time(1600, 12, 31), amount(1, 0, 0), 0, 1, {}},
    };
    for (const AmountCase& c : cases) {
        SYSTEMTIME st = c.start;
        st.wDayOfWeek = 7; // an impossible weekday shows whether st was stored
        int result = c.subtract ? subtract_time_amount(&st, &c.amount)
                                : add_time_amount(&st, &c.amount);
        EXPECT_EQ(c.result, result) << c.name;
        if (c.result == 0) {
            EXPECT_TRUE(same_moment(c.expected, st)) << c.name << ": " << show(st);
            // On success the weekday must be recomputed for the new date, so the impossible 7 may
            // not survive, not even when the amount is empty.
            EXPECT_EQ(day_of_week(st.wYear, st.wMonth, st.wDay), st.wDayOfWeek) << c.name;
        } else {
            // On failure nothing may have been stored, neither a year or month already stepped nor
            // a new weekday; the 7 has to be there still.
            SYSTEMTIME unchanged = c.start;
            unchanged.wDayOfWeek = 7;
            EXPECT_TRUE(same_bytes(unchanged, st)) << c.name << ": " << show(st);
        }
    }
}

// The minutes are signed, unlike the fields of an amount, and no status comes back. A step that
// cannot be made leaves the moment as it was, so a caller cannot tell the failure from a step of
// 0.
TEST(AddMinutes, BothDirectionsAndSwallowedFailures) {
    SYSTEMTIME st = make_time(2021, 12, 31, 23, 30);
    add_minutes(&st, 90);
    EXPECT_TRUE(same_moment(make_time(2022, 1, 1, 1, 0), st)) << show(st);
    add_minutes(&st, -90);
    EXPECT_TRUE(same_moment(make_time(2021, 12, 31, 23, 30), st)) << show(st);
    add_minutes(&st, 0);
    EXPECT_TRUE(same_moment(make_time(2021, 12, 31, 23, 30), st)) << show(st);

    // 31 minutes before 0:30 on January 1, 1601 would be 23:59 on December 31, 1600, below the
    // valid range.
    SYSTEMTIME earliest = make_time(1601, 1, 1, 0, 30);
    add_minutes(&earliest, -31);
    EXPECT_TRUE(same_moment(make_time(1601, 1, 1, 0, 30), earliest)) << show(earliest);

    SYSTEMTIME invalid = make_time(2021, 2, 30, 12);
    add_minutes(&invalid, 60);
    EXPECT_TRUE(same_moment(make_time(2021, 2, 30, 12), invalid)) << show(invalid);
}

// A rule holds the occurrence, 1 to 5, in wDay, and resolving it overwrites that field with the
// day of the month. March 2021 begins on a Monday, so its first Sunday is the 7th and occurrence 2
// gives the 14th. Occurrence 5 means the last one, even in a month that has only four.
TEST(ResolveTransitionDate, KnownRules) {
    struct Case {
        int year, month, weekday, occurrence, expected_day;
    };
    const Case cases[] = {
        {2021, 3, 0, 2, 14}, // second Sunday of March
        {2021, 10, 0, 5, 31}, // last Sunday of October
        {2021, 11, 0, 1, 7},
        {2021, 4, 0, 1, 4},
        {2021, 10, 0, 1, 3},
        {2021, 2, 1, 5, 22}, // February 2021 has four Mondays
        {2020, 2, 6, 5, 29}, // and February 2020 five Saturdays
        {2021, 5, 6, 1, 1},  // the first is the weekday itself
        {2021, 5, 5, 1, 7},
    };
    for (const Case& c : cases) {
        SYSTEMTIME st = transition_rule(c.month, c.weekday, c.occurrence, 2);
        // The rule itself carries no usable year, so it has to be filled in before resolving.
        st.wYear = static_cast<WORD>(c.year);
        // A minute other than zero helps to show that only the day is replaced and the time of day
        // is kept.
        st.wMinute = 30;
        EXPECT_EQ(0, resolve_transition_date(&st));
        EXPECT_EQ(c.expected_day, st.wDay) << c.year << "-" << c.month << " weekday "
                                           << c.weekday << " #" << c.occurrence;
        EXPECT_EQ(2, st.wHour);
        EXPECT_EQ(30, st.wMinute);
        EXPECT_EQ(c.weekday, st.wDayOfWeek);
    }
}

// Rebuilds each answer by listing the matching days of the month. The expectation rests on
// days_in_month and day_of_week, so if their tests fail as well, look there first.
TEST(ResolveTransitionDate, AgreesWithCountingTheWeekdays) {
    for (int year = 2019; year <= 2029; ++year) {
        for (int month = 1; month <= 12; ++month) {
            int days = days_in_month(year, month);
            for (int weekday = 0; weekday <= 6; ++weekday) {
                // A month of 28 to 31 days holds each weekday four or five times, so five places
                // suffice and count is at least 4 after the loop.
                int matches[5] = {};
                int count = 0;
                for (int day = 1; day <= days; ++day) {
                    if (day_of_week(year, month, day) == weekday) {
                        matches[count++] = day;
                    }
                }
                for (int occurrence = 1; occurrence <= 5; ++occurrence) {
                    // Only occurrence 5 can exceed count, and it then falls back to the last
                    // match.
                    int expected = occurrence <= count ? matches[occurrence - 1] : matches[count - 1];
                    SYSTEMTIME st = transition_rule(month, weekday, occurrence, 0);
                    st.wYear = static_cast<WORD>(year);
                    ASSERT_EQ(0, resolve_transition_date(&st));
                    ASSERT_EQ(expected, st.wDay) << year << "-" << month << " weekday " << weekday
                                                 << " #" << occurrence;
                }
            }
        }
    }
}

// Refused are years before 1583, including the 0 of a rule whose year was never filled in, months
// outside 1 to 12, weekday 7 and occurrence 0. The result is 1 and the occurrence stays in wDay.
TEST(ResolveTransitionDate, RejectedRulesStayUnchanged) {
    struct Case {
        int year, month, weekday, occurrence;
    };
    const Case cases[] = {
        {1582, 3, 0, 2}, {0, 3, 0, 2}, {2021, 13, 0, 1}, {2021, 0, 0, 1},
        {2021, 3, 7, 1}, {2021, 3, 0, 0},
    };
    for (const Case& c : cases) {
        SYSTEMTIME st = transition_rule(c.month, c.weekday, c.occurrence, 2);
        st.wYear = static_cast<WORD>(c.year);
        SYSTEMTIME before = st;
        EXPECT_EQ(1, resolve_transition_date(&st)) << c.year << "-" << c.month;
        EXPECT_TRUE(same_bytes(before, st)) << show(st);
    }
}

struct ZoneCase {
    SYSTEMTIME local;
    SYSTEMTIME utc;
};

// The array arrives as a pointer, so count must be its real length. EXPECT is used and not ASSERT,
// so one wrong row does not hide those after it.
void expect_conversions(const TIME_ZONE_INFORMATION& zone, const ZoneCase* cases, size_t count,
                        const char* zone_name) {
    for (size_t i = 0; i < count; ++i) {
        // The conversion works in place, so it gets a copy and the local time stays available for
        // the message.
        SYSTEMTIME st = cases[i].local;
        EXPECT_EQ(0, local_to_utc_with(&st, &zone)) << zone_name << " " << show(cases[i].local);
        EXPECT_TRUE(same_moment(cases[i].utc, st))
            << zone_name << " " << show(cases[i].local) << " gave " << show(st);
    }
}

// UTC is local time plus the bias in minutes: 300 in winter, 300 - 60 = 240 in summer, so noon
// becomes 17:00 or 16:00. The choice is made on the local clock reading, with daylight time from
// March 14, 2:00 up to but not including November 7, 2:00. The rows for 2022 would catch
// transitions kept from 2021: March 13, 3:00 would then still count as winter and give 8:00.
TEST(LocalToUtcWith, NorthernZone) {
    const ZoneCase cases[] = {
        {make_time(2021, 7, 1, 12), make_time(2021, 7, 1, 16)},
        {make_time(2021, 1, 15, 12), make_time(2021, 1, 15, 17)},
        // The repeated hour at the end of daylight time counts as daylight time.
        {make_time(2021, 11, 7, 1, 30), make_time(2021, 11, 7, 5, 30)},
        {make_time(2021, 11, 7, 1, 59, 59, 999), make_time(2021, 11, 7, 5, 59, 59, 999)},
        {make_time(2021, 11, 7, 2), make_time(2021, 11, 7, 7)},
        // So does the skipped hour at its start.
        {make_time(2021, 3, 14, 1, 59), make_time(2021, 3, 14, 6, 59)},
        {make_time(2021, 3, 14, 2), make_time(2021, 3, 14, 6)},
        {make_time(2021, 3, 14, 2, 30), make_time(2021, 3, 14, 6, 30)},
        // The rules are resolved for the moment's own year.
        {make_time(2022, 3, 13, 3), make_time(2022, 3, 13, 7)},
        {make_time(2022, 3, 12, 3), make_time(2022, 3, 12, 8)},
        {make_time(2021, 12, 31, 20), make_time(2022, 1, 1, 1)},
        {make_time(1601, 1, 1), make_time(1601, 1, 1, 5)},
    };
    expect_conversions(zone_new_york(), cases, sizeof cases / sizeof cases[0], "New York");
}

// In January the biases add up to 300 + 10 minutes, so noon becomes 17:10, while in July only the
// daylight bias joins the base. A zone without transitions ignores its standard bias: 9:00 in
// Tokyo gives 0:00, not 0:30.
TEST(LocalToUtcWith, StandardBiasAppliesOnlyWithDaylightSaving) {
    TIME_ZONE_INFORMATION zone = zone_new_york();
    zone.StandardBias = 10;
    const ZoneCase cases[] = {
        {make_time(2021, 1, 15, 12), make_time(2021, 1, 15, 17, 10)},
        {make_time(2021, 7, 1, 12), make_time(2021, 7, 1, 16)},
    };
    expect_conversions(zone, cases, 2, "New York, standard bias 10");

    const ZoneCase plain[] = {
        {make_time(2000, 12, 21, 9), make_time(2000, 12, 21, 0)},
    };
    expect_conversions(zone_with_bias(-540, 30), plain, 1, "Tokyo, standard bias 30");
}

// Here daylight time runs across the turn of the year, so it covers the moments before the April
// transition and those from the October one on, not a stretch between two dates of one year. Since
// the local hour from 2:00 is skipped on October 3, 1:59 gives 15:59 UTC but 2:00 gives 15:00.
TEST(LocalToUtcWith, SouthernZone) {
    const ZoneCase cases[] = {
        {make_time(2021, 1, 15, 12), make_time(2021, 1, 15, 1)},
        {make_time(2021, 7, 1, 12), make_time(2021, 7, 1, 2)},
        // Daylight time ends on the first Sunday of April (April 4, 2021) at 3:00.
        {make_time(2021, 4, 4, 2, 30), make_time(2021, 4, 3, 15, 30)},
        {make_time(2021, 4, 4, 3), make_time(2021, 4, 3, 17)},
        // and starts on the first Sunday of October (October 3, 2021) at 2:00.
        {make_time(2021, 10, 3, 1, 59), make_time(2021, 10, 2, 15, 59)},
        {make_time(2021, 10, 3, 2), make_time(2021, 10, 2, 15)},
        {make_time(2021, 12, 31, 23, 30), make_time(2021, 12, 31, 12, 30)},
        {make_time(2022, 1, 1, 5), make_time(2021, 12, 31, 18)},
    };
    expect_conversions(zone_sydney(), cases, sizeof cases / sizeof cases[0], "Sydney");
}

// Without transitions the base bias alone counts, in every season; -540 minutes takes 9 hours off
// and may move the moment to the day or year before.
TEST(LocalToUtcWith, ZoneWithoutDaylightSaving) {
    const ZoneCase cases[] = {
        {make_time(2000, 12, 21, 9), make_time(2000, 12, 21, 0)},
        {make_time(2000, 1, 1, 3), make_time(1999, 12, 31, 18)},
        {make_time(2021, 7, 1, 12), make_time(2021, 7, 1, 3)},
    };
    expect_conversions(zone_with_bias(-540), cases, 3, "Tokyo");

    // Only one transition date set is no daylight saving either.
    TIME_ZONE_INFORMATION half = zone_new_york();
    // Month 0 marks a transition as absent. The zone must then use its plain bias of 300 in July
    // too, giving 17:00 and not 16:00.
    half.DaylightDate.wMonth = 0;
    const ZoneCase summer[] = {
        {make_time(2021, 7, 1, 12), make_time(2021, 7, 1, 17)},
    };
    expect_conversions(half, summer, 1, "New York without daylight date");
}

// A transition with a year of its own is a single date, and its wDay is a day of the month and not
// an occurrence. With a base bias of 0, a shift of one hour in the result can come only from the
// daylight bias.
TEST(LocalToUtcWith, FixedDateRules) {
    // Daylight time from Saturday 2021-04-10 2:00 to 2021-10-16 3:00, given as
    // dates rather than as weekday occurrences; taken as a weekday rule, the
    // start would be the last Saturday of April instead.
    TIME_ZONE_INFORMATION zone = {};
    zone.Bias = 0;
    zone.DaylightBias = -60;
    zone.DaylightDate = make_time(2021, 4, 10, 2);
    zone.DaylightDate.wDayOfWeek = 6;
    zone.StandardDate = make_time(2021, 10, 16, 3);
    zone.StandardDate.wDayOfWeek = 6;
    const ZoneCase cases[] = {
        {make_time(2021, 4, 10, 1, 59), make_time(2021, 4, 10, 1, 59)},
        {make_time(2021, 4, 10, 2), make_time(2021, 4, 10, 1)},
        {make_time(2021, 4, 15, 12), make_time(2021, 4, 15, 11)},
        {make_time(2021, 10, 16, 3), make_time(2021, 10, 16, 3)},
        // The fixed dates belong to 2021 and are not moved to other years.
        {make_time(2022, 7, 1, 12), make_time(2022, 7, 1, 12)},
        {make_time(1999, 7, 1, 12), make_time(1999, 7, 1, 12)},
        {make_time(1600, 7, 1, 12), make_time(1600, 7, 1, 12)},
    };
    expect_conversions(zone, cases, sizeof cases / sizeof cases[0], "fixed dates");
}

// An unresolvable rule is a reported failure: the result is 1 and the moment stays as it was. July
// 1600 in the next test differs, because weekday rules can be resolved for that year and only the
// shift itself is impossible.
TEST(LocalToUtcWith, YearWithoutWeekdayRulesFails) {
    // Before 1583 the weekday rules cannot be resolved.
    const TIME_ZONE_INFORMATION zone = zone_new_york();
    SYSTEMTIME st = make_time(1582, 7, 1, 12);
    SYSTEMTIME before = st;
    EXPECT_EQ(1, local_to_utc_with(&st, &zone));
    EXPECT_TRUE(same_bytes(before, st)) << show(st);
}

// A result of 0 does not prove that a conversion took place. An invalid moment comes back
// unchanged with 0, with or without daylight saving, and the caller finds out at the next step.
TEST(LocalToUtcWith, InvalidMomentPassesThroughUnconverted) {
    const TIME_ZONE_INFORMATION plain = zone_with_bias(-540);
    const TIME_ZONE_INFORMATION new_york = zone_new_york();
    const TIME_ZONE_INFORMATION* zones[] = {&plain, &new_york};
    const SYSTEMTIME moments[] = {make_time(2021, 2, 30, 12), make_time(1600, 7, 1, 12),
                                  make_time(2021, 7, 1, 24)};
    for (const TIME_ZONE_INFORMATION* zone : zones) {
        for (const SYSTEMTIME& moment : moments) {
            SYSTEMTIME st = moment;
            EXPECT_EQ(0, local_to_utc_with(&st, zone)) << show(moment);
            EXPECT_TRUE(same_moment(moment, st)) << show(st);
            FILETIME ft;
            // That next step is the conversion to a FILETIME, which must refuse each of these
            // moments.
            EXPECT_FALSE(SystemTimeToFileTime(&st, &ft)) << show(moment);
        }
    }
}

// Compares the variant that takes no zone with the system call, whose null zone argument stands
// for the currently active one. Moments near a transition are avoided because a skipped or
// repeated local hour has no single right answer, and the two may choose differently.
TEST(LocalToUtc, AgreesWithTheSystemConversion) {
    // Moments far from any transition, under whatever zone the process runs in.
    const SYSTEMTIME moments[] = {
        make_time(2021, 1, 15, 12), make_time(2021, 7, 1, 12), make_time(2000, 12, 21, 9),
    };
    for (const SYSTEMTIME& local : moments) {
        SYSTEMTIME expected;
        ASSERT_TRUE(TzSpecificLocalTimeToSystemTime(nullptr, &local, &expected));
        SYSTEMTIME st = local;
        ASSERT_EQ(0, local_to_utc(&st));
        EXPECT_TRUE(same_moment(expected, st)) << show(local) << " gave " << show(st)
                                               << ", expected " << show(expected);
    }
}

} // namespace
