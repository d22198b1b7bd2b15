// Option keywords and the size numbers of -max: and -min:.
#include "parse/option_values.h"

#include <cwchar>

#include "base/ascii_chars.h"

// The value of c as a digit in any radix up to 36, or -1 when c is no ASCII
// digit or letter.
static int digit_value(wchar_t c) {
    if (c >= L'0' && c <= L'9') {
        return c - L'0';
    }
    if (c >= L'A' && c <= L'Z') {
        return c - L'A' + 10;
    }
    if (c >= L'a' && c <= L'z') {
        return c - L'a' + 10;
    }
    return -1;
}

static int is_separator(wchar_t c, const wchar_t* separators) {
    return separators != nullptr && c != L'\0' && wcschr(separators, c) != nullptr;
}

int compare_keyword_chars(const wchar_t* a, const wchar_t* b, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // The comparison is on unsigned 16-bit code units, so a text that ends
        // early (its NUL) is the smaller one.
        unsigned fa = static_cast<unsigned short>(ascii_lower(a[i]));
        unsigned fb = static_cast<unsigned short>(ascii_lower(b[i]));
        if (fa != fb) {
            return fa > fb ? 1 : -1;
        }
        if (fa == 0) {
            return 0;
        }
    }
    return 0;
}

int match_keyword_prefix(const wchar_t* text, const wchar_t* keyword, size_t* length) {
    size_t n = wcslen(keyword);
    *length = n;
    // Only the keyword's own characters are compared: whatever follows it in
    // the text (":" and the value, or more letters) is the caller's business.
    return compare_keyword_chars(text, keyword, n);
}

// What parse_integer gives for a text that holds no number it can read:
// value 0, the end at the start of the text, result 1.
static int no_number(int64_t* value, const wchar_t* text, const wchar_t** end) {
    if (value != nullptr) {
        *value = 0;
    }
    if (end != nullptr) {
        *end = text;
    }
    return 1;
}

int parse_integer(int64_t* value, const wchar_t* text, const wchar_t** end, int radix,
                  const wchar_t* separators) {
    if (radix < 0 || radix == 1 || radix > 36) {
        return no_number(value, text, end);
    }

    const wchar_t* p = text;
    while (is_ascii_space(*p)) {
        ++p;
    }
    int negative = 0;
    if (*p == L'+') {
        ++p;
    } else if (*p == L'-') {
        negative = 1;
        ++p;
    }

    // With radix 0 a leading "0" chooses octal and stays a digit of its own,
    // while "0x" chooses hexadecimal and is not part of the number.
    if (radix == 0) {
        if (p[0] == L'0' && (p[1] == L'x' || p[1] == L'X')) {
            radix = 16;
            p += 2;
        } else if (p[0] == L'0') {
            radix = 8;
        } else {
            radix = 10;
        }
    } else if (radix == 16 && p[0] == L'0' && (p[1] == L'x' || p[1] == L'X')) {
        p += 2;
    }

    const uint64_t limit_quotient = UINT64_MAX / static_cast<uint64_t>(radix);
    const uint64_t limit_remainder = UINT64_MAX % static_cast<uint64_t>(radix);
    uint64_t accumulator = 0;
    int overflow = 0;
    const wchar_t* digit_start = p;
    for (;;) {
        // Separators are skipped wherever they stand, even ahead of the first
        // digit, so "1,000" and ",1" both read as plain digits.
        if (is_separator(*p, separators)) {
            ++p;
            continue;
        }
        int digit = digit_value(*p);
        if (digit < 0 || digit >= radix) {
            break;
        }
        if (!overflow && (accumulator > limit_quotient ||
                          (accumulator == limit_quotient &&
                           static_cast<uint64_t>(digit) > limit_remainder))) {
            overflow = 1;
        }
        // After an overflow the remaining digits are still consumed, so that
        // end lands behind the whole number.
        if (!overflow) {
            accumulator = accumulator * static_cast<uint64_t>(radix) +
                          static_cast<uint64_t>(digit);
        }
        ++p;
    }

    if (p == digit_start) {
        return no_number(value, text, end);
    }

    const uint64_t int64_min_magnitude = static_cast<uint64_t>(INT64_MAX) + 1;
    int64_t result_value;
    int result;
    if (!negative) {
        if (overflow || accumulator >= int64_min_magnitude) {
            result_value = INT64_MAX;
            result = 1;
        } else {
            result_value = static_cast<int64_t>(accumulator);
            result = 0;
        }
    } else {
        // The magnitude of INT64_MIN is one more than INT64_MAX, so
        // -9223372036854775808 is the one negative number whose magnitude
        // does not fit the positive range.
        if (overflow || accumulator > int64_min_magnitude) {
            result_value = INT64_MIN;
            result = 1;
        } else if (accumulator == int64_min_magnitude) {
            result_value = INT64_MIN;
            result = 0;
        } else {
            result_value = -static_cast<int64_t>(accumulator);
            result = 0;
        }
    }

    if (value != nullptr) {
        *value = result_value;
    }
    if (end != nullptr) {
        *end = p;
    }
    return result;
}
