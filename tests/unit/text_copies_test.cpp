// The string copies: wide copies under a length limit with room behind them,
// and the ANSI copy of wide text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "base/text_copies.h"

namespace {

struct Freed {
    void* block;
    ~Freed() { free(block); }
};

TEST(DupText, MeasuresCopiesAndTerminates) {
    wchar_t* copy = dup_text(L"abcdef", DUP_MEASURE, DUP_NO_LIMIT, 0);
    Freed guard{copy};
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, L"abcdef");

    wchar_t* prefix = dup_prefix(L"abcdef", 3);
    Freed guard2{prefix};
    ASSERT_NE(prefix, nullptr);
    EXPECT_STREQ(prefix, L"abc");
}

TEST(DupText, LimitIsExclusive) {
    EXPECT_EQ(dup_with_room(L"abcd", 4, 0), nullptr);
    wchar_t* fits = dup_with_room(L"abc", 4, 0);
    Freed guard{fits};
    EXPECT_STREQ(fits, L"abc");
}

TEST(DupText, ExtraRoomIsUsable) {
    wchar_t* copy = dup_with_room(L"dir\\", 0x8000, 260);
    Freed guard{copy};
    ASSERT_NE(copy, nullptr);
    // The block must hold the text plus 260 more characters and a NUL.
    for (int i = 0; i < 260; ++i) {
        copy[4 + i] = L'x';
    }
    copy[264] = L'\0';
    EXPECT_EQ(wcslen(copy), 264u);
}

TEST(DupText, HugeRoomIsRefusedNotWrapped) {
    EXPECT_EQ(dup_text(L"abc", DUP_MEASURE, DUP_NO_LIMIT, static_cast<size_t>(-2)), nullptr);
}

TEST(WideToAnsi, ConvertsAndReportsReplacements) {
    char* plain = wide_to_ansi_dup(L"-s:2", DUP_MEASURE, DUP_NO_LIMIT, 0, 1252);
    Freed guard{plain};
    ASSERT_NE(plain, nullptr);
    EXPECT_STREQ(plain, "-s:2");

    errno = 0;
    char* replaced = wide_to_ansi_dup(L"a\u30d5b", DUP_MEASURE, DUP_NO_LIMIT, 0, 1252);
    Freed guard2{replaced};
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(strlen(replaced), 3u);
    EXPECT_EQ(replaced[0], 'a');
    EXPECT_EQ(replaced[2], 'b');
    EXPECT_EQ(errno, EILSEQ);

    // No best fit: a look-alike dash is not '-', and is reported as replaced.
    errno = 0;
    char* dash = wide_to_ansi_dup(L"\xFF0Ds", DUP_MEASURE, DUP_NO_LIMIT, 0, 1252);
    Freed guard3{dash};
    ASSERT_NE(dash, nullptr);
    EXPECT_STREQ(dash, "?s");
    EXPECT_EQ(errno, EILSEQ);
    errno = 0;
    char* held = wide_to_ansi_dup(L"\x03A9", DUP_MEASURE, DUP_NO_LIMIT, 0, 932);
    Freed guard4{held};
    ASSERT_NE(held, nullptr);
    EXPECT_STREQ(held, "\x83\xB6");
    EXPECT_EQ(errno, 0);
}

TEST(WideToAnsi, EmptyTextAndLimits) {
    EXPECT_EQ(wide_to_ansi_dup(L"", DUP_MEASURE, 0, 0, 1252), nullptr);
    char* empty = wide_to_ansi_dup(L"", DUP_MEASURE, DUP_NO_LIMIT, 4, 1252);
    Freed guard{empty};
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    // Three bytes needed, so a limit of 3 refuses and 4 accepts.
    EXPECT_EQ(wide_to_ansi_dup(L"abc", DUP_MEASURE, 3, 0, 1252), nullptr);
    char* fits = wide_to_ansi_dup(L"abc", DUP_MEASURE, 4, 0, 1252);
    Freed guard2{fits};
    EXPECT_STREQ(fits, "abc");
}

} // namespace
