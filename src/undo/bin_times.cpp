// The deletion times of the Recycle Bin's items: the text the bin shows for
// a time, and whether an item's time falls into a span.
#include "undo/bin_times.h"

#include <windows.h>

#include <cwchar>

#include "parse/calendar.h"
static const uint64_t TICKS_PER_SECOND = 10000000;
static const uint64_t TICKS_PER_MINUTE = 60 * TICKS_PER_SECOND;
// A deletion time known to the minute is looked for in at most a week of
// minutes of one item's span; the span of one shell call is never so long.
static const uint64_t MINUTES_SEARCHED = 7ULL * 24 * 60;


size_t recycle_bin_minute_text(uint64_t ticks, wchar_t* out, size_t capacity) {
    if (capacity < 2 || ticks >= 0x8000000000000000ULL) {
        return 0;
    }
    // The local time by the rules of that day: Wine's trash keeps the local
    // time of the deletion, and its column shows that time again (it turns
    // it into UTC and back by today's bias, which cancels out), also when
    // daylight saving time has begun or ended since.
    FILETIME utc = filetime_struct(ticks);
    SYSTEMTIME universal;
    SYSTEMTIME moment;
    if (!FileTimeToSystemTime(&utc, &universal) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &moment)) {
        return 0;
    }
    int date = GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &moment, nullptr, out,
                              static_cast<int>(capacity));
    if (date <= 0 || static_cast<size_t>(date) >= capacity) {
        return 0;
    }
    out[date - 1] = L' ';
    int time = GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &moment, nullptr, out + date,
                              static_cast<int>(capacity) - date);
    if (time <= 0) {
        return 0;
    }
    drop_direction_marks(out);
    return wcslen(out);
}

int recycle_bin_deleted_between(const BinItem* item, uint64_t low, uint64_t high,
                                uint64_t* when) {
    if (low > high) {
        return 0;
    }
    if (item->deleted != 0) {
        // A variant date is rounded to the second: one second more on
        // either side.
        uint64_t second = item->deleted / TICKS_PER_SECOND;
        if (second + 1 < low / TICKS_PER_SECOND || second > high / TICKS_PER_SECOND + 1) {
            return 0;
        }
        *when = second * TICKS_PER_SECOND;
        return 1;
    }
    if (item->deleted_text == nullptr) {
        return 0;
    }
    // The newest minute of the span first.
    uint64_t first = low / TICKS_PER_MINUTE;
    uint64_t minute = high / TICKS_PER_MINUTE;
    for (uint64_t searched = 0; searched < MINUTES_SEARCHED; ++searched) {
        wchar_t text[128];
        if (recycle_bin_minute_text(minute * TICKS_PER_MINUTE, text, 128) != 0 &&
            wcscmp(text, item->deleted_text) == 0) {
            *when = minute * TICKS_PER_MINUTE;
            return 1;
        }
        if (minute == first) {
            break;
        }
        --minute;
    }
    return 0;
}
