// The deletion of one file specification when memory runs out, at every
// allocation in turn, on a fresh tree in the temporary folder each time,
// deleting for good. Whatever fails, the call returns the number of items
// it really deleted, deletes nothing the file specification does not name, keeps
// every unnamed file and folder, and leaves no block behind but the message
// copy that the thread's scratch record keeps on purpose.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "alloc_seam.h"
#include "delete/run_settings.h"
#include "delete/run_state.h"
#include "base/thread_scratch.h"
#include "delete/remove_pattern.h"
#include "fs/mount_points.h"
#include "temp_folder.h"

namespace {

// The copy of the last looked-up message, which the thread's scratch record
// keeps until the next lookup.
const void* message_copy() {
    ThreadScratch* scratch = thread_scratch();
    return scratch != nullptr ? scratch->slots[1] : nullptr;
}

// One deletion to run at every failure point: the file specification below the
// root, the options that differ from a run's start, the entries it names
// (gone after a complete run) and those it does not (always kept). A named
// folder counts as one deleted item; the named entries inside it go with it.
struct RemoveCase {
    const wchar_t* spec;
    int folders;
    int recurse;
    int quiet;
    std::vector<std::wstring> counted; // each a deleted item when it goes
    std::vector<std::wstring> named;   // also gone after a complete run
    std::vector<std::wstring> kept;
};

// The tree every run starts from; all names are valid 8.3 names, so that
// the search's matching through short names adds nothing.
const wchar_t* const TREE_DIRECTORIES[] = {L"s1", L"s1\\deep", L"s2"};
const wchar_t* const TREE_FILES[] = {
    L"a1.txt", L"a10.txt", L"a2.txt", L"b.dat", L"s1\\c.txt", L"s1\\k.dat",
    L"s1\\deep\\d.txt", L"s2\\e.txt", L"s2\\f.dat",
};

class RemoveSpecAlloc : public testing::Test {
protected:
    std::wstring root;

    void SetUp() override {
        // The name is taken here; each run's tree is made afresh under it.
        ASSERT_TRUE(make_temp_folder(L"ra", &root)) << testing::PrintToString(root);
    }

    void TearDown() override { remove_tree(root); }

    std::wstring at(const std::wstring& relative) const { return root + L"\\" + relative; }

    void make_tree() {
        remove_tree(root);
        ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr)) << testing::PrintToString(root);
        for (const wchar_t* directory : TREE_DIRECTORIES) {
            ASSERT_TRUE(CreateDirectoryW(at(directory).c_str(), nullptr));
        }
        for (const wchar_t* file : TREE_FILES) {
            HANDLE handle = CreateFileW(at(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(handle, INVALID_HANDLE_VALUE);
            CloseHandle(handle);
        }
    }

    void run_at_every_failure_point(const RemoveCase& c) {
        RunSettings settings;
        FilterLimits limits;
        init_run_settings(&settings, &limits);
        settings.folders = c.folders;
        settings.recurse = c.recurse;
        settings.quiet = c.quiet;
        settings.permanent = 1;
        // A real run's state holds no block of its own (only a preview's
        // and a plan's do).
        RunState state;
        ASSERT_EQ(run_state_open(&state, &settings, nullptr, 0), RUN_STATE_READY);
        std::wstring spec = at(c.spec);

        // A run without failures counts the allocations to fail in turn.
        make_tree();
        alloc_seam_arm(0);
        uint32_t total = remove_file_spec(spec.c_str(), &settings, &state);
        // Under Wine a recursive walk reads the mount table, which the run
        // keeps; each call reads it afresh here, under the same failures.
        mount_table_release();
        alloc_seam_disarm();
        uint64_t allocations = alloc_seam.allocations;
        ASSERT_EQ(total, c.counted.size()) << testing::PrintToString(spec);
        ASSERT_GT(allocations, 0u) << "the seam saw no allocation";
        EXPECT_EQ(alloc_seam_live_blocks(message_copy()), 0u) << testing::PrintToString(spec);

        uint64_t point = 1;
        for (; point <= ALLOC_SEAM_MAX_POINTS; ++point) {
            make_tree();
            if (HasFatalFailure()) {
                return;
            }
            state.memory_error = 0;
            state.list_file_error = 0;
            alloc_seam_arm(point);
            uint32_t count = remove_file_spec(spec.c_str(), &settings, &state);
            mount_table_release();
            alloc_seam_disarm();
            bool hit = alloc_seam.failure_hit != 0;
            std::string where = testing::PrintToString(spec) + ", failure point " +
                                std::to_string(point);

            for (const std::wstring& name : c.kept) {
                EXPECT_TRUE(exists(at(name))) << where << ": " << testing::PrintToString(name);
            }
            uint32_t gone = 0;
            for (const std::wstring& name : c.counted) {
                gone += exists(at(name)) ? 0u : 1u;
            }
            EXPECT_EQ(count, gone) << where;
            if (!hit) {
                EXPECT_EQ(count, c.counted.size()) << where;
                for (const std::wstring& name : c.named) {
                    EXPECT_FALSE(exists(at(name)))
                        << where << ": " << testing::PrintToString(name);
                }
            }
            EXPECT_TRUE(state.memory_error == 0 || hit) << where;
            EXPECT_EQ(state.list_file_error, 0) << where;
            EXPECT_EQ(alloc_seam_live_blocks(message_copy()), 0u) << where;
            ASSERT_FALSE(alloc_seam.overflowed);
            if (!hit || HasFailure()) {
                break;
            }
        }
        ASSERT_FALSE(HasFailure());
        EXPECT_EQ(point, allocations + 1) << testing::PrintToString(spec);
    }
};

TEST_F(RemoveSpecAlloc, FilesThroughSubfoldersEchoed) {
    RemoveCase c = {L"*.txt",
                    0,
                    1,
                    0,
                    {L"a1.txt", L"a10.txt", L"a2.txt", L"s1\\c.txt", L"s1\\deep\\d.txt",
                     L"s2\\e.txt"},
                    {},
                    {L"b.dat", L"s1", L"s1\\k.dat", L"s1\\deep", L"s2", L"s2\\f.dat"}};
    run_at_every_failure_point(c);
}

TEST_F(RemoveSpecAlloc, FilesThroughSubfoldersQuiet) {
    RemoveCase c = {L"a*.txt",
                    0,
                    1,
                    1,
                    {L"a1.txt", L"a10.txt", L"a2.txt"},
                    {},
                    {L"b.dat", L"s1\\c.txt", L"s1\\k.dat", L"s1\\deep\\d.txt", L"s2\\e.txt",
                     L"s2\\f.dat"}};
    run_at_every_failure_point(c);
}

TEST_F(RemoveSpecAlloc, AFolderWithItsContents) {
    RemoveCase c = {L"s1",
                    1,
                    0,
                    0,
                    {L"s1"},
                    {L"s1\\c.txt", L"s1\\k.dat", L"s1\\deep", L"s1\\deep\\d.txt"},
                    {L"a1.txt", L"a10.txt", L"a2.txt", L"b.dat", L"s2", L"s2\\e.txt",
                     L"s2\\f.dat"}};
    run_at_every_failure_point(c);
}

}  // namespace
