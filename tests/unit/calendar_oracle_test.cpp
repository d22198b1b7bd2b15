// The calendar arithmetic held against the system's own calendar: the
// conversions between SYSTEMTIME and FILETIME. Month lengths come from the
// distance between two firsts of a month, weekdays from the converted time,
// and exact durations from tick arithmetic done here. Years that the system
// does not convert (below 1601, above 30827) are mapped onto convertible ones
// by steps of 400 years, after which the Gregorian calendar repeats itself
// exactly, weekdays included (146097 days are 20871 weeks).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>

#include "parse/calendar.h"
#include "random_cases.h"
#include "time_values.h"

namespace {

const uint64_t TICKS_PER_MILLISECOND = 10000;
const uint64_t TICKS_PER_DAY = 864000000000ull;
const int SYSTEM_FIRST_YEAR = 1601;
const int SYSTEM_LAST_YEAR = 30827;

int sign(int value) {
    return (value > 0) - (value < 0);
}

// A year the system converts that has the same calendar as year.
int convertible_year(int year) {
    while (year > SYSTEM_LAST_YEAR - 1) {
        year -= 400;
    }
    while (year < SYSTEM_FIRST_YEAR) {
        year += 400;
    }
    return year;
}

// The month's length by the system: the days between its first and the first
// of the next month.
int system_month_length(int year, int month) {
    int y = convertible_year(year);
    uint64_t start = 0;
    uint64_t next = 0;
    bool ok = to_ticks(make_time(y, month, 1, 0, 0, 0, 0), &start) &&
              to_ticks(make_time(month == 12 ? y + 1 : y, month == 12 ? 1 : month + 1, 1, 0, 0,
                                 0, 0),
                       &next);
    return ok ? static_cast<int>((next - start) / TICKS_PER_DAY) : -100;
}

// The weekday of a date by the system's conversion.
int system_weekday(int year, int month, int day) {
    uint64_t ticks = 0;
    SYSTEMTIME back;
    if (!to_ticks(make_time(convertible_year(year), month, day, 12, 0, 0, 0), &ticks) ||
        !from_ticks(ticks, &back)) {
        return -100;
    }
    return back.wDayOfWeek;
}

// A year anywhere in the calendar's range, often a century year or close to
// one of the ends.
int interesting_year(Rng* rng) {
    switch (next_below(rng, 6)) {
    case 0:
        return 100 * next_between(rng, 16, 655);
    case 1:
        return next_between(rng, 1583, 1700);
    case 2:
        return next_between(rng, 65300, 65535);
    case 3:
        return next_between(rng, 1900, 2100);
    default:
        return next_between(rng, 1583, 65535);
    }
}

TEST(CalendarOracle, MonthLengthsAreTheSystems) {
    Rng rng = {0x6A09E667F3BCC908ull};
    for (int n = 0; n < 3000; ++n) {
        int year = interesting_year(&rng);
        int month = next_between(&rng, 1, 12);
        ASSERT_EQ(days_in_month(year, month), system_month_length(year, month))
            << year << "-" << month;
    }
}

TEST(CalendarOracle, WeekdaysAreTheSystems) {
    Rng rng = {0xBB67AE8584CAA73Bull};
    for (int n = 0; n < 4000; ++n) {
        int year = interesting_year(&rng);
        int month = next_between(&rng, 1, 12);
        int day = next_between(&rng, 1, 31);
        int expected = day > system_month_length(year, month) ? -1
                                                              : system_weekday(year, month, day);
        ASSERT_EQ(day_of_week(year, month, day), expected) << year << "-" << month << "-" << day;
    }
}

TEST(CalendarOracle, ValidMomentsAreTheOnesTheSystemConverts) {
    Rng rng = {0x3C6EF372FE94F82Bull};
    int valid = 0;
    for (int n = 0; n < 4000; ++n) {
        // Each field in range most of the time and just outside it at times.
        bool edge = next_below(&rng, 2) == 0;
        int year = edge ? next_between(&rng, 1595, 1605) : next_between(&rng, 1601, 30827);
        SYSTEMTIME st = make_time(year, next_between(&rng, edge ? 0 : 1, edge ? 13 : 12),
                                  next_between(&rng, edge ? 0 : 1, edge ? 32 : 28),
                                  next_between(&rng, 0, edge ? 24 : 23),
                                  next_between(&rng, 0, edge ? 60 : 59),
                                  next_between(&rng, 0, edge ? 60 : 59),
                                  next_between(&rng, 0, edge ? 1000 : 999));
        if (edge && next_below(&rng, 2) == 0) {
            // The last days of a month, the 29th of February among them.
            st.wDay = static_cast<WORD>(next_between(&rng, 28, 31));
        }
        st.wDayOfWeek = static_cast<WORD>(next_below(&rng, 7));
        // Wine's SystemTimeToFileTime takes February 29 in every year (it
        // comes back as March 1), so a moment counts as valid when it
        // converts and comes back unchanged.
        uint64_t ticks = 0;
        SYSTEMTIME back;
        bool round_trip = to_ticks(st, &ticks) && from_ticks(ticks, &back);
        back.wDayOfWeek = st.wDayOfWeek;
        int expected = round_trip && same_fields(back, st) ? 0 : 1;
        valid += expected == 0 ? 1 : 0;
        ASSERT_EQ(is_valid_system_time(&st), expected) << show_time(st);
    }
    EXPECT_GT(valid, 1000);
    EXPECT_LT(valid, 3500);
}

// A valid moment, sometimes close to either end of the system's range.
SYSTEMTIME random_moment(Rng* rng) {
    int year;
    switch (next_below(rng, 5)) {
    case 0:
        year = next_between(rng, 1601, 1602);
        break;
    case 1:
        year = next_between(rng, 30650, 30900);
        break;
    default:
        year = next_between(rng, 1601, 30827);
        break;
    }
    int month = next_between(rng, 1, 12);
    int length = system_month_length(year, month);
    SYSTEMTIME st = make_time(year, month, next_between(rng, 1, length), next_between(rng, 0, 23),
                              next_between(rng, 0, 59), next_between(rng, 0, 59),
                              next_between(rng, 0, 999));
    st.wDayOfWeek = static_cast<WORD>(next_below(rng, 7));
    return st;
}

TEST(CalendarOracle, MomentsCompareAsTheirTicks) {
    Rng rng = {0xA54FF53A5F1D36F1ull};
    for (int n = 0; n < 3000; ++n) {
        SYSTEMTIME a = random_moment(&rng);
        a.wYear = static_cast<WORD>(next_between(&rng, 1601, 30827));
        a.wDay = static_cast<WORD>(next_between(&rng, 1, 28));
        SYSTEMTIME b = a;
        // Move b away from a in one field, or in none.
        switch (next_below(&rng, 8)) {
        case 0:
            b.wYear = static_cast<WORD>(next_between(&rng, 1601, 30827));
            break;
        case 1:
            b.wMonth = static_cast<WORD>(next_between(&rng, 1, 12));
            break;
        case 2:
            b.wDay = static_cast<WORD>(next_between(&rng, 1, 28));
            break;
        case 3:
            b.wHour = static_cast<WORD>(next_between(&rng, 0, 23));
            break;
        case 4:
            b.wMinute = static_cast<WORD>(next_between(&rng, 0, 59));
            break;
        case 5:
            b.wSecond = static_cast<WORD>(next_between(&rng, 0, 59));
            break;
        case 6:
            b.wMilliseconds = static_cast<WORD>(next_between(&rng, 0, 999));
            break;
        default:
            break;
        }
        // The day of week takes no part in the order.
        b.wDayOfWeek = static_cast<WORD>(next_below(&rng, 7));
        uint64_t ticks_a = 0;
        uint64_t ticks_b = 0;
        ASSERT_TRUE(to_ticks(a, &ticks_a) && to_ticks(b, &ticks_b))
            << show_time(a) << " " << show_time(b);
        int expected = ticks_a == ticks_b ? 0 : (ticks_a < ticks_b ? -1 : 1);
        ASSERT_EQ(sign(compare_system_times(&a, &b)), expected)
            << show_time(a) << " against " << show_time(b);
    }
}

// An amount of days, hours, minutes, seconds and milliseconds: each field
// small, large or absent.
TimeAmount random_duration(Rng* rng) {
    TimeAmount amount = {0, 0, 0, 0, 0, 0, 0, 0};
    uint16_t* fields[] = {&amount.days, &amount.hours, &amount.minutes, &amount.seconds,
                          &amount.milliseconds};
    for (uint16_t* field : fields) {
        switch (next_below(rng, 4)) {
        case 0:
            break;
        case 1:
            *field = static_cast<uint16_t>(next_below(rng, 65536));
            break;
        default:
            *field = static_cast<uint16_t>(next_below(rng, 100));
            break;
        }
    }
    // The day-of-week place of an amount is ignored.
    amount.unused = static_cast<uint16_t>(next_below(rng, 7));
    return amount;
}

uint64_t duration_ticks(const TimeAmount& amount) {
    uint64_t milliseconds = static_cast<uint64_t>(amount.days) * 86400000ull +
                            static_cast<uint64_t>(amount.hours) * 3600000ull +
                            static_cast<uint64_t>(amount.minutes) * 60000ull +
                            static_cast<uint64_t>(amount.seconds) * 1000ull + amount.milliseconds;
    return milliseconds * TICKS_PER_MILLISECOND;
}

std::string show(const TimeAmount& amount) {
    return std::to_string(amount.days) + "d " + std::to_string(amount.hours) + "h " +
           std::to_string(amount.minutes) + "m " + std::to_string(amount.seconds) + "s " +
           std::to_string(amount.milliseconds) + "ms";
}

TEST(CalendarOracle, DurationsAreExactTickSteps) {
    Rng rng = {0x510E527FADE682D1ull};
    int failures_expected = 0;
    for (int n = 0; n < 4000; ++n) {
        SYSTEMTIME start = random_moment(&rng);
        TimeAmount amount = random_duration(&rng);
        bool adding = next_below(&rng, 2) == 0;

        uint64_t ticks = 0;
        bool ok = to_ticks(start, &ticks);
        uint64_t delta = duration_ticks(amount);
        uint64_t moved = 0;
        if (ok && adding) {
            moved = ticks + delta;
            ok = moved >= ticks;
        } else if (ok) {
            ok = delta <= ticks;
            moved = ticks - delta;
        }
        SYSTEMTIME expected = start;
        if (ok) {
            ok = from_ticks(moved, &expected);
        }
        if (!ok) {
            // A failed step leaves the moment as it was.
            expected = start;
            failures_expected += 1;
        }

        SYSTEMTIME st = start;
        int result = adding ? add_time_amount(&st, &amount) : subtract_time_amount(&st, &amount);
        ASSERT_EQ(result, ok ? 0 : 1)
            << show_time(start) << (adding ? " + " : " - ") << show(amount);
        ASSERT_TRUE(same_fields(st, expected))
            << show_time(start) << (adding ? " + " : " - ") << show(amount) << " gave "
            << show_time(st) << ", the system's calendar " << show_time(expected);
    }
    EXPECT_GT(failures_expected, 50);
}

TEST(CalendarOracle, TransitionRulesLandOnTheSystemsWeekdays) {
    Rng rng = {0x9B05688C2B3E6C1Full};
    for (int n = 0; n < 3000; ++n) {
        int year = next_between(&rng, 1583, 65535);
        int month = next_between(&rng, 1, 12);
        int weekday = next_between(&rng, 0, 6);
        int occurrence = next_between(&rng, 1, 5);
        SYSTEMTIME rule = make_time(year, month, occurrence, next_between(&rng, 0, 23),
                                    next_between(&rng, 0, 59), 0, 0);
        rule.wDayOfWeek = static_cast<WORD>(weekday);

        // The days of the month that fall on the weekday, by the system.
        int matches[5] = {0, 0, 0, 0, 0};
        int found = 0;
        for (int day = 1; day <= system_month_length(year, month); ++day) {
            if (system_weekday(year, month, day) == weekday) {
                matches[found++] = day;
            }
        }
        ASSERT_GE(found, 4) << year << "-" << month;
        SYSTEMTIME expected = rule;
        expected.wDay = static_cast<WORD>(occurrence == 5 ? matches[found - 1]
                                                          : matches[occurrence - 1]);

        SYSTEMTIME st = rule;
        ASSERT_EQ(resolve_transition_date(&st), 0) << show_time(rule);
        ASSERT_TRUE(same_fields(st, expected))
            << "occurrence " << occurrence << " of weekday " << weekday << " in " << year << "-"
            << month << " gave " << show_time(st) << ", the system's calendar "
            << show_time(expected);
    }
}

}  // namespace
