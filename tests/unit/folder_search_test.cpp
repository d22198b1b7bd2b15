// The one loop that reads a folder to its end: a source of the test's own
// that gives its entries and then ends or fails, the tests' seam that breaks
// every search off, a real directory search, and the shell's enumeration
// through an IEnumIDList of the test's own.
#include <gtest/gtest.h>

#include <windows.h>

#include <objbase.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "fs/folder_search.h"
#include "temp_folder.h"

namespace {

// A source of numbered entries: count of them, then its end, or a failure
// in place of entry number fail_at (-1: none).
struct CountedSource {
    int count;
    int fail_at;
    int given;
    int calls;
};

int counted_next(void* source, void* entry) {
    CountedSource* counted = static_cast<CountedSource*>(source);
    ++counted->calls;
    if (counted->given == counted->fail_at) {
        return FOLDER_NEXT_FAILED;
    }
    if (counted->given == counted->count) {
        return FOLDER_NEXT_END;
    }
    *static_cast<int*>(entry) = counted->given++;
    return FOLDER_NEXT_ENTRY;
}

// Keeps each entry it is handed; stops after stop_after of them (0: never).
struct Visits {
    std::vector<int> seen;
    size_t stop_after;
};

int keep_entry(void* entry, void* caller_data) {
    Visits* visits = static_cast<Visits*>(caller_data);
    visits->seen.push_back(*static_cast<int*>(entry));
    return visits->stop_after != 0 && visits->seen.size() == visits->stop_after ? 1 : 0;
}

std::vector<int> first(int count) {
    std::vector<int> numbers;
    for (int i = 0; i < count; ++i) {
        numbers.push_back(i);
    }
    return numbers;
}

class FolderSearch : public testing::Test {
protected:
    void TearDown() override { folder_search_break_after_for_tests(0); }
};

TEST_F(FolderSearch, TellsAWholeSearchFromABrokenAndAStoppedOne) {
    struct Case {
        int count;
        int fail_at;
        size_t stop_after;
        unsigned break_after; // the tests' seam
        int ended;
        int visited;
    };
    const Case cases[] = {
        {0, -1, 0, 0, FOLDER_SEARCH_WHOLE, 0},
        {1, -1, 0, 0, FOLDER_SEARCH_WHOLE, 1},
        {5, -1, 0, 0, FOLDER_SEARCH_WHOLE, 5},
        // The source fails at its start, after its first entry, after five.
        {5, 0, 0, 0, FOLDER_SEARCH_BROKEN, 0},
        {5, 1, 0, 0, FOLDER_SEARCH_BROKEN, 1},
        {8, 5, 0, 0, FOLDER_SEARCH_BROKEN, 5},
        // The visitor stops it at its first entry, at its last.
        {5, -1, 1, 0, FOLDER_SEARCH_STOPPED, 1},
        {5, -1, 5, 0, FOLDER_SEARCH_STOPPED, 5},
        // A stop before the failure is a stop.
        {5, 3, 2, 0, FOLDER_SEARCH_STOPPED, 2},
        // The seam breaks off after that many entries, also right before the
        // call that would have told the end; a search shorter than it is
        // left alone, and so is one that the visitor stops first.
        {5, -1, 0, 1, FOLDER_SEARCH_BROKEN, 1},
        {5, -1, 0, 3, FOLDER_SEARCH_BROKEN, 3},
        {5, -1, 0, 5, FOLDER_SEARCH_BROKEN, 5},
        {5, -1, 0, 6, FOLDER_SEARCH_WHOLE, 5},
        {0, -1, 0, 1, FOLDER_SEARCH_WHOLE, 0},
        {5, -1, 2, 3, FOLDER_SEARCH_STOPPED, 2},
    };
    for (const Case& c : cases) {
        std::string where = "count " + std::to_string(c.count) + ", fail at " +
                            std::to_string(c.fail_at) + ", stop after " +
                            std::to_string(c.stop_after) + ", break after " +
                            std::to_string(c.break_after);
        folder_search_break_after_for_tests(c.break_after);
        CountedSource source = {c.count, c.fail_at, 0, 0};
        Visits visits = {{}, c.stop_after};
        int entry = -1;
        SetLastError(ERROR_SUCCESS);
        int ended = folder_search(counted_next, &source, &entry, 0, keep_entry, &visits);
        DWORD error = GetLastError();
        folder_search_break_after_for_tests(0);
        EXPECT_EQ(ended, c.ended) << where;
        EXPECT_EQ(visits.seen, first(c.visited)) << where;
        if (c.break_after != 0 && ended == FOLDER_SEARCH_BROKEN) {
            // Broken off as the system does when memory runs out, and without
            // asking the source again.
            EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY)) << where;
            EXPECT_EQ(source.calls, c.visited) << where;
        }
    }
}

TEST_F(FolderSearch, AFirstEntryGivenIsVisitedFirst) {
    // The source has given entry 0 already, as FindFirstFileW does.
    CountedSource source = {3, -1, 1, 0};
    Visits visits = {{}, 0};
    int entry = 0;
    EXPECT_EQ(folder_search(counted_next, &source, &entry, 1, keep_entry, &visits),
              FOLDER_SEARCH_WHOLE);
    EXPECT_EQ(visits.seen, first(3));
    EXPECT_EQ(source.calls, 3);

    folder_search_break_after_for_tests(1);
    CountedSource broken = {3, -1, 1, 0};
    visits.seen.clear();
    entry = 0;
    EXPECT_EQ(folder_search(counted_next, &broken, &entry, 1, keep_entry, &visits),
              FOLDER_SEARCH_BROKEN);
    EXPECT_EQ(visits.seen, first(1));
    EXPECT_EQ(broken.calls, 0);
}

// Keeps the names of a directory search's entries.
int keep_name(void* entry, void* caller_data) {
    static_cast<std::vector<std::wstring>*>(caller_data)
        ->push_back(static_cast<WIN32_FIND_DATAW*>(entry)->cFileName);
    return 0;
}

TEST_F(FolderSearch, ADirectorySearchIsWholeOnlyAtItsEnd) {
    std::wstring root;
    ASSERT_TRUE(make_temp_folder(L"fs", &root));
    for (const wchar_t* name : {L"a.txt", L"b.txt", L"c.txt"}) {
        write_bytes(root + L"\\" + name, "x");
    }
    std::wstring pattern = root + L"\\*";
    // ".", "..", and the three files.
    for (unsigned break_after : {0u, 1u, 4u, 5u, 6u}) {
        folder_search_break_after_for_tests(break_after);
        WIN32_FIND_DATAW entry;
        HANDLE search = FindFirstFileW(pattern.c_str(), &entry);
        ASSERT_NE(search, INVALID_HANDLE_VALUE);
        std::vector<std::wstring> names;
        int ended = file_search(search, &entry, keep_name, &names);
        FindClose(search);
        folder_search_break_after_for_tests(0);
        bool whole = break_after == 0 || break_after > 5;
        EXPECT_EQ(ended, whole ? FOLDER_SEARCH_WHOLE : FOLDER_SEARCH_BROKEN) << break_after;
        EXPECT_EQ(names.size(), whole ? 5u : break_after) << break_after;
    }
    EXPECT_TRUE(remove_tree(root));
}

// The shell's enumeration of a folder, of the test's own: count items, then
// end_answer (S_FALSE: the end) in place of item number fail_at (-1: none);
// with empty_ok, S_OK and no item there instead.
class TestItems : public IEnumIDList {
public:
    TestItems(int count, int fail_at, HRESULT end_answer, bool empty_ok)
        : count_(count), fail_at_(fail_at), end_answer_(end_answer), empty_ok_(empty_ok) {}
    virtual ~TestItems() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IEnumIDList)) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override { return --references_; }

    HRESULT STDMETHODCALLTYPE Next(ULONG wanted, PITEMID_CHILD* items,
                                   ULONG* fetched) override {
        if (wanted != 1) {
            return E_INVALIDARG;
        }
        *fetched = 0;
        if (given_ == fail_at_) {
            return empty_ok_ ? S_OK : end_answer_;
        }
        if (given_ == count_) {
            return S_FALSE;
        }
        // An empty ID list of one item: its terminating zero and the item's
        // number behind it.
        items[0] = static_cast<PITEMID_CHILD>(CoTaskMemAlloc(2 * sizeof(USHORT)));
        USHORT* words = reinterpret_cast<USHORT*>(items[0]);
        words[0] = 0;
        words[1] = static_cast<USHORT>(given_++);
        *fetched = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reset() override {
        given_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumIDList** copy) override {
        *copy = nullptr;
        return E_NOTIMPL;
    }

private:
    int count_;
    int fail_at_;
    HRESULT end_answer_;
    bool empty_ok_;
    int given_ = 0;
    ULONG references_ = 1;
};

// Keeps each item's number and frees the item, as a visitor must.
int keep_item(void* entry, void* caller_data) {
    PITEMID_CHILD item = *static_cast<PITEMID_CHILD*>(entry);
    static_cast<std::vector<int>*>(caller_data)->push_back(reinterpret_cast<USHORT*>(item)[1]);
    CoTaskMemFree(item);
    return 0;
}

TEST_F(FolderSearch, TheShellsEnumerationIsWholeOnlyAtItsFalseAnswer) {
    struct Case {
        int count;
        int fail_at;
        HRESULT answer;
        bool empty_ok;
        unsigned break_after;
        int ended;
        int visited;
    };
    const Case cases[] = {
        {0, -1, S_FALSE, false, 0, FOLDER_SEARCH_WHOLE, 0},
        {3, -1, S_FALSE, false, 0, FOLDER_SEARCH_WHOLE, 3},
        {3, 0, E_FAIL, false, 0, FOLDER_SEARCH_BROKEN, 0},
        {3, 1, E_OUTOFMEMORY, false, 0, FOLDER_SEARCH_BROKEN, 1},
        {3, 2, E_FAIL, false, 0, FOLDER_SEARCH_BROKEN, 2},
        // S_OK without an item is no end.
        {3, 2, S_OK, true, 0, FOLDER_SEARCH_BROKEN, 2},
        {3, -1, S_FALSE, false, 1, FOLDER_SEARCH_BROKEN, 1},
        {3, -1, S_FALSE, false, 3, FOLDER_SEARCH_BROKEN, 3},
        {3, -1, S_FALSE, false, 4, FOLDER_SEARCH_WHOLE, 3},
    };
    for (const Case& c : cases) {
        std::string where = "count " + std::to_string(c.count) + ", fail at " +
                            std::to_string(c.fail_at) + ", break after " +
                            std::to_string(c.break_after);
        TestItems items(c.count, c.fail_at, c.answer, c.empty_ok);
        std::vector<int> seen;
        folder_search_break_after_for_tests(c.break_after);
        int ended = shell_item_search(&items, keep_item, &seen);
        folder_search_break_after_for_tests(0);
        EXPECT_EQ(ended, c.ended) << where;
        EXPECT_EQ(seen, first(c.visited)) << where;
        EXPECT_EQ(items.Release(), 0u) << where;
    }
}

} // namespace
