// The directory walker on a small tree of real files in the temporary folder.
// All names are valid 8.3 names, so that the search's matching through short
// names finds nothing that the long names would not.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include "fs/directory_walker.h"
#include "fs/folder_search.h"
#include "fs/name_list.h"
#include "list_names.h"
#include "temp_folder.h"

namespace {

// Reads a walk's result and releases it; a failed walk reads as {"<failed>"}
// and no list as {}.
Names take(NameListHandle* result) {
    // The failure marker returns before either list function can receive it. Windows forbids < and
    // > in file names, so the text cannot be confused with a listed entry.
    if (result == WALK_FAILED) {
        return {L"<failed>"};
    }
    // Reading has to come before the release, which ends the use of the handle. A null result
    // takes this path as well, so both functions must accept null.
    Names names = read_names(result);
    name_list_release(result);
    return names;
}

// The tree every test starts from (H: hidden):
//   a1\e.txt  a2.txt  a10.txt  b.dat  emp\  hdir\(H)h.txt  hid.txt(H)
//   only\x.txt(H)  sub\c1.txt  sub\k.dat  sub\deep\d.txt
class WalkerTree : public testing::Test {
protected:
    // Set by SetUp and removed by TearDown. at and header add the backslash after it themselves.
    std::wstring root;

    void SetUp() override {
        // A fatal failure in SetUp, also one inside make_dir or make_file, makes googletest skip
        // the test body, so no test runs on a partial tree. TearDown is still called.
        ASSERT_TRUE(make_temp_folder(L"vw", &root));
        // CreateDirectoryW creates just the last part of a path, so a parent must be made before
        // what it holds: a1 before a1\e.txt, sub before sub\deep.
        make_dir(L"a1");
        make_file(L"a1\\e.txt");
        make_file(L"a2.txt");
        make_file(L"a10.txt");
        make_file(L"b.dat");
        make_dir(L"emp");
        make_dir(L"hdir");
        make_file(L"hdir\\h.txt");
        make_file(L"hid.txt");
        make_dir(L"only");
        make_file(L"only\\x.txt");
        make_dir(L"sub");
        make_file(L"sub\\c1.txt");
        make_file(L"sub\\k.dat");
        make_dir(L"sub\\deep");
        make_file(L"sub\\deep\\d.txt");
        hide(L"hdir");
        hide(L"hid.txt");
        hide(L"only\\x.txt");
    }

    void TearDown() override { remove_tree(root); }

    std::wstring at(const std::wstring& relative) const { return root + L"\\" + relative; }

    // The header that the walker lists for a directory below the root.
    std::wstring header(const std::wstring& relative = L"") const {
        return relative.empty() ? root + L"\\" : root + L"\\" + relative + L"\\";
    }

    void make_dir(const std::wstring& relative) {
        ASSERT_TRUE(CreateDirectoryW(at(relative).c_str(), nullptr)) << at(relative);
    }

    void make_file(const std::wstring& relative) {
        // CREATE_NEW fails on a name that already exists, so a test that adds a duplicate to the
        // tree is reported. The share mode 0 locks others out until the handle is closed, which is
        // why it is closed at once.
        HANDLE file = CreateFileW(at(relative).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << at(relative);
        CloseHandle(file);
    }

    void hide(const std::wstring& relative) {
        // The hidden bit is added to the attributes already there, so the others stay set. The
        // last assertion reads them back, since the tests for hidden entries would mean nothing if
        // the bit had not been stored.
        DWORD attributes = GetFileAttributesW(at(relative).c_str());
        ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
        ASSERT_TRUE(SetFileAttributesW(at(relative).c_str(), attributes | FILE_ATTRIBUTE_HIDDEN));
        ASSERT_TRUE(GetFileAttributesW(at(relative).c_str()) & FILE_ATTRIBUTE_HIDDEN);
    }

    // The pattern is taken relative to the root, so the walker gets a full path. The abort flag
    // comes last here so that it can be left out, while walk_directory takes it third.
    Names walk(const std::wstring& name_pattern, uint32_t flags, walk_filter filter = nullptr,
               void* data = nullptr, const volatile sig_atomic_t* abort_flag = nullptr) {
        return take(walk_directory(at(name_pattern).c_str(), flags, abort_flag, filter, data));
    }
};

TEST_F(WalkerTree, ListsAHeaderThenBareNamesInNaturalOrder) {
    // Natural order compares runs of digits as numbers: 2 is less than 10, so a2.txt comes first,
    // where a comparison by character would put a10.txt first. With neither WALK_FILES nor
    // WALK_DIRS given, just files are listed, which is why deep is absent from sub.
    EXPECT_EQ(walk(L"*.txt", WALK_SORT), (Names{header(), L"a2.txt", L"a10.txt"}));
    EXPECT_EQ(walk(L"sub\\*", WALK_SORT),
              (Names{header(L"sub"), L"c1.txt", L"k.dat"}));
    EXPECT_EQ(walk(L"b.dat", 0), (Names{header(), L"b.dat"}));
    // A search without matches gives no header either, and a directory that does not exist counts
    // as no match, not as a failed walk.
    EXPECT_EQ(walk(L"*.none", WALK_SORT), Names{});
    EXPECT_EQ(walk(L"missing\\*.txt", WALK_SORT), Names{});
}

TEST_F(WalkerTree, PatternWithoutDirectoryPartListsNoHeader) {
    wchar_t previous[MAX_PATH];
    // The current directory belongs to the whole process. It is restored after the last relative
    // walk and before the expectations, because later tests would inherit it and Windows does not
    // remove a directory that is in use as the current one.
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, previous), 0u);
    ASSERT_TRUE(SetCurrentDirectoryW(root.c_str()));
    Names bare = take(walk_directory(L"*.txt", WALK_SORT, nullptr, nullptr, nullptr));
    Names relative = take(walk_directory(L"sub\\*.txt", WALK_SORT, nullptr, nullptr, nullptr));
    Names recursed =
        take(walk_directory(L"?.txt", WALK_SORT | WALK_RECURSE, nullptr, nullptr, nullptr));
    SetCurrentDirectoryW(previous);

    EXPECT_EQ(bare, (Names{L"a2.txt", L"a10.txt"}));
    EXPECT_EQ(relative, (Names{L"sub\\", L"c1.txt"}));
    EXPECT_EQ(recursed, (Names{L"a1\\", L"e.txt", L"sub\\deep\\", L"d.txt"}));
}

TEST_F(WalkerTree, RecursionIsPreOrderWithOwnEntriesFirst) {
    // One sort covers files and directories together, so deep stands between c1.txt and k.dat. emp
    // and only are entered but get no header: one is empty and the other holds just a hidden file.
    // hdir and hid.txt are missing because neither hidden flag is set.
    EXPECT_EQ(walk(L"*", WALK_FILES | WALK_DIRS | WALK_SORT | WALK_RECURSE),
              (Names{header(), L"a1", L"a2.txt", L"a10.txt", L"b.dat", L"emp", L"only", L"sub",
                     header(L"a1"), L"e.txt",
                     header(L"sub"), L"c1.txt", L"deep", L"k.dat",
                     header(L"sub\\deep"), L"d.txt"}));
    // Without WALK_DIRS the directories are walked but not listed.
    EXPECT_EQ(walk(L"*", WALK_SORT | WALK_RECURSE),
              (Names{header(), L"a2.txt", L"a10.txt", L"b.dat", header(L"a1"), L"e.txt",
                     header(L"sub"), L"c1.txt", L"k.dat", header(L"sub\\deep"), L"d.txt"}));
}

// A recursive "*" walk takes its subdirectories from its own search; "?*"
// matches the same names but has them searched for again. Both must enter
// the same directories in the same order.
TEST_F(WalkerTree, StarPatternEntersTheSameSubdirectoriesAsAnyOther) {
    // The cases vary what could change the set or the order of the directories entered: direction,
    // comparison, hidden entries and the listing of directories. WALK_RECURSE alone is unsorted,
    // so there both patterns must agree on the order the search itself gives.
    const uint32_t cases[] = {
        WALK_SORT | WALK_RECURSE,
        WALK_SORT_DESCENDING | WALK_RECURSE,
        WALK_SORT | WALK_ORDER_LOCALE | WALK_RECURSE,
        WALK_RECURSE,
        WALK_SORT | WALK_RECURSE | WALK_RECURSE_HIDDEN,
        WALK_FILES | WALK_DIRS | WALK_HIDDEN | WALK_SORT | WALK_RECURSE,
        WALK_FILES | WALK_DIRS | WALK_HIDDEN | WALK_SORT | WALK_RECURSE | WALK_RECURSE_HIDDEN,
        WALK_DIRS | WALK_DIRS_EMPTY | WALK_SORT | WALK_RECURSE,
        WALK_SORT | WALK_RECURSE | WALK_FULL_PATHS,
    };
    for (uint32_t flags : cases) {
        Names star = walk(L"*", flags);
        // Two empty results would compare as equal and prove nothing, so each case must list
        // something.
        EXPECT_FALSE(star.empty()) << std::hex << flags;
        EXPECT_EQ(star, walk(L"?*", flags)) << "flags " << std::hex << flags;
    }
    // Fixes the actual result for one case, as the loop shows just that the two patterns agree.
    // hdir is entered between a1 and sub, while hid.txt stays out because WALK_HIDDEN is not set.
    EXPECT_EQ(walk(L"*", WALK_SORT | WALK_RECURSE | WALK_RECURSE_HIDDEN),
              (Names{header(), L"a2.txt", L"a10.txt", L"b.dat", header(L"a1"), L"e.txt",
                     header(L"hdir"), L"h.txt", header(L"sub"), L"c1.txt", L"k.dat",
                     header(L"sub\\deep"), L"d.txt"}));
}

TEST_F(WalkerTree, RecursionFindsMatchesBelowATopThatHasNone) {
    EXPECT_EQ(walk(L"?.txt", WALK_SORT | WALK_RECURSE),
              (Names{header(L"a1"), L"e.txt", header(L"sub\\deep"), L"d.txt"}));
    EXPECT_EQ(walk(L"?.txt", WALK_SORT), Names{});
}

// Two flags act independently: WALK_HIDDEN decides whether a hidden entry is listed,
// WALK_RECURSE_HIDDEN whether a hidden directory is entered. The x.txt cases need just the first,
// because the directory only is itself visible.
TEST_F(WalkerTree, HiddenEntriesNeedTheirFlags) {
    struct Case {
        uint32_t flags;
        const wchar_t* pattern;
        Names expected;
    };
    const uint32_t base = WALK_FILES | WALK_DIRS | WALK_SORT | WALK_RECURSE;
    const Case cases[] = {
        {base, L"h*", {}},
        {WALK_SORT | WALK_HIDDEN, L"*.txt", {header(), L"a2.txt", L"a10.txt", L"hid.txt"}},
        // Listed, but not entered.
        {base | WALK_HIDDEN, L"h*", {header(), L"hdir", L"hid.txt"}},
        {base | WALK_HIDDEN | WALK_RECURSE_HIDDEN, L"h*",
         {header(), L"hdir", L"hid.txt", header(L"hdir"), L"h.txt"}},
        // Entered without being listed; its visible entries are listed.
        {base | WALK_RECURSE_HIDDEN, L"h*", {header(L"hdir"), L"h.txt"}},
        {WALK_SORT | WALK_RECURSE, L"x.txt", {}},
        {WALK_SORT | WALK_RECURSE | WALK_HIDDEN, L"x.txt", {header(L"only"), L"x.txt"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(walk(c.pattern, c.flags), c.expected)
            << c.pattern << " flags " << std::hex << c.flags;
    }
}

TEST_F(WalkerTree, FullPathsReplaceHeaders) {
    // Sorting works within one directory and not over the finished list: a10.txt comes before
    // a1\e.txt because the top's own files precede those of its subdirectories.
    EXPECT_EQ(walk(L"*.txt", WALK_SORT | WALK_RECURSE | WALK_FULL_PATHS),
              (Names{at(L"a2.txt"), at(L"a10.txt"), at(L"a1\\e.txt"), at(L"sub\\c1.txt"),
                     at(L"sub\\deep\\d.txt")}));
    // Without headers the names of different directories follow one another directly: b.dat is
    // from the top and k.dat from sub.
    EXPECT_EQ(walk(L"*.dat", WALK_SORT | WALK_NO_HEADER | WALK_RECURSE),
              (Names{L"b.dat", L"k.dat"}));
}

TEST_F(WalkerTree, FirstOnlyEndsInTheFirstDirectoryThatLists) {
    // The top has no match and so does not end the walk; a1 is the first directory to list
    // something, and sub\deep\d.txt is never reached. In the next case b.dat at the top already
    // ends it before sub\k.dat.
    EXPECT_EQ(walk(L"?.txt", WALK_SORT | WALK_RECURSE | WALK_FIRST_ONLY),
              (Names{header(L"a1"), L"e.txt"}));
    EXPECT_EQ(walk(L"*.dat", WALK_SORT | WALK_RECURSE | WALK_FIRST_ONLY),
              (Names{header(), L"b.dat"}));
    EXPECT_EQ(walk(L"d.txt", WALK_RECURSE | WALK_FIRST_ONLY | WALK_FULL_PATHS),
              (Names{at(L"sub\\deep\\d.txt")}));
    // One of the two top-level matches, whichever the search returns first.
    Names first = walk(L"a*.txt", WALK_FIRST_ONLY | WALK_RECURSE);
    // Two lines are the header and a single name. The assertion is fatal because the lines after
    // it index both.
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0], header());
    EXPECT_TRUE(first[1] == L"a2.txt" || first[1] == L"a10.txt") << first[1];
}

TEST_F(WalkerTree, ContentTestsChooseDirectories) {
    struct Case {
        uint32_t flags;
        Names expected;
    };
    // WALK_HIDDEN acts twice here: it lets hdir be listed, and it makes hidden files count as
    // content. That moves the directory only from the empty group to the group with files, while
    // emp stays empty under either setting.
    const Case cases[] = {
        {WALK_DIRS | WALK_SORT, {header(), L"a1", L"emp", L"only", L"sub"}},
        // "only" holds nothing but a hidden file.
        {WALK_DIRS | WALK_SORT | WALK_DIRS_WITH_FILES, {header(), L"a1", L"sub"}},
        {WALK_DIRS | WALK_SORT | WALK_DIRS_WITH_FILES | WALK_HIDDEN,
         {header(), L"a1", L"hdir", L"only", L"sub"}},
        {WALK_DIRS | WALK_SORT | WALK_DIRS_EMPTY, {header(), L"emp", L"only"}},
        {WALK_DIRS | WALK_SORT | WALK_DIRS_EMPTY | WALK_HIDDEN, {header(), L"emp"}},
        // No directory is both.
        {WALK_DIRS | WALK_SORT | WALK_DIRS_WITH_FILES | WALK_DIRS_EMPTY, {}},
        {WALK_FILES | WALK_DIRS | WALK_SORT | WALK_DIRS_WITH_FILES | WALK_DIRS_EMPTY,
         {header(), L"a2.txt", L"a10.txt", L"b.dat"}},
        // Files are not subject to the content tests.
        {WALK_FILES | WALK_DIRS | WALK_SORT | WALK_DIRS_EMPTY,
         {header(), L"a2.txt", L"a10.txt", L"b.dat", L"emp", L"only"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(walk(L"*", c.flags), c.expected) << "flags " << std::hex << c.flags;
    }
    // Below the top the content tests look into the right directories.
    EXPECT_EQ(walk(L"*", WALK_DIRS | WALK_SORT | WALK_RECURSE | WALK_DIRS_WITH_FILES),
              (Names{header(), L"a1", L"sub", header(L"sub"), L"deep"}));
}

TEST_F(WalkerTree, DirectoryHasEntriesCountsWhatItIsAskedFor) {
    // nest holds a directory and no file, which separates the two questions: it has entries when
    // anything counts, and none when files_only is set.
    make_dir(L"nest");
    make_dir(L"nest\\inner");
    struct Case {
        const wchar_t* pattern;
        int include_hidden;
        int files_only;
        int expected;
    };
    // emp gives 0 even with hidden entries included, so the . and .. that a search returns are not
    // counted. A missing directory also gives 0, the same answer as an empty one.
    const Case cases[] = {
        {L"emp\\*", 1, 0, 0},   {L"a1\\*", 0, 1, 1},   {L"a1\\*", 0, 0, 1},
        {L"only\\*", 0, 0, 0},  {L"only\\*", 1, 0, 1}, {L"only\\*", 1, 1, 1},
        {L"nest\\*", 0, 0, 1},  {L"nest\\*", 0, 1, 0}, {L"missing\\*", 1, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(directory_has_entries(at(c.pattern).c_str(), c.include_hidden, c.files_only),
                  c.expected)
            << c.pattern << " " << c.include_hidden << c.files_only;
    }
}

TEST_F(WalkerTree, SortOrders) {
    struct Case {
        uint32_t flags;
        Names expected;
    };
    // WALK_SORT_DESCENDING sorts by itself and wins when WALK_SORT is set too. Locale order
    // compares digits one by one, so a10.txt precedes a2.txt because 1 precedes 2; adding
    // WALK_ORDER_NATURAL brings the numeric order back.
    const Case cases[] = {
        {WALK_SORT_DESCENDING, {header(), L"a10.txt", L"a2.txt"}},
        {WALK_SORT | WALK_SORT_DESCENDING, {header(), L"a10.txt", L"a2.txt"}},
        {WALK_SORT | WALK_ORDER_LOCALE, {header(), L"a10.txt", L"a2.txt"}},
        {WALK_SORT | WALK_ORDER_LOCALE | WALK_ORDER_NATURAL, {header(), L"a2.txt", L"a10.txt"}},
        {WALK_SORT_DESCENDING | WALK_ORDER_LOCALE, {header(), L"a2.txt", L"a10.txt"}},
        // Subdirectories are walked in the same order, headers stay first.
        {WALK_SORT_DESCENDING | WALK_RECURSE,
         {header(), L"a10.txt", L"a2.txt", header(L"sub"), L"c1.txt", header(L"sub\\deep"),
          L"d.txt", header(L"a1"), L"e.txt"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(walk(L"*.txt", c.flags), c.expected) << "flags " << std::hex << c.flags;
    }
}

// Records every call and answers from a rule given by the test.
struct FilterLog {
    // The search pattern and depth of each directory call, in the order the calls came.
    std::vector<std::pair<std::wstring, uint32_t>> directories;
    Names entries;
    // A plain function pointer, so rules are lambdas without captures and reach the test's state
    // through log. Null answers 0 to every call.
    int (*rule)(const std::wstring& pattern, const WIN32_FIND_DATAW* entry, uint32_t depth,
                FilterLog* log);
    // Kept here so that a rule can set it in the middle of a walk that was given its address.
    volatile sig_atomic_t abort_flag;
};

int logging_filter(const wchar_t* pattern, const WIN32_FIND_DATAW* entry, uint32_t depth,
                   void* caller_data) {
    FilterLog* log = static_cast<FilterLog*>(caller_data);
    // A null entry marks the call made for a directory before its entries. Both kinds are recorded
    // before the rule is asked, so the log also holds what the rule then refuses.
    if (entry == nullptr) {
        log->directories.emplace_back(pattern, depth);
    } else {
        log->entries.push_back(entry->cFileName);
    }
    return log->rule != nullptr ? log->rule(pattern, entry, depth, log) : 0;
}

TEST_F(WalkerTree, FilterSeesEachDirectoryOnceInWalkOrder) {
    FilterLog log = {};
    Names listed = walk(L"*.txt", WALK_SORT | WALK_RECURSE, logging_filter, &log);
    EXPECT_EQ(listed, (Names{header(), L"a2.txt", L"a10.txt", header(L"a1"), L"e.txt",
                             header(L"sub"), L"c1.txt", header(L"sub\\deep"), L"d.txt"}));
    // The filter gets the full search pattern, not the bare directory. emp and only are announced
    // although they list nothing; hdir is not, because it is not entered.
    const std::vector<std::pair<std::wstring, uint32_t>> expected = {
        {at(L"*.txt"), 0},         {at(L"a1\\*.txt"), 1},  {at(L"emp\\*.txt"), 1},
        {at(L"only\\*.txt"), 1},   {at(L"sub\\*.txt"), 1}, {at(L"sub\\deep\\*.txt"), 2},
    };
    EXPECT_EQ(log.directories, expected);
    // Hidden entries never reach the filter without WALK_HIDDEN.
    for (const std::wstring& name : log.entries) {
        EXPECT_NE(name, L"hid.txt");
        EXPECT_NE(name, L"x.txt");
    }
    // The five are a2.txt, a10.txt, e.txt, c1.txt and d.txt.
    EXPECT_EQ(log.entries.size(), 5u);
}

TEST_F(WalkerTree, FilterAnswersDecide) {
    struct Case {
        const char* what;
        int (*rule)(const std::wstring&, const WIN32_FIND_DATAW*, uint32_t, FilterLog*);
        Names expected;
    };
    // For a directory call, a negative answer skips the directory and all below it. For an entry,
    // negative ends the listing of that directory but not the descent, and positive drops the one
    // entry. Zero goes on.
    const Case cases[] = {
        {"negative for the directory sub skips it and deep",
         [](const std::wstring& pattern, const WIN32_FIND_DATAW* entry, uint32_t,
            FilterLog*) -> int {
             return entry == nullptr && pattern.find(L"\\sub\\") != std::wstring::npos ? -1 : 0;
         },
         {header(), L"a2.txt", L"a10.txt", header(L"a1"), L"e.txt"}},
        {"negative for the top directory skips everything",
         [](const std::wstring&, const WIN32_FIND_DATAW* entry, uint32_t depth,
            FilterLog*) -> int { return entry == nullptr && depth == 0 ? -1 : 0; },
         {}},
        {"negative for the first top entry ends the top listing only",
         [](const std::wstring&, const WIN32_FIND_DATAW* entry, uint32_t depth,
            FilterLog*) -> int { return entry != nullptr && depth == 0 ? -1 : 0; },
         {header(L"a1"), L"e.txt", header(L"sub"), L"c1.txt", header(L"sub\\deep"), L"d.txt"}},
        {"positive leaves out single entries",
         [](const std::wstring&, const WIN32_FIND_DATAW* entry, uint32_t, FilterLog*) -> int {
             // Drops e.txt, c1.txt and d.txt. A directory whose entries are all left out gets no
             // header, so just the top remains.
             return entry != nullptr && entry->cFileName[0] != L'a' ? 1 : 0;
         },
         {header(), L"a2.txt", L"a10.txt"}},
        {"depth limit through the directory call",
         [](const std::wstring&, const WIN32_FIND_DATAW* entry, uint32_t depth,
            FilterLog*) -> int { return entry == nullptr && depth > 1 ? -1 : 0; },
         {header(), L"a2.txt", L"a10.txt", header(L"a1"), L"e.txt", header(L"sub"),
          L"c1.txt"}},
    };
    for (const Case& c : cases) {
        FilterLog log = {};
        log.rule = c.rule;
        EXPECT_EQ(walk(L"*.txt", WALK_SORT | WALK_RECURSE, logging_filter, &log), c.expected)
            << c.what;
    }
}

TEST_F(WalkerTree, NegativeEntryAnswerKeepsWhatWasListed) {
    // The listing of the top ends at a10.txt; what came before it in search
    // order stays, is sorted, and the subdirectories are still walked.
    FilterLog log = {};
    log.rule = [](const std::wstring&, const WIN32_FIND_DATAW* entry, uint32_t depth,
                  FilterLog*) -> int {
        return entry != nullptr && depth == 0 && std::wstring(entry->cFileName) == L"a10.txt"
                   ? -1
                   : 0;
    };
    Names listed = walk(L"a*.txt", WALK_SORT | WALK_RECURSE, logging_filter, &log);
    // The search order of a2.txt and a10.txt is up to the file system, so the expectation is built
    // from the log. If a10.txt came first, nothing is listed, not even a header; otherwise the
    // header and a2.txt are.
    Names entries_at_top;
    for (const std::wstring& name : log.entries) {
        if (name != L"a10.txt") {
            entries_at_top.push_back(name);
        } else {
            break;
        }
    }
    Names expected;
    if (!entries_at_top.empty()) {
        expected.push_back(header());
        expected.insert(expected.end(), entries_at_top.begin(), entries_at_top.end());
    }
    EXPECT_EQ(listed, expected);
    EXPECT_NE(std::find(log.entries.begin(), log.entries.end(), L"a10.txt"), log.entries.end());
    // Every subdirectory was still searched.
    EXPECT_EQ(log.directories.size(), 6u);
}

// When a filter ends the top listing early, the top's search has not seen
// every subdirectory, and they are searched for as usual.
TEST_F(WalkerTree, StarPatternWithAnEarlyEndStillEntersEverySubdirectory) {
    FilterLog log = {};
    log.rule = [](const std::wstring&, const WIN32_FIND_DATAW* entry, uint32_t depth,
                  FilterLog*) -> int { return entry != nullptr && depth == 0 ? -1 : 0; };
    EXPECT_EQ(walk(L"*", WALK_SORT | WALK_RECURSE, logging_filter, &log),
              (Names{header(L"a1"), L"e.txt", header(L"sub"), L"c1.txt", L"k.dat",
                     header(L"sub\\deep"), L"d.txt"}));
    // As many directory calls as in a walk that was not cut short.
    EXPECT_EQ(log.directories.size(), 6u);
}

TEST_F(WalkerTree, AbortFlagFailsTheWholeWalk) {
    struct Case {
        const char* what;
        int (*rule)(const std::wstring&, const WIN32_FIND_DATAW*, uint32_t, FilterLog*);
    };
    const Case cases[] = {
        {"set at the first entry",
         [](const std::wstring&, const WIN32_FIND_DATAW* entry, uint32_t, FilterLog* log) -> int {
             if (entry != nullptr) {
                 log->abort_flag = 1;
             }
             return 0;
         }},
        {"set when entering a subdirectory",
         [](const std::wstring&, const WIN32_FIND_DATAW* entry, uint32_t depth,
            FilterLog* log) -> int {
             if (entry == nullptr && depth == 1) {
                 log->abort_flag = 1;
             }
             return 0;
         }},
        {"set at the deepest entry, after everything else was listed",
         [](const std::wstring&, const WIN32_FIND_DATAW* entry, uint32_t,
            FilterLog* log) -> int {
             if (entry != nullptr && std::wstring(entry->cFileName) == L"d.txt") {
                 log->abort_flag = 1;
             }
             return 0;
         }},
    };
    for (const Case& c : cases) {
        FilterLog log = {};
        log.rule = c.rule;
        // The flag passed is the one the rule sets. What was listed before is discarded, even in
        // the last case, where d.txt is the final entry of the final directory, so the flag must
        // also be looked at after the last entry.
        EXPECT_EQ(walk(L"*.txt", WALK_SORT | WALK_RECURSE, logging_filter, &log, &log.abort_flag),
                  Names{L"<failed>"})
            << c.what;
        // The walk reads the flag but does not reset it. The cast gives googletest a plain int
        // instead of a volatile object.
        EXPECT_EQ(static_cast<int>(log.abort_flag), 1) << c.what;
    }

    // Without recursion only the check before the second entry can see it.
    FilterLog single = {};
    single.rule = cases[0].rule;
    EXPECT_EQ(walk(L"a*.txt", WALK_SORT, logging_filter, &single, &single.abort_flag),
              Names{L"<failed>"});
    // The second match never reached the filter.
    EXPECT_EQ(single.entries.size(), 1u);

    // A flag set beforehand stops the walk before the first directory call, hence the empty log. A
    // flag that stays 0 gives the same list as passing none.
    volatile sig_atomic_t already = 1;
    FilterLog log = {};
    EXPECT_EQ(walk(L"*.txt", WALK_SORT, logging_filter, &log, &already), Names{L"<failed>"});
    EXPECT_TRUE(log.directories.empty());
    volatile sig_atomic_t clear = 0;
    EXPECT_EQ(walk(L"*.txt", WALK_SORT, nullptr, nullptr, &clear),
              (Names{header(), L"a2.txt", L"a10.txt"}));
}

TEST_F(WalkerTree, ShortNamesListAnEightDotThreeNameByItsLongName) {
    // Ten characters before the dot are too many for an 8.3 name, so the file system gives this
    // file a separate short one. a2.txt and a10.txt already fit, have no alternate name and must
    // be listed as they are.
    make_file(L"longername.txt");
    Names listed = walk(L"*.txt", WALK_SORT | WALK_SHORT_NAMES);
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed[0], header());

    WIN32_FIND_DATAW data;
    // Without a wildcard the search returns this one file. Its data is filled in by the first
    // call, so the handle can be closed before the data is read.
    HANDLE search = FindFirstFileW(at(L"longername.txt").c_str(), &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    FindClose(search);
    std::wstring short_name = data.cAlternateFileName;
    // Needs a volume that creates short names; on one that does not, the test stops here.
    ASSERT_FALSE(short_name.empty());
    ASSERT_NE(short_name, L"longername.txt");

    // The names are looked up and not compared in order, because the short name is chosen by the
    // file system and its place in the sort follows from it.
    Names names(listed.begin() + 1, listed.end());
    EXPECT_NE(std::find(names.begin(), names.end(), L"a2.txt"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), L"a10.txt"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), short_name), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), L"longername.txt"), names.end());

    Names long_names = walk(L"*.txt", WALK_SORT);
    EXPECT_NE(std::find(long_names.begin(), long_names.end(), L"longername.txt"),
              long_names.end());
}

TEST(WalkerPatterns, NothingToSearchGivesNone) {
    const wchar_t* patterns[] = {
        L"", L"dir\\", L"dir/", L"C:", L"C:\\", L".", L"..", L"dir\\.", L"dir\\..", L"\\\\?\\",
        L"\\\\.\\", L"\\\\?\\C:",
    };
    for (const wchar_t* pattern : patterns) {
        FilterLog log = {};
        // Called directly because take turns a null result and an empty list into the same value,
        // and here it must be null.
        NameListHandle* result = walk_directory(pattern, WALK_SORT, nullptr, logging_filter, &log);
        EXPECT_EQ(result, nullptr) << pattern;
        name_list_release(result);
        // Not even the directory call: no search was made.
        EXPECT_TRUE(log.directories.empty()) << pattern;
    }
    EXPECT_EQ(walk_directory(nullptr, WALK_SORT, nullptr, nullptr, nullptr), nullptr);
}

TEST(WalkerPatterns, OverlongPatternFails) {
    // 0x8000 is 32768 characters, one more than the 32767 that are still accepted. The shorter
    // pattern must give null, which means no match, and not WALK_FAILED.
    std::wstring overlong(0x8000, L'a');
    EXPECT_EQ(walk_directory(overlong.c_str(), WALK_SORT, nullptr, nullptr, nullptr),
              WALK_FAILED);
    // One character less is searched and simply finds nothing.
    std::wstring longest(0x7FFF, L'a');
    EXPECT_EQ(walk_directory(longest.c_str(), WALK_SORT, nullptr, nullptr, nullptr), nullptr);
}

// A search that breaks off before its end has not shown every entry that the
// name matches: the walk fails and hands on nothing, wherever the search that
// broke off lies (the named directory, one below it, a directory's content
// test). Every search breaks off after that many entries (the tests' seam);
// below: tiny\ (".", "..", wide) and tiny\wide\ (".", "..", and five hidden
// files).
class WalkerBreaks : public WalkerTree {
protected:
    void SetUp() override {
        WalkerTree::SetUp();
        make_dir(L"tiny");
        make_dir(L"tiny\\wide");
        for (const wchar_t* name : {L"w1.txt", L"w2.txt", L"w3.txt", L"w4.txt", L"w5.txt"}) {
            std::wstring file = std::wstring(L"tiny\\wide\\") + name;
            make_file(file);
            hide(file);
        }
    }

    void TearDown() override {
        folder_search_break_after_for_tests(0);
        WalkerTree::TearDown();
    }

    Names walk_breaking(unsigned entries, const std::wstring& name_pattern, uint32_t flags) {
        folder_search_break_after_for_tests(entries);
        Names names = walk(name_pattern, flags);
        folder_search_break_after_for_tests(0);
        return names;
    }
};

TEST_F(WalkerBreaks, ASearchThatBreaksOffFailsTheWalk) {
    const Names failed = {L"<failed>"};
    const uint32_t every = WALK_FILES | WALK_DIRS | WALK_HIDDEN | WALK_SORT;
    Names wide = {header(L"tiny\\wide"), L"w1.txt", L"w2.txt", L"w3.txt", L"w4.txt", L"w5.txt"};
    ASSERT_EQ(walk(L"tiny\\wide\\*", WALK_HIDDEN | WALK_SORT), wide);
    // The named directory's own search, at its first entries and right
    // before the call that tells its end (seven entries).
    for (unsigned entries : {1u, 2u, 6u, 7u}) {
        EXPECT_EQ(walk_breaking(entries, L"tiny\\wide\\*", WALK_HIDDEN | WALK_SORT), failed)
            << entries;
    }
    EXPECT_EQ(walk_breaking(8, L"tiny\\wide\\*", WALK_HIDDEN | WALK_SORT), wide);
    // A wildcard that matches some of the entries: the search breaks off after
    // the entries it gave, matching or not.
    EXPECT_EQ(walk_breaking(2, L"*.txt", WALK_HIDDEN | WALK_SORT), failed);

    // Below the named one: tiny's search is whole (three entries), wide's
    // breaks off; the entries listed before it are not handed on.
    Names tree = {header(L"tiny"), L"wide", header(L"tiny\\wide"), L"w1.txt", L"w2.txt",
                  L"w3.txt", L"w4.txt", L"w5.txt"};
    ASSERT_EQ(walk(L"tiny\\*", every | WALK_RECURSE | WALK_RECURSE_HIDDEN), tree);
    EXPECT_EQ(walk_breaking(4, L"tiny\\*", every | WALK_RECURSE | WALK_RECURSE_HIDDEN), failed);
    // The same with a pattern that has the subdirectories searched for again.
    EXPECT_EQ(walk_breaking(4, L"tiny\\?*", every | WALK_RECURSE | WALK_RECURSE_HIDDEN),
              failed);
    EXPECT_EQ(walk_breaking(8, L"tiny\\*", every | WALK_RECURSE | WALK_RECURSE_HIDDEN), tree);
}

TEST_F(WalkerBreaks, AContentTestThatBreaksOffFailsTheWalk) {
    // Without WALK_HIDDEN the hidden files do not count: wide is empty, and
    // only a search of all its entries can tell.
    ASSERT_EQ(walk(L"tiny\\*", WALK_DIRS | WALK_DIRS_EMPTY | WALK_SORT),
              (Names{header(L"tiny"), L"wide"}));
    ASSERT_EQ(walk(L"tiny\\*", WALK_DIRS | WALK_DIRS_WITH_FILES | WALK_SORT), Names{});
    for (uint32_t test : {WALK_DIRS_EMPTY, WALK_DIRS_WITH_FILES}) {
        EXPECT_EQ(walk_breaking(4, L"tiny\\*", WALK_DIRS | test | WALK_SORT),
                  Names{L"<failed>"})
            << test;
    }
    std::wstring pattern = at(L"tiny\\wide\\*");
    EXPECT_EQ(directory_has_entries(pattern.c_str(), 0, 0), 0);
    folder_search_break_after_for_tests(4);
    EXPECT_EQ(directory_has_entries(pattern.c_str(), 0, 0), -1);
    // A search that finds an entry that counts before it breaks off tells.
    EXPECT_EQ(directory_has_entries(pattern.c_str(), 1, 1), 1);
    folder_search_break_after_for_tests(0);
}

}  // namespace
