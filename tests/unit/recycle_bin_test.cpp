// The Recycle Bin read whole: three files sent there by the shell are listed
// with their original paths, and a listing that breaks off before the bin's
// end opens no bin at all, since the item that -undo looks for may be one
// that the listing missed.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/wine_host.h"
#include "delete/shell_delete.h"
#include "fs/folder_search.h"
#include "temp_folder.h"
#include "undo/recycle_bin.h"

namespace {

// Under Wine the Recycle Bin is the freedesktop trash under XDG_DATA_HOME:
// the test points it at a folder of its own before the first call of the
// shell, so that the bin holds the test's three files and nothing else. On
// Windows there is no such hook, and the bin holds whatever it holds besides.
class RecycleBinTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!runs_under_wine()) {
            return;
        }
        ASSERT_TRUE(make_temp_folder(L"varnek_bin_", &trash_home_));
        char* unix_path = wine_unix_path(trash_home_.c_str());
        ASSERT_NE(unix_path, nullptr);
        SetEnvironmentVariableA("XDG_DATA_HOME", unix_path);
        wine_free(unix_path);
    }

    static void TearDownTestSuite() {
        if (!trash_home_.empty()) {
            remove_tree(trash_home_);
        }
    }

    void SetUp() override { ASSERT_TRUE(make_temp_folder(L"varnek_bin_items_", &root_)); }

    void TearDown() override {
        folder_search_break_after_for_tests(0);
        remove_tree(root_);
    }

    // The original paths of the items of an open bin.
    static std::vector<std::wstring> originals(const RecycleBin& bin) {
        std::vector<std::wstring> paths;
        for (size_t i = 0; i < bin.count; ++i) {
            paths.push_back(bin.items[i].original);
        }
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    static std::wstring trash_home_;
    std::wstring root_;
};

std::wstring RecycleBinTest::trash_home_;

TEST_F(RecycleBinTest, AListingThatBreaksOffOpensNoBin) {
    std::vector<std::wstring> sent;
    std::wstring list;
    for (const wchar_t* name : {L"one.txt", L"two.txt", L"three.txt"}) {
        std::wstring path = root_ + L"\\" + name;
        write_bytes(path, "bin");
        sent.push_back(path);
        list += path;
        list += L'\0';
    }
    list += L'\0';
    ASSERT_EQ(shell_remove(nullptr, list.c_str(), 0), 0);
    for (const std::wstring& path : sent) {
        ASSERT_FALSE(exists(path)) << testing::PrintToString(path);
    }
    std::sort(sent.begin(), sent.end());

    RecycleBin bin;
    ASSERT_EQ(recycle_bin_open(&bin), 0);
    std::vector<std::wstring> listed = originals(bin);
    recycle_bin_close(&bin);
    if (runs_under_wine()) {
        EXPECT_EQ(listed, sent);
    } else {
        EXPECT_TRUE(std::includes(listed.begin(), listed.end(), sent.begin(), sent.end()));
    }

    // The listing breaks off after its first item, after two, and right
    // before the answer that tells its end.
    for (unsigned items : {1u, 2u, 3u}) {
        folder_search_break_after_for_tests(items);
        bin.items = reinterpret_cast<BinItem*>(&bin);
        EXPECT_EQ(recycle_bin_open(&bin), 1) << items;
        folder_search_break_after_for_tests(0);
        EXPECT_EQ(bin.items, nullptr) << items;
        EXPECT_EQ(bin.count, 0u) << items;
        EXPECT_EQ(bin.folder, nullptr) << items;
    }

    // Nothing was lost by the listings that broke off.
    ASSERT_EQ(recycle_bin_open(&bin), 0);
    EXPECT_EQ(originals(bin), listed);
    recycle_bin_close(&bin);
}

} // namespace
