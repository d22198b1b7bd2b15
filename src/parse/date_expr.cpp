// Date/time expressions of -before: and -after:: an absolute local date
// and/or time, or an amount relative to the current moment.
#include "parse/date_expr.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "base/ascii_chars.h"
#include "parse/calendar.h"

// Which amount a relative keyword fills, and which of its fields.
enum : int {
    DATE_FIELD_YEARS,
    DATE_FIELD_MONTHS,
    DATE_FIELD_DAYS,
    DATE_FIELD_HOURS,
    DATE_FIELD_MINUTES,
    DATE_FIELD_SECONDS,
};

struct UnitKeyword {
    const wchar_t* keyword;
    int later;
    int field;
};

// Tried in this order; the first keyword that matches wins.
static const UnitKeyword DATE_UNIT_KEYWORDS[] = {
    {L"yearsago", 0, DATE_FIELD_YEARS},      {L"monthsago", 0, DATE_FIELD_MONTHS},
    {L"daysago", 0, DATE_FIELD_DAYS},        {L"hoursago", 0, DATE_FIELD_HOURS},
    {L"minutesago", 0, DATE_FIELD_MINUTES},  {L"secondsago", 0, DATE_FIELD_SECONDS},
    {L"yearslater", 1, DATE_FIELD_YEARS},    {L"monthslater", 1, DATE_FIELD_MONTHS},
    {L"dayslater", 1, DATE_FIELD_DAYS},      {L"hourslater", 1, DATE_FIELD_HOURS},
    {L"minuteslater", 1, DATE_FIELD_MINUTES}, {L"secondslater", 1, DATE_FIELD_SECONDS},
};

// The date formats, tried in this order; each gives year, month and day.
static const wchar_t* const DATE_FORMATS[] = {
    L"%hu-%hu-%hu%n",
    L"%hu/%hu/%hu%n",
    L"%hu.%hu.%hu%n",
};

// 1 when the numbers that a "%hu" format read from text[0 .. consumed) are
// not all plain values of 0 to 65535. The platform's reader keeps the low 16
// bits of a number that does not fit and takes a minus sign, so "67537" would
// stand for 2001 and "-65524" for 12: a date far off or malformed would pass
// as an ordinary one, and a limit would select other files than the user
// asked for. A minus sign is a "-" that does not follow a digit; one that
// does separates two fields.
static int fields_out_of_range(const wchar_t* text, int consumed) {
    for (int i = 0; i < consumed; ++i) {
        int after_digit = i > 0 && is_ascii_digit(text[i - 1]);
        if (text[i] == L'-' && !after_digit && i + 1 < consumed && is_ascii_digit(text[i + 1])) {
            return 1;
        }
        if (!is_ascii_digit(text[i]) || after_digit) {
            continue;
        }
        unsigned long value = 0;
        for (int j = i; j < consumed && is_ascii_digit(text[j]); ++j) {
            value = value * 10 + static_cast<unsigned long>(text[j] - L'0');
            if (value > 65535) {
                return 1;
            }
        }
    }
    return 0;
}

static void set_amount_field(TimeAmount* amount, int field, uint16_t number) {
    switch (field) {
    case DATE_FIELD_YEARS:
        amount->years = number;
        break;
    case DATE_FIELD_MONTHS:
        amount->months = number;
        break;
    case DATE_FIELD_DAYS:
        amount->days = number;
        break;
    case DATE_FIELD_HOURS:
        amount->hours = number;
        break;
    case DATE_FIELD_MINUTES:
        amount->minutes = number;
        break;
    default:
        amount->seconds = number;
        break;
    }
}

int match_unit_keyword(const wchar_t* text, const wchar_t* keyword, size_t* length) {
    size_t n = wcslen(keyword);
    *length = n;
    for (size_t i = 0; i < n; ++i) {
        if (text[i] != keyword[i]) {
            return 1;
        }
    }
    // The keyword must be a whole word: a following ASCII letter or digit
    // makes it part of a longer one, anything else ends it.
    wchar_t next = text[n];
    if (is_ascii_letter(next) || is_ascii_digit(next)) {
        return 1;
    }
    return 0;
}

// "30daysago" and the like: the number in front, then one of the keywords.
// The moment is now, moved by the amount; stop ends behind the keyword.
static int parse_relative(const wchar_t* letters, uint16_t number, LocalClock clock,
                          SYSTEMTIME* moment, const wchar_t** stop) {
    *stop = letters;
    size_t count = sizeof(DATE_UNIT_KEYWORDS) / sizeof(DATE_UNIT_KEYWORDS[0]);
    const UnitKeyword* unit = nullptr;
    size_t length = 0;
    for (size_t i = 0; i < count; ++i) {
        if (match_unit_keyword(letters, DATE_UNIT_KEYWORDS[i].keyword, &length) == 0) {
            unit = &DATE_UNIT_KEYWORDS[i];
            break;
        }
    }
    if (unit == nullptr) {
        return 1;
    }
    TimeAmount ago = {};
    TimeAmount later = {};
    set_amount_field(unit->later ? &later : &ago, unit->field, number);
    *stop = letters + length;

    SYSTEMTIME now;
    clock(&now);
    // Both steps run, one of them with the empty amount, which still rejects
    // a clock reading that is no valid moment.
    if (subtract_time_amount(&now, &ago) != 0 || add_time_amount(&now, &later) != 0) {
        return 1;
    }
    *moment = now;
    return 0;
}

// Reads the fraction of a second after hour:minute:second: the first three
// digits give the milliseconds, the rest are passed over.
static const wchar_t* read_fraction(const wchar_t* p, WORD* milliseconds) {
    unsigned value = 0;
    int used = 0;
    while (is_ascii_digit(*p)) {
        if (used < 3) {
            value = value * 10 + static_cast<unsigned>(*p - L'0');
            ++used;
        }
        ++p;
    }
    while (used < 3) {
        value *= 10;
        ++used;
    }
    *milliseconds = static_cast<WORD>(value);
    return p;
}

// "2000-12-21,14:30" and its shorter forms. Without a date the day is today,
// taken from the clock; time fields left out are the start or, with
// END_OF_UNIT, the end of their unit.
static int parse_absolute(const wchar_t* start, unsigned flags, LocalClock clock,
                          SYSTEMTIME* moment, const wchar_t** stop) {
    SYSTEMTIME working = {};
    const wchar_t* p = start;
    int have_date = 0;
    size_t format_count = sizeof(DATE_FORMATS) / sizeof(DATE_FORMATS[0]);
    for (size_t i = 0; i < format_count && !have_date; ++i) {
        unsigned short year = 0;
        unsigned short month = 0;
        unsigned short day = 0;
        int consumed = 0;
        if (swscanf(start, DATE_FORMATS[i], &year, &month, &day, &consumed) == 3) {
            if (fields_out_of_range(start, consumed)) {
                return 1;
            }
            have_date = 1;
            working.wYear = year;
            working.wMonth = month;
            working.wDay = day;
            p = start + consumed;
        }
    }

    if (have_date) {
        // One comma may separate the date from the time; blanks may too, but
        // they only count when a time follows them.
        if (*p == L',') {
            ++p;
        }
        *stop = p;
        while (is_ascii_space(*p)) {
            ++p;
        }
    } else {
        clock(&working);
    }

    if (flags & END_OF_UNIT) {
        working.wHour = 23;
        working.wMinute = 59;
        working.wSecond = 59;
        working.wMilliseconds = 999;
    } else {
        working.wHour = 0;
        working.wMinute = 0;
        working.wSecond = 0;
        working.wMilliseconds = 0;
    }

    if (is_ascii_digit(*p)) {
        unsigned short hour = 0;
        unsigned short minute = 0;
        unsigned short second = 0;
        int consumed = 0;
        if (swscanf(p, L"%hu:%hu:%hu%n", &hour, &minute, &second, &consumed) == 3) {
            if (fields_out_of_range(p, consumed)) {
                return 1;
            }
            working.wHour = hour;
            working.wMinute = minute;
            working.wSecond = second;
            p += consumed;
            // A fraction needs all three fields, so "14:30.5" stops at ".5".
            if ((*p == L',' || *p == L'.') && is_ascii_digit(p[1])) {
                p = read_fraction(p + 1, &working.wMilliseconds);
            }
            *stop = p;
        } else if (swscanf(p, L"%hu:%hu%n", &hour, &minute, &consumed) == 2) {
            if (fields_out_of_range(p, consumed)) {
                return 1;
            }
            working.wHour = hour;
            working.wMinute = minute;
            *stop = p + consumed;
        } else {
            return 1;
        }
    }
    *moment = working;
    return 0;
}

int parse_date_time_with(const wchar_t* text, const wchar_t** end, uint64_t* filetime,
                         unsigned flags, LocalClock clock, ZoneSource zone) {
    const wchar_t* p = text;
    while (is_ascii_space(*p)) {
        ++p;
    }
    const wchar_t* stop = p;
    int result = 1;
    SYSTEMTIME moment = {};

    if (is_ascii_digit(*p)) {
        wchar_t* after_number = nullptr;
        long number = wcstol(p, &after_number, 10);
        // A number followed directly by a letter is an amount; a number too
        // large for the amount is read as the start of a date instead, and
        // fails there.
        if (number <= 65535 && is_ascii_letter(*after_number)) {
            result = parse_relative(after_number, static_cast<uint16_t>(number), clock, &moment,
                                    &stop);
        } else {
            result = parse_absolute(p, flags, clock, &moment, &stop);
        }
    }

    if (result == 0) {
        TIME_ZONE_INFORMATION rules;
        FILETIME ft;
        // Some SystemTimeToFileTime implementations (Wine's among them) take
        // February 29 of any year and roll it over to March 1, so the moment
        // is checked here first.
        if (zone(&rules) == TIME_ZONE_ID_INVALID || local_to_utc_with(&moment, &rules) != 0 ||
            is_valid_system_time(&moment) != 0 || !SystemTimeToFileTime(&moment, &ft)) {
            result = 1;
        } else if (filetime != nullptr) {
            *filetime = filetime_value(&ft);
        }
    }
    if (end != nullptr) {
        *end = stop;
    }
    return result;
}

int parse_date_time(const wchar_t* text, const wchar_t** end, uint64_t* filetime,
                    unsigned flags) {
    return parse_date_time_with(text, end, filetime, flags, GetLocalTime,
                                GetTimeZoneInformation);
}

int parse_date_limit(const wchar_t* text, uint64_t* filetime, int end_of_unit) {
    const wchar_t* end = text;
    uint64_t value = 0;
    if (parse_date_time(text, &end, &value, end_of_unit ? END_OF_UNIT : 0u) != 0) {
        return 1;
    }
    // The whole value must be the expression; even a trailing blank spoils it.
    if (*end != L'\0') {
        return 1;
    }
    *filetime = value;
    return 0;
}
