// Tests of the date/time expressions of -before: and -after:.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>

#include "parse/date_expr.h"
#include "time_values.h"
#include "time_zones.h"

namespace {

// The FILETIME of a UTC moment, through the system's own conversion.
uint64_t utc_filetime(const SYSTEMTIME& utc) {
    // EXPECT_TRUE is used because ASSERT_TRUE cannot stand in a function that returns a value.
    // When the conversion fails, ft stays zero and the caller compares against 0. The conversion
    // ignores wDayOfWeek, so expected times need no correct weekday.
    FILETIME ft = {};
    EXPECT_TRUE(SystemTimeToFileTime(&utc, &ft));
    return ticks_of(ft);
}

// Makes a failed comparison readable, as two raw tick counts say little. The value is split into
// its 32-bit halves because FILETIME stores them apart. UNTOUCHED converts as well and prints as a
// date in the year 5757, a sign that no result was written.
std::string show_filetime(uint64_t value) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(value);
    ft.dwHighDateTime = static_cast<DWORD>(value >> 32);
    SYSTEMTIME st = {};
    if (!FileTimeToSystemTime(&ft, &st)) {
        return "(no time)";
    }
    char text[64];
    snprintf(text, sizeof text, "%u-%02u-%02u %02u:%02u:%02u.%03u UTC", st.wYear, st.wMonth,
             st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
    return text;
}

// Failure messages go to a narrow stream, which would print a wide string as a bare pointer. The
// gtest printer writes the characters and escapes those outside ASCII, such as the full-width
// digits among the rejected forms.
std::string narrow(const wchar_t* text) {
    return testing::PrintToString(text);
}

// Clocks that stand still at a given local moment.
template <int Y, int Mo, int D, int H, int Mi, int S, int Ms>
void WINAPI fixed_clock(LPSYSTEMTIME now) {
    *now = make_time(Y, Mo, D, H, Mi, S, Ms);
    // SYSTEMTIME counts from Sunday as 0, so the Thursday of clock_july would be 4. The wrong 3
    // would show up in a result that depended on it.
    now->wDayOfWeek = 3; // a weekday the parser has no business reading
}

// Mid-2021; the first of July 2021 is a Thursday.
const auto clock_july = fixed_clock<2021, 7, 1, 12, 34, 56, 789>;
// Must name the same moment as the template arguments of clock_july, since the case with an amount
// of 0 expects exactly this value.
const SYSTEMTIME NOW_JULY = make_time(2021, 7, 1, 12, 34, 56, 789);

// A clock that an expression with a date must never read.
void WINAPI unread_clock(LPSYSTEMTIME now) {
    // ADD_FAILURE marks the test as failed but lets it run on, so a valid date is still handed
    // back to the parser.
    ADD_FAILURE() << "the clock was read";
    *now = make_time(1999, 1, 1);
}

// A clock that reads as no valid moment.
void WINAPI broken_clock(LPSYSTEMTIME now) {
    *now = make_time(2021, 2, 30, 12);
}

// A zeroed structure has a bias of 0 and no transition dates, so local time equals UTC and
// expected local times can go straight to utc_filetime.
DWORD WINAPI zone_utc(LPTIME_ZONE_INFORMATION zone) {
    *zone = TIME_ZONE_INFORMATION();
    // Windows uses this value for a zone without daylight time. It counts as success, unlike
    // TIME_ZONE_ID_INVALID.
    return TIME_ZONE_ID_UNKNOWN;
}

// The bias is in minutes and is added to local time to get UTC, so -540 turns 09:00 in the cases
// below into 00:00.
DWORD WINAPI zone_tokyo(LPTIME_ZONE_INFORMATION zone) {
    *zone = zone_with_bias(-540);
    return TIME_ZONE_ID_UNKNOWN;
}

DWORD WINAPI zone_new_york_now(LPTIME_ZONE_INFORMATION zone) {
    *zone = zone_new_york();
    // Says standard time even for the July cases, which expect the daylight offset. The offset has
    // to come from the date being converted, not from this return value.
    return TIME_ZONE_ID_STANDARD;
}

DWORD WINAPI zone_sydney_now(LPTIME_ZONE_INFORMATION zone) {
    *zone = zone_sydney();
    // The reverse of the New York source: it reports daylight time, yet noon on July 1 must
    // convert with the standard offset of ten hours, to 02:00 UTC.
    return TIME_ZONE_ID_DAYLIGHT;
}

// Daylight time between two fixed dates of 2021.
DWORD WINAPI zone_fixed_dates(LPTIME_ZONE_INFORMATION zone) {
    *zone = zone_fixed_dates_2021();
    // Noon in July must stay 12:00 UTC and noon in December must become 13:00, so standard time
    // here is one hour behind UTC and daylight time equals UTC.
    return TIME_ZONE_ID_STANDARD;
}

// The structure is filled exactly as in zone_utc, so only the return value tells of the failure. A
// parser that ignored it would produce a plausible time.
DWORD WINAPI zone_invalid(LPTIME_ZONE_INFORMATION zone) {
    *zone = TIME_ZONE_INFORMATION();
    return TIME_ZONE_ID_INVALID;
}

// Put in the result variable before a call, so that a failing parse can be shown to have written
// nothing. It must differ from every expected time.
const uint64_t UNTOUCHED = 0x1234567890ABCDEFull;

// One text that parses, with the time it stands for and the place where reading ends.
struct Accepted {
    const wchar_t* text;
    unsigned flags;
    SYSTEMTIME expected; // local time; the zone of these cases is UTC
    int stop_offset;     // -1: at the terminating NUL
};

TEST(ParseDateTime, AcceptedForms) {
    // END_OF_UNIT fills what the text leaves out with its last value: 14:30 becomes 14:30:59.999
    // and a bare date becomes 23:59:59.999. A written fraction is exact and stays, so .25 is 250
    // ms under both flags. Digits past the third are cut, not rounded: .1239 gives 123. The
    // largest amount, 65535, also crosses days: 65535 hours are 2730 days and 15 hours, which
    // leads from 12:34 on July 1, 2021 back to 21:34 on January 8, 2014.
    const Accepted cases[] = {
        {L"2000-12-21,14:30", END_OF_UNIT, make_time(2000, 12, 21, 14, 30, 59, 999), -1},
        {L"2000-12-21,14:30", 0, make_time(2000, 12, 21, 14, 30), -1},
        {L"2000-12-21", END_OF_UNIT, make_time(2000, 12, 21, 23, 59, 59, 999), -1},
        {L"2000-12-21", 0, make_time(2000, 12, 21), -1},
        {L"2000/12/21,14:30:15", END_OF_UNIT, make_time(2000, 12, 21, 14, 30, 15, 999), -1},
        {L"2000/12/21,14:30:15", 0, make_time(2000, 12, 21, 14, 30, 15), -1},
        {L"2000.12.21 14:30:15.25", END_OF_UNIT, make_time(2000, 12, 21, 14, 30, 15, 250), -1},
        {L"2000.12.21 14:30:15.25", 0, make_time(2000, 12, 21, 14, 30, 15, 250), -1},
        // Leading zeros do not count against a field's range.
        {L"0002000-00012-00021,00014:00030", 0, make_time(2000, 12, 21, 14, 30), -1},
        // A blank, a comma, or a comma and blanks between date and time.
        {L"2000-12-21 14:30", 0, make_time(2000, 12, 21, 14, 30), -1},
        {L"2000-12-21,  14:30", 0, make_time(2000, 12, 21, 14, 30), -1},
        {L"2000-12-21 \t 14:30", 0, make_time(2000, 12, 21, 14, 30), -1},
        // A lone trailing comma belongs to the date.
        {L"2000-12-21,", 0, make_time(2000, 12, 21), -1},
        {L"  \t2000-12-21", 0, make_time(2000, 12, 21), -1},
        // Fractions of a second need all three time fields.
        {L"2000-12-21,14:30:15,5", 0, make_time(2000, 12, 21, 14, 30, 15, 500), -1},
        {L"2000-12-21,14:30:15.5", END_OF_UNIT, make_time(2000, 12, 21, 14, 30, 15, 500), -1},
        {L"2000-12-21,14:30:15.05", 0, make_time(2000, 12, 21, 14, 30, 15, 50), -1},
        {L"2000-12-21,14:30:15.1239", 0, make_time(2000, 12, 21, 14, 30, 15, 123), -1},
        {L"2000-12-21,00:00:00.000", END_OF_UNIT, make_time(2000, 12, 21), -1},
        {L"2000-12-21,23:59:59.999", 0, make_time(2000, 12, 21, 23, 59, 59, 999), -1},
        {L"2000-02-29", 0, make_time(2000, 2, 29), -1},
        {L"2024-02-29,12:00", END_OF_UNIT, make_time(2024, 2, 29, 12, 0, 59, 999), -1},
        {L"1601-01-01,00:00", 0, make_time(1601, 1, 1), -1},
        {L"2000-1-2,3:4:5", 0, make_time(2000, 1, 2, 3, 4, 5), -1},
        // Where the expression stops short of the end of the text.
        {L"2000-12-21,,", 0, make_time(2000, 12, 21), 11},
        {L"2000-12-21 ", 0, make_time(2000, 12, 21), 10},
        {L"2000-12-21, x", 0, make_time(2000, 12, 21), 11},
        {L"2000-12-21,14:30 ", 0, make_time(2000, 12, 21, 14, 30), 16},
        {L"2000-12-21,14:30.5", 0, make_time(2000, 12, 21, 14, 30), 16},
        {L"2000-12-21,14:30:15.", 0, make_time(2000, 12, 21, 14, 30, 15), 19},
        {L"2000-12-21,14:30:15.x", END_OF_UNIT, make_time(2000, 12, 21, 14, 30, 15, 999), 19},
        // Without a date, today's date comes from the clock.
        {L"14:30", 0, make_time(2021, 7, 1, 14, 30), -1},
        {L"14:30", END_OF_UNIT, make_time(2021, 7, 1, 14, 30, 59, 999), -1},
        {L"14:30:15,5", 0, make_time(2021, 7, 1, 14, 30, 15, 500), -1},
        {L"14:30:15,5", END_OF_UNIT, make_time(2021, 7, 1, 14, 30, 15, 500), -1},
        {L"  0:00", 0, make_time(2021, 7, 1), -1},
        {L"14:30.5", 0, make_time(2021, 7, 1, 14, 30), 5},
        // Amounts relative to now; END_OF_UNIT changes nothing for them.
        {L"30daysago", 0, make_time(2021, 6, 1, 12, 34, 56, 789), -1},
        {L"30daysago", END_OF_UNIT, make_time(2021, 6, 1, 12, 34, 56, 789), -1},
        {L"0daysago", 0, NOW_JULY, -1},
        {L"00030daysago", 0, make_time(2021, 6, 1, 12, 34, 56, 789), -1},
        {L" 24hoursago", 0, make_time(2021, 6, 30, 12, 34, 56, 789), -1},
        {L"65535daysago", 0, make_time(1842, 1, 26, 12, 34, 56, 789), -1},
        {L"65535dayslater", 0, make_time(2200, 12, 5, 12, 34, 56, 789), -1},
        {L"65535hoursago", 0, make_time(2014, 1, 8, 21, 34, 56, 789), -1},
        {L"65535minuteslater", 0, make_time(2021, 8, 16, 0, 49, 56, 789), -1},
        {L"30daysago,", 0, make_time(2021, 6, 1, 12, 34, 56, 789), 9},
        {L"30daysago ", 0, make_time(2021, 6, 1, 12, 34, 56, 789), 9},
        {L"1daysago\x00E9", 0, make_time(2021, 6, 30, 12, 34, 56, 789), 8},
    };
    for (const Accepted& c : cases) {
        uint64_t filetime = UNTOUCHED;
        const wchar_t* stop = nullptr;
        // An ASSERT, because after a failed parse the time and the stop position mean nothing. It
        // ends the whole test, so later cases do not run.
        ASSERT_EQ(0, parse_date_time_with(c.text, &stop, &filetime, c.flags, clock_july, zone_utc))
            << narrow(c.text) << " flags " << c.flags;
        EXPECT_EQ(utc_filetime(c.expected), filetime)
            << narrow(c.text) << " flags " << c.flags << " gave " << show_filetime(filetime);
        // Offsets count from the start of the text. In "2000-12-21,," the date takes ten
        // characters and one comma goes with it, so reading stops at 11. In "2000-12-21 " the
        // blank is followed by no time and is not consumed, so the stop is 10.
        const wchar_t* expected_stop = c.stop_offset < 0 ? c.text + wcslen(c.text)
                                                         : c.text + c.stop_offset;
        EXPECT_EQ(expected_stop, stop) << narrow(c.text) << " flags " << c.flags;
    }
}

TEST(ParseDateTime, RejectedForms) {
    // Each text must fail as a whole with nothing usable at its start, unlike the accepted forms
    // that merely stop early. Oversized amounts belong here too: 70000 cut to 16 bits would be
    // 4464, an ordinary number of days.
    const wchar_t* const cases[] = {
        L"", L"   ", L"x", L":30", L"-1daysago", L"+2000-12-21", L"\xFF11\xFF14:30",
        // Relative amounts.
        L"30DaysAgo", L"30 daysago", L"30daysagox", L"30daysago5", L"30days", L"30weeksago",
        L"70000daysago", L"65536daysago", L"99999999999daysago", L"65535yearsago",
        L"65535monthsago", L"30000yearslater",
        // Absolute forms.
        L"2000", L"2000-12-21,14", L"2000-12-21 14", L"14", L"14.30", L"21.12.2000",
        L"2000-12", L"2000/12-21",
        // Fields out of range.
        L"1600-12-21", L"1600-12-31,23:59", L"2000-02-30", L"2000-13-01", L"2000-00-10",
        L"2000-12-00", L"1900-02-29", L"2100-02-29", L"2001-02-29", L"2000-12-21,24:00",
        L"2000-12-21,23:60", L"2000-12-21,23:59:60", L"24:00", L"12:60",
        // Numbers that the platform's 16-bit field reader would cut to an
        // ordinary value (67537 is 65536 + 2001, -65524 is 12 in 16 bits).
        L"67537-01-01", L"2000-65548-21", L"2000-12-65557", L"2000/12/65557",
        L"2000.65548.21", L"2000--65524-21", L"2000-12--65515", L"99999999999-12-21",
        L"2000-12-21,65550:30", L"2000-12-21,14:65566", L"2000-12-21,14:30:65551",
        L"2000-12-21,14:30:-65521", L"65550:30", L"14:-65506",
    };
    for (const wchar_t* text : cases) {
        // Set once and checked after both calls, so one comparison proves that neither flag
        // setting writes a result on failure.
        uint64_t filetime = UNTOUCHED;
        EXPECT_EQ(1, parse_date_time_with(text, nullptr, &filetime, 0, clock_july, zone_utc))
            << narrow(text);
        EXPECT_EQ(1, parse_date_time_with(text, nullptr, &filetime, END_OF_UNIT, clock_july,
                                          zone_utc))
            << narrow(text);
        EXPECT_EQ(UNTOUCHED, filetime) << narrow(text);
    }
}

TEST(ParseDateTime, AllTwelveUnitKeywords) {
    struct Case {
        const wchar_t* text;
        SYSTEMTIME expected;
    };
    // The amount 2 gives every keyword a different result, so a mix-up of units or direction
    // cannot pass: 2monthsago leads to May 1, 2minutesago to 12:32. Two days back from July 1 also
    // crosses into June, which has 30 days, and gives the 29th.
    const Case cases[] = {
        {L"2yearsago", make_time(2019, 7, 1, 12, 34, 56, 789)},
        {L"2monthsago", make_time(2021, 5, 1, 12, 34, 56, 789)},
        {L"2daysago", make_time(2021, 6, 29, 12, 34, 56, 789)},
        {L"2hoursago", make_time(2021, 7, 1, 10, 34, 56, 789)},
        {L"2minutesago", make_time(2021, 7, 1, 12, 32, 56, 789)},
        {L"2secondsago", make_time(2021, 7, 1, 12, 34, 54, 789)},
        {L"2yearslater", make_time(2023, 7, 1, 12, 34, 56, 789)},
        {L"2monthslater", make_time(2021, 9, 1, 12, 34, 56, 789)},
        {L"2dayslater", make_time(2021, 7, 3, 12, 34, 56, 789)},
        {L"2hourslater", make_time(2021, 7, 1, 14, 34, 56, 789)},
        {L"2minuteslater", make_time(2021, 7, 1, 12, 36, 56, 789)},
        {L"2secondslater", make_time(2021, 7, 1, 12, 34, 58, 789)},
    };
    for (const Case& c : cases) {
        uint64_t filetime = UNTOUCHED;
        const wchar_t* stop = nullptr;
        ASSERT_EQ(0, parse_date_time_with(c.text, &stop, &filetime, 0, clock_july, zone_utc))
            << narrow(c.text);
        EXPECT_EQ(utc_filetime(c.expected), filetime)
            << narrow(c.text) << " gave " << show_filetime(filetime);
        EXPECT_EQ(c.text + wcslen(c.text), stop) << narrow(c.text);
    }
}

// When the target month lacks the day, the result is the last millisecond of that month. The
// clock's 10:00 is dropped as well, so the result is neither February 28 at 10:00 nor a day in
// March.
TEST(ParseDateTime, MonthStepClampsToTheLastInstant) {
    // March 31 has no counterpart in February.
    const auto clock_march_31 = fixed_clock<2021, 3, 31, 10, 0, 0, 0>;
    uint64_t filetime = UNTOUCHED;
    ASSERT_EQ(0, parse_date_time_with(L"1monthsago", nullptr, &filetime, 0, clock_march_31,
                                      zone_utc));
    EXPECT_EQ(utc_filetime(make_time(2021, 2, 28, 23, 59, 59, 999)), filetime)
        << show_filetime(filetime);

    // In a leap year the last day of February is the 29th.
    const auto clock_march_31_leap = fixed_clock<2024, 3, 31, 10, 0, 0, 0>;
    // This call passes END_OF_UNIT and the one above passes 0. Both clamp to 23:59:59.999, so the
    // clamping does not hang on the flag.
    ASSERT_EQ(0, parse_date_time_with(L"1monthsago", nullptr, &filetime, END_OF_UNIT,
                                      clock_march_31_leap, zone_utc));
    EXPECT_EQ(utc_filetime(make_time(2024, 2, 29, 23, 59, 59, 999)), filetime)
        << show_filetime(filetime);
}

TEST(ParseDateTime, ClockIsReadOnlyWithoutADate) {
    const wchar_t* const dated[] = {
        L"2000-12-21", L"2000-12-21,14:30", L"2000/12/21 14:30:15.5", L"2000.12.21,",
    };
    for (const wchar_t* text : dated) {
        // Stop and result are both null here, as only the return value and the clock matter. A
        // read of the clock fails the test inside unread_clock, even if the parse succeeds.
        EXPECT_EQ(0, parse_date_time_with(text, nullptr, nullptr, 0, unread_clock, zone_utc))
            << narrow(text);
    }
    // A clock reading that is no valid moment spoils every expression that needs it.
    EXPECT_EQ(1, parse_date_time_with(L"0daysago", nullptr, nullptr, 0, broken_clock, zone_utc));
    // An amount of 0 and an amount of 1 must both fail: the start moment, February 30, has to be
    // checked and not rolled over into March.
    EXPECT_EQ(1, parse_date_time_with(L"1dayslater", nullptr, nullptr, 0, broken_clock,
                                      zone_utc));
    // The time of day from the clock is replaced, but its day is kept.
    EXPECT_EQ(1, parse_date_time_with(L"14:30", nullptr, nullptr, 0, broken_clock, zone_utc));
}

TEST(ParseDateTime, ConvertsLocalTimeWithTheZoneRules) {
    struct Case {
        const wchar_t* text;
        // Has the signature of the zone functions above, so each case can name its zone directly.
        ZoneSource zone;
        SYSTEMTIME utc;
    };
    // On November 7, 2021 New York clocks go back at 2:00, so 01:30 occurs twice. The daylight
    // reading is expected, 05:30 UTC, while 02:00 is already standard time, 07:00 UTC. A bare date
    // in Tokyo falls on the previous UTC day, at 15:00. The last three cases show that the clock
    // is taken as local time: 12:34 in Tokyo is 03:34 UTC.
    const Case cases[] = {
        {L"2021-07-01,12:00", zone_new_york_now, make_time(2021, 7, 1, 16)},
        {L"2021-01-15,12:00", zone_new_york_now, make_time(2021, 1, 15, 17)},
        {L"2021-11-07,01:30", zone_new_york_now, make_time(2021, 11, 7, 5, 30)},
        {L"2021-11-07,02:00", zone_new_york_now, make_time(2021, 11, 7, 7)},
        {L"2000-12-21,09:00", zone_tokyo, make_time(2000, 12, 21, 0)},
        {L"2000-12-21", zone_tokyo, make_time(2000, 12, 20, 15)},
        {L"2021-01-15,12:00", zone_sydney_now, make_time(2021, 1, 15, 1)},
        {L"2021-07-01,12:00", zone_sydney_now, make_time(2021, 7, 1, 2)},
        {L"2021-07-01,12:00", zone_fixed_dates, make_time(2021, 7, 1, 12)},
        {L"2021-12-01,12:00", zone_fixed_dates, make_time(2021, 12, 1, 13)},
        {L"14:30", zone_tokyo, make_time(2021, 7, 1, 5, 30)},
        {L"0daysago", zone_tokyo, make_time(2021, 7, 1, 3, 34, 56, 789)},
        {L"0daysago", zone_new_york_now, make_time(2021, 7, 1, 16, 34, 56, 789)},
    };
    for (const Case& c : cases) {
        uint64_t filetime = UNTOUCHED;
        ASSERT_EQ(0, parse_date_time_with(c.text, nullptr, &filetime, 0, clock_july, c.zone))
            << narrow(c.text);
        EXPECT_EQ(utc_filetime(c.utc), filetime)
            << narrow(c.text) << " gave " << show_filetime(filetime);
    }
}

TEST(ParseDateTime, RelativeHoursFollowTheLocalClockAcrossDaylightChanges) {
    // Daylight time began at 2:00 on 2021-03-14 in New York, so 24 hours back
    // on the local clock from noon that day is 23 real hours.
    const auto clock_march_14 = fixed_clock<2021, 3, 14, 12, 0, 0, 0>;
    uint64_t now = 0;
    uint64_t back = 0;
    // An amount of 0 gives the clock's own moment in UTC, the base for the comparison: noon in
    // daylight time is 16:00 UTC.
    ASSERT_EQ(0, parse_date_time_with(L"0hoursago", nullptr, &now, 0, clock_march_14,
                                      zone_new_york_now));
    // The step is made on the local clock and converted afterwards. Noon on March 13 is standard
    // time, so it is 17:00 UTC, 23 hours before the base. Subtracting 24 hours after the
    // conversion would give 16:00.
    ASSERT_EQ(0, parse_date_time_with(L"24hoursago", nullptr, &back, 0, clock_march_14,
                                      zone_new_york_now));
    EXPECT_EQ(utc_filetime(make_time(2021, 3, 14, 16)), now) << show_filetime(now);
    EXPECT_EQ(utc_filetime(make_time(2021, 3, 13, 17)), back) << show_filetime(back);

    // It ended at 2:00 on 2021-11-07, so 24 hours on from noon the day before
    // is 25 real hours.
    const auto clock_november_6 = fixed_clock<2021, 11, 6, 12, 0, 0, 0>;
    uint64_t ahead = 0;
    // Noon on November 6 is 16:00 UTC in daylight time, noon on November 7 is 17:00 UTC in
    // standard time, which makes the 25 hours.
    ASSERT_EQ(0, parse_date_time_with(L"24hourslater", nullptr, &ahead, 0, clock_november_6,
                                      zone_new_york_now));
    EXPECT_EQ(utc_filetime(make_time(2021, 11, 7, 17)), ahead) << show_filetime(ahead);
}

TEST(ParseDateTime, FailingZoneSourceFails) {
    // One text for each route to a local time: a full date, a time with the clock's date, and an
    // amount relative to now. All of them need the zone for the final conversion.
    const wchar_t* const texts[] = {L"2000-12-21,14:30", L"14:30", L"0daysago"};
    for (const wchar_t* text : texts) {
        uint64_t filetime = UNTOUCHED;
        EXPECT_EQ(1, parse_date_time_with(text, nullptr, &filetime, 0, clock_july, zone_invalid))
            << narrow(text);
        EXPECT_EQ(UNTOUCHED, filetime);
    }
}

// The last millisecond of 1600 in New York is already 1601 in UTC, which a FILETIME can hold. It
// must be refused all the same, so the limit applies to the year as written, before any
// conversion.
TEST(ParseDateTime, Year1600IsRejectedInEveryZone) {
    const ZoneSource zones[] = {zone_utc, zone_tokyo, zone_new_york_now, zone_sydney_now,
                                zone_fixed_dates};
    const wchar_t* const texts[] = {L"1600-12-31,23:59:59.999", L"1600-06-15"};
    for (ZoneSource zone : zones) {
        for (const wchar_t* text : texts) {
            uint64_t filetime = UNTOUCHED;
            EXPECT_EQ(1, parse_date_time_with(text, nullptr, &filetime, 0, clock_july, zone))
                << narrow(text);
            EXPECT_EQ(UNTOUCHED, filetime);
        }
    }
}

// A keyword matches only if no ASCII letter or digit follows it. Other characters end the word,
// even letters such as \x00E9 or the full-width \xFF21, and it is left to the caller to judge what
// follows. The result is 0 for a match and 1 otherwise.
TEST(MatchUnitKeyword, WholeWordExactCase) {
    struct Case {
        const wchar_t* text;
        const wchar_t* keyword;
        int expected;
    };
    const Case cases[] = {
        {L"daysago", L"daysago", 0},       {L"daysago,", L"daysago", 0},
        {L"daysago 5", L"daysago", 0},     {L"daysago.", L"daysago", 0},
        {L"daysago\x00E9", L"daysago", 0}, {L"daysago\xFF21", L"daysago", 0},
        {L"daysagox", L"daysago", 1},      {L"daysagoX", L"daysago", 1},
        {L"daysago5", L"daysago", 1},      {L"DaysAgo", L"daysago", 1},
        {L"daysag", L"daysago", 1},        {L"", L"daysago", 1},
        {L"dayslater", L"daysago", 1},
    };
    for (const Case& c : cases) {
        size_t length = 0;
        EXPECT_EQ(c.expected, match_unit_keyword(c.text, c.keyword, &length)) << narrow(c.text);
        // The length is that of the keyword, also when the text does not match or is shorter:
        // "daysag" still reports 7.
        EXPECT_EQ(wcslen(c.keyword), length) << narrow(c.text);
    }
}

TEST(PlatformFormattedInput, ShortFieldsAndCountsKeepTheMicrosoftBehaviour) {
    // The parser relies on "%hu" storing 16 bits and on "%n" counting the
    // characters consumed, without being counted as an assignment itself.
    struct Fields {
        // The guard follows day directly. A %hu that stored 32 bits would spill from each field
        // into the next. The spill from year and month would be overwritten by the later fields,
        // but the one from day would stay visible in guard.
        unsigned short year, month, day, guard;
    } fields = {0, 0, 0, 0xBEEF};
    int consumed = -1;
    // The three fields count and %n does not, hence 3. Reading stops before the comma, after ten
    // characters.
    EXPECT_EQ(3, swscanf(L"2000-12-21,14", L"%hu-%hu-%hu%n", &fields.year, &fields.month,
                         &fields.day, &consumed));
    EXPECT_EQ(2000, fields.year);
    EXPECT_EQ(12, fields.month);
    EXPECT_EQ(21, fields.day);
    EXPECT_EQ(0xBEEF, fields.guard);
    EXPECT_EQ(10, consumed);

    unsigned short hour = 0;
    unsigned short minute = 0;
    unsigned short second = 0;
    consumed = -1;
    // The third field finds no input, so the scan ends before it reaches %n, and consumed keeps
    // its -1. That tells a complete match from a partial one.
    EXPECT_EQ(2, swscanf(L"14:30", L"%hu:%hu:%hu%n", &hour, &minute, &second, &consumed));
    EXPECT_EQ(-1, consumed);
    // The trailing x does not disturb the two fields. The count of 5 shows where the unread rest
    // begins.
    EXPECT_EQ(2, swscanf(L"14:30x", L"%hu:%hu%n", &hour, &minute, &consumed));
    EXPECT_EQ(14, hour);
    EXPECT_EQ(30, minute);
    EXPECT_EQ(5, consumed);
}

struct LimitCase {
    const wchar_t* text;
    // Passed on as a plain int, 0 or 1, where parse_date_time_with takes the END_OF_UNIT flag.
    int end_of_unit;
    int result;
};

TEST(ParseDateLimit, WholeTextMustBeTheExpression) {
    // Texts that the parser accepts up to a stop position fail here as soon as anything is left
    // over. "2000-12-21," passes because the single comma belongs to the date, while a second
    // comma or a trailing blank is a remainder.
    const LimitCase cases[] = {
        {L"2000-12-21 14:30", 0, 0},      {L"2000-12-21,  14:30", 1, 0},
        {L"2000-12-21,", 1, 0},           {L"  2000-12-21", 0, 0},
        {L"30daysago", 1, 0},             {L"0daysago", 0, 0},
        {L"65535daysago", 0, 0},          {L"14:30:15,5", 0, 0},
        {L"2000-12-21,,", 0, 1},          {L"2000-12-21 ", 1, 1},
        {L"30daysago ", 0, 1},            {L"30daysago,", 0, 1},
        {L"14:30.5", 0, 1},               {L"2000-12-21,14:30x", 0, 1},
        {L"", 0, 1},                      {L"30 daysago", 0, 1},
        {L"1600-01-01", 0, 1},            {L"70000daysago", 1, 1},
    };
    for (const LimitCase& c : cases) {
        uint64_t filetime = UNTOUCHED;
        EXPECT_EQ(c.result, parse_date_limit(c.text, &filetime, c.end_of_unit)) << narrow(c.text);
        // The result must be written on success and left alone on failure. The exact time is not
        // checked here, because it depends on the time zone of the machine.
        if (c.result != 0) {
            EXPECT_EQ(UNTOUCHED, filetime) << narrow(c.text);
        } else {
            EXPECT_NE(UNTOUCHED, filetime) << narrow(c.text);
        }
    }
}

TEST(ParseDateLimit, UsesTheProcessTimeZone) {
    struct Case {
        const wchar_t* text;
        int end_of_unit;
        SYSTEMTIME local;
    };
    const Case cases[] = {
        {L"2000-12-21,14:30", 1, make_time(2000, 12, 21, 14, 30, 59, 999)},
        {L"2000-12-21,14:30", 0, make_time(2000, 12, 21, 14, 30)},
        {L"2021-07-01", 1, make_time(2021, 7, 1, 23, 59, 59, 999)},
        {L"2021-01-15 12:00:00.5", 0, make_time(2021, 1, 15, 12, 0, 0, 500)},
    };
    for (const Case& c : cases) {
        SYSTEMTIME utc;
        // A null zone means the one currently set in the system. Taking the expected UTC time from
        // it lets the test run under any setting. The ASSERT also keeps utc from being read when
        // it was never filled.
        ASSERT_TRUE(TzSpecificLocalTimeToSystemTime(nullptr, &c.local, &utc));
        uint64_t filetime = UNTOUCHED;
        ASSERT_EQ(0, parse_date_limit(c.text, &filetime, c.end_of_unit)) << narrow(c.text);
        EXPECT_EQ(utc_filetime(utc), filetime)
            << narrow(c.text) << " gave " << show_filetime(filetime);
    }
}

TEST(ParseDateLimit, NowLiesBetweenTwoReadingsOfTheSystemClock) {
    FILETIME before_ft;
    FILETIME after_ft;
    uint64_t filetime = UNTOUCHED;
    GetSystemTimeAsFileTime(&before_ft);
    // An amount of 0 yields the current moment, so the result has to fall between the clock
    // readings on either side of this call.
    ASSERT_EQ(0, parse_date_limit(L"0secondsago", &filetime, 0));
    GetSystemTimeAsFileTime(&after_ft);
    // The local clock is read to the millisecond only.
    const uint64_t millisecond = 10000;
    // A tick is 100 ns, so 10000 make a millisecond. The lower bound is rounded down because the
    // result has lost its finer digits: a reading that ends in 45678 becomes 40000. Unrounded, it
    // could lie above a correct result from the same millisecond.
    uint64_t before = ticks_of(before_ft) / millisecond * millisecond;
    EXPECT_LE(before, filetime) << show_filetime(filetime);
    // The upper bound needs no rounding, since cutting digits only makes the result smaller.
    EXPECT_GE(ticks_of(after_ft), filetime) << show_filetime(filetime);
}

TEST(ParseDateTime, EndAndResultAreOptional) {
    EXPECT_EQ(0, parse_date_time(L"2000-12-21", nullptr, nullptr, 0));
    EXPECT_EQ(1, parse_date_time(L"2000", nullptr, nullptr, 0));
    const wchar_t* text = L"  x";
    const wchar_t* stop = nullptr;
    EXPECT_EQ(1, parse_date_time(text, &stop, nullptr, 0));
    // The stop position is set on failure too. It points past the leading blanks, at the x where
    // no expression could begin.
    EXPECT_EQ(text + 2, stop);
}

} // namespace
