// ctest-run: new_york TZ=America/New_York
// ctest-run: sydney TZ=Australia/Sydney
// ctest-run: tokyo TZ=Asia/Tokyo
// ctest-run: london TZ=Europe/London
//
// The local-to-UTC conversion held against the system's
// TzSpecificLocalTimeToSystemTime with the current zone, once per zone above.
// Both apply the rules that GetTimeZoneInformation reports for now to every
// year. The hours around a change of clocks are left out: there the local
// time is skipped or repeated, and the program reads it as daylight time by
// its own rule. So every local time within three hours of a transition of its
// year, as the zone's rules place it, is skipped.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>

#include "parse/calendar.h"
#include "random_cases.h"
#include "time_values.h"

namespace {

const uint64_t TICKS_PER_MINUTE = 600000000ull;
const uint64_t TICKS_PER_DAY = 864000000000ull;
const uint64_t SKIPPED_TICKS = 3 * 60 * TICKS_PER_MINUTE;

SYSTEMTIME make_date(int year, int month, int day) {
    SYSTEMTIME st = {};
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    return st;
}

// The local moment, in ticks, at which a transition rule changes the clocks
// in year. Rules in day-in-month form are placed with the system's weekdays:
// the n-th such weekday of the month, or the last one for n = 5. Returns
// false when the zone has no such rule.
bool transition_in_year(const SYSTEMTIME& rule, int year, uint64_t* ticks) {
    if (rule.wMonth == 0) {
        return false;
    }
    SYSTEMTIME moment = rule;
    if (rule.wYear == 0) {
        int found = 0;
        int chosen = 0;
        for (int day = 1; day <= 31; ++day) {
            uint64_t day_ticks = 0;
            SYSTEMTIME back;
            SYSTEMTIME date = make_date(year, rule.wMonth, day);
            if (!to_ticks(date, &day_ticks) || !from_ticks(day_ticks, &back) ||
                back.wMonth != rule.wMonth) {
                break;
            }
            if (back.wDayOfWeek == rule.wDayOfWeek) {
                found += 1;
                if (found <= rule.wDay) {
                    chosen = day;
                }
            }
        }
        moment.wYear = static_cast<WORD>(year);
        moment.wDay = static_cast<WORD>(chosen);
    }
    return to_ticks(moment, ticks);
}

class LocalTimeOracle : public testing::Test {
protected:
    TIME_ZONE_INFORMATION zone;

    void SetUp() override {
        ASSERT_NE(GetTimeZoneInformation(&zone), TIME_ZONE_ID_INVALID);
    }

    // True when local lies within three hours of either transition of its
    // year.
    bool near_transition(const SYSTEMTIME& local) const {
        uint64_t ticks = 0;
        if (!to_ticks(local, &ticks)) {
            return false;
        }
        const SYSTEMTIME* rules[] = {&zone.StandardDate, &zone.DaylightDate};
        for (const SYSTEMTIME* rule : rules) {
            uint64_t change = 0;
            if (transition_in_year(*rule, local.wYear, &change)) {
                uint64_t distance = ticks > change ? ticks - change : change - ticks;
                if (distance < SKIPPED_TICKS) {
                    return true;
                }
            }
        }
        return false;
    }

    // Converts local both ways and compares every field. Returns false when
    // the moment was skipped.
    bool check(const SYSTEMTIME& local, int n) {
        if (near_transition(local)) {
            return false;
        }
        SYSTEMTIME expected;
        EXPECT_TRUE(TzSpecificLocalTimeToSystemTime(nullptr, &local, &expected))
            << show_time(local);
        SYSTEMTIME st = local;
        EXPECT_EQ(local_to_utc(&st), 0) << show_time(local);
        EXPECT_TRUE(same_fields(st, expected))
            << "case " << n << ": " << show_time(local) << " gave " << show_time(st)
            << ", the system " << show_time(expected) << " (bias " << zone.Bias << ", standard "
            << zone.StandardBias << ", daylight " << zone.DaylightBias << ")";
        return true;
    }
};

// The zones that the runs ask for, as Wine reports them.
struct ZoneFacts {
    const wchar_t* name;
    LONG bias;
    bool daylight_saving;
    bool southern;
};

const ZoneFacts KNOWN_ZONES[] = {
    {L"America/New_York", 300, true, false},
    {L"Australia/Sydney", -600, true, true},
    {L"Asia/Tokyo", -540, false, false},
    {L"Europe/London", 0, true, false},
};

TEST_F(LocalTimeOracle, TheZoneIsTheOneTheRunAsksFor) {
    wchar_t name[64];
    DWORD length = GetEnvironmentVariableW(L"TZ", name, 64);
    const ZoneFacts* facts = nullptr;
    for (const ZoneFacts& known : KNOWN_ZONES) {
        if (length > 0 && length < 64 && wcscmp(name, known.name) == 0) {
            facts = &known;
        }
    }
    if (facts == nullptr) {
        GTEST_SKIP() << "TZ names no zone this test knows";
    }
    // Without this the runs could all convert in one zone and prove little.
    EXPECT_EQ(zone.Bias, facts->bias);
    EXPECT_EQ(zone.StandardDate.wMonth != 0 && zone.DaylightDate.wMonth != 0,
              facts->daylight_saving);
    if (facts->daylight_saving) {
        EXPECT_EQ(zone.DaylightDate.wMonth > zone.StandardDate.wMonth, facts->southern);
    }
}

TEST_F(LocalTimeOracle, LocalTimesConvertAsTheSystemConvertsThem) {
    Rng rng = {0x452821E638D01377ull};
    int compared = 0;
    for (int n = 0; n < 3000; ++n) {
        int year = next_below(&rng, 3) == 0 ? next_between(&rng, 1602, 9999)
                                            : next_between(&rng, 1990, 2060);
        int month = next_between(&rng, 1, 12);
        SYSTEMTIME local = make_date(year, month, 1);
        // A day of the month by the system's calendar: the first of the month
        // moved by a whole number of days within the month.
        uint64_t first = 0;
        ASSERT_TRUE(to_ticks(local, &first));
        SYSTEMTIME day;
        do {
            ASSERT_TRUE(from_ticks(first + next_below(&rng, 31) * TICKS_PER_DAY, &day));
        } while (day.wMonth != month);
        local = day;
        local.wHour = static_cast<WORD>(next_between(&rng, 0, 23));
        local.wMinute = static_cast<WORD>(next_between(&rng, 0, 59));
        local.wSecond = static_cast<WORD>(next_between(&rng, 0, 59));
        local.wMilliseconds = static_cast<WORD>(next_between(&rng, 0, 999));
        // Whatever the day of week says, the result carries the true one.
        local.wDayOfWeek = static_cast<WORD>(next_below(&rng, 7));
        compared += check(local, n) ? 1 : 0;
        if (HasFailure()) {
            return;
        }
    }
    EXPECT_GT(compared, 2900);
}

TEST_F(LocalTimeOracle, TimesCloseToTheSkippedHoursConvertAsTheSystemConvertsThem) {
    const SYSTEMTIME* rules[] = {&zone.StandardDate, &zone.DaylightDate};
    if (zone.StandardDate.wMonth == 0 || zone.DaylightDate.wMonth == 0) {
        GTEST_SKIP() << "the zone keeps one time all year";
    }
    Rng rng = {0xBE5466CF34E90C6Cull};
    int compared = 0;
    for (int n = 0; n < 2000; ++n) {
        int year = next_between(&rng, 1990, 2060);
        uint64_t change = 0;
        ASSERT_TRUE(transition_in_year(*rules[next_below(&rng, 2)], year, &change));
        // From three hours to two days away from the change, on either side,
        // to the minute.
        uint64_t distance = SKIPPED_TICKS + next_below(&rng, 45 * 60) * TICKS_PER_MINUTE;
        uint64_t ticks = next_below(&rng, 2) == 0 ? change + distance : change - distance;
        SYSTEMTIME local;
        ASSERT_TRUE(from_ticks(ticks, &local));
        local.wDayOfWeek = static_cast<WORD>(next_below(&rng, 7));
        compared += check(local, n) ? 1 : 0;
        if (HasFailure()) {
            return;
        }
    }
    EXPECT_GT(compared, 1900);
}

}  // namespace
