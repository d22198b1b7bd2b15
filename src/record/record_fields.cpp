// The text forms of a run record's fields: times in UTC with seven
// decimals, and paths as escaped UTF-8, written and read back.
#include "record/record_fields.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "base/text_units.h"
#include "parse/calendar.h"

void record_time_text(uint64_t ticks, char* out) {
    uint64_t fraction = ticks % 10000000;
    uint64_t whole = ticks - fraction;
    FILETIME moment = filetime_struct(whole);
    SYSTEMTIME parts;
    // A time past the year 9999 has no text of the form; the epoch stands
    // for it (no clock of a run shows one).
    if (ticks >= 0x8000000000000000ULL || !FileTimeToSystemTime(&moment, &parts) ||
        parts.wYear > 9999) {
        memset(&parts, 0, sizeof parts);
        parts.wYear = 1601;
        parts.wMonth = 1;
        parts.wDay = 1;
        fraction = 0;
    }
    (void)snprintf(out, RECORD_TIME_CHARS + 1, "%04u-%02u-%02uT%02u:%02u:%02u.%07uZ", parts.wYear, parts.wMonth,
                   parts.wDay, parts.wHour, parts.wMinute, parts.wSecond,
                   static_cast<unsigned>(fraction));
}

// The number of count decimal digits at text, or -1 when one is no digit.
static int digits_value(const char* text, size_t count) {
    int value = 0;
    for (size_t i = 0; i < count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return -1;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

int record_parse_time(const char* text, size_t length, uint64_t* ticks) {
    // YYYY-MM-DDTHH:MM:SS.FFFFFFFZ
    static const char PATTERN[] = "dddd-dd-ddTdd:dd:dd.dddddddZ";
    if (length != sizeof PATTERN - 1) {
        return 1;
    }
    for (size_t i = 0; i < length; ++i) {
        if (PATTERN[i] == 'd' ? (text[i] < '0' || text[i] > '9') : text[i] != PATTERN[i]) {
            return 1;
        }
    }
    SYSTEMTIME parts;
    memset(&parts, 0, sizeof parts);
    parts.wYear = static_cast<WORD>(digits_value(text, 4));
    parts.wMonth = static_cast<WORD>(digits_value(text + 5, 2));
    parts.wDay = static_cast<WORD>(digits_value(text + 8, 2));
    parts.wHour = static_cast<WORD>(digits_value(text + 11, 2));
    parts.wMinute = static_cast<WORD>(digits_value(text + 14, 2));
    parts.wSecond = static_cast<WORD>(digits_value(text + 17, 2));
    int fraction = digits_value(text + 20, 7);
    FILETIME moment;
    // The day is checked here: Wine's SystemTimeToFileTime takes February
    // 29th of every year (2001-02-29 becomes March 1st), Windows' refuses
    // it. SystemTimeToFileTime refuses an hour, minute or second out of
    // range, and a year before 1601.
    if (parts.wMonth < 1 || parts.wMonth > 12 ||
        parts.wDay > days_in_month(parts.wYear, parts.wMonth) ||
        !SystemTimeToFileTime(&parts, &moment)) {
        return 1;
    }
    *ticks = filetime_value(&moment) + static_cast<uint64_t>(fraction);
    return 0;
}

static int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// The byte of the field at *i (its escape undone), moving *i past it; -1 for
// a bad escape or a byte that the form always escapes.
static int field_byte(const char* field, size_t length, size_t* i) {
    unsigned char byte = static_cast<unsigned char>(field[*i]);
    if (byte == '%') {
        if (*i + 2 >= length) {
            return -1;
        }
        int high = hex_digit(field[*i + 1]);
        int low = hex_digit(field[*i + 2]);
        if (high < 0 || low < 0) {
            return -1;
        }
        *i += 3;
        return high * 16 + low;
    }
    if (byte < 0x20 || byte == 0x7F) {
        return -1;
    }
    ++*i;
    return byte;
}

size_t record_unescape_text(const char* field, size_t length, wchar_t* out, size_t capacity) {
    size_t used = 0;
    size_t i = 0;
    while (i < length) {
        int lead = field_byte(field, length, &i);
        if (lead <= 0) {
            return 0;
        }
        uint32_t point = 0;
        size_t more = 0;
        uint32_t least = 0;
        if (lead < 0x80) {
            point = static_cast<uint32_t>(lead);
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            point = static_cast<uint32_t>(lead) & 0x1F;
            more = 1;
            least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            point = static_cast<uint32_t>(lead) & 0x0F;
            more = 2;
            least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            point = static_cast<uint32_t>(lead) & 0x07;
            more = 3;
            least = 0x10000;
        } else {
            return 0;
        }
        for (size_t k = 0; k < more; ++k) {
            if (i >= length) {
                return 0;
            }
            int next = field_byte(field, length, &i);
            if (next < 0x80 || next > 0xBF) {
                return 0;
            }
            point = (point << 6) | (static_cast<uint32_t>(next) & 0x3F);
        }
        // A surrogate in its three-byte form is a lone UTF-16 unit of a
        // Windows name, as the plan's form writes it.
        if (point < least || point > 0x10FFFF) {
            return 0;
        }
        size_t units = point >= 0x10000 ? 2 : 1;
        if (used + units >= capacity) {
            return 0;
        }
        if (units == 2) {
            point -= 0x10000;
            out[used++] = static_cast<wchar_t>(0xD800 + (point >> 10));
            out[used++] = static_cast<wchar_t>(0xDC00 + (point & 0x3FF));
        } else {
            out[used++] = static_cast<wchar_t>(point);
        }
    }
    if (used >= capacity) {
        return 0;
    }
    out[used] = L'\0';
    return used;
}

static const char HEX_DIGITS[] = "0123456789ABCDEF";

// Appends one byte, escaped or not, when it fits; gives the new length or 0.
static size_t put_byte(char* out, size_t used, size_t capacity, unsigned char byte, int escape) {
    size_t need = escape ? 3 : 1;
    if (used + need >= capacity) {
        return 0;
    }
    if (escape) {
        out[used++] = '%';
        out[used++] = HEX_DIGITS[byte >> 4];
        out[used++] = HEX_DIGITS[byte & 0xF];
    } else {
        out[used++] = static_cast<char>(byte);
    }
    return used;
}

static int is_escaped_ascii(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F || byte == '%';
}

size_t field_escape_text(const wchar_t* text, char* out, size_t capacity) {
    if (capacity == 0) {
        return 0;
    }
    size_t used = 0;
    for (size_t i = 0; text[i] != L'\0'; ++i) {
        uint32_t unit = static_cast<uint32_t>(text[i]) & 0xFFFF;
        uint32_t point = unit;
        int lone = 0;
        uint32_t next = static_cast<uint32_t>(text[i + 1]) & 0xFFFF;
        if (is_high_surrogate(unit) && is_low_surrogate(next)) {
            point = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
            ++i;
        } else if (is_surrogate(unit)) {
            lone = 1;
        }
        unsigned char bytes[4];
        size_t count = 0;
        if (point < 0x80) {
            bytes[count++] = static_cast<unsigned char>(point);
        } else if (point < 0x800) {
            bytes[count++] = static_cast<unsigned char>(0xC0 | (point >> 6));
            bytes[count++] = static_cast<unsigned char>(0x80 | (point & 0x3F));
        } else if (point < 0x10000) {
            bytes[count++] = static_cast<unsigned char>(0xE0 | (point >> 12));
            bytes[count++] = static_cast<unsigned char>(0x80 | ((point >> 6) & 0x3F));
            bytes[count++] = static_cast<unsigned char>(0x80 | (point & 0x3F));
        } else {
            bytes[count++] = static_cast<unsigned char>(0xF0 | (point >> 18));
            bytes[count++] = static_cast<unsigned char>(0x80 | ((point >> 12) & 0x3F));
            bytes[count++] = static_cast<unsigned char>(0x80 | ((point >> 6) & 0x3F));
            bytes[count++] = static_cast<unsigned char>(0x80 | (point & 0x3F));
        }
        for (size_t b = 0; b < count; ++b) {
            int escape = lone || (count == 1 && is_escaped_ascii(bytes[b]));
            used = put_byte(out, used, capacity, bytes[b], escape);
            if (used == 0) {
                out[0] = '\0';
                return 0;
            }
        }
    }
    out[used] = '\0';
    return used;
}

// The length of the UTF-8 sequence that starts at bytes (at most length
// bytes), or 0 when no valid one starts there: no overlong form, no
// surrogate, nothing above U+10FFFF.
static size_t utf8_sequence(const unsigned char* bytes, size_t length) {
    unsigned char lead = bytes[0];
    size_t count = 0;
    uint32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 2;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 3;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 4;
        least = 0x10000;
    } else {
        return 0;
    }
    if (count > length) {
        return 0;
    }
    uint32_t point = lead & (0x7F >> count);
    for (size_t i = 1; i < count; ++i) {
        if ((bytes[i] & 0xC0) != 0x80) {
            return 0;
        }
        point = (point << 6) | (bytes[i] & 0x3F);
    }
    if (point < least || point > 0x10FFFF || is_surrogate(point)) {
        return 0;
    }
    return count;
}

size_t field_escape_bytes(const char* bytes, size_t length, char* out, size_t capacity) {
    if (capacity == 0) {
        return 0;
    }
    const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes);
    size_t used = 0;
    size_t i = 0;
    while (i < length) {
        size_t count = in[i] < 0x80 ? 1 : utf8_sequence(in + i, length - i);
        if (count == 0) {
            used = put_byte(out, used, capacity, in[i], 1);
            count = 1;
        } else if (count == 1) {
            used = put_byte(out, used, capacity, in[i], is_escaped_ascii(in[i]));
        } else {
            for (size_t b = 0; b < count; ++b) {
                used = put_byte(out, used, capacity, in[i + b], 0);
                if (used == 0) {
                    break;
                }
            }
        }
        if (used == 0) {
            out[0] = '\0';
            return 0;
        }
        i += count;
    }
    out[used] = '\0';
    return used;
}
