// Drivers of the date/time expressions of -before: and -after:.
//
// date_time drives parse_date_time_with with a clock and time-zone rules of
// its own per case (fixed offsets, a northern and a southern daylight-saving
// zone, and rules that cannot be read), on valid expressions in every form,
// near-valid ones (fields at and beyond their limits, other separators, signs
// and blanks, keywords in other cases) and random mutations of both. Each
// result is held to a model written from the rules of the expressions: where
// the text stays within what the model reads exactly (ASCII digits of at most
// five digits and at most 65535 in every field, and fixed-offset rules), the
// verdict, the end and the value must be the model's; everywhere, a refused
// text leaves the result alone, the end stays inside the text, and an
// accepted one is a moment that, written back as YEAR-MONTH-DAY,H:M:S.mmm,
// parses to itself.
//
// date_limit drives parse_date_limit (the program's own clock and rules) and
// holds it to parse_date_time: accepted exactly when the whole text is one
// expression.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "drive.h"
#include "time_zones.h"
#include "parse/date_expr.h"

namespace {

const int64_t MS_PER_DAY = 86400000;
const int64_t TICKS_PER_MS = 10000;

SYSTEMTIME clock_now = {};
TIME_ZONE_INFORMATION zone_rules = {};
DWORD zone_answer = TIME_ZONE_ID_UNKNOWN;

void WINAPI drive_clock(LPSYSTEMTIME now) {
    *now = clock_now;
}

DWORD WINAPI drive_zone(LPTIME_ZONE_INFORMATION zone) {
    *zone = zone_rules;
    return zone_answer;
}

bool is_leap(int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int month_days(int64_t year, int64_t month) {
    static const int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : DAYS[month - 1];
}

// Days from 1601-01-01 to the given date (proleptic Gregorian).
int64_t days_since_1601(int64_t year, int64_t month, int64_t day) {
    int64_t y = year - (month <= 2 ? 1 : 0);
    int64_t era = y / 400;
    int64_t yoe = y - era * 400;
    int64_t mp = (month + 9) % 12;
    int64_t doy = (153 * mp + 2) / 5 + day - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 584694: days from 0000-03-01 to 1601-01-01 in this count.
    return era * 146097 + doe - 584694;
}

struct Moment {
    int64_t year, month, day, hour, minute, second, ms;
};

bool valid_moment(const Moment& m) {
    return m.year >= 1601 && m.year <= 65535 && m.month >= 1 && m.month <= 12 && m.day >= 1 &&
           m.day <= month_days(m.year, m.month) && m.hour <= 23 && m.minute <= 59 &&
           m.second <= 59 && m.ms <= 999;
}

int64_t moment_ms(const Moment& m) {
    return (((days_since_1601(m.year, m.month, m.day) * 24 + m.hour) * 60 + m.minute) * 60 +
            m.second) * 1000 + m.ms;
}

Moment moment_of_ms(int64_t ms) {
    FILETIME ft;
    uint64_t ticks = static_cast<uint64_t>(ms) * TICKS_PER_MS;
    ft.dwLowDateTime = static_cast<DWORD>(ticks);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    SYSTEMTIME st = {};
    FileTimeToSystemTime(&ft, &st);
    return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

// From two days before the year 30828 on, moments are the platform's:
// Windows' SystemTimeToFileTime refuses the years after 30827, Wine's takes
// them and gives values that no longer convert back.
int64_t platform_edge_ms() {
    return moment_ms({30828, 1, 1, 0, 0, 0, 0}) - 2 * MS_PER_DAY;
}

// The model's verdict on one text.
struct DateModel {
    bool known;    // the model reads this text exactly
    bool accept;
    bool platform; // the result year is beyond what SystemTimeToFileTime takes on Windows
    int64_t utc_ms;
    size_t end;
};

bool ascii_digit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

bool ascii_letter(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

bool ascii_space(wchar_t c) {
    return c == L' ' || (c >= L'\t' && c <= L'\r');
}

// One "%hu" field at text[*pos]: 1 read (value set), 0 no number there, -1
// a form whose reading is the formatted-input function's own business
// (blanks or a sign before the digits, more than five digits after the
// leading zeros, a value above 65535, a non-ASCII character next to the
// digits).
int scan_field(const std::wstring& text, size_t* pos, int64_t* value) {
    size_t p = *pos;
    wchar_t c = p < text.size() ? text[p] : L'\0';
    if (ascii_space(c) || c == L'+' || c == L'-' || static_cast<unsigned>(c) >= 0x80) {
        return -1;
    }
    if (!ascii_digit(c)) {
        return 0;
    }
    int64_t v = 0;
    size_t digits = 0;
    while (p < text.size() && ascii_digit(text[p])) {
        v = v * 10 + (text[p] - L'0');
        ++p;
        // Leading zeros do not count.
        if (v != 0 && ++digits > 5) {
            return -1;
        }
    }
    if (v > 65535 || (p < text.size() && static_cast<unsigned>(text[p]) >= 0x80)) {
        return -1;
    }
    *pos = p;
    *value = v;
    return 1;
}

// Fields separated by one literal character, as "%hu-%hu-%hu%n" reads them:
// the number of fields read, or -1 for a reading the model leaves alone.
int scan_fields(const std::wstring& text, size_t pos, wchar_t separator, int wanted,
                int64_t* values, size_t* after) {
    size_t p = pos;
    for (int k = 0; k < wanted; ++k) {
        if (k > 0) {
            if (p >= text.size() || text[p] != separator) {
                return k;
            }
            ++p;
        }
        int r = scan_field(text, &p, &values[k]);
        if (r < 0) {
            return -1;
        }
        if (r == 0) {
            return k;
        }
    }
    *after = p;
    return wanted;
}

struct ZoneKind {
    bool fixed;
    bool invalid;
    int bias;
};
ZoneKind zone_kind = {true, false, 0};

// The UTC verdict for a local moment under the case's rules.
void convert(const Moment& local, DateModel* m) {
    if (zone_kind.invalid || !valid_moment(local)) {
        m->accept = false;
        return;
    }
    if (!zone_kind.fixed) {
        m->known = false;
        return;
    }
    int64_t utc = moment_ms(local) + static_cast<int64_t>(zone_kind.bias) * 60000;
    if (utc < 0) {
        // The shift to UTC would cross 1601-01-01. The calendar's minute
        // step reports no failure and leaves the moment as it was, so the
        // local moment itself is taken for UTC.
        utc = moment_ms(local);
    }
    m->accept = true;
    m->utc_ms = utc;
    m->platform = utc >= platform_edge_ms() || moment_ms(local) >= platform_edge_ms();
}

struct Unit {
    const wchar_t* keyword;
    int later;
    int kind; // 0 years, 1 months, 2 days, 3 hours, 4 minutes, 5 seconds
};
const Unit UNITS[] = {
    {L"yearsago", 0, 0},    {L"monthsago", 0, 1},    {L"daysago", 0, 2},
    {L"hoursago", 0, 3},    {L"minutesago", 0, 4},   {L"secondsago", 0, 5},
    {L"yearslater", 1, 0},  {L"monthslater", 1, 1},  {L"dayslater", 1, 2},
    {L"hourslater", 1, 3},  {L"minuteslater", 1, 4}, {L"secondslater", 1, 5},
};

Moment now_moment() {
    return {clock_now.wYear,   clock_now.wMonth,  clock_now.wDay,         clock_now.wHour,
            clock_now.wMinute, clock_now.wSecond, clock_now.wMilliseconds};
}

void model_relative(int64_t number, const Unit& unit, DateModel* m) {
    Moment now = now_moment();
    if (!valid_moment(now)) {
        m->accept = false;
        return;
    }
    Moment local = now;
    if (unit.kind <= 1) {
        int64_t months = unit.kind == 0 ? number * 12 : number;
        int64_t index = now.year * 12 + (now.month - 1) + (unit.later ? months : -months);
        if (index < 0 || index / 12 > 65535) {
            m->accept = false;
            return;
        }
        local.year = index / 12;
        local.month = index % 12 + 1;
        if (local.year < 1601) {
            m->accept = false;
            return;
        }
        if (local.day > month_days(local.year, local.month)) {
            local.day = month_days(local.year, local.month);
            local.hour = 23;
            local.minute = 59;
            local.second = 59;
            local.ms = 999;
        }
    } else {
        static const int64_t UNIT_MS[] = {0, 0, MS_PER_DAY, 3600000, 60000, 1000};
        int64_t ms = moment_ms(now) + (unit.later ? 1 : -1) * number * UNIT_MS[unit.kind];
        if (ms < 0) {
            m->accept = false;
            return;
        }
        if (ms >= platform_edge_ms()) {
            // Beyond the system's conversion; the model takes no side.
            m->known = false;
            return;
        }
        local = moment_of_ms(ms);
    }
    convert(local, m);
}

DateModel model_date(const std::wstring& text, unsigned flags) {
    DateModel m = {true, false, false, 0, 0};
    size_t p = 0;
    while (p < text.size() && ascii_space(text[p])) {
        ++p;
    }
    m.end = p;
    if (p >= text.size() || !ascii_digit(text[p])) {
        return m;
    }
    size_t after_number = p;
    int64_t number = 0;
    while (after_number < text.size() && ascii_digit(text[after_number])) {
        if (number <= 65535) {
            number = number * 10 + (text[after_number] - L'0');
        }
        ++after_number;
    }
    wchar_t next = after_number < text.size() ? text[after_number] : L'\0';
    if (number <= 65535 && ascii_letter(next)) {
        m.end = after_number;
        for (const Unit& unit : UNITS) {
            size_t n = wcslen(unit.keyword);
            if (text.compare(after_number, n, unit.keyword) != 0) {
                continue;
            }
            wchar_t follow = after_number + n < text.size() ? text[after_number + n] : L'\0';
            if (ascii_letter(follow) || ascii_digit(follow)) {
                continue;
            }
            m.end = after_number + n;
            model_relative(number, unit, &m);
            return m;
        }
        return m;
    }

    Moment local = now_moment();
    size_t pos = p;
    bool have_date = false;
    for (wchar_t separator : {L'-', L'/', L'.'}) {
        int64_t fields[3];
        size_t after = 0;
        int read = scan_fields(text, p, separator, 3, fields, &after);
        if (read < 0) {
            m.known = false;
            return m;
        }
        if (read == 3) {
            have_date = true;
            local.year = fields[0];
            local.month = fields[1];
            local.day = fields[2];
            pos = after;
            break;
        }
    }
    if (have_date) {
        if (pos < text.size() && text[pos] == L',') {
            ++pos;
        }
        m.end = pos;
        while (pos < text.size() && ascii_space(text[pos])) {
            ++pos;
        }
    }
    bool end_of_unit = (flags & END_OF_UNIT) != 0;
    local.hour = end_of_unit ? 23 : 0;
    local.minute = end_of_unit ? 59 : 0;
    local.second = end_of_unit ? 59 : 0;
    local.ms = end_of_unit ? 999 : 0;
    if (pos < text.size() && ascii_digit(text[pos])) {
        int64_t fields[3];
        size_t after = 0;
        int read = scan_fields(text, pos, L':', 3, fields, &after);
        if (read < 0) {
            m.known = false;
            return m;
        }
        if (read == 3) {
            local.hour = fields[0];
            local.minute = fields[1];
            local.second = fields[2];
            pos = after;
            if (pos + 1 < text.size() && (text[pos] == L',' || text[pos] == L'.') &&
                ascii_digit(text[pos + 1])) {
                ++pos;
                int64_t value = 0;
                int used = 0;
                while (pos < text.size() && ascii_digit(text[pos])) {
                    if (used < 3) {
                        value = value * 10 + (text[pos] - L'0');
                        ++used;
                    }
                    ++pos;
                }
                for (; used < 3; ++used) {
                    value *= 10;
                }
                local.ms = value;
            }
            m.end = pos;
        } else if (read == 2) {
            // The three-field reading stopped after the minutes: the
            // two-field one takes them, unless the seconds' place holds a
            // form that the model leaves alone.
            scan_fields(text, pos, L':', 2, fields, &after);
            if (after < text.size() && text[after] == L':') {
                int64_t ignored = 0;
                size_t q = after + 1;
                if (scan_field(text, &q, &ignored) < 0) {
                    m.known = false;
                    return m;
                }
            }
            local.hour = fields[0];
            local.minute = fields[1];
            m.end = after;
        } else {
            m.accept = false;
            return m;
        }
    }
    convert(local, &m);
    return m;
}

// ------------------------------------------------------------ generation

const wchar_t DATE_NOISE[] = L"0123456789-/.,: \t+daysagoDAYSlatermonthMinute\x00e9\xff11\x3000";

std::wstring number_text(int64_t value, Rng* rng) {
    std::wstring text = std::to_wstring(value);
    if (one_in(rng, 6)) {
        text.insert(0, 1 + next_below(rng, 2), L'0');
    }
    return text;
}

// A field value near its limits, or anywhere.
int64_t edge_value(Rng* rng) {
    static const int64_t EDGES[] = {0,    1,    12,   13,    23,    24,    28,    29,
                                    30,   31,   32,   59,    60,    99,    999,   1600,
                                    1601, 1900, 2000, 30827, 30828, 65535, 65536, 70000,
                                    99999};
    return one_in(rng, 3) ? static_cast<int64_t>(next_below(rng, 100000)) : pick_item(rng, EDGES);
}

Moment random_moment(Rng* rng) {
    Moment m;
    switch (next_below(rng, 8)) {
    case 0:
        m.year = 1601 + next_below(rng, 3);
        break;
    case 1:
        m.year = 30825 + next_below(rng, 3);
        break;
    case 2:
        m.year = 1601 + next_below(rng, 29227);
        break;
    default:
        m.year = 1900 + next_below(rng, 250);
        break;
    }
    m.month = 1 + next_below(rng, 12);
    int days = month_days(m.year, m.month);
    m.day = one_in(rng, 4) ? days - next_below(rng, 2) : 1 + next_below(rng, days);
    m.hour = next_below(rng, 24);
    m.minute = next_below(rng, 60);
    m.second = next_below(rng, 60);
    m.ms = next_below(rng, 1000);
    if (one_in(rng, 8)) {
        m.hour = 23;
        m.minute = 59;
        m.second = 59;
        m.ms = 999;
    } else if (one_in(rng, 8)) {
        m.hour = m.minute = m.second = m.ms = 0;
    }
    return m;
}

void set_zone(Rng* rng) {
    zone_rules = {};
    zone_answer = TIME_ZONE_ID_UNKNOWN;
    zone_kind = {true, false, 0};
    static const int BIASES[] = {0, 0, -330, 300, 480, -840, 720, -60, 1};
    switch (next_below(rng, 10)) {
    case 0: {
        // Daylight time from the second Sunday of March to the first Sunday
        // of November, 02:00.
        zone_rules = zone_new_york();
        zone_answer = TIME_ZONE_ID_STANDARD;
        zone_kind = {false, false, 300};
        break;
    }
    case 1: {
        // Southern: daylight time from the first Sunday of October to the
        // first Sunday of April.
        zone_rules = zone_sydney();
        zone_answer = TIME_ZONE_ID_DAYLIGHT;
        zone_kind = {false, false, -600};
        break;
    }
    case 2:
        if (one_in(rng, 3)) {
            zone_answer = TIME_ZONE_ID_INVALID;
            zone_kind = {true, true, 0};
            break;
        }
        // fall through
    default: {
        int bias = pick_item(rng, BIASES);
        zone_rules.Bias = bias;
        zone_kind = {true, false, bias};
        break;
    }
    }
}

void set_clock(Rng* rng) {
    Moment m = random_moment(rng);
    static const Moment EDGE_NOWS[] = {
        {2000, 3, 31, 10, 0, 0, 0},     {2000, 2, 29, 12, 30, 15, 250}, {2001, 1, 31, 0, 0, 0, 0},
        {1999, 12, 31, 23, 59, 59, 999}, {1601, 1, 1, 0, 0, 0, 0},      {30827, 12, 31, 23, 59, 59, 999},
        {2024, 11, 3, 1, 30, 0, 0},      {2024, 3, 10, 2, 30, 0, 0},
    };
    if (one_in(rng, 5)) {
        m = pick_item(rng, EDGE_NOWS);
    }
    clock_now = {};
    clock_now.wYear = static_cast<WORD>(m.year);
    clock_now.wMonth = static_cast<WORD>(m.month);
    clock_now.wDay = static_cast<WORD>(m.day);
    clock_now.wHour = static_cast<WORD>(m.hour);
    clock_now.wMinute = static_cast<WORD>(m.minute);
    clock_now.wSecond = static_cast<WORD>(m.second);
    clock_now.wMilliseconds = static_cast<WORD>(m.ms);
}

// A valid expression of any form; the fields may be pushed to edge values
// when edgy is set.
std::wstring generate_expression(Rng* rng, bool edgy) {
    std::wstring text;
    if (one_in(rng, 8)) {
        text += one_in(rng, 2) ? L" " : L"\t ";
    }
    if (one_in(rng, 4)) {
        // Relative.
        const Unit& unit = pick_item(rng, UNITS);
        int64_t number = one_in(rng, 4) ? next_below(rng, 65536) : next_below(rng, 400);
        if (edgy) {
            number = edge_value(rng);
        }
        text += number_text(number, rng);
        std::wstring keyword = unit.keyword;
        if (edgy && one_in(rng, 3)) {
            keyword[next_below(rng, static_cast<uint32_t>(keyword.size()))] ^= 0x20;
        }
        text += keyword;
        return text;
    }
    Moment m = random_moment(rng);
    int64_t fields[7] = {m.year, m.month, m.day, m.hour, m.minute, m.second, m.ms};
    if (edgy) {
        fields[next_below(rng, 7)] = edge_value(rng);
    }
    static const wchar_t* const JOINERS[] = {L",", L" ", L", ", L",\t", L"  ", L",,", L";", L"T"};
    wchar_t separator = L"-/."[next_below(rng, 3)];
    uint32_t form = next_below(rng, 4); // 0 date, 1 date and time, 2 time, 3 date, time, fraction
    if (form != 2) {
        text += number_text(fields[0], rng);
        text.push_back(separator);
        text += number_text(fields[1], rng);
        text.push_back(edgy && one_in(rng, 4) ? L"-/.:"[next_below(rng, 4)] : separator);
        text += number_text(fields[2], rng);
        if (form == 0) {
            if (one_in(rng, 6)) {
                text += L",";
            }
            return text;
        }
        text += JOINERS[next_below(rng, edgy ? 8 : 5)];
    }
    text += number_text(fields[3], rng);
    text += L":";
    text += fields[4] < 10 && !one_in(rng, 4) ? L"0" + std::to_wstring(fields[4])
                                               : number_text(fields[4], rng);
    if (one_in(rng, 2) || form == 3) {
        text += L":";
        text += number_text(fields[5], rng);
        if (form == 3 || one_in(rng, 3)) {
            text += one_in(rng, 2) ? L"." : L",";
            std::wstring digits = std::to_wstring(fields[6] + 1000).substr(1);
            digits.resize(1 + next_below(rng, 3));
            for (uint32_t k = next_below(rng, 4); k > 0; --k) {
                digits.push_back(static_cast<wchar_t>(L'0' + next_below(rng, 10)));
            }
            text += digits;
        }
    }
    return text;
}

std::string describe_moment(int64_t ms) {
    if (ms < 0) {
        return "(before 1601)";
    }
    if (ms >= platform_edge_ms()) {
        return "(" + std::to_string(ms) + " ms, after 30827-12-29)";
    }
    Moment m = moment_of_ms(ms);
    char text[64];
    snprintf(text, sizeof(text), "%lld-%02lld-%02lld %02lld:%02lld:%02lld.%03lld",
             static_cast<long long>(m.year), static_cast<long long>(m.month),
             static_cast<long long>(m.day), static_cast<long long>(m.hour),
             static_cast<long long>(m.minute), static_cast<long long>(m.second),
             static_cast<long long>(m.ms));
    return text;
}

void note_setting(CaseReport* report, unsigned flags) {
    char text[256];
    snprintf(text, sizeof(text),
             "  clock: %04u-%02u-%02u %02u:%02u:%02u.%03u, zone: bias %ld, standard month %u, "
             "daylight month %u, answer %lu, flags %u\n",
             clock_now.wYear, clock_now.wMonth, clock_now.wDay, clock_now.wHour,
             clock_now.wMinute, clock_now.wSecond, clock_now.wMilliseconds, zone_rules.Bias,
             zone_rules.StandardDate.wMonth, zone_rules.DaylightDate.wMonth, zone_answer, flags);
    report->input += text;
}

// The local time of a UTC moment under the case's rules.
bool local_of_utc(uint64_t ticks, SYSTEMTIME* local) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    SYSTEMTIME utc;
    if (!FileTimeToSystemTime(&ft, &utc)) {
        return false;
    }
    if (zone_kind.fixed) {
        int64_t ms = static_cast<int64_t>(ticks / TICKS_PER_MS) - zone_kind.bias * 60000;
        if (ms < 0) {
            return false;
        }
        Moment m = moment_of_ms(ms);
        *local = {};
        local->wYear = static_cast<WORD>(m.year);
        local->wMonth = static_cast<WORD>(m.month);
        local->wDay = static_cast<WORD>(m.day);
        local->wHour = static_cast<WORD>(m.hour);
        local->wMinute = static_cast<WORD>(m.minute);
        local->wSecond = static_cast<WORD>(m.second);
        local->wMilliseconds = static_cast<WORD>(m.ms);
        return true;
    }
    return SystemTimeToTzSpecificLocalTime(&zone_rules, &utc, local) != 0;
}

// How much of the input the model judged exactly, shown after the run so
// that a generator that drifts away from the model is noticed.
uint64_t cases_seen = 0;
uint64_t cases_modelled = 0;
uint64_t cases_accepted = 0;

void date_time_teardown() {
    if (cases_seen > 1) {
        printf("  the rules judged %.1f%% of the inputs exactly, %.1f%% of them valid\n",
               100.0 * static_cast<double>(cases_modelled) / static_cast<double>(cases_seen),
               cases_modelled == 0 ? 0.0
                                   : 100.0 * static_cast<double>(cases_accepted) /
                                         static_cast<double>(cases_modelled));
    }
}

int date_time_case(Rng* rng, CaseReport* report) {
    set_zone(rng);
    set_clock(rng);
    unsigned flags = one_in(rng, 2) ? END_OF_UNIT : 0u;
    uint32_t kind = next_below(rng, 10);
    bool valid_form = kind < 4;
    std::wstring text = generate_expression(rng, kind >= 4 && kind < 8);
    if (kind >= 7) {
        text = mutate_text(rng, text, DATE_NOISE, 4);
    }
    note_text(report, "text", text);
    note_setting(report, flags);

    const uint64_t UNTOUCHED = 0xFEEDFACECAFEBEEFull;
    uint64_t ticks = UNTOUCHED;
    const wchar_t* end = nullptr;
    int result = parse_date_time_with(text.c_str(), &end, &ticks, flags, drive_clock, drive_zone);
    if (end == nullptr || end < text.c_str() || end > text.c_str() + text.size()) {
        return fail(report, "the end lies outside the text");
    }
    size_t end_at = static_cast<size_t>(end - text.c_str());
    if (result != 0 && ticks != UNTOUCHED) {
        return fail(report, "a refused text changed the result");
    }
    if (parse_date_time_with(text.c_str(), nullptr, nullptr, flags, drive_clock, drive_zone) !=
        result) {
        return fail(report, "the verdict changes without end and result");
    }

    DateModel m = model_date(text, flags);
    ++cases_seen;
    if (m.known && !m.platform) {
        ++cases_modelled;
        cases_accepted += m.accept ? 1 : 0;
        if ((result == 0) != m.accept) {
            return fail(report, "%s, the rules say %s%s", result == 0 ? "accepted" : "refused",
                        m.accept ? "valid: " : "invalid",
                        m.accept ? (describe_moment(m.utc_ms) + " UTC").c_str() : "");
        }
        if (m.accept && ticks != static_cast<uint64_t>(m.utc_ms) * TICKS_PER_MS) {
            return fail(report, "gave %s UTC, the rules say %s",
                        describe_moment(static_cast<int64_t>(ticks / TICKS_PER_MS)).c_str(),
                        describe_moment(m.utc_ms).c_str());
        }
        if (end_at != m.end && (m.accept || result != 0)) {
            return fail(report, "the end is at %u, the rules say %u", static_cast<unsigned>(end_at),
                        static_cast<unsigned>(m.end));
        }
    }
    // The generator and the model must agree on what is valid by
    // construction, or the model would prove nothing: an absolute
    // expression in a valid form is read by the model, and under rules that
    // only move it later it is valid.
    bool absolute = text.find_first_of(L"aglnrsty") == std::wstring::npos;
    if (valid_form && absolute && zone_kind.fixed && !zone_kind.invalid) {
        if (!m.known || (zone_kind.bias >= 0 && !m.accept && !m.platform)) {
            return fail(report, "the model does not take a valid form (known %d, accept %d)",
                        m.known, m.accept);
        }
    }

    if (result == 0 && ticks < static_cast<uint64_t>(platform_edge_ms()) * TICKS_PER_MS) {
        // Written back in the plainest form, the moment parses to itself
        // (under daylight-saving rules the repeated hour may come back as
        // its other instance).
        SYSTEMTIME local;
        if (!local_of_utc(ticks, &local)) {
            return fail(report, "accepted a moment that has no local time");
        }
        wchar_t canonical[64];
        swprintf(canonical, 64, L"%u-%u-%u,%u:%u:%u.%03u", local.wYear, local.wMonth, local.wDay,
                 local.wHour, local.wMinute, local.wSecond, local.wMilliseconds);
        uint64_t again = 0;
        const wchar_t* again_end = nullptr;
        int again_result =
            parse_date_time_with(canonical, &again_end, &again, 0, drive_clock, drive_zone);
        uint64_t hour = 3600ull * 1000 * TICKS_PER_MS;
        bool same = again == ticks || (!zone_kind.fixed && (again + hour == ticks || again == ticks + hour));
        if (again_result != 0 || *again_end != L'\0' || !same) {
            return fail(report, "written back as %s it gives result %d, %s UTC instead of %s",
                        escaped_text(canonical).c_str(), again_result,
                        describe_moment(static_cast<int64_t>(again / TICKS_PER_MS)).c_str(),
                        describe_moment(static_cast<int64_t>(ticks / TICKS_PER_MS)).c_str());
        }
    }
    return 0;
}

int date_limit_case(Rng* rng, CaseReport* report) {
    uint32_t kind = next_below(rng, 10);
    std::wstring text = generate_expression(rng, kind >= 4 && kind < 8);
    if (kind >= 7) {
        text = mutate_text(rng, text, DATE_NOISE, 4);
    }
    // Trailing characters are what parse_date_limit adds to the parser.
    if (one_in(rng, 4)) {
        static const wchar_t* const TAILS[] = {L" ", L",", L"x", L"\t", L"0", L":", L",,"};
        text += pick_item(rng, TAILS);
    }
    int end_of_unit = static_cast<int>(next_below(rng, 2));
    note_text(report, "text", text);
    note_value(report, "end_of_unit", end_of_unit);

    const uint64_t UNTOUCHED = 0x0123456789ABCDEFull;
    uint64_t limit = UNTOUCHED;
    int result = parse_date_limit(text.c_str(), &limit, end_of_unit);
    uint64_t ticks = 0;
    const wchar_t* end = nullptr;
    int parsed = parse_date_time(text.c_str(), &end, &ticks, end_of_unit ? END_OF_UNIT : 0u);
    bool whole = parsed == 0 && *end == L'\0';
    if ((result == 0) != whole) {
        return fail(report, "parse_date_limit gave %d; the parser gives %d with %u characters left",
                    result, parsed, static_cast<unsigned>(wcslen(end)));
    }
    if (result != 0 && limit != UNTOUCHED) {
        return fail(report, "a refused limit changed the target");
    }
    // Absolute expressions read the clock only for today's date; the two
    // calls give the same moment unless midnight passed between them.
    bool relative = text.find_first_of(L"aglnrsty") != std::wstring::npos;
    if (result == 0 && !relative && limit != ticks) {
        SYSTEMTIME now;
        GetLocalTime(&now);
        if (!(now.wHour == 0 && now.wMinute == 0)) {
            return fail(report, "parse_date_limit and the parser give different moments");
        }
    }
    return 0;
}

}  // namespace

extern const Driver DATE_DRIVERS[] = {
    {"date_time",
     "parse_date_time_with against the rules of the expressions, and written back to itself",
     nullptr, date_time_case, date_time_teardown},
    {"date_limit", "parse_date_limit against the parser: the whole text or nothing", nullptr,
     date_limit_case, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
