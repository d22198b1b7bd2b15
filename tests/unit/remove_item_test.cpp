// One item's road against a shell of the test's own: the read-only
// attribute cleared before the call and put back when the item stays, a
// false success caught by the check that the item is gone, and a preview
// that never calls the shell.
#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "base/wine_host.h"
#include "delete/remove_item.h"
#include "delete/run_settings.h"
#include "delete/run_state.h"
#include "delete/taken_items.h"
#include "fs/folder_search.h"
#include "temp_folder.h"

namespace {

// What the test's shell saw: each call's first path, and whether the item
// was read-only at that moment.
struct ShellLog {
    std::vector<std::wstring> paths;
    std::vector<bool> read_only_at_call;
    int answer;     // what the shell reports
    bool removes;   // whether it really removes the item
};

ShellLog shell_log;

int WINAPI test_shell(SHFILEOPSTRUCTW* operation) {
    std::wstring path = operation->pFrom;
    shell_log.paths.push_back(path);
    DWORD attributes = GetFileAttributesW(path.c_str());
    shell_log.read_only_at_call.push_back(attributes != INVALID_FILE_ATTRIBUTES &&
                                          (attributes & FILE_ATTRIBUTE_READONLY) != 0);
    if (shell_log.removes) {
        DeleteFileW(path.c_str());
    }
    return shell_log.answer;
}

class RemoveItemTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(make_temp_folder(L"item_", &root_));
        init_run_settings(&settings_, &limits_);
        // The item lines would only clutter the test's output.
        settings_.quiet = 1;
        mount_scope_init(&mounts_);
        shell_log = ShellLog{{}, {}, 0, true};
    }

    void TearDown() override {
        mount_scope_release(&mounts_);
        SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
        remove_tree(root_);
    }

    // Makes the file and the item of it, as the listing gives it.
    void make_item(DWORD attributes) {
        path_ = root_ + L"\\item.txt";
        HANDLE file = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
        if (attributes != FILE_ATTRIBUTE_NORMAL) {
            ASSERT_TRUE(SetFileAttributesW(path_.c_str(), attributes));
        }
        wmemset(full_, 0, sizeof full_ / sizeof full_[0]);
        wmemcpy(full_, path_.c_str(), path_.size());
        // Under Wine the listing gives the item's exact Unix path too.
        size_t exact_length = unix_item_path(full_, exact_, LISTED_EXACT_CHARS);
        item_ = {LISTED_ENTRY, L"item.txt", 8, L"item.txt", full_, path_.size(),
                 exact_length != 0 ? exact_ : nullptr, PLAN_NOT_LISTED_ENTRY};
    }

    int run_item(RunState* state) {
        ItemContext context = {&settings_, state, &mounts_, root_.c_str(), root_.size(),
                               test_shell, &folder_final_};
        return remove_item(&item_, &context);
    }

    DWORD attributes() const { return GetFileAttributesW(path_.c_str()); }

    std::wstring root_;
    std::wstring path_;
    wchar_t exact_[LISTED_EXACT_CHARS];
    FolderFinalPath folder_final_ = {};
    RunSettings settings_;
    FilterLimits limits_;
    MountScope mounts_;
    wchar_t full_[PATH_CHARS + 1];
    ListedItem item_;
};

TEST_F(RemoveItemTest, AnItemThatGoesCountsOnce) {
    make_item(FILE_ATTRIBUTE_NORMAL);
    RunState state;
    ASSERT_EQ(run_state_open(&state, &settings_, nullptr, 0), RUN_STATE_READY);
    EXPECT_EQ(run_item(&state), 1);
    EXPECT_EQ(shell_log.paths, std::vector<std::wstring>{path_});
    EXPECT_EQ(attributes(), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(state.tally.refused, 0u);
    run_state_close(&state);
}

TEST_F(RemoveItemTest, ReadOnlyIsClearedForTheCallAndPutBackWhenTheShellFails) {
    make_item(FILE_ATTRIBUTE_READONLY);
    settings_.read_only = 1;
    settings_.permanent = 1;
    shell_log.answer = 1;
    shell_log.removes = false;
    RunState state;
    ASSERT_EQ(run_state_open(&state, &settings_, nullptr, 0), RUN_STATE_READY);
    EXPECT_EQ(run_item(&state), 0);
    ASSERT_EQ(shell_log.read_only_at_call.size(), 1u);
    EXPECT_FALSE(shell_log.read_only_at_call[0]) << "the shell met the file still read-only";
    ASSERT_NE(attributes(), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(attributes() & FILE_ATTRIBUTE_READONLY, 0u) << "the attribute was not put back";
    EXPECT_EQ(state.tally.refused, 1u);
    run_state_close(&state);
}

TEST_F(RemoveItemTest, ReadOnlyStaysForTheRecycleBin) {
    make_item(FILE_ATTRIBUTE_READONLY);
    settings_.read_only = 1;
    shell_log.answer = 1;
    shell_log.removes = false;
    RunState state;
    ASSERT_EQ(run_state_open(&state, &settings_, nullptr, 0), RUN_STATE_READY);
    EXPECT_EQ(run_item(&state), 0);
    ASSERT_EQ(shell_log.read_only_at_call.size(), 1u);
    EXPECT_TRUE(shell_log.read_only_at_call[0]);
    run_state_close(&state);
}

TEST_F(RemoveItemTest, ReadOnlyWithoutRIsRefusedWithoutTheShell) {
    make_item(FILE_ATTRIBUTE_READONLY);
    RunState state;
    ASSERT_EQ(run_state_open(&state, &settings_, nullptr, 0), RUN_STATE_READY);
    EXPECT_EQ(run_item(&state), 0);
    EXPECT_TRUE(shell_log.paths.empty());
    EXPECT_EQ(state.tally.refused, 1u);
    run_state_close(&state);
}

// Under Wine an entry that its full path reaches but its exact Unix path does
// not find (the locale reads its Unix name like another one, and the lookup
// by the Windows name reaches whichever entry reads like it) is refused
// before the shell is called, and so is one without an exact path.
TEST_F(RemoveItemTest, UnderWineAnItemThatItsExactPathDoesNotFindIsRefused) {
    if (!runs_under_wine()) {
        GTEST_SKIP() << "Windows reads no exact Unix path";
    }
    make_item(FILE_ATTRIBUTE_NORMAL);
    ASSERT_NE(item_.exact, nullptr);
    std::wstring elsewhere = std::wstring(item_.exact) + L".twin";
    for (const wchar_t* exact : {elsewhere.c_str(), static_cast<const wchar_t*>(nullptr)}) {
        item_.exact = exact;
        RunState state;
        ASSERT_EQ(run_state_open(&state, &settings_, nullptr, 0), RUN_STATE_READY);
        EXPECT_EQ(run_item(&state), 0);
        EXPECT_TRUE(shell_log.paths.empty());
        EXPECT_EQ(state.tally.refused, 1u);
        EXPECT_NE(attributes(), INVALID_FILE_ATTRIBUTES);
        run_state_close(&state);
    }
}

TEST_F(RemoveItemTest, AFalseSuccessOfTheShellIsCaughtByTheGoneCheck) {
    make_item(FILE_ATTRIBUTE_NORMAL);
    shell_log.answer = 0;
    shell_log.removes = false;
    RunState state;
    ASSERT_EQ(run_state_open(&state, &settings_, nullptr, 0), RUN_STATE_READY);
    EXPECT_EQ(run_item(&state), 0);
    EXPECT_EQ(shell_log.paths.size(), 1u);
    EXPECT_NE(attributes(), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(state.tally.refused, 1u);
    run_state_close(&state);
}

TEST_F(RemoveItemTest, APreviewCallsNoShellAndTakesTheItemOnce) {
    make_item(FILE_ATTRIBUTE_NORMAL);
    settings_.preview = 1;
    RunState state;
    ASSERT_EQ(run_state_open(&state, &settings_, nullptr, 0), RUN_STATE_READY);
    EXPECT_EQ(run_item(&state), 1);
    // Named a second time, the real run would find it gone.
    EXPECT_EQ(run_item(&state), 0);
    EXPECT_TRUE(shell_log.paths.empty());
    EXPECT_NE(attributes(), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(taken_items_cover(state.taken, full_, path_.size()), 1);
    run_state_close(&state);
}

TEST_F(RemoveItemTest, AnItemGoneSinceTheWalkIsPassedOver) {
    make_item(FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(DeleteFileW(path_.c_str()));
    RunState state;
    ASSERT_EQ(run_state_open(&state, &settings_, nullptr, 0), RUN_STATE_READY);
    EXPECT_EQ(run_item(&state), 0);
    EXPECT_TRUE(shell_log.paths.empty());
    EXPECT_EQ(state.tally.refused, 0u);
    run_state_close(&state);
}

} // namespace

namespace {

// Under Wine a folder that goes for good is renamed beside itself before its
// link search and the shell call, so the shell is handed the program's own
// name for it; what the shell leaves gets the folder's name back, and a link
// found inside keeps it from the shell.
class FolderAsideTest : public RemoveItemTest {
protected:
    void make_folder() {
        path_ = root_ + L"\\box";
        ASSERT_TRUE(CreateDirectoryW(path_.c_str(), nullptr));
        std::wstring inner = path_ + L"\\inner.txt";
        HANDLE file = CreateFileW(inner.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
        wmemset(full_, 0, sizeof full_ / sizeof full_[0]);
        wmemcpy(full_, path_.c_str(), path_.size());
        size_t exact_length = unix_item_path(full_, exact_, LISTED_EXACT_CHARS);
        item_ = {LISTED_ENTRY, L"box", 3, L"box", full_, path_.size(),
                 exact_length != 0 ? exact_ : nullptr, PLAN_NOT_LISTED_ENTRY};
        settings_.folders = 1;
        settings_.permanent = 1;
        shell_log.removes = false;
    }

    // The entries of the test's folder now.
    std::vector<std::wstring> entries() const {
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW data;
        HANDLE search = FindFirstFileW((root_ + L"\\*").c_str(), &data);
        if (search == INVALID_HANDLE_VALUE) {
            return names;
        }
        do {
            if (wcscmp(data.cFileName, L".") != 0 && wcscmp(data.cFileName, L"..") != 0) {
                names.push_back(data.cFileName);
            }
        } while (FindNextFileW(search, &data));
        FindClose(search);
        return names;
    }
};

TEST_F(FolderAsideTest, AShellThatFailsLeavesTheFolderUnderItsOwnName) {
    if (!runs_under_wine()) {
        GTEST_SKIP() << "Windows' shell removes a link itself";
    }
    make_folder();
    shell_log.answer = 1;
    RunState state;
    ASSERT_EQ(run_state_open(&state, &settings_, nullptr, 0), RUN_STATE_READY);
    EXPECT_EQ(run_item(&state), 0);
    ASSERT_EQ(shell_log.paths.size(), 1u);
    // The shell was handed the name beside it, not the folder's own.
    EXPECT_NE(shell_log.paths[0], path_);
    EXPECT_EQ(shell_log.paths[0].rfind(root_ + L"\\.varnek-", 0), 0u) << shell_log.paths[0];
    EXPECT_EQ(entries(), std::vector<std::wstring>{L"box"});
    EXPECT_NE(GetFileAttributesW((path_ + L"\\inner.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(state.tally.refused, 1u);
    run_state_close(&state);
}

TEST_F(FolderAsideTest, AFalseSuccessIsCaughtAndTheNameComesBack) {
    if (!runs_under_wine()) {
        GTEST_SKIP() << "Windows' shell removes a link itself";
    }
    make_folder();
    shell_log.answer = 0;
    RunState state;
    ASSERT_EQ(run_state_open(&state, &settings_, nullptr, 0), RUN_STATE_READY);
    EXPECT_EQ(run_item(&state), 0);
    EXPECT_EQ(entries(), std::vector<std::wstring>{L"box"});
    EXPECT_EQ(state.tally.refused, 1u);
    run_state_close(&state);
}

} // namespace

namespace {

// A shell of the test's own that removes what it is handed, a whole tree.
int WINAPI tree_shell(SHFILEOPSTRUCTW* operation) {
    std::wstring path = operation->pFrom;
    shell_log.paths.push_back(path);
    remove_tree(path);
    return 0;
}

// Under Wine a folder's link search reads every entry below it; one whose
// search breaks off may hold a link among the entries it did not give, and
// the folder is refused as one that holds a link, to the Recycle Bin and
// for good (searched once it is moved aside) alike. A file beside it, which
// was not named, is the victim that a wrong deletion would reach first.
TEST_F(FolderAsideTest, AFolderWhoseLinkSearchBreaksOffIsRefused) {
    if (!runs_under_wine()) {
        GTEST_SKIP() << "Windows' shell removes a link itself";
    }
    std::wstring victim = root_ + L"\\victim.txt";
    write_bytes(victim, "victim");
    for (int permanent : {0, 1}) {
        std::string where = permanent ? "for good" : "to the Recycle Bin";
        make_folder();
        // ".", "..", inner.txt and three more.
        for (const wchar_t* name : {L"\\a.txt", L"\\b.txt", L"\\c.txt"}) {
            write_bytes(path_ + name, "x");
        }
        settings_.permanent = permanent;
        RunState state;
        ASSERT_EQ(run_state_open(&state, &settings_, nullptr, 0), RUN_STATE_READY);
        ItemContext context = {&settings_, &state, &mounts_, root_.c_str(), root_.size(),
                               tree_shell, &folder_final_};
        folder_search_break_after_for_tests(3);
        int count = remove_item(&item_, &context);
        folder_search_break_after_for_tests(0);
        EXPECT_EQ(count, 0) << where;
        EXPECT_TRUE(shell_log.paths.empty()) << where;
        EXPECT_EQ(state.tally.refused, 1u) << where;
        std::vector<std::wstring> left = entries();
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::wstring>{L"box", L"victim.txt"})) << where;
        for (const wchar_t* name : {L"\\inner.txt", L"\\a.txt", L"\\b.txt", L"\\c.txt"}) {
            EXPECT_TRUE(exists(path_ + name)) << where;
        }

        // Searched to its end, the same folder goes, and only it.
        EXPECT_EQ(remove_item(&item_, &context), 1) << where;
        EXPECT_EQ(shell_log.paths.size(), 1u) << where;
        EXPECT_FALSE(exists(path_)) << where;
        EXPECT_EQ(read_bytes(victim), "victim") << where;
        EXPECT_EQ(entries(), std::vector<std::wstring>{L"victim.txt"}) << where;
        run_state_close(&state);
        shell_log = ShellLog{{}, {}, 0, true};
    }
}

} // namespace
