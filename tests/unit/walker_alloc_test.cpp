// The directory walker when memory runs out, at every allocation in turn, on
// a small tree in the temporary folder: a walk gives either the failed
// outcome or the complete list, never part of one, and whatever it allocated
// is freed once its result is released. All names are valid 8.3 names, so
// that the search's matching through short names adds nothing.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "alloc_seam.h"
#include "fs/directory_walker.h"
#include "fs/name_list.h"
#include "list_names.h"
#include "temp_folder.h"

namespace {

// Leaves out every entry whose name starts with "x", which keeps the filter
// in the walk without allocating anything.
int skip_x(const wchar_t*, const WIN32_FIND_DATAW* entry, uint32_t, void*) {
    return (entry != nullptr && (entry->cFileName[0] == L'x' || entry->cFileName[0] == L'X'))
               ? 1
               : 0;
}

// The tree:
//   a1.txt a10.txt a2.txt b.dat x1.txt
//   s1\c.txt s1\d10.txt s1\d9.txt s1\deep\e.txt s1\deep\x.txt
//   s2\f.dat s2\g.txt  s3\ (empty)
class WalkerAlloc : public testing::Test {
protected:
    std::wstring root;

    void SetUp() override {
        ASSERT_TRUE(make_temp_folder(L"wa", &root)) << testing::PrintToString(root);
        const wchar_t* directories[] = {L"s1", L"s1\\deep", L"s2", L"s3"};
        for (const wchar_t* directory : directories) {
            ASSERT_TRUE(CreateDirectoryW(at(directory).c_str(), nullptr));
        }
        const wchar_t* files[] = {
            L"a1.txt",         L"a10.txt",        L"a2.txt",    L"b.dat",
            L"x1.txt",         L"s1\\c.txt",      L"s1\\d10.txt", L"s1\\d9.txt",
            L"s1\\deep\\e.txt", L"s1\\deep\\x.txt", L"s2\\f.dat",   L"s2\\g.txt",
        };
        for (const wchar_t* file : files) {
            HANDLE handle = CreateFileW(at(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(handle, INVALID_HANDLE_VALUE);
            CloseHandle(handle);
        }
    }

    void TearDown() override { remove_tree(root); }

    std::wstring at(const std::wstring& relative) const { return root + L"\\" + relative; }
};

struct WalkCase {
    const wchar_t* pattern; // below the root
    uint32_t flags;
    walk_filter filter;
};

const WalkCase WALK_CASES[] = {
    {L"*.txt", WALK_FILES | WALK_SORT | WALK_RECURSE, nullptr},
    {L"*", WALK_FILES | WALK_DIRS | WALK_SORT | WALK_RECURSE, skip_x},
    {L"*", WALK_FILES | WALK_FULL_PATHS | WALK_SORT_DESCENDING | WALK_RECURSE, nullptr},
    {L"s*", WALK_DIRS | WALK_DIRS_WITH_FILES | WALK_SORT, nullptr},
    {L"a*.txt", WALK_FILES | WALK_ORDER_LOCALE | WALK_SORT, nullptr},
};

TEST_F(WalkerAlloc, AWalkFailsWholeOrListsEverything) {
    for (const WalkCase& c : WALK_CASES) {
        // A walk without failures counts the allocations to fail in turn and
        // gives the complete list.
        std::wstring pattern = at(c.pattern);
        alloc_seam_arm(0);
        NameListHandle* reference = walk_directory(pattern.c_str(), c.flags, nullptr, c.filter,
                                                   nullptr);
        alloc_seam_disarm();
        uint64_t allocations = alloc_seam.allocations;
        ASSERT_NE(reference, nullptr) << testing::PrintToString(pattern);
        ASSERT_NE(reference, WALK_FAILED) << testing::PrintToString(pattern);
        const Names complete = read_names(reference);
        name_list_release(reference);
        EXPECT_EQ(alloc_seam_live_blocks(nullptr), 0u) << testing::PrintToString(pattern);
        ASSERT_GT(allocations, 0u) << "the seam saw no allocation";

        uint64_t point = 1;
        for (; point <= ALLOC_SEAM_MAX_POINTS; ++point) {
            alloc_seam_arm(point);
            NameListHandle* result =
                walk_directory(pattern.c_str(), c.flags, nullptr, c.filter, nullptr);
            alloc_seam_disarm();
            bool hit = alloc_seam.failure_hit != 0;
            std::string where = testing::PrintToString(pattern) + " flags " +
                                std::to_string(c.flags) + ", failure point " +
                                std::to_string(point);
            // Every allocation of a walk is needed for its result, so a walk
            // that met the failure must report it.
            if (hit) {
                EXPECT_EQ(result, WALK_FAILED) << where;
            } else {
                EXPECT_NE(result, WALK_FAILED) << where;
            }
            if (result != WALK_FAILED) {
                EXPECT_NE(result, nullptr) << where;
                if (result != nullptr) {
                    EXPECT_EQ(read_names(result), complete) << where;
                }
            }
            name_list_release(result);
            EXPECT_EQ(alloc_seam_live_blocks(nullptr), 0u) << where;
            ASSERT_FALSE(alloc_seam.overflowed);
            if (!hit || HasFailure()) {
                break;
            }
        }
        ASSERT_FALSE(HasFailure());
        // Each allocation of the complete walk was a failure point once.
        EXPECT_EQ(point, allocations + 1) << testing::PrintToString(pattern);
    }
}

}  // namespace
