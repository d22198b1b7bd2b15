// The names of an undo: wildcards of the last part, the folder compared
// without regard to case, and -s reaching into the folders below.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "undo/undo_names.h"

namespace {

TEST(UndoPatternTest, MatchesStarsAndQuestionMarksWithoutRegardToCase) {
    struct Case {
        const wchar_t* pattern;
        const wchar_t* text;
        int matches;
    };
    // The star cases need more than a first-fit scan: "a*c" on "abcbc" must pass the c at index 2
    // and settle on the last one, while "*a*b" fails on "ab_ba" because the text ends in a. A
    // trailing ".*" also accepts a name without a dot, so "a.*" takes "a" but not "ab".
    const Case cases[] = {
        {L"*", L"a.txt", 1},        {L"*.txt", L"A.TXT", 1},     {L"*.txt", L"a.txt.bak", 0},
        {L"a?c", L"abc", 1},        {L"a?c", L"ac", 0},          {L"*a*b*", L"xxaYYbzz", 1},
        {L"*a*b", L"ab_ba", 0},     {L"a**", L"a", 1},           {L"", L"", 1},
        {L"", L"a", 0},             {L"x", L"", 0},              {L"\x00e9*", L"\x00c9t\x00e9", 1},
        {L"*.*", L"noext", 1},      {L"a.*", L"a", 1},           {L"a.*", L"ab", 0},      {L"??", L"\x65e5\x672c", 1}, {L"a*c", L"abcbc", 1},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(undo_pattern_matches(item.pattern, item.text), item.matches)
            << std::wstring(item.pattern).size() << " " << item.matches;
    }
}

class UndoNamesTest : public ::testing::Test {
protected:
    void SetUp() override {
        DWORD length = GetCurrentDirectoryW(MAX_PATH, here_);
        ASSERT_GT(length, 0u);
        folder_ = here_;
        // The current directory ends in a backslash only when it is a drive root, so one is added
        // otherwise and names can be appended directly.
        if (folder_.back() != L'\\') {
            folder_ += L'\\';
        }
    }

    wchar_t here_[MAX_PATH];
    std::wstring folder_;
};

TEST_F(UndoNamesTest, ANameChoosesTheItemsOfItsFolderAndWithSOfThoseBelow) {
    const wchar_t* given[] = {L"*.log", L"SUB\\a.txt", L"none.*"};
    // The loop value is both the option passed in and the expected result for items that only a
    // search below the folder reaches.
    for (int recurse = 0; recurse < 2; ++recurse) {
        UndoNames names;
        ASSERT_EQ(undo_names_make(&names, given, 3, recurse), 0);
        EXPECT_EQ(undo_names_choose(&names, (folder_ + L"b.LOG").c_str()), 1);
        EXPECT_EQ(undo_names_choose(&names, (folder_ + L"b.txt").c_str()), 0);
        EXPECT_EQ(undo_names_choose(&names, (folder_ + L"sub\\A.txt").c_str()), 1);
        EXPECT_EQ(undo_names_choose(&names, (folder_ + L"sub\\c.log").c_str()), recurse);
        EXPECT_EQ(undo_names_choose(&names, (folder_ + L"sub\\deeper\\a.txt").c_str()), recurse);
        // The last part fits "*.log", but the folder differs, so recursion must not choose it
        // either.
        EXPECT_EQ(undo_names_choose(&names, L"Q:\\elsewhere\\b.log"), 0);
        // With recursion the first two names each choose two items, yet matched stays 1: it is a
        // flag, not a count.
        EXPECT_EQ(names.names[0].matched, 1);
        EXPECT_EQ(names.names[1].matched, 1);
        EXPECT_EQ(names.names[2].matched, 0);
        undo_names_release(&names);
    }
}

TEST_F(UndoNamesTest, NoNamesChooseEveryItem) {
    UndoNames names;
    ASSERT_EQ(undo_names_make(&names, nullptr, 0, 0), 0);
    EXPECT_EQ(undo_names_choose(&names, L"C:\\any\\item"), 1);
    undo_names_release(&names);
}

} // namespace
