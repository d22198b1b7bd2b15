// Full paths and the stored form of path components, against a temporary
// folder tree that is also the current directory while a test runs.
#include <gtest/gtest.h>

#include <windows.h>

#include <cwctype>
#include <string>
#include <vector>

#include "fs/full_path.h"
#include "fs/path_names.h"
#include "temp_folder.h"

namespace {

// Holds the path functions against literal and computed strings, mostly inside a fixture that
// builds a small mixed-case tree in a temporary folder and makes that folder current. Expected
// full paths are built from the directory as the system reports it, while lookups type the tree's
// names in another case, so a stored name can be told from a typed one. The helpers join and
// resolve supply a buffer and a stated capacity, then hand back the text and the returned length
// separately. The current directory belongs to the whole process, so each test must leave the
// folder again before its tree is removed.
std::wstring lower(std::wstring text) {
    for (wchar_t& c : text) {
        c = static_cast<wchar_t>(towlower(c));
    }
    return text;
}

// A relative name of exactly length characters, in components short enough
// for any file system.
std::wstring name_of_length(size_t length) {
    std::wstring name;
    while (name.size() < length) {
        // Every index that leaves 39 on division by 40 becomes a separator (39, 79, 119), so each
        // full component has 39 characters.
        name += (name.size() % 40 == 39) ? L'\\' : L'n';
    }
    // A length such as 40 would end on the separator at index 39. Writing a letter over it keeps
    // the length and avoids a trailing separator; the empty check is needed because back() must
    // not be called on an empty string.
    if (!name.empty() && name.back() == L'\\') {
        name.back() = L'n';
    }
    return name;
}

class FullPathTest : public testing::Test {
protected:
    void SetUp() override {
        wchar_t text[MAX_PATH];
        ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, text), 0u);
        // Saved before anything changes, because TearDown runs even when a later assertion in
        // SetUp fails, and it goes back to this directory.
        saved_directory_ = text;
        ASSERT_TRUE(make_temp_folder(L"varnek_full_path_", &root_));
        ASSERT_TRUE(SetCurrentDirectoryW(root_.c_str()));
        // The directory is read back instead of reusing root_, since expected paths must begin
        // with the system's own spelling of it.
        ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, text), 0u);
        current_ = text;

        // CreateDirectoryW makes one level at a time, so the parent has to come before Inner.
        ASSERT_TRUE(CreateDirectoryW(L"MixedCase", nullptr));
        ASSERT_TRUE(CreateDirectoryW(L"MixedCase\\Inner", nullptr));
        HANDLE file = CreateFileW(L"MixedCase\\Inner\\File.TXT", GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        // The file was opened without sharing, so an open handle would block later access to it
        // and its removal in TearDown.
        CloseHandle(file);
        // With 17 characters this name is too long for the 8.3 form, so a file system that keeps
        // short names gives it a separate one.
        ASSERT_TRUE(CreateDirectoryW(L"LongDirectoryName", nullptr));
    }

    void TearDown() override {
        // Windows does not remove a directory that is a process's current one, so the process
        // leaves the tree first.
        SetCurrentDirectoryW(saved_directory_.c_str());
        remove_tree(root_);
    }

    // Calls join_full_path with the stated capacity. The returned length goes to length, and the
    // text comes back empty when that length is 0, so a refused path cannot be mistaken for a
    // result.
    std::wstring join(const wchar_t* base, const std::wstring& name, size_t capacity,
                      size_t* length) {
        // The spare element keeps data() usable even for a capacity of 0. The '#' filling means
        // that an untouched buffer does not look like an empty string.
        std::vector<wchar_t> buffer(capacity + 1, L'#');
        *length = join_full_path(base, name.c_str(), buffer.data(), capacity);
        return *length == 0 ? std::wstring() : std::wstring(buffer.data());
    }

    // resolve_on_disk_names on a copy of path; the copy as the call left it
    // goes to changed_path when asked for.
    std::wstring resolve(const std::wstring& path, size_t capacity, int short_names,
                         size_t* length, std::wstring* changed_path = nullptr) {
        // The function takes a writable path and edits it, so it gets a copy. The range leaves out
        // the string's terminator, which is why one is added by hand.
        std::vector<wchar_t> in(path.begin(), path.end());
        in.push_back(L'\0');
        std::vector<wchar_t> buffer(capacity + 1, L'#');
        *length = resolve_on_disk_names(in.data(), buffer.data(), capacity, short_names);
        // The edited copy dies with this call, so a caller that wants to see the edits must have
        // them copied out here.
        if (changed_path != nullptr) {
            *changed_path = in.data();
        }
        return *length == 0 ? std::wstring() : std::wstring(buffer.data());
    }

    std::wstring saved_directory_;
    std::wstring root_;
    // The temporary folder as the system spells it, without a separator at the end; expected paths
    // add their own.
    std::wstring current_;
};

TEST_F(FullPathTest, RelativeNamesBuildOnCurrentDirectory) {
    // Cutting at the last backslash gives the parent as text: C:\Temp\x becomes C:\Temp. Directly
    // below a root it would give C:, which still yields a right path once \z.txt is added.
    std::wstring parent = current_.substr(0, current_.rfind(L'\\'));
    struct {
        const wchar_t* name;
        std::wstring expected;
    } const cases[] = {
        {L"a.txt", current_ + L"\\a.txt"},
        {L"sub\\..\\b.txt", current_ + L"\\b.txt"},
        {L"x\\.\\y", current_ + L"\\x\\y"},
        {L"x/y", current_ + L"\\x\\y"},
        {L"..\\z.txt", parent + L"\\z.txt"},
        {L".\\sub\\..\\..\\z.txt", parent + L"\\z.txt"},
        // A name at the root lands on the current drive's root.
        {L"\\top.txt", current_.substr(0, 2) + L"\\top.txt"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(testing::Message() << "name: " << item.name);
        size_t length = 0;
        EXPECT_EQ(join(nullptr, item.name, 260, &length), item.expected);
        // The returned length leaves out the terminator, so it equals the size of the expected
        // string.
        EXPECT_EQ(length, item.expected.size());
    }
}

TEST_F(FullPathTest, NameBuildsOnBase) {
    struct {
        const wchar_t* base;
        const wchar_t* name;
        std::wstring expected;
    } const cases[] = {
        // A relative name replaces the base's file name.
        {L"C:\\dir\\file.txt", L"other.txt", L"C:\\dir\\other.txt"},
        {L"C:\\dir\\file.txt", L"..\\up.txt", L"C:\\up.txt"},
        {L"C:\\dir\\sub\\", L"n.txt", L"C:\\dir\\sub\\n.txt"},
        {L"\\\\server\\share\\dir\\f.txt", L"g.txt", L"\\\\server\\share\\dir\\g.txt"},
        {L"dir\\f.txt", L"n.txt", current_ + L"\\dir\\n.txt"},
        // A name that begins with a separator lands on the base's root.
        {L"C:\\dir\\file.txt", L"\\top.txt", L"C:\\top.txt"},
        {L"C:\\dir\\file.txt", L"/top.txt", L"C:\\top.txt"},
        {L"\\\\server\\share\\dir\\f.txt", L"\\x.txt", L"\\\\server\\share\\x.txt"},
        // An absolute name ignores the base.
        {L"C:\\dir\\file.txt", L"D:\\abs\\n.txt", L"D:\\abs\\n.txt"},
        {L"C:\\dir\\file.txt", L"\\\\other\\share\\y", L"\\\\other\\share\\y"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(testing::Message() << "base: " << item.base << " name: " << item.name);
        size_t length = 0;
        EXPECT_EQ(join(item.base, item.name, 260, &length), item.expected);
        EXPECT_EQ(length, item.expected.size());
    }
}

TEST_F(FullPathTest, WithoutBufferGivesLengthNeeded) {
    std::wstring expected = current_ + L"\\sub\\a.txt";
    // The length asked for this way has no room for a terminator in it, so a caller must allocate
    // one character more. The folder sub does not exist in the tree and need not.
    EXPECT_EQ(join_full_path(nullptr, L"sub\\a.txt", nullptr, 0), expected.size());
    // A capacity without a buffer is not used.
    EXPECT_EQ(join_full_path(nullptr, L"sub\\a.txt", nullptr, 260), expected.size());
}

TEST_F(FullPathTest, FullPathMustFitCapacity) {
    // The subtractions below are unsigned and would wrap for a very long directory. This bound
    // leaves a name of at least 59 characters.
    ASSERT_LT(current_.size(), 200u);
    // With a current directory of 50 characters the name gets 259 - 50 - 1 = 208, so 50 + 1 + 208
    // makes 259, and the terminator fills the 260th place. The second name is one longer and needs
    // 261.
    std::wstring fits = name_of_length(259 - current_.size() - 1);
    std::wstring too_long = name_of_length(260 - current_.size() - 1);
    ASSERT_EQ((current_ + L"\\" + fits).size(), 259u);

    size_t length = 0;
    EXPECT_EQ(join(nullptr, fits, 260, &length), current_ + L"\\" + fits);
    EXPECT_EQ(length, 259u);

    // The temporary vector lives until the full expression ends, so its pointer stays valid during
    // the call. It has 261 elements, so the refusal must come from the stated 260, not from the
    // real size.
    EXPECT_EQ(join_full_path(nullptr, too_long.c_str(), std::vector<wchar_t>(261).data(), 260),
              0u);
    // The same path fits a larger buffer, so the 0 above is the capacity's.
    EXPECT_EQ(join(nullptr, too_long, 1000, &length), current_ + L"\\" + too_long);
    EXPECT_EQ(length, 260u);
}

// Rows differ from their expectation in letter case and separators alone, so lengths stay equal.
// In nosuch\..\mixedcase the missing folder does no harm to the later lookup, because Windows
// cancels a name followed by .. in the text before it asks the file system.
TEST_F(FullPathTest, StoredFormReplacesTypedForm) {
    struct {
        const wchar_t* path;
        const wchar_t* expected;
    } const cases[] = {
        {L"mixedcase", L"MixedCase"},
        {L"MIXEDCASE\\inner", L"MixedCase\\Inner"},
        {L"mixedcase\\inner\\file.txt", L"MixedCase\\Inner\\File.TXT"},
        // Separators that end components come out as backslashes.
        {L"mixedcase/inner/file.txt", L"MixedCase\\Inner\\File.TXT"},
        {L"mixedcase/", L"MixedCase\\"},
        // Only the separator right after a component is rewritten.
        {L"mixedcase//inner", L"MixedCase\\/Inner"},
        // Separators before the first component keep their form.
        {L"/varnek_no_such_dir/x", L"/varnek_no_such_dir\\x"},
        // Wildcard, dot and missing components stay as written, and the
        // components after them are still looked up.
        {L"mixedcase\\*.txt", L"MixedCase\\*.txt"},
        {L"mixedcase\\inner\\fi?e.txt", L"MixedCase\\Inner\\fi?e.txt"},
        {L"mixedcase\\.\\inner", L"MixedCase\\.\\Inner"},
        {L"mixedcase\\inner\\missing.txt", L"MixedCase\\Inner\\missing.txt"},
        {L"nosuch\\..\\mixedcase\\inner", L"nosuch\\..\\MixedCase\\Inner"},
        {L"nosuch\\inner", L"nosuch\\inner"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(testing::Message() << "path: " << item.path);
        size_t length = 0;
        EXPECT_EQ(resolve(item.path, 260, 0, &length), item.expected);
        EXPECT_EQ(length, std::wstring(item.expected).size());
    }
}

TEST_F(FullPathTest, PathIsChangedInPlaceOnlyAtDriveAndSeparators) {
    size_t length = 0;
    std::wstring changed;
    // The result is ignored here; what counts is the input afterwards. Its letters keep the typed
    // case, so stored names go to the buffer and not back into the path.
    resolve(L"mixedcase/inner//file.txt", 260, 0, &length, &changed);
    EXPECT_EQ(changed, L"mixedcase\\inner\\/file.txt");

    std::wstring drive_path = L"c:/varnek_no_such_dir/*";
    // Neither the missing folder nor the wildcard has a stored form to take, so the buffer and the
    // edited input end up the same.
    EXPECT_EQ(resolve(drive_path, 260, 0, &length, &changed), L"C:\\varnek_no_such_dir\\*");
    EXPECT_EQ(changed, L"C:\\varnek_no_such_dir\\*");
}

TEST_F(FullPathTest, AbsolutePathGetsStoredCaseAndUpperCaseDrive) {
    // Lowering the whole directory makes the lookup restore the case of the tree's own folders and
    // of the drive letter.
    std::wstring typed = lower(current_) + L"\\mixedcase\\INNER";
    size_t length = 0;
    std::wstring resolved = resolve(typed, 260, 0, &length);
    ASSERT_EQ(length, typed.size());
    EXPECT_TRUE(iswupper(resolved[0]));
    // The test does not know the stored case of the folders above the tree, so the whole path is
    // compared without regard to case.
    EXPECT_EQ(lower(resolved), lower(typed));
    // The tail \MixedCase\Inner has 1 + 9 + 1 + 5 = 16 characters, and its stored case is known
    // because SetUp created it.
    EXPECT_EQ(resolved.substr(resolved.size() - 16), L"\\MixedCase\\Inner");

    // Behind the long-path prefix the "?" and the drive are the root.
    std::wstring prefixed = L"\\\\?\\" + typed;
    resolved = resolve(prefixed, 300, 0, &length);
    ASSERT_EQ(length, prefixed.size());
    EXPECT_EQ(resolved.substr(0, 6), prefixed.substr(0, 6));
    EXPECT_EQ(resolved.substr(resolved.size() - 16), L"\\MixedCase\\Inner");
}

TEST_F(FullPathTest, ServerAndShareAreNeverLookedUp) {
    size_t length = 0;
    EXPECT_EQ(resolve(L"\\\\Srv\\Shr", 260, 0, &length), L"\\\\Srv\\Shr");
    // The two leading separators keep their form, while those after the server and the share turn
    // into backslashes: 2 + 3 + 1 + 3 + 1 gives the 10 characters checked below.
    EXPECT_EQ(resolve(L"//Srv/Shr/", 260, 0, &length), L"//Srv\\Shr\\");
    EXPECT_EQ(length, 10u);
}

TEST_F(FullPathTest, ShortNamesAndLongNames) {
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(L"LongDirectoryName", &entry);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    FindClose(search);
    // The directory entry carries the short name, and the field is empty when there is none; the
    // tests of both directions then have nothing to work with.
    std::wstring short_name = entry.cAlternateFileName;
    if (short_name.empty()) {
        GTEST_SKIP() << "the file system gives this folder no short name";
    }

    size_t length = 0;
    // The last argument picks the form: 0 turns a short name such as LONGDI~1 into the long one, 1
    // does the reverse. The missing x stays as typed in both.
    EXPECT_EQ(resolve(short_name + L"\\x", 260, 0, &length), L"LongDirectoryName\\x");
    EXPECT_EQ(resolve(L"longdirectoryname\\x", 260, 1, &length), short_name + L"\\x");
}

TEST_F(FullPathTest, ResultMustFitCapacity) {
    size_t length = 0;
    // "MixedCase\Inner" has 15 characters.
    EXPECT_EQ(resolve(L"mixedcase\\inner", 16, 0, &length), L"MixedCase\\Inner");
    // The terminator needs a place too, so 15 characters do not fit a capacity of 15.
    EXPECT_EQ(resolve(L"mixedcase\\inner", 15, 0, &length), L"");
    EXPECT_EQ(length, 0u);
    // The same bound holds when a separator is the last character.
    EXPECT_EQ(resolve(L"mixedcase\\", 11, 0, &length), L"MixedCase\\");
    EXPECT_EQ(resolve(L"mixedcase\\", 10, 0, &length), L"");
    EXPECT_EQ(length, 0u);

    // The parameter is writable, so this has to be an array and not a string literal.
    wchar_t path[] = L"mixedcase\\inner";
    EXPECT_EQ(resolve_on_disk_names(path, nullptr, 0, 0), 15u);
}

TEST_F(FullPathTest, EmptyPathLeavesBufferAlone) {
    wchar_t buffer[8] = L"keep";
    wchar_t empty[1] = L"";
    // An empty path returns before the buffer is touched, not even writing a terminator, so a
    // caller must look at the returned 0 and not at the buffer.
    EXPECT_EQ(resolve_on_disk_names(empty, buffer, 8, 0), 0u);
    EXPECT_EQ(std::wstring(buffer), L"keep");
    EXPECT_EQ(resolve_on_disk_path(L"", buffer, 8), 0u);
    EXPECT_EQ(resolve_on_disk_path(nullptr, buffer, 8), 0u);
    EXPECT_EQ(std::wstring(buffer), L"keep");
}

TEST_F(FullPathTest, ResolveOnDiskPathLeavesCallersPathAlone) {
    const wchar_t path[] = L"c:/varnek_no_such_dir/mixedcase";
    wchar_t buffer[260];
    // The count is 3 + 18 + 1 + 9 = 31. The last component stays in lower case because no such
    // entry exists below the missing folder.
    EXPECT_EQ(resolve_on_disk_path(path, buffer, 260), 31u);
    EXPECT_EQ(std::wstring(buffer), L"C:\\varnek_no_such_dir\\mixedcase");
    EXPECT_EQ(std::wstring(path), L"c:/varnek_no_such_dir/mixedcase");

    const wchar_t relative[] = L"mixedcase/inner";
    EXPECT_EQ(resolve_on_disk_path(relative, buffer, 260), 15u);
    EXPECT_EQ(std::wstring(buffer), L"MixedCase\\Inner");
}

TEST_F(FullPathTest, ResolveOnDiskPathRefusesOverlongPath) {
    // Larger than either path needs, so the refusal of 32768 characters comes from the path's
    // length and not from the capacity.
    std::vector<wchar_t> buffer(32800);
    std::wstring longest(32767, L'q');
    EXPECT_EQ(resolve_on_disk_path(longest.c_str(), buffer.data(), buffer.size()), 32767u);
    std::wstring too_long(32768, L'q');
    EXPECT_EQ(resolve_on_disk_path(too_long.c_str(), buffer.data(), buffer.size()), 0u);
}

TEST(FindSeparator, FirstOfEitherKind) {
    struct {
        const wchar_t* text;
        int expected_at;
    } const cases[] = {
        {L"", -1}, {L"abc", -1}, {L"a/b\\c", 1}, {L"ab\\c/d", 2}, {L"\\", 0},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(testing::Message() << "text: " << item.text);
        const wchar_t* found = find_separator(item.text);
        // A null result becomes -1, so a text without separators fits the same table as an index.
        EXPECT_EQ(found == nullptr ? -1 : static_cast<int>(found - item.text), item.expected_at);
    }
}

} // namespace
