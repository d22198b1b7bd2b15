// The plan file: the escaping of its fields and the records as written.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "base/wine_host.h"
#include "delete/run_plan.h"
#include "record/record_fields.h"
#include "temp_folder.h"

namespace {

std::string escaped_text(const wchar_t* text, size_t capacity = 4096) {
    std::string out(capacity, '\x7f');
    size_t length = field_escape_text(text, &out[0], capacity);
    EXPECT_EQ(out[length], '\0');
    return out.substr(0, length);
}

std::string escaped_bytes(const std::string& bytes, size_t capacity = 4096) {
    std::string out(capacity, '\x7f');
    size_t length = field_escape_bytes(bytes.data(), bytes.size(), &out[0], capacity);
    EXPECT_EQ(out[length], '\0');
    return out.substr(0, length);
}

// In the last surrogate case the first \xdbff is followed by another high surrogate, so it stands
// alone and becomes %ED%AF%BF; the second pairs with \xdfff to U+10FFFF, the bytes f4 8f bf bf.
// The literals are split after \x00e9 because the e that follows would otherwise be read as one
// more hex digit.
TEST(PlanEscape, TextIsUtf8WithWhatBreaksALineEscaped) {
    struct Case {
        const wchar_t* text;
        const char* escaped;
    } cases[] = {
        {L"C:\\work\\a.txt", "C:\\work\\a.txt"},
        {L"100%", "100%25"},
        {L"tab\there\r\n", "tab%09here%0D%0A"},
        {L"del\x7f", "del%7F"},
        {L"n\x00e9" L"e \x65e5\x672c", "n\xc3\xa9" "e \xe6\x97\xa5\xe6\x9c\xac"},
        // A pair is one character of four bytes.
        {L"\xd83d\xde00", "\xf0\x9f\x98\x80"},
        // A lone surrogate is the escaped bytes of its three-byte form.
        {L"a\xd800z", "a%ED%A0%80z"},
        {L"\xdc00", "%ED%B0%80"},
        {L"\xdbff\xdbff\xdfff", "%ED%AF%BF\xf4\x8f\xbf\xbf"},
        {L"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escaped_text(c.text), c.escaped) << testing::PrintToString(std::wstring(c.text));
    }
}

// The percent sign is escaped though it is plain ASCII, since a reader could not otherwise tell a
// literal %25 from an escape. The last case gives its length of 5 because a std::string built from
// the bare literal would stop at the NUL after the a.
TEST(PlanEscape, BytesKeepUtf8TextAndEscapeEveryOtherByte) {
    struct Case {
        std::string bytes;
        const char* escaped;
    } cases[] = {
        {"/tmp/a.txt", "/tmp/a.txt"},
        {"/tmp/n\xc3\xa9" "e", "/tmp/n\xc3\xa9" "e"},
        // Latin-1 bytes and a stray continuation byte are no UTF-8.
        {"/tmp/\xe9t\xe9", "/tmp/%E9t%E9"},
        {"\x80", "%80"},
        // Overlong forms, encoded surrogates, beyond U+10FFFF, cut short.
        {"\xc0\x80", "%C0%80"},
        {"\xe0\x80\xaf", "%E0%80%AF"},
        {"\xed\xa0\x80", "%ED%A0%80"},
        {"\xf4\x90\x80\x80", "%F4%90%80%80"},
        {"\xe6\x97", "%E6%97"},
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {std::string("a\0b%\t", 5), "a%00b%25%09"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escaped_bytes(c.bytes), c.escaped) << testing::PrintToString(c.bytes);
    }
}

// The capacity counts the terminator: abc takes 3 bytes and needs 4, and a lone percent sign grows
// to the three bytes %25 and needs 4 as well. One byte less gives an empty field, not a cut one.
TEST(PlanEscape, AFieldThatDoesNotFitGivesNothing) {
    EXPECT_EQ(escaped_text(L"abc", 4), "abc");
    EXPECT_EQ(escaped_text(L"abc", 3), "");
    EXPECT_EQ(escaped_text(L"%", 3), "");
    EXPECT_EQ(escaped_text(L"%", 4), "%25");
    EXPECT_EQ(escaped_bytes("\xe9", 3), "");
    EXPECT_EQ(escaped_bytes("\xe9", 4), "%E9");
}

// Opens without sharing write access, so the plan must be closed before this call. A file that
// cannot be opened reads as empty text.
std::string file_text(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    std::string text;
    if (file == INVALID_HANDLE_VALUE) {
        return text;
    }
    char buffer[4096];
    DWORD read = 0;
    // At the end of the file ReadFile succeeds with zero bytes, so the count has to be tested
    // along with the result.
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) {
        text.append(buffer, read);
    }
    CloseHandle(file);
    return text;
}

// The Unix field as the plan writes it for a full path.
std::string unix_field(const std::wstring& path) {
    // Without a Unix path the field is a single dash; otherwise the path is escaped as raw bytes,
    // not as UTF-16 text.
    char* unix_path = wine_unix_path(path.c_str());
    if (unix_path == nullptr) {
        return "-";
    }
    std::string field = escaped_bytes(unix_path);
    // The field already holds its own copy, so the block can go back to its allocator here.
    wine_free(unix_path);
    return field;
}

TEST(RunPlan, WritesItsRecordsInOrderAndEndsWithTheCount) {
    std::wstring folder;
    ASSERT_TRUE(make_temp_folder(L"plan_", &folder));
    std::wstring path = folder + L"\\plan.txt";
    RunPlan* plan = run_plan_start(path.c_str(), 0, 1, 1);
    ASSERT_NE(plan, nullptr);
    std::wstring item = folder + L"\\a%.txt";
    std::wstring box = folder + L"\\box";
    run_plan_list(plan, LIST_KIND_FILE, L"list.txt");
    run_plan_item(plan, 0, item.c_str());
    run_plan_item(plan, 1, box.c_str());
    run_plan_refused(plan, PLAN_READ_ONLY, L"ro.txt", item.c_str());
    run_plan_refused(plan, PLAN_NOT_WINDOWS_NAME, L"a\tb", nullptr);
    run_plan_invalid(plan, L"-x");
    run_plan_stopped(plan, STOP_LIST_FILE_ERROR);
    EXPECT_EQ(run_plan_close(plan), 0);

    std::string item_text = escaped_text(item.c_str());
    std::string expected = "varnek-plan\t1\npreview\tno\naction\tremove\ntake\tfiles-and-folders\n"
                           "list\tfile\tlist.txt\n"
                           "item\tfile\t" + item_text + "\t" + unix_field(item) + "\n" +
                           "item\tfolder\t" + escaped_text(box.c_str()) + "\t" +
                           unix_field(box) + "\n" +
                           "refused\tread-only\t" + item_text + "\t" + unix_field(item) + "\n" +
                           "refused\tnot-windows-name\ta%09b\t-\n"
                           "invalid\t-x\nstopped\tlist-file-error\nend\t2\n";
    EXPECT_EQ(file_text(path), expected);
    remove_tree(folder);
}

TEST(RunPlan, APlanGoesIntoADiskFileOnly) {
    EXPECT_EQ(run_plan_start(L"NUL", 0, 0, 0), nullptr);
    EXPECT_EQ(run_plan_start(L"", 0, 0, 0), nullptr);
    EXPECT_EQ(run_plan_start(nullptr, 0, 0, 0), nullptr);
    EXPECT_EQ(run_plan_close(nullptr), 1);
}

} // namespace
