// The folder of the run records read to its end: a search of it that breaks
// off tells no newest record and trims nothing, since the records it did not
// show may be the newest ones.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fs/folder_search.h"
#include "record/record_folder.h"
#include "temp_folder.h"

namespace {

// 2026-12-21T14:30:15.1234567Z
const uint64_t A_MOMENT = 134423370151234567ULL;

class RecordFolderTest : public TempFolderTest {
protected:
    RecordFolderTest() : TempFolderTest(L"records_") {}

    void TearDown() override {
        folder_search_break_after_for_tests(0);
        TempFolderTest::TearDown();
    }

    // The folder's file names, sorted, and their bytes.
    std::vector<std::string> contents() const {
        std::vector<std::string> found;
        WIN32_FIND_DATAW entry;
        HANDLE search = FindFirstFileW((folder_ + L"\\*").c_str(), &entry);
        if (search == INVALID_HANDLE_VALUE) {
            return found;
        }
        do {
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                std::wstring name = entry.cFileName;
                found.push_back(std::string(name.begin(), name.end()) + "=" +
                                read_bytes(file(name)));
            }
        } while (FindNextFileW(search, &entry));
        FindClose(search);
        std::sort(found.begin(), found.end());
        return found;
    }

    static std::wstring stamp_name(uint64_t stamp, const wchar_t* extension) {
        wchar_t name[64];
        swprintf(name, 64, L"%08lX%08lX-00000007%ls", static_cast<unsigned long>(stamp >> 32),
                 static_cast<unsigned long>(stamp & 0xFFFFFFFF), extension);
        return name;
    }
};

TEST_F(RecordFolderTest, ASearchThatBreaksOffCannotReadTheFolder) {
    // Twelve records of 100 bytes, each of its own bytes, and a file that is
    // no record (which no trim may touch).
    for (unsigned i = 0; i < 12; ++i) {
        make_file(stamp_name(A_MOMENT + i, L".run"), std::string(100, static_cast<char>('a' + i)));
    }
    make_file(L"notes.txt", "kept");
    std::vector<std::string> before = contents();
    ASSERT_EQ(before.size(), 13u);

    wchar_t path[MAX_PATH + 64];
    // ".", "..", then the files: the search breaks off among them, or right
    // before the call that tells its end (fifteen entries).
    for (unsigned entries : {1u, 3u, 8u, 15u}) {
        folder_search_break_after_for_tests(entries);
        path[0] = L'\0';
        EXPECT_EQ(run_record_newest(folder_.c_str(), path, MAX_PATH + 64), -1) << entries;
        EXPECT_EQ(run_record_nth(folder_.c_str(), 2, path, MAX_PATH + 64), -1) << entries;
        EXPECT_EQ(run_record_trim(folder_.c_str(), 10, 1u << 20), 1) << entries;
        folder_search_break_after_for_tests(0);
        EXPECT_EQ(contents(), before) << entries;
    }

    // Read whole, the folder tells its newest record and trims the two oldest.
    folder_search_break_after_for_tests(16);
    ASSERT_EQ(run_record_newest(folder_.c_str(), path, MAX_PATH + 64), 0);
    EXPECT_EQ(std::wstring(path), file(stamp_name(A_MOMENT + 11, L".run")));
    ASSERT_EQ(run_record_trim(folder_.c_str(), 10, 1u << 20), 0);
    folder_search_break_after_for_tests(0);
    std::vector<std::string> after = contents();
    ASSERT_EQ(after.size(), 11u);
    EXPECT_TRUE(std::find(after.begin(), after.end(), "notes.txt=kept") != after.end());
    std::wstring oldest_kept = stamp_name(A_MOMENT + 2, L".run");
    EXPECT_EQ(after[0], std::string(oldest_kept.begin(), oldest_kept.end()) + "=" +
                            std::string(100, 'c'));
}

} // namespace
