// The name list when memory runs out, at every allocation in turn: a growing
// list fails whole (destroyed, its handle failed, every later append refused)
// and a sort that cannot get memory keeps the old order. Nothing allocated
// during the call may be left behind once the list is released.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "alloc_seam.h"
#include "fs/name_list.h"
#include "fs/natural_order.h"
#include "list_names.h"

namespace {

// Names long enough that appending them grows the buffer from nothing
// through 1024, 4096, 16384 and 65536 characters.
Names growing_names() {
    Names names;
    for (int k = 0; k < 300; ++k) {
        wchar_t letter = static_cast<wchar_t>(L'a' + k % 26);
        names.push_back(std::to_wstring(k) + L"_" + std::wstring(180, letter));
    }
    return names;
}

TEST(NameListAlloc, NewHandleFailsCleanly) {
    alloc_seam_arm(1);
    NameListHandle* handle = name_list_new();
    alloc_seam_disarm();
    EXPECT_EQ(handle, nullptr);
    EXPECT_TRUE(alloc_seam.failure_hit);
    EXPECT_EQ(alloc_seam_live_blocks(nullptr), 0u);
    name_list_release(handle);
}

TEST(NameListAlloc, GrowthFailsWholeNeverHalfway) {
    const Names names = growing_names();
    std::vector<int> results(names.size(), -1);
    // The record and four growths of the buffer.
    const uint64_t allocations = 5;
    uint64_t point = 1;
    for (; point <= ALLOC_SEAM_MAX_POINTS; ++point) {
        NameListHandle* handle = name_list_new();
        ASSERT_NE(handle, nullptr);
        alloc_seam_arm(point);
        for (size_t k = 0; k < names.size(); ++k) {
            results[k] = name_list_append(handle, names[k].c_str());
        }
        alloc_seam_disarm();
        bool hit = alloc_seam.failure_hit != 0;

        // The appends before the failure succeed, the failing one and every
        // later one are refused.
        size_t first_refused = names.size();
        for (size_t k = 0; k < names.size(); ++k) {
            if (results[k] != 0) {
                first_refused = k;
                break;
            }
        }
        for (size_t k = first_refused; k < names.size(); ++k) {
            ASSERT_EQ(results[k], 1) << "failure point " << point << ", append " << k;
        }
        if (hit) {
            EXPECT_LT(first_refused, names.size()) << "failure point " << point;
            EXPECT_EQ(handle->failed, 1) << "failure point " << point;
            EXPECT_EQ(handle->list, nullptr) << "failure point " << point;
            EXPECT_EQ(name_list_first(handle), nullptr) << "failure point " << point;
            EXPECT_EQ(name_list_next(handle), nullptr) << "failure point " << point;
        } else {
            EXPECT_EQ(first_refused, names.size()) << "failure point " << point;
            EXPECT_EQ(read_names(handle), names) << "failure point " << point;
        }
        name_list_release(handle);
        EXPECT_EQ(alloc_seam_live_blocks(nullptr), 0u) << "failure point " << point;
        ASSERT_FALSE(alloc_seam.overflowed);
        if (!hit || HasFailure()) {
            break;
        }
    }
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(point, allocations + 1);
}

TEST(NameListAlloc, SortWithoutMemoryKeepsTheOrder) {
    Names names;
    for (int k = 40; k > 0; --k) {
        names.push_back(L"file" + std::to_wstring(k * 7 % 41) + L".txt");
    }
    uint64_t point = 1;
    for (; point <= ALLOC_SEAM_MAX_POINTS; ++point) {
        NameListHandle* handle = name_list_new();
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(name_list_append(handle, L"header\\"), 0);
        ListMark mark = name_list_mark(handle);
        for (const std::wstring& name : names) {
            ASSERT_EQ(name_list_append(handle, name.c_str()), 0);
        }
        alloc_seam_arm(point);
        int result = name_list_sort(handle, mark, ORDER_NATURAL);
        alloc_seam_disarm();
        bool hit = alloc_seam.failure_hit != 0;

        Names listed = read_names(handle);
        ASSERT_EQ(listed.size(), names.size() + 1);
        EXPECT_EQ(listed[0], L"header\\");
        Names section(listed.begin() + 1, listed.end());
        if (hit) {
            EXPECT_EQ(result, 1) << "failure point " << point;
            EXPECT_EQ(section, names) << "failure point " << point;
        } else {
            EXPECT_EQ(result, 0) << "failure point " << point;
            for (size_t k = 1; k < section.size(); ++k) {
                EXPECT_LE(compare_names_natural(section[k - 1].c_str(), section[k].c_str()), 0)
                    << "failure point " << point << ", position " << k;
            }
        }
        name_list_release(handle);
        EXPECT_EQ(alloc_seam_live_blocks(nullptr), 0u) << "failure point " << point;
        if (!hit || HasFailure()) {
            break;
        }
    }
    ASSERT_FALSE(HasFailure());
    // The index and the rebuilt section.
    EXPECT_EQ(point, 3u);
}

}  // namespace
