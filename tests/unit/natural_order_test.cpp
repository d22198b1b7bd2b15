// The natural order (the shared start it passes over, the built-in order and
// its digit runs) and the locale comparison.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>

#include "fs/natural_order.h"

namespace {

int sign(int value) {
    return (value > 0) - (value < 0);
}

TEST(DigitZero, KnowsEveryBlockAndNothingAround) {
    const wchar_t zeros[] = {
        0x0030, 0x0660, 0x06F0, 0x07C0, 0x0966, 0x09E6, 0x0A66, 0x0AE6, 0x0B66,
        0x0BE6, 0x0C66, 0x0CE6, 0x0D66, 0x0DE6, 0x0E50, 0x0ED0, 0x0F20, 0x1040,
        0x17E0, 0x1810, 0x1946, 0x19D0, 0x1A80, 0x1A90, 0x1B50, 0x1BB0, 0x1C40,
        0x1C50, 0xA8D0, 0xA900, 0xA9D0, 0xAA50, 0xABF0, 0xFF10,
    };
    ASSERT_EQ(sizeof(zeros) / sizeof(zeros[0]), 34u);
    for (wchar_t zero : zeros) {
        for (int digit = 0; digit <= 9; ++digit) {
            EXPECT_EQ(digit_zero(static_cast<wchar_t>(zero + digit)), zero)
                << std::hex << static_cast<unsigned>(zero) << "+" << digit;
        }
        EXPECT_EQ(digit_zero(static_cast<wchar_t>(zero - 1)), 0) << std::hex << zero;
        EXPECT_EQ(digit_zero(static_cast<wchar_t>(zero + 10)), 0) << std::hex << zero;
    }
    EXPECT_EQ(digit_zero(L'\0'), 0);
    EXPECT_EQ(digit_zero(L'a'), 0);
    // Superscripts and other numeric signs are no decimal digits here.
    EXPECT_EQ(digit_zero(0x00B2), 0);
    EXPECT_EQ(digit_zero(0x2460), 0);
}

TEST(CompareDigitRuns, ComparesValuesAndReportsRunEnds) {
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        int result;
        uint64_t end_a;
        uint64_t end_b;
    };
    const Case cases[] = {
        {L"2", L"10", -1, 1, 2},
        {L"19", L"21", -1, 2, 2},
        {L"30", L"29", 1, 2, 2},
        {L"007x", L"7y", 0, 3, 1},
        {L"0", L"00", 0, 1, 2},
        {L"000", L"1", -1, 3, 1},
        // Numbers compare by value whatever their block.
        {L"\x0661\x0662", L"12", 0, 2, 2},
        {L"\xFF15", L"5", 0, 1, 1},
        {L"\xFF16", L"5", 1, 1, 1},
        // A run ends where the digits of its block end.
        {L"1\xFF12", L"1", 0, 1, 1},
        {L"\x0660\x0660" L"0", L"0", 0, 2, 1},
    };
    for (const Case& c : cases) {
        uint64_t i = 0;
        uint64_t j = 0;
        EXPECT_EQ(compare_digit_runs(c.a, &i, c.b, &j), c.result) << c.a << " / " << c.b;
        EXPECT_EQ(i, c.end_a) << c.a;
        EXPECT_EQ(j, c.end_b) << c.b;
    }
    // Runs may start inside a name.
    uint64_t i = 4;
    uint64_t j = 4;
    EXPECT_EQ(compare_digit_runs(L"file10.txt", &i, L"file9.txt", &j), 1);
    EXPECT_EQ(i, 6u);
    EXPECT_EQ(j, 5u);
}

TEST(NaturalCompareFallback, OrdersLikeTheSystemsNaturalOrder) {
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        int sign;
    };
    const Case cases[] = {
        {L"file2", L"file10", -1},
        {L"file10", L"filea", -1},
        {L"File1", L"file1", 0},
        {L"abc", L"ABC", 0},
        {L"", L"", 0},
        {L"file", L"file1", -1},
        {L"file1", L"file", 1},
        {L"", L"a", -1},
        {L"1", L"a", -1},
        {L"a", L"1", 1},
        {L"a9b", L"a10a", -1},
        {L"a10b", L"a10a", 1},
        {L"2a", L"10", -1},
        // Equal numbers leave the decision to the text after them.
        {L"x5a", L"x\xFF15" L"b", -1},
        {L"x007b", L"x7a", 1},
        {L"b", L"a", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sign(natural_compare_fallback(c.a, c.b)), c.sign) << c.a << " / " << c.b;
        EXPECT_EQ(sign(natural_compare_fallback(c.b, c.a)), -c.sign) << c.b << " / " << c.a;
    }
}

TEST(NaturalCompareFallback, EqualNumbersAreSettledByTheWholeNames) {
    // The numbers are equal, so the whole names decide, without regard to
    // case: x007 sorts before x7, and the digit blocks differ in the other.
    const wchar_t* pairs[][2] = {
        {L"x007", L"x7"},
        {L"x5", L"x\xFF15"},
        {L"X007", L"x7"},
    };
    for (const auto& pair : pairs) {
        int whole = compare_strings_locale(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, pair[0], -1,
                                           pair[1], -1);
        EXPECT_EQ(natural_compare_fallback(pair[0], pair[1]), whole) << pair[0];
        EXPECT_EQ(natural_compare_fallback(pair[1], pair[0]), -whole) << pair[0];
    }
    EXPECT_LT(natural_compare_fallback(L"x007", L"x7"), 0);
}

TEST(CompareStrings, MapsTheSystemResult) {
    EXPECT_EQ(compare_strings_locale(LOCALE_SYSTEM_DEFAULT, 0, L"a", -1, L"b", -1), -1);
    EXPECT_EQ(compare_strings_locale(LOCALE_SYSTEM_DEFAULT, 0, L"b", -1, L"a", -1), 1);
    EXPECT_EQ(compare_strings_locale(LOCALE_SYSTEM_DEFAULT, 0, L"a", -1, L"a", -1), 0);
    // Lengths limit the compared text.
    EXPECT_EQ(compare_strings_locale(LOCALE_SYSTEM_DEFAULT, 0, L"abX", 2, L"abY", 2), 0);
    EXPECT_EQ(compare_strings_locale(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, L"A", -1, L"a", -1),
              0);
    EXPECT_NE(compare_names_locale(L"A", L"a"), 0);
    // A call the system refuses counts as equal.
    EXPECT_EQ(compare_strings_locale(LOCALE_SYSTEM_DEFAULT, 0xFFFFFFFFul, L"a", -1, L"b", -1), 0);
}

TEST(CompareNamesNatural, OrdersNumbersByValue) {
    EXPECT_EQ(compare_names_natural(nullptr, L"a"), 0);
    EXPECT_EQ(compare_names_natural(L"a", nullptr), 0);
    EXPECT_LT(compare_names_natural(L"file2", L"file10"), 0);
    EXPECT_GT(compare_names_natural(L"file10", L"file9"), 0);
    EXPECT_LT(compare_names_natural(L"file10", L"filea"), 0);
    EXPECT_EQ(compare_names_natural(L"same", L"same"), 0);
    // The second call takes the routine resolved by the first.
    EXPECT_LT(compare_names_natural(L"a1", L"b1"), 0);
}

// Where the natural order may pass over a shared start, and where it must
// not: the system's collation weighs some characters together with their
// neighbours, which a comparison from the middle would miss.
TEST(NaturalSkipLength, StopsOnlyAfterASharedBoundaryThatNothingReachesAcross) {
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        uint64_t skip;
    };
    const Case cases[] = {
        // After a shared blank or punctuation mark, the last such place.
        {L"abc def1", L"abc def2", 4},
        {L"a.b.c", L"a.b.d", 4},
        {L"log_0001.txt", L"log_0002.txt", 4},
        {L"x (copy) 1", L"x (copy) 2", 9},
        {L"a.", L"a.b", 2},
        {L"a.b", L"a.", 2},
        {L"[a]", L"[b]", 1},
        {L"a. ", L"a. x", 3},
        // Never between letters, whatever the case.
        {L"abcdef", L"abcdeg", 0},
        {L"ABC", L"abc", 0},
        // Hyphens and apostrophes are weighed after the letters, plus signs
        // may belong to a number: none is a boundary.
        {L"co-op1", L"co-op2", 0},
        {L"it's1", L"it's2", 0},
        {L"a+1", L"a+2", 0},
        {L"a.b-c'd+e1", L"a.b-c'd+e2", 2},
        // Never inside or right after a number: "1.5" may be one.
        {L"x12a", L"x12b", 0},
        {L"x1.5", L"x1.25", 0},
        {L"v2_a", L"v2_b", 0},
        {L"v\xFF12_a", L"v\xFF12_b", 0},
        {L"a.1", L"a.2", 2},
        // Never before a character that joins the one before it, on either
        // side: combining marks, the kana length and iteration marks, the
        // halfwidth voicing marks, a low surrogate.
        {L"a.\x0301x", L"a.\x0301y", 0},
        {L"a.b", L"a.\x0301", 0},
        {L"a.\x0301", L"a.b", 0},
        {L"x.\x30FC", L"x.\x30A2", 0},
        {L"x.\x309D", L"x.\x3042", 0},
        {L"x.\xFF9E", L"x.a", 0},
        {L"x.\xDC00", L"x.a", 0},
        // But after a boundary within the part before it.
        {L"a b.\x0301x", L"a b.\x0301y", 2},
        // Letters of other scripts may open the rest.
        {L"\x65E5\x672C \x8A9E" L"1", L"\x65E5\x672C \x8A9E" L"2", 3},
        {L"\x0416. \x0436", L"\x0416. \x0416", 3},
        {L"\x03B1.\x03B2", L"\x03B1.\x0391", 2},
        {L"\xAC00.\xAC01", L"\xAC00.\xAC02", 2},
        {L"\x00E9.\x00DF", L"\x00E9.e", 2},
        // Nothing shared, or nothing but the whole name.
        {L"", L"", 0},
        {L"a", L"b", 0},
        {L"same.", L"same.", 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(natural_skip_length(c.a, c.b), c.skip)
            << testing::PrintToString(std::wstring(c.a)) << " / "
            << testing::PrintToString(std::wstring(c.b));
        EXPECT_EQ(natural_skip_length(c.b, c.a), c.skip) << "reversed";
    }
}

}  // namespace
