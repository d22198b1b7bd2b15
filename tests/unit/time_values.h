// SYSTEMTIME and FILETIME values for the calendar and date tests: making
// them, converting them through the system, showing and comparing them.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

// A moment by its fields; the day of week is left 0.
inline SYSTEMTIME make_time(int year, int month, int day, int hour = 0, int minute = 0,
                            int second = 0, int millisecond = 0) {
    SYSTEMTIME st = {};
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    st.wHour = static_cast<WORD>(hour);
    st.wMinute = static_cast<WORD>(minute);
    st.wSecond = static_cast<WORD>(second);
    st.wMilliseconds = static_cast<WORD>(millisecond);
    return st;
}

// A transition rule in day-in-month form: occurrence of weekday in month.
inline SYSTEMTIME transition_rule(int month, int weekday, int occurrence, int hour) {
    SYSTEMTIME st = {};
    st.wMonth = static_cast<WORD>(month);
    st.wDayOfWeek = static_cast<WORD>(weekday);
    st.wDay = static_cast<WORD>(occurrence);
    st.wHour = static_cast<WORD>(hour);
    return st;
}

inline uint64_t ticks_of(const FILETIME& ft) {
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// The ticks of a moment through the system's conversion; false where the
// system does not convert it.
inline bool to_ticks(const SYSTEMTIME& st, uint64_t* ticks) {
    FILETIME ft;
    if (!SystemTimeToFileTime(&st, &ft)) {
        return false;
    }
    *ticks = ticks_of(ft);
    return true;
}

inline bool from_ticks(uint64_t ticks, SYSTEMTIME* st) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return FileTimeToSystemTime(&ft, st) != 0;
}

inline std::string show_time(const SYSTEMTIME& st) {
    char text[80];
    snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u (weekday %u)", st.wYear,
             st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds,
             st.wDayOfWeek);
    return text;
}

// Equal in every field, the day of week included.
inline bool same_fields(const SYSTEMTIME& a, const SYSTEMTIME& b) {
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDayOfWeek == b.wDayOfWeek &&
           a.wDay == b.wDay && a.wHour == b.wHour && a.wMinute == b.wMinute &&
           a.wSecond == b.wSecond && a.wMilliseconds == b.wMilliseconds;
}
