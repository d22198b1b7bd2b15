// Message lookup: the tables linked into this test program are the program's own.
#include <gtest/gtest.h>

#include <cwchar>
#include <algorithm>
#include <string>
#include <vector>

#include "res/messages.h"

namespace {

std::wstring stored(unsigned id, LANGID language) {
    const wchar_t* text = nullptr;
    unsigned length = 0;
    if (load_string_entry(nullptr, id, language, &text, &length) != 0) {
        return L"<absent>";
    }
    return std::wstring(text, length);
}

TEST(MessageLookup, EnglishWithoutAConsole) {
    // A test run under CTest has no console: GetConsoleOutputCP gives 0.
    EXPECT_EQ(message_language(), 1033);
    EXPECT_STREQ(message_text(MSG_FILE_NOT_SPECIFIED), L"File not specified.");
    EXPECT_STREQ(message_text(MSG_ACCESS_DENIED), L"Access denied");
    EXPECT_STREQ(message_text(MSG_USAGE_TITLE), L"Usage");
    EXPECT_STREQ(message_text(MSG_DATE_FORMAT_HINT),
                 L"Specify a date/time in the form of \"YEAR-MONTH-DAY,HOUR:MINUTE\", like:\n");
}

TEST(MessageLookup, AbsentMessagesAreEmpty) {
    // 2007 lies inside an existing block but has no entry; block 125 (1999) does not exist.
    EXPECT_STREQ(message_text(2007), L"");
    EXPECT_STREQ(message_text(1999), L"");
    EXPECT_STREQ(message_text(0xFFFFFFFFu), L"");
    EXPECT_EQ(stored(2007, 1033), L"<absent>");
    EXPECT_EQ(stored(2031, 1041), L"<absent>");
}

TEST(MessageLookup, StoredLengthsCountTheTerminator) {
    EXPECT_EQ(stored(MSG_USAGE_TITLE, 1033), std::wstring(L"Usage", 6));
    EXPECT_EQ(stored(MSG_USAGE_TITLE, 1041), std::wstring(L"\u66f8\u5f0f", 3));
    EXPECT_EQ(stored(MSG_ABORTED, 1041), std::wstring(L"強制終了されました.", 11));
}

BOOL CALLBACK collect_language(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR found) {
    reinterpret_cast<std::vector<WORD>*>(found)->push_back(language);
    return TRUE;
}

TEST(MessageLookup, BothBlocksExistInExactlyTheTwoLanguages) {
    for (unsigned block : {126u, 128u}) {
        std::vector<WORD> languages;
        EnumResourceLanguagesW(nullptr, RT_STRING, MAKEINTRESOURCEW(block), collect_language,
                               reinterpret_cast<LONG_PTR>(&languages));
        std::sort(languages.begin(), languages.end());
        EXPECT_EQ(languages, (std::vector<WORD>{1033, 1041})) << "block " << block;
    }
    // Language 0 lets the loader pick the thread's language; it finds one of the two.
    std::wstring neutral = stored(MSG_FILE_NOT_SPECIFIED, 0);
    EXPECT_TRUE(neutral == stored(MSG_FILE_NOT_SPECIFIED, 1033) ||
                neutral == stored(MSG_FILE_NOT_SPECIFIED, 1041));
}

TEST(MessageLookup, TextsPointIntoTheResourceAndStayValid) {
    const wchar_t* first = message_text(MSG_INVALID_PARAMETER);
    const wchar_t* second = message_text(MSG_ABORTED);
    EXPECT_STREQ(first, L"Invalid parameter.");
    EXPECT_STREQ(second, L"Aborted.");
}

}  // namespace
