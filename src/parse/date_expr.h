// Date/time expressions of -before: and -after:.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

enum : unsigned {
    END_OF_UNIT = 1, // time fields left out are filled with 23:59:59.999
};

// Where a parse takes the current local time and the time-zone rules from;
// the program passes GetLocalTime and GetTimeZoneInformation.
typedef void(WINAPI* LocalClock)(LPSYSTEMTIME now);
typedef DWORD(WINAPI* ZoneSource)(LPTIME_ZONE_INFORMATION zone);

// 0 when the whole text is an expression; *filetime (100-ns ticks since
// 1601 UTC) is then set. 1 otherwise, *filetime untouched.
int parse_date_limit(const wchar_t* text, uint64_t* filetime, int end_of_unit);

// The parser proper; end and filetime are optional.
int parse_date_time(const wchar_t* text, const wchar_t** end, uint64_t* filetime,
                    unsigned flags);
int parse_date_time_with(const wchar_t* text, const wchar_t** end, uint64_t* filetime,
                         unsigned flags, LocalClock clock, ZoneSource zone);

// 0 when text begins with keyword (exact case) and no ASCII letter or digit
// follows it. Always sets *length to the keyword's length.
int match_unit_keyword(const wchar_t* text, const wchar_t* keyword, size_t* length);
