// The size-number parser held against the C runtime's _wcstoi64 on generated
// texts: blanks, a sign, a radix prefix, digits (many of them near the limits
// of 64 bits) and a tail, in the radixes 0, 2, 8, 10, 16 and 36. Both clamp an
// overflow to INT64_MAX or INT64_MIN; _wcstoi64 reports it through ERANGE,
// the parser through its result. A text with no digit to read leaves the end
// at the start of the text in both.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "parse/option_values.h"
#include "random_cases.h"

namespace {

const wchar_t DIGITS[] = L"0123456789abcdefghijklmnopqrstuvwxyz";

// value written in radix, lower or upper case letters by chance.
std::wstring format_in_radix(Rng* rng, uint64_t value, int radix) {
    bool upper = next_below(rng, 2) == 0;
    std::wstring text;
    do {
        wchar_t digit = DIGITS[value % static_cast<uint64_t>(radix)];
        if (upper && digit >= L'a') {
            digit = static_cast<wchar_t>(digit - L'a' + L'A');
        }
        text.insert(text.begin(), digit);
        value /= static_cast<uint64_t>(radix);
    } while (value != 0);
    return text;
}

// A value of interest: near 2^63 or 2^64 (where the clamping starts), small,
// or anywhere.
uint64_t interesting_value(Rng* rng) {
    uint64_t delta = next_below(rng, 5);
    switch (next_below(rng, 6)) {
    case 0:
        return static_cast<uint64_t>(INT64_MAX) - 2 + delta;
    case 1:
        return UINT64_MAX - delta;
    case 2:
        return next_below(rng, 1000);
    case 3:
        return next_value(rng) >> next_below(rng, 64);
    default:
        return next_value(rng);
    }
}

// One generated text, built from its parts so that the position where the
// digits start is known.
struct Case {
    std::wstring text;
    size_t digit_start;
    int radix;
};

Case generate_case(Rng* rng) {
    static const int RADIXES[] = {0, 0, 0, 2, 8, 10, 10, 16, 16, 36};
    static const wchar_t BLANKS[] = L" \t\n\v\f\r";
    static const wchar_t TAILS[] = L" x-+9z.8gG,";
    Case c;
    c.radix = RADIXES[next_below(rng, 10)];
    uint32_t blanks = next_below(rng, 4) == 0 ? 1 + next_below(rng, 3) : 0;
    for (uint32_t k = 0; k < blanks; ++k) {
        c.text.push_back(BLANKS[next_below(rng, 6)]);
    }
    switch (next_below(rng, 4)) {
    case 0:
        c.text.push_back(L'-');
        break;
    case 1:
        c.text.push_back(L'+');
        break;
    default:
        break;
    }

    // The radix the digits are written in, and a prefix that goes with it:
    // for radix 0 the text chooses, for 16 an optional 0x.
    int written = c.radix;
    if (c.radix == 0) {
        switch (next_below(rng, 3)) {
        case 0:
            c.text += next_below(rng, 2) == 0 ? L"0x" : L"0X";
            written = 16;
            break;
        case 1:
            c.text.push_back(L'0');
            written = 8;
            break;
        default:
            written = 10;
            break;
        }
    } else if (c.radix == 16 && next_below(rng, 2) == 0) {
        c.text += L"0x";
    }
    c.digit_start = c.text.size();

    switch (next_below(rng, 8)) {
    case 0:
        // No digits at all.
        break;
    case 1:
        // Digits of any kind, valid in the radix or not.
        for (uint32_t k = 1 + next_below(rng, 6); k > 0; --k) {
            c.text.push_back(DIGITS[next_below(rng, 36)]);
        }
        break;
    default: {
        std::wstring digits = format_in_radix(rng, interesting_value(rng), written);
        // Sometimes more digits beyond 64 bits, sometimes leading zeros.
        if (next_below(rng, 4) == 0) {
            digits += format_in_radix(rng, next_below(rng, 40), written);
        }
        if (next_below(rng, 5) == 0) {
            digits.insert(0, 1 + next_below(rng, 3), L'0');
        }
        c.text += digits;
        break;
    }
    }
    if (next_below(rng, 2) == 0) {
        c.text.push_back(TAILS[next_below(rng, 11)]);
    }
    return c;
}

struct Expected {
    int64_t value;
    size_t end;
    int result;
};

// What the C runtime makes of text: its value, its end and the parser's
// result that goes with them.
Expected runtime_reading(const std::wstring& text, int radix) {
    Expected expected;
    wchar_t* end = nullptr;
    errno = 0;
    expected.value = _wcstoi64(text.c_str(), &end, radix);
    int range_error = errno == ERANGE;
    expected.end = static_cast<size_t>(end - text.c_str());
    expected.result = (expected.end == 0 || range_error) ? 1 : 0;
    return expected;
}

std::string describe(const Case& c, int n) {
    return "case " + std::to_string(n) + ": " + testing::PrintToString(c.text) + " radix " +
           std::to_string(c.radix);
}

void expect_reading(const wchar_t* text, int radix, const wchar_t* separators,
                    const Expected& expected, const std::string& description) {
    int64_t value = 12345;
    const wchar_t* end = nullptr;
    int result = parse_integer(&value, text, &end, radix, separators);
    EXPECT_EQ(result, expected.result) << description;
    EXPECT_EQ(value, expected.value) << description;
    EXPECT_EQ(static_cast<size_t>(end - text), expected.end) << description;
}

TEST(ParseIntegerOracle, ReadsAsTheRuntimeDoesWithoutSeparators) {
    Rng rng = {0x9E3779B97F4A7C15ull};
    int clamped = 0;
    int unread = 0;
    for (int n = 0; n < 4000; ++n) {
        Case c = generate_case(&rng);
        // The tail may hold a comma; without separators it ends the number.
        Expected expected = runtime_reading(c.text, c.radix);
        clamped += (expected.result == 1 && expected.end != 0) ? 1 : 0;
        unread += expected.end == 0 ? 1 : 0;
        std::string description = describe(c, n);
        expect_reading(c.text.c_str(), c.radix, nullptr, expected, description);
        expect_reading(c.text.c_str(), c.radix, L"", expected, description + " (empty set)");
        if (HasFailure()) {
            return;
        }
    }
    // The generator must reach both failures, the clamped overflow and the
    // text without digits, often enough to matter.
    EXPECT_GT(clamped, 400);
    EXPECT_GT(unread, 400);
}

TEST(ParseIntegerOracle, SeparatorsAfterTheFirstDigitAreIgnored) {
    Rng rng = {0xC2B2AE3D27D4EB4Full};
    for (int n = 0; n < 3000; ++n) {
        Case c = generate_case(&rng);
        // The runtime reads the text without commas; the parser reads it with
        // commas strewn after the first digit and a set that names them. The
        // parser's end is the runtime's end mapped back into the text with
        // commas, which puts it behind any comma that stands before the first
        // character not read.
        // A comma in the tail is dropped from the plain text.
        std::wstring plain;
        for (wchar_t ch : c.text) {
            if (ch != L',') {
                plain.push_back(ch);
            }
        }
        // Commas go only where the runtime has read a digit before them: in a
        // text without digits, a comma after a blank or a sign would be the
        // first thing the parser reads as part of the number.
        Expected expected = runtime_reading(plain, c.radix);
        bool spreading = expected.end != 0;
        std::wstring spread;
        std::vector<size_t> position_in_spread;
        for (size_t k = 0; k < plain.size(); ++k) {
            if (spreading && k > c.digit_start && next_below(&rng, 3) == 0) {
                spread.append(1 + next_below(&rng, 2), L',');
            }
            position_in_spread.push_back(spread.size());
            spread.push_back(plain[k]);
        }
        if (spreading && next_below(&rng, 3) == 0) {
            spread.push_back(L',');
        }
        position_in_spread.push_back(spread.size());

        if (spreading) {
            expected.end = position_in_spread[expected.end];
        }
        expect_reading(spread.c_str(), c.radix, L",", expected,
                       describe(c, n) + " as " + testing::PrintToString(spread));
        if (HasFailure()) {
            return;
        }
    }
}

}  // namespace
