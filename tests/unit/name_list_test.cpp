// The name list: growth, reading, marks, and the sorting of sections.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fs/directory_walker.h"
#include "fs/name_list.h"
#include "list_names.h"

namespace {

// Owns a handle for the length of a test.
struct Handle {
    NameListHandle* handle;
    // The handle may be null when memory runs out. The destructor can still pass it on, because
    // name_list_release ignores null.
    Handle() : handle(name_list_new()) {}
    ~Handle() { name_list_release(handle); }
};

// A failed ASSERT_EQ returns from this helper only, so the calling test runs on with a shorter
// list. The message gives the length of the name that was refused.
void append_all(NameListHandle* handle, const std::vector<std::wstring>& names) {
    for (const std::wstring& name : names) {
        ASSERT_EQ(name_list_append(handle, name.c_str()), 0) << "appending " << name.size();
    }
}

TEST(NameListAppend, RefusesWhatCannotBeStored) {
    Handle list;
    ASSERT_NE(list.handle, nullptr);
    EXPECT_EQ(name_list_append(nullptr, L"a"), 1);
    // WALK_FAILED is a handle marked as failed that has no record, so it takes no names.
    EXPECT_EQ(name_list_append(WALK_FAILED, L"a"), 1);
    EXPECT_EQ(name_list_append(list.handle, nullptr), 1);
    EXPECT_EQ(name_list_append(list.handle, L""), 1);
    // A refused first append makes no record.
    EXPECT_EQ(list.handle->list, nullptr);
    // A refused name does not fail the list: failed stays 0, and the append below still succeeds.
    EXPECT_EQ(list.handle->failed, 0);

    ASSERT_EQ(name_list_append(list.handle, L"kept"), 0);
    // An empty name would put a NUL where the closing one stands and so look like the end of the
    // list. The unchanged position and count show that nothing of it was stored.
    uint64_t write_pos = list.handle->list->write_pos;
    EXPECT_EQ(name_list_append(list.handle, L""), 1);
    EXPECT_EQ(list.handle->list->count, 1u);
    EXPECT_EQ(list.handle->list->write_pos, write_pos);
    EXPECT_EQ(read_names(list.handle), std::vector<std::wstring>{L"kept"});
    // The failed outcome of a walk is shared and stays failed.
    EXPECT_EQ(WALK_FAILED->failed, 1);
    EXPECT_EQ(WALK_FAILED->list, nullptr);
}

TEST(NameListAppend, StoresNamesBackToBackWithClosingNul) {
    Handle list;
    append_all(list.handle, {L"ab", L"c"});
    const NameList* record = list.handle->list;
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->count, 2u);
    // Each name takes its length plus one: 3 for "ab" and 2 for "c" make 5. The closing NUL at
    // index 5 is not counted, and the next name would start there.
    EXPECT_EQ(record->write_pos, 5u);
    const wchar_t expected[] = {L'a', L'b', 0, L'c', 0, 0};
    for (size_t k = 0; k < sizeof(expected) / sizeof(expected[0]); ++k) {
        EXPECT_EQ(record->buffer[k], expected[k]) << "at " << k;
    }
}

TEST(NameListAppend, FirstCapacityDependsOnTheTwoNuls) {
    struct Case {
        size_t length;
        uint64_t capacity;
    };
    // A first name needs its length plus two, for its own NUL and the closing one. 1022 + 2 just
    // fills 1024, while 1023 + 2 = 1025 moves on to 4096. In the same way 4094 fits in 4096 and
    // 4095 needs 16384.
    const Case cases[] = {{1, 1024}, {1022, 1024}, {1023, 4096}, {4094, 4096}, {4095, 16384}};
    for (const Case& c : cases) {
        Handle list;
        std::wstring name(c.length, L'n');
        ASSERT_EQ(name_list_append(list.handle, name.c_str()), 0);
        EXPECT_EQ(list.handle->list->capacity, c.capacity) << "first name of " << c.length;
    }
}

TEST(NameListAppend, GrowsFourfoldThenInSteps) {
    Handle list;
    std::vector<uint64_t> capacities;
    const std::wstring name(259, L'q');
    // Enough names to pass 0x100000 characters (each takes 260).
    for (int k = 0; k < 4200; ++k) {
        ASSERT_EQ(name_list_append(list.handle, name.c_str()), 0);
        uint64_t capacity = list.handle->list->capacity;
        // Only a change of capacity is recorded, so the vector ends up as the sequence of growths.
        if (capacities.empty() || capacities.back() != capacity) {
            capacities.push_back(capacity);
        }
        // The extra one is the closing NUL, which must fit behind the last name after every
        // append.
        ASSERT_GE(capacity, list.handle->list->write_pos + 1);
    }
    // Fourfold growth leads from 1024 to 0x100000, and from there each step adds 0x100000. The
    // 4200 names take 4200 * 260 = 1092000 characters, just past 0x100000 = 1048576, so exactly
    // one such step is seen.
    const std::vector<uint64_t> expected = {1024,   4096,     16384,   65536,
                                            262144, 0x100000, 0x200000};
    EXPECT_EQ(capacities, expected);

    // The moves of the buffer kept every name.
    uint64_t seen = 0;
    for (const wchar_t* read = name_list_first(list.handle); read != nullptr;
         read = name_list_next(list.handle)) {
        ASSERT_EQ(std::wstring(read), name);
        seen += 1;
    }
    EXPECT_EQ(seen, 4200u);
}

TEST(NameListAppend, OneLargeNameGrowsThroughEveryStep) {
    Handle list;
    std::wstring large(0x100000, L'z');
    ASSERT_EQ(name_list_append(list.handle, large.c_str()), 0);
    // 0x100002 characters are needed: one step past 0x100000.
    EXPECT_EQ(list.handle->list->capacity, 0x200000u);
    std::wstring larger(0x200000, L'y');
    // The second name takes 0x200001 characters after the 0x100001 of the first, so write_pos is
    // 0x300002. With the closing NUL that passes 0x300000, and this one append has to grow by two
    // steps.
    ASSERT_EQ(name_list_append(list.handle, larger.c_str()), 0);
    EXPECT_EQ(list.handle->list->capacity, 0x400000u);
    EXPECT_EQ(list.handle->list->write_pos, 0x300002u);
}

TEST(NameListRead, CursorWalksToTheEndAndStays) {
    Handle list;
    append_all(list.handle, {L"one", L"two", L"three"});
    EXPECT_STREQ(name_list_first(list.handle), L"one");
    EXPECT_STREQ(name_list_next(list.handle), L"two");
    EXPECT_STREQ(name_list_next(list.handle), L"three");
    // Repeated calls at the end must not carry the cursor past the closing NUL into unused buffer.
    EXPECT_EQ(name_list_next(list.handle), nullptr);
    EXPECT_EQ(name_list_next(list.handle), nullptr);
    EXPECT_EQ(name_list_next(list.handle), nullptr);
    // First starts over.
    EXPECT_STREQ(name_list_first(list.handle), L"one");
    EXPECT_STREQ(name_list_next(list.handle), L"two");
    // A name appended after the cursor reached the end is found by next.
    EXPECT_STREQ(name_list_next(list.handle), L"three");
    EXPECT_EQ(name_list_next(list.handle), nullptr);
    ASSERT_EQ(name_list_append(list.handle, L"four"), 0);
    EXPECT_STREQ(name_list_first(list.handle), L"one");
    // read_names begins with name_list_first, so it gives the whole list wherever the cursor
    // stood.
    EXPECT_EQ(read_names(list.handle),
              (std::vector<std::wstring>{L"one", L"two", L"three", L"four"}));
}

TEST(NameListRead, NothingToReadWithoutAList) {
    // This handle is valid but has no record yet, since the first stored name creates it. It must
    // read like a null handle and like a failed one.
    Handle empty;
    EXPECT_EQ(name_list_first(nullptr), nullptr);
    EXPECT_EQ(name_list_next(nullptr), nullptr);
    EXPECT_EQ(name_list_first(empty.handle), nullptr);
    EXPECT_EQ(name_list_next(empty.handle), nullptr);
    EXPECT_EQ(name_list_first(WALK_FAILED), nullptr);
    EXPECT_EQ(name_list_next(WALK_FAILED), nullptr);
}

TEST(NameListRelease, IgnoresNullAndTheFailedOutcome) {
    name_list_release(nullptr);
    name_list_release(WALK_FAILED);
    // The shared failed outcome is still intact afterwards.
    EXPECT_EQ(WALK_FAILED->failed, 1);
    // The handle is shared, so a release must leave it able to refuse names for its other users.
    EXPECT_EQ(name_list_append(WALK_FAILED, L"x"), 1);
}

TEST(NameListMark, StandsAtTheCurrentEnd) {
    Handle list;
    // Without a record the mark is zero in both parts, the same as for a null handle, and it
    // stands for the start of a list.
    ListMark none = name_list_mark(list.handle);
    EXPECT_EQ(none.offset, 0u);
    EXPECT_EQ(none.count, 0u);
    ListMark null_mark = name_list_mark(nullptr);
    EXPECT_EQ(null_mark.offset, 0u);
    EXPECT_EQ(null_mark.count, 0u);

    append_all(list.handle, {L"dir\\", L"abc"});
    ListMark mark = name_list_mark(list.handle);
    // "dir\" takes 4 + 1 characters and "abc" 3 + 1, so the next name would start at offset 9.
    EXPECT_EQ(mark.offset, 9u);
    EXPECT_EQ(mark.count, 2u);
}

TEST(NameListSort, SortsOnlyTheSectionAfterTheMark) {
    Handle list;
    append_all(list.handle, {L"zeta", L"top\\"});
    ListMark mark = name_list_mark(list.handle);
    append_all(list.handle, {L"x10", L"x9", L"X1", L"x2"});
    ASSERT_EQ(name_list_sort(list.handle, mark, ORDER_NATURAL), 0);
    EXPECT_EQ(read_names(list.handle),
              (std::vector<std::wstring>{L"zeta", L"top\\", L"X1", L"x2", L"x9", L"x10"}));
    // The same mark serves again: sorting moves only names behind it, so its offset of 10 and
    // count of 2 still fit the list.
    ASSERT_EQ(name_list_sort(list.handle, mark, ORDER_NATURAL | ORDER_REVERSE), 0);
    EXPECT_EQ(read_names(list.handle),
              (std::vector<std::wstring>{L"zeta", L"top\\", L"x10", L"x9", L"x2", L"X1"}));
    EXPECT_EQ(list.handle->list->count, 6u);
}

TEST(NameListSort, ModeSelectsTheComparison) {
    struct Case {
        unsigned mode;
        std::vector<std::wstring> sorted;
    };
    // Code units put capitals first and compare digits one by one; the locale
    // order does neither; the natural order compares numbers by value and wins
    // over the locale bit.
    const Case cases[] = {
        {0, {L"B", L"a", L"n10", L"n9"}},
        {ORDER_LOCALE, {L"a", L"B", L"n10", L"n9"}},
        {ORDER_NATURAL, {L"a", L"B", L"n9", L"n10"}},
        {ORDER_NATURAL | ORDER_LOCALE, {L"a", L"B", L"n9", L"n10"}},
        {ORDER_LOCALE | ORDER_REVERSE, {L"n9", L"n10", L"B", L"a"}},
        {ORDER_REVERSE, {L"n9", L"n10", L"a", L"B"}},
    };
    for (const Case& c : cases) {
        Handle list;
        append_all(list.handle, {L"n9", L"a", L"n10", L"B"});
        // The mark of a null handle is zero, so the section is the whole list. Each mode gets a
        // fresh list, so no result depends on the order that an earlier sort left.
        ASSERT_EQ(name_list_sort(list.handle, name_list_mark(nullptr), c.mode), 0);
        EXPECT_EQ(read_names(list.handle), c.sorted) << "mode " << c.mode;
    }
}

TEST(NameListSort, TrivialSectionsAndBadMarks) {
    Handle none;
    // A list without a record has nothing to sort and that counts as success, while the same mark
    // on a failed handle is refused.
    EXPECT_EQ(name_list_sort(none.handle, ListMark{0, 0}, ORDER_NATURAL), 0);
    EXPECT_EQ(name_list_sort(WALK_FAILED, ListMark{0, 0}, ORDER_NATURAL), 1);

    Handle list;
    append_all(list.handle, {L"b", L"a"});
    // This mark has offset 4 and count 2. After "c" the list ends at offset 6 with 3 names, so the
    // bad marks below, with offset 7 or count 4, lie just beyond it.
    ListMark end = name_list_mark(list.handle);
    ASSERT_EQ(name_list_append(list.handle, L"c"), 0);
    // A section of one name stays as it is.
    EXPECT_EQ(name_list_sort(list.handle, end, ORDER_LOCALE), 0);
    // A mark beyond the list, by offset or by count, is refused.
    EXPECT_EQ(name_list_sort(list.handle, ListMark{end.offset + 3, end.count}, ORDER_LOCALE), 1);
    EXPECT_EQ(name_list_sort(list.handle, ListMark{end.offset, end.count + 2}, ORDER_LOCALE), 1);
    // "b" still stands before "a", so neither the refused sorts nor the one behind the mark
    // touched the earlier names.
    EXPECT_EQ(read_names(list.handle), (std::vector<std::wstring>{L"b", L"a", L"c"}));
    // The end of the list itself is a valid, empty section.
    EXPECT_EQ(name_list_sort(list.handle, name_list_mark(list.handle), ORDER_LOCALE), 0);
}

}  // namespace
