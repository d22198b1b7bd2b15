// Tests of the option keyword matcher and the number parser of -max:/-min:.
#include <gtest/gtest.h>

#include <cstdint>
#include <cwchar>

#include "parse/option_values.h"

namespace {

struct KeywordCase {
    const wchar_t* text;
    const wchar_t* keyword;
    int expected;
};

TEST(MatchKeywordPrefix, ComparesAsciiLettersWithoutCase) {
    const KeywordCase cases[] = {
        {L"MAX:5", L"max", 0},
        {L"max", L"max", 0},
        {L"Before:2000-12-21", L"before", 0},
        {L"aFtEr:1daysago", L"after", 0},
        {L"maximum", L"max", 0},        // what follows the keyword is not examined
        {L"ma", L"max", -1},            // a text that ends early is smaller
        {L"", L"max", -1},
        {L"before", L"after", 1},
        {L"after", L"before", -1},
        {L"mbx", L"max", 1},
        {L"m@x", L"max", -1},           // '@' (0x40) is not folded and lies below 'a'
        {L"m[x", L"max", -1},           // '[' (0x5B) is no capital and is not folded
        {L"M\x00C1X", L"max", 1},       // non-ASCII letters are never folded
        {L"\x00C1", L"\x00E1", -1},
        {L"\xFF41", L"a", 1},           // compared as unsigned 16-bit code units
    };
    for (const KeywordCase& c : cases) {
        size_t length = 12345;
        EXPECT_EQ(c.expected, match_keyword_prefix(c.text, c.keyword, &length))
            << "text \"" << testing::PrintToString(c.text) << "\" keyword "
            << testing::PrintToString(c.keyword);
        EXPECT_EQ(wcslen(c.keyword), length) << testing::PrintToString(c.text);
    }
}

TEST(MatchKeywordPrefix, MinAgainstMaxIsGreater) {
    // "min" against "max": the first difference is 'i' against 'a'.
    size_t length = 0;
    EXPECT_EQ(1, match_keyword_prefix(L"min:5", L"max", &length));
    EXPECT_EQ(3u, length);
}

struct CompareCase {
    const wchar_t* a;
    const wchar_t* b;
    size_t count;
    int expected;
};

TEST(CompareKeywordChars, StopsAtCountOrAtTheEnd) {
    const CompareCase cases[] = {
        {L"ABC", L"abd", 2, 0},   {L"ABC", L"abd", 3, -1}, {L"abd", L"ABC", 3, 1},
        {L"ab", L"ab", 10, 0},    {L"ab", L"abc", 10, -1}, {L"abc", L"ab", 10, 1},
        {L"x", L"y", 0, 0},       {L"Z", L"a", 1, 1},      {L"_", L"a", 1, -1},
    };
    for (const CompareCase& c : cases) {
        EXPECT_EQ(c.expected, compare_keyword_chars(c.a, c.b, c.count))
            << testing::PrintToString(c.a) << " vs " << testing::PrintToString(c.b) << " count "
            << c.count;
    }
}

struct IntegerCase {
    const wchar_t* text;
    int radix;
    const wchar_t* separators;
    int result;
    int64_t value;
    size_t end_offset; // characters from the start of text
};

TEST(ParseInteger, Table) {
    const IntegerCase cases[] = {
        // Decimal with digit-group separators anywhere.
        {L"1,000,000", 0, L",", 0, 1000000, 9},
        {L"1,,0", 0, L",", 0, 10, 4},
        {L"1,", 0, L",", 0, 1, 2},
        {L",1", 0, L",", 0, 1, 2},
        {L",", 0, L",", 0, 0, 1},
        {L"1,000", 0, nullptr, 0, 1, 1},
        {L"1 000", 0, L",", 0, 1, 1},
        {L"12'345.6", 0, L"'", 0, 12345, 6},
        {L"42", 0, L"", 0, 42, 2},
        // Radix chosen from the text.
        {L"0x1F", 0, L",", 0, 31, 4},
        {L"0X1f", 0, L",", 0, 31, 4},
        {L"010", 0, L",", 0, 8, 3},
        {L"08", 0, L",", 0, 0, 1},
        {L"0,777", 0, L",", 0, 511, 5},
        {L"0", 0, L",", 0, 0, 1},
        {L"0xg", 0, L",", 1, 0, 0},
        {L"0x", 0, L",", 1, 0, 0},
        {L"  0xz", 0, nullptr, 1, 0, 0},
        {L"0x,", 0, L",", 0, 0, 3},
        // Blanks and signs ahead of the number.
        {L" \t\r\n\v\f+12x", 0, nullptr, 0, 12, 9},
        {L"-12", 0, nullptr, 0, -12, 3},
        {L"-0x10", 0, nullptr, 0, -16, 5},
        {L"- 1", 0, nullptr, 1, 0, 0},
        {L"+", 0, nullptr, 1, 0, 0},
        {L"", 0, L",", 1, 0, 0},
        {L"abc", 0, nullptr, 1, 0, 0},
        {L"\xFF11", 0, nullptr, 1, 0, 0},          // a full-width digit is no digit
        {L"1\x00A0" L"2", 0, nullptr, 0, 1, 1},    // nor is a non-ASCII blank a separator
        // Given radixes.
        {L"0x1F", 16, nullptr, 0, 31, 4},
        {L"1F", 16, nullptr, 0, 31, 2},
        {L"0x1F", 10, nullptr, 0, 0, 1},
        {L"1010102", 2, nullptr, 0, 42, 6},
        {L"zZ", 36, nullptr, 0, 35 * 36 + 35, 2},
        {L"777", 8, nullptr, 0, 511, 3},
        {L"9", 8, nullptr, 1, 0, 0},
        // Overflow and the limits of the signed range.
        {L"18446744073709551616", 0, nullptr, 1, INT64_MAX, 20},
        {L"18446744073709551615", 0, nullptr, 1, INT64_MAX, 20},
        {L"184467440737095516160000x", 0, nullptr, 1, INT64_MAX, 24},
        {L"9223372036854775807", 0, nullptr, 0, INT64_MAX, 19},
        {L"9,223,372,036,854,775,807", 0, L",", 0, INT64_MAX, 25},
        {L"9223372036854775808", 0, nullptr, 1, INT64_MAX, 19},
        {L"-9223372036854775808", 0, nullptr, 0, INT64_MIN, 20},
        {L"-9223372036854775809", 0, nullptr, 1, INT64_MIN, 20},
        {L"-18446744073709551616", 0, nullptr, 1, INT64_MIN, 21},
        {L"0xFFFFFFFFFFFFFFFF", 0, nullptr, 1, INT64_MAX, 18},
        {L"0x7FFFFFFFFFFFFFFF", 0, nullptr, 0, INT64_MAX, 18},
        {L"01777777777777777777777", 0, nullptr, 1, INT64_MAX, 23},
        {L"0777777777777777777777", 0, nullptr, 0, INT64_MAX, 22},
        // Bad radixes.
        {L"12", -1, nullptr, 1, 0, 0},
        {L"12", 1, nullptr, 1, 0, 0},
        {L"12", 37, nullptr, 1, 0, 0},
    };
    for (const IntegerCase& c : cases) {
        int64_t value = 777;
        const wchar_t* end = nullptr;
        int result = parse_integer(&value, c.text, &end, c.radix, c.separators);
        EXPECT_EQ(c.result, result) << testing::PrintToString(c.text) << " radix " << c.radix;
        EXPECT_EQ(c.value, value) << testing::PrintToString(c.text) << " radix " << c.radix;
        EXPECT_EQ(c.text + c.end_offset, end)
            << testing::PrintToString(c.text) << " radix " << c.radix;
    }
}

TEST(ParseInteger, ValueAndEndAreOptional) {
    const wchar_t* end = nullptr;
    EXPECT_EQ(0, parse_integer(nullptr, L"123x", &end, 0, nullptr));
    EXPECT_EQ(L'x', *end);
    int64_t value = 0;
    EXPECT_EQ(0, parse_integer(&value, L"123x", nullptr, 0, nullptr));
    EXPECT_EQ(123, value);
    EXPECT_EQ(1, parse_integer(nullptr, L"x", nullptr, 0, nullptr));
    EXPECT_EQ(1, parse_integer(nullptr, L"1", nullptr, 99, nullptr));
}

TEST(ParseInteger, EveryRadixReadsItsOwnDigitsOnly) {
    // For each radix the largest digit is taken and the next one ends the number.
    const wchar_t digits[] = L"0123456789abcdefghijklmnopqrstuvwxyz";
    for (int radix = 2; radix <= 36; ++radix) {
        wchar_t text[4] = {L'1', digits[radix - 1], radix < 36 ? digits[radix] : L'!', L'\0'};
        int64_t value = 0;
        const wchar_t* end = nullptr;
        EXPECT_EQ(0, parse_integer(&value, text, &end, radix, nullptr)) << radix;
        EXPECT_EQ(radix + (radix - 1), value) << radix;
        EXPECT_EQ(text + 2, end) << radix;
    }
}

} // namespace
