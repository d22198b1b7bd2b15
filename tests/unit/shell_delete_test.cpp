// The shell deletion call and the device guard, on a temporary folder tree.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <string>
#include <vector>

#include "delete/shell_delete.h"
#include "temp_folder.h"

namespace {

// Tries the shell deletion on real files, the request it builds on a recording function, and the
// access guard on names of several kinds. The fixture tests work in a folder made anew for each
// test, and the recycling check looks into a trash folder shared by the suite. The tests on
// shell_remove_with first arm the global record through expect_call, then read back what
// record_operation stored there. The guard tests cross a fixed set of names with flags or open
// modes in tables. Where a probe must leave no trace, entries_of lists the folder before and after
// it.
std::vector<std::wstring> entries_of(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    // A failed search gives an empty list, so a missing folder and an empty one look the same to
    // the caller.
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = entry.cFileName;
            // The search also reports the folder itself and its parent; without this test an empty
            // folder would not give an empty list.
            if (name != L"." && name != L"..") {
                names.push_back(name);
            }
        } while (FindNextFileW(search, &entry));
        FindClose(search);
    }
    // The names keep the order of the search, and callers compare whole vectors, so a changed
    // order counts as a difference too.
    return names;
}

// Returns void because the ASSERT macros need that. A failed assertion therefore ends this helper
// and marks the test as failed, but the calling test runs on.
void make_file(const std::wstring& path) {
    // CREATE_NEW fails on an existing file, so a leftover of the same name shows up as a fixture
    // failure.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << "cannot create the fixture file";
    DWORD written = 0;
    WriteFile(file, "data", 4, &written, nullptr);
    // The handle was opened without sharing, so until it is closed the file can be neither deleted
    // nor opened again for reading or writing.
    CloseHandle(file);
}

// The double-NUL list form the shell takes.
std::wstring shell_list(const std::vector<std::wstring>& paths) {
    // For the paths a and b the result is a, NUL, b, NUL, NUL. The embedded NULs are part of the
    // string, so c_str() hands over the whole list; the list must stay alive during the call that
    // gets the pointer.
    std::wstring list;
    for (const std::wstring& path : paths) {
        list += path;
        list += L'\0';
    }
    list += L'\0';
    return list;
}

// Under Wine the Recycle Bin is the freedesktop trash under XDG_DATA_HOME.
// The tests point it at a folder of their own before the first recycling
// call, so that recycled test files neither reach the user's trash nor go
// unchecked. On Windows there is no such hook and the checks of the trash
// are left out.
typedef char*(CDECL* UnixNameOf)(const wchar_t* dos_name);

// Each test gets its own root_, while the trash folder is static and lasts for the whole suite.
// Recycled files of earlier tests are therefore still there when a later test looks.
class ShellDeleteTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The lookup doubles as the test for Wine: where the export is absent, wine_trash_ stays
        // false and trash_home_ stays empty.
        UnixNameOf unix_name_of = reinterpret_cast<UnixNameOf>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
        if (unix_name_of == nullptr) {
            return;
        }
        make_temp_folder(L"varnek_trash_", &trash_home_);
        char* unix_path = unix_name_of(trash_home_.c_str());
        if (unix_path != nullptr) {
            SetEnvironmentVariableA("XDG_DATA_HOME", unix_path);
            // Wine allocates the Unix name on the process heap and leaves freeing it to the
            // caller. The environment keeps its own copy of the value, so the name can go at once.
            HeapFree(GetProcessHeap(), 0, unix_path);
            // Set only once there is a Unix name for the folder; the tests ask in_trash only when
            // this is true.
            wine_trash_ = true;
        }
    }

    static void TearDownTestSuite() {
        // The name is empty where no trash folder was made, and an empty path must not reach
        // remove_tree.
        if (!trash_home_.empty()) {
            remove_tree(trash_home_);
        }
    }

    void SetUp() override {
        // A fatal failure here makes the framework skip the test body, so no test deletes anything
        // under an empty root_. TearDown still runs.
        ASSERT_TRUE(make_temp_folder(L"varnek_shell_delete_", &root_));
    }

    void TearDown() override { remove_tree(root_); }

    std::wstring in_root(const wchar_t* name) const { return root_ + L"\\" + name; }

    // The freedesktop trash keeps the items themselves under Trash/files by their own name. As the
    // trash is shared by the suite, a test needs a file name that no other test uses.
    static bool in_trash(const wchar_t* name) {
        return exists(trash_home_ + L"\\Trash\\files\\" + name);
    }

    static std::wstring trash_home_;
    static bool wine_trash_;
    std::wstring root_;
};

std::wstring ShellDeleteTest::trash_home_;
bool ShellDeleteTest::wine_trash_ = false;

TEST_F(ShellDeleteTest, PermanentModeRemovesFileForGood) {
    std::wstring path = in_root(L"gone_for_good.txt");
    make_file(path);
    std::wstring list = shell_list({path});
    // Permanent mode must remove the file without passing it through the trash, so under Wine its
    // absence there is checked as well as its absence from the folder.
    EXPECT_EQ(shell_remove(nullptr, list.c_str(), SHELL_REMOVE_PERMANENT), 0);
    EXPECT_FALSE(exists(path));
    if (wine_trash_) {
        EXPECT_FALSE(in_trash(L"gone_for_good.txt"));
    }
}

TEST_F(ShellDeleteTest, PermanentModeRemovesFolderWithContents) {
    std::wstring folder = in_root(L"folder");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    // With a file inside, the folder cannot be removed by a plain directory removal; the call has
    // to delete the contents too.
    make_file(folder + L"\\inside.txt");
    std::wstring list = shell_list({folder});
    EXPECT_EQ(shell_remove(nullptr, list.c_str(), SHELL_REMOVE_PERMANENT), 0);
    EXPECT_FALSE(exists(folder));
}

TEST_F(ShellDeleteTest, RecycleModeMovesFileToRecycleBin) {
    std::wstring path = in_root(L"recycled.txt");
    make_file(path);
    std::wstring list = shell_list({path});
    // Mode 0 leaves the permanent bit clear, which selects recycling. The file leaves its folder
    // in both modes, so only the trash check tells the two apart.
    EXPECT_EQ(shell_remove(nullptr, list.c_str(), 0), 0);
    EXPECT_FALSE(exists(path));
    if (wine_trash_) {
        EXPECT_TRUE(in_trash(L"recycled.txt"));
    }
}

TEST_F(ShellDeleteTest, EveryNameOfTheListIsRemoved) {
    std::wstring first = in_root(L"first.txt");
    std::wstring second = in_root(L"second.txt");
    make_file(first);
    make_file(second);
    // Two names make the list first, NUL, second, NUL, NUL. A call that took the first NUL for the
    // end would leave second.txt in place.
    std::wstring list = shell_list({first, second});
    EXPECT_EQ(shell_remove(nullptr, list.c_str(), SHELL_REMOVE_PERMANENT), 0);
    EXPECT_FALSE(exists(first));
    EXPECT_FALSE(exists(second));
}

TEST_F(ShellDeleteTest, MissingItemFailsInBothModes) {
    // The name is well formed but no file was made for it, so the failure has to come from the
    // deletion itself. It is reported as 1 in both modes.
    std::wstring list = shell_list({in_root(L"no_such_file.txt")});
    EXPECT_EQ(shell_remove(nullptr, list.c_str(), SHELL_REMOVE_PERMANENT), 1);
    EXPECT_EQ(shell_remove(nullptr, list.c_str(), 0), 1);
}

TEST(ShellRemove, NullListFails) {
    EXPECT_EQ(shell_remove(nullptr, nullptr, 0), 1);
    EXPECT_EQ(shell_remove(nullptr, nullptr, SHELL_REMOVE_PERMANENT), 1);
}

// A stand-in for the shell's file operation that records its request and
// answers as a test sets it up.
struct RecordedCall {
    int calls;
    // A shallow copy: its string pointers still point at the caller's buffers, which lets a test
    // compare them by address.
    SHFILEOPSTRUCTW request;
    int answer;
    BOOL abort;
};

RecordedCall recorded;

// The request is copied as it arrives, before the stand-in answers in it.
int WINAPI record_operation(LPSHFILEOPSTRUCTW request) {
    ++recorded.calls;
    recorded.request = *request;
    request->fAnyOperationsAborted = recorded.abort;
    return recorded.answer;
}

// Must run before each recorded call. It clears the call count and the last request, so that a
// check cannot pass on what an earlier case left.
void expect_call(int answer, BOOL abort) {
    memset(&recorded, 0, sizeof recorded);
    recorded.answer = answer;
    recorded.abort = abort;
}

TEST(ShellRemove, RequestCarriesListWindowAndFlags) {
    // The two expected flag values differ by 0x40, which is set for recycling and clear for
    // permanent removal. Mode 0xFFFFFFFE has every bit but the lowest and still gives 0x0454, the
    // same as mode 0.
    struct {
        unsigned mode;
        unsigned flags;
    } const cases[] = {
        {0, 0x0454},
        {SHELL_REMOVE_PERMANENT, 0x0414},
        // Only bit 0 of the mode counts.
        {0x2, 0x0454},
        {0x3, 0x0414},
        {0xFFFFFFFEu, 0x0454},
    };
    // The written NUL and the one the compiler appends to a literal together form the double NUL
    // that ends the list.
    const wchar_t list[] = L"C:\\dir\\a.txt\0";
    HWND window = reinterpret_cast<HWND>(static_cast<intptr_t>(0x1234));
    for (const auto& item : cases) {
        SCOPED_TRACE(testing::Message() << "mode: " << item.mode);
        expect_call(0, FALSE);
        EXPECT_EQ(shell_remove_with(window, list, item.mode, record_operation), 0);
        EXPECT_EQ(recorded.calls, 1);
        EXPECT_EQ(recorded.request.fFlags, item.flags);
        EXPECT_EQ(recorded.request.wFunc, static_cast<UINT>(FO_DELETE));
        EXPECT_EQ(recorded.request.hwnd, window);
        // Compares addresses, not text: the caller's list has to be passed on itself and not as a
        // copy.
        EXPECT_EQ(recorded.request.pFrom, list);
        EXPECT_EQ(recorded.request.pTo, nullptr);
        EXPECT_FALSE(recorded.request.fAnyOperationsAborted);
        EXPECT_EQ(recorded.request.hNameMappings, nullptr);
        EXPECT_EQ(recorded.request.lpszProgressTitle, nullptr);
    }
}

TEST(ShellRemove, OnlyZeroWithoutAbortIsSuccess) {
    // The answer is collapsed to 0 or 1, so 0x7C comes back as 1. An answer of 0 with the abort
    // flag set also counts as failure, which is why the flag has to be read as well as the return
    // value.
    struct {
        int answer;
        BOOL abort;
        int expected;
    } const cases[] = {
        {0, FALSE, 0},
        {0, TRUE, 1},
        {2, FALSE, 1},
        {0x7C, FALSE, 1},
        {2, TRUE, 1},
    };
    const wchar_t list[] = L"C:\\dir\\a.txt\0";
    for (const auto& item : cases) {
        SCOPED_TRACE(testing::Message() << "answer: " << item.answer << " abort: " << item.abort);
        expect_call(item.answer, item.abort);
        EXPECT_EQ(shell_remove_with(nullptr, list, 0, record_operation), item.expected);
    }
}

TEST(ShellRemove, NullListNeverReachesTheShell) {
    expect_call(0, FALSE);
    EXPECT_EQ(shell_remove_with(nullptr, nullptr, 0, record_operation), 1);
    EXPECT_EQ(recorded.calls, 0);
}

// What check_file_access and probe_file_type are tried on.
// NEW_NAME does not exist but its folder does; NEW_NAME_NO_FOLDER has no
// folder either. LOCKED_FILE is held open by the fixture without sharing.
enum Subject {
    PLAIN_FILE,
    FOLDER,
    NEW_NAME,
    NEW_NAME_NO_FOLDER,
    NULL_DEVICE,
    LOCKED_FILE,
};

// Builds one real example of each subject that needs one on disk; the remaining names are only
// spelled out by name_of.
class DeviceGuardTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(make_temp_folder(L"varnek_device_guard_", &root_));
        make_file(name_of(PLAIN_FILE));
        ASSERT_TRUE(CreateDirectoryW(name_of(FOLDER).c_str(), nullptr));
        make_file(name_of(LOCKED_FILE));
        // Opened after make_file has closed its own handle. Share mode 0 makes later opens for
        // reading or writing fail, while an open that asks for no access still works.
        locked_ = CreateFileW(name_of(LOCKED_FILE).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(locked_, INVALID_HANDLE_VALUE);
    }

    void TearDown() override {
        // TearDown also runs when SetUp stopped early, and then there may be no handle to close.
        // The close comes before remove_tree because the open handle would keep locked.txt from
        // being deleted.
        if (locked_ != INVALID_HANDLE_VALUE) {
            CloseHandle(locked_);
        }
        remove_tree(root_);
    }

    std::wstring name_of(Subject subject) const {
        switch (subject) {
        case PLAIN_FILE:
            return root_ + L"\\plain.txt";
        case FOLDER:
            return root_ + L"\\folder";
        case NEW_NAME:
            return root_ + L"\\new.txt";
        case NEW_NAME_NO_FOLDER:
            return root_ + L"\\no_folder\\new.txt";
        case NULL_DEVICE:
            // A device name is resolved without a folder, so root_ is left out.
            return L"NUL";
        case LOCKED_FILE:
            return root_ + L"\\locked.txt";
        }
        // Reached only by a value outside the enumerators, since each of them returns in the
        // switch.
        return std::wstring();
    }

    std::wstring root_;
    HANDLE locked_ = INVALID_HANDLE_VALUE;
};

const uint32_t FILE_KIND = ACCESS_KIND_FILE;
const uint32_t FOLDER_KIND = ACCESS_KIND_FOLDER;
const uint32_t DEVICE_KIND = ACCESS_KIND_DEVICE;

TEST_F(DeviceGuardTest, KindsAndAccesses) {
    // Flags without a kind accept any kind, as the rows with flags 0 for the file, the folder and
    // the null device show. Several kinds or accesses are alternatives of which one is enough: the
    // locked file gives 0 for read or write, but 1 once ACCESS_ANY is added. A kind that does not
    // match gives 0 whatever the access.
    struct {
        Subject subject;
        uint32_t flags;
        int expected;
    } const cases[] = {
        // An ordinary file: a file with every access, never a device.
        {PLAIN_FILE, 0, 1},
        {PLAIN_FILE, FILE_KIND, 1},
        {PLAIN_FILE, FILE_KIND | ACCESS_ANY, 1},
        {PLAIN_FILE, FILE_KIND | ACCESS_READ, 1},
        {PLAIN_FILE, FILE_KIND | ACCESS_WRITE, 1},
        {PLAIN_FILE, FILE_KIND | ACCESS_ANY_OR_CREATE, 1},
        {PLAIN_FILE, FOLDER_KIND | ACCESS_ANY, 0},
        {PLAIN_FILE, DEVICE_KIND | ACCESS_ANY, 0},
        {PLAIN_FILE, DEVICE_KIND | ACCESS_WRITE, 0},
        {PLAIN_FILE, FOLDER_KIND | DEVICE_KIND, 0},
        // A folder is a folder with any access, and never a file or device.
        {FOLDER, 0, 1},
        {FOLDER, FOLDER_KIND | ACCESS_ANY, 1},
        {FOLDER, FOLDER_KIND | ACCESS_READ, 1},
        {FOLDER, FOLDER_KIND | ACCESS_WRITE, 1},
        {FOLDER, FOLDER_KIND | ACCESS_ANY_OR_CREATE, 1},
        {FOLDER, FILE_KIND | ACCESS_ANY, 0},
        {FOLDER, DEVICE_KIND | ACCESS_ANY, 0},
        {FOLDER, FILE_KIND | DEVICE_KIND | ACCESS_WRITE, 0},
        // A name that could be created counts as a file (or folder) for
        // writing or creating, and for nothing else.
        {NEW_NAME, FILE_KIND | ACCESS_WRITE, 1},
        {NEW_NAME, FILE_KIND | ACCESS_ANY_OR_CREATE, 1},
        {NEW_NAME, FOLDER_KIND | ACCESS_WRITE, 1},
        {NEW_NAME, FILE_KIND | ACCESS_ANY, 0},
        {NEW_NAME, FILE_KIND | ACCESS_READ, 0},
        {NEW_NAME, 0, 0},
        {NEW_NAME, DEVICE_KIND | ACCESS_ANY, 0},
        {NEW_NAME, DEVICE_KIND | ACCESS_WRITE, 0},
        {NEW_NAME_NO_FOLDER, FILE_KIND | ACCESS_WRITE, 0},
        {NEW_NAME_NO_FOLDER, 0 | ACCESS_ANY_OR_CREATE, 0},
        // The null device is a device with every access, and nothing else.
        {NULL_DEVICE, DEVICE_KIND | ACCESS_ANY, 1},
        {NULL_DEVICE, DEVICE_KIND | ACCESS_READ, 1},
        {NULL_DEVICE, DEVICE_KIND | ACCESS_WRITE, 1},
        {NULL_DEVICE, DEVICE_KIND | ACCESS_ANY_OR_CREATE, 1},
        {NULL_DEVICE, DEVICE_KIND, 1},
        {NULL_DEVICE, 0, 1},
        {NULL_DEVICE, 0 | ACCESS_READ, 1},
        {NULL_DEVICE, FILE_KIND | ACCESS_ANY, 0},
        {NULL_DEVICE, FOLDER_KIND | ACCESS_ANY, 0},
        // A file that cannot be opened for reading or writing is no device;
        // an open without access still succeeds on it.
        {LOCKED_FILE, DEVICE_KIND | ACCESS_ANY, 0},
        {LOCKED_FILE, FILE_KIND | ACCESS_ANY, 1},
        {LOCKED_FILE, FILE_KIND | ACCESS_READ, 0},
        {LOCKED_FILE, FILE_KIND | ACCESS_WRITE, 0},
        {LOCKED_FILE, FILE_KIND | ACCESS_READ | ACCESS_WRITE, 0},
        {LOCKED_FILE, FILE_KIND | ACCESS_WRITE | ACCESS_ANY, 1},
        {LOCKED_FILE, 0 | ACCESS_WRITE, 0},
    };
    for (const auto& item : cases) {
        std::wstring name = name_of(item.subject);
        // The same names recur in many rows, so the trace gives the flags too; together they
        // identify the row.
        SCOPED_TRACE(testing::Message() << "name: " << name << " flags: 0x" << std::hex
                                        << item.flags);
        EXPECT_EQ(check_file_access(name.c_str(), item.flags), item.expected);
    }
    // The probes for a name that could be created leave nothing behind.
    EXPECT_FALSE(exists(name_of(NEW_NAME)));
    EXPECT_FALSE(exists(root_ + L"\\no_folder"));
}

TEST_F(DeviceGuardTest, ReadOnlyFolderIsNoFolderForWriting) {
    std::wstring folder = name_of(FOLDER);
    SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_READONLY);
    // Read back instead of relying on the call above, because the attribute may not have been
    // kept.
    DWORD attributes = GetFileAttributesW(folder.c_str());
    if ((attributes & FILE_ATTRIBUTE_READONLY) == 0) {
        // Wine keeps no read-only attribute on a folder it creates, but it
        // reports a host folder without write permission as read-only.
        folder = L"Z:\\proc";
        attributes = GetFileAttributesW(folder.c_str());
        // The failure value has all bits set and would pass the mask comparison below, so it is
        // tested on its own first.
        if (attributes == INVALID_FILE_ATTRIBUTES ||
            (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) !=
                (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) {
            GTEST_SKIP() << "no read-only folder is available";
        }
    }
    EXPECT_EQ(check_file_access(folder.c_str(), FOLDER_KIND | ACCESS_WRITE), 0);
    EXPECT_EQ(check_file_access(folder.c_str(), FOLDER_KIND | ACCESS_READ), 1);
    // Adding ACCESS_ANY turns the refusal into 1, because access of any sort is enough and the
    // folder exists.
    EXPECT_EQ(check_file_access(folder.c_str(), FOLDER_KIND | ACCESS_WRITE | ACCESS_ANY), 1);
    EXPECT_EQ(check_file_access(folder.c_str(), DEVICE_KIND | ACCESS_ANY), 0);
}

TEST_F(DeviceGuardTest, ProbeReportsFileType) {
    // The expected value is the system's file type, or -1 when the open fails. CREATE_NEW turns
    // the outcome round: plain.txt exists and gives -1, while new.txt can be created and gives the
    // disk type.
    struct {
        Subject subject;
        DWORD access;
        DWORD disposition;
        int expected;
    } const cases[] = {
        {PLAIN_FILE, 0, OPEN_EXISTING, static_cast<int>(FILE_TYPE_DISK)},
        {PLAIN_FILE, GENERIC_READ, OPEN_EXISTING, static_cast<int>(FILE_TYPE_DISK)},
        {PLAIN_FILE, GENERIC_WRITE, OPEN_EXISTING, static_cast<int>(FILE_TYPE_DISK)},
        {PLAIN_FILE, GENERIC_READ, CREATE_NEW, -1},
        {FOLDER, GENERIC_READ, OPEN_EXISTING, -1},
        {NEW_NAME, GENERIC_READ, OPEN_EXISTING, -1},
        {NEW_NAME, GENERIC_READ, CREATE_NEW, static_cast<int>(FILE_TYPE_DISK)},
        {NEW_NAME_NO_FOLDER, GENERIC_READ, CREATE_NEW, -1},
        {NULL_DEVICE, GENERIC_READ, OPEN_EXISTING, static_cast<int>(FILE_TYPE_CHAR)},
        {NULL_DEVICE, GENERIC_WRITE, OPEN_EXISTING, static_cast<int>(FILE_TYPE_CHAR)},
        {LOCKED_FILE, 0, OPEN_EXISTING, static_cast<int>(FILE_TYPE_DISK)},
        {LOCKED_FILE, GENERIC_READ, OPEN_EXISTING, -1},
    };
    for (const auto& item : cases) {
        std::wstring name = name_of(item.subject);
        SCOPED_TRACE(testing::Message() << "name: " << name << " access: 0x" << std::hex
                                        << item.access << " disposition: " << item.disposition);
        EXPECT_EQ(probe_file_type(name.c_str(), item.access, item.disposition), item.expected);
    }
    // The CREATE_NEW row did create this file for a moment, so its absence shows that the probe
    // removed it again.
    EXPECT_FALSE(exists(name_of(NEW_NAME)));
    EXPECT_EQ(probe_file_type(nullptr, GENERIC_READ, OPEN_EXISTING), -1);
}

TEST_F(DeviceGuardTest, StreamProbeLeavesNothingBehind) {
    std::vector<std::wstring> before = entries_of(root_);
    // The base file does not exist: the probe creates it for the stream,
    // and the system removes both when the probe's handles close.
    EXPECT_EQ(probe_file_type((root_ + L"\\fresh.txt:extra").c_str(), GENERIC_READ, CREATE_NEW),
              static_cast<int>(FILE_TYPE_DISK));
    EXPECT_FALSE(exists(root_ + L"\\fresh.txt"));
    // Compares the whole folder, which also catches a leftover under another name than the base
    // file.
    EXPECT_EQ(entries_of(root_), before);

    // A name that could be created with a stream counts as one.
    EXPECT_EQ(check_file_access((root_ + L"\\other.txt:extra").c_str(),
                                FILE_KIND | ACCESS_WRITE),
              1);
    EXPECT_EQ(entries_of(root_), before);
}

TEST_F(DeviceGuardTest, StreamProbeKeepsExistingBaseFile) {
    std::wstring base = name_of(PLAIN_FILE);
    std::vector<std::wstring> before = entries_of(root_);
    // The result is left unchecked; what counts here is the state of the base file afterwards.
    probe_file_type((base + L":extra").c_str(), GENERIC_READ, CREATE_NEW);
    EXPECT_TRUE(exists(base));
    EXPECT_EQ(entries_of(root_), before);
    // A file still waiting for deletion would refuse a new open, so this shows that the base file
    // was not marked for removal.
    EXPECT_EQ(probe_file_type(base.c_str(), GENERIC_READ, OPEN_EXISTING),
              static_cast<int>(FILE_TYPE_DISK));
}

TEST_F(DeviceGuardTest, StreamOfNoFileNameCannotBeProbed) {
    // Without its suffix the name is a folder path with no file name.
    EXPECT_EQ(probe_file_type((root_ + L"\\:extra").c_str(), GENERIC_READ, CREATE_NEW), -1);
    EXPECT_EQ(probe_file_type(L":extra", GENERIC_READ, CREATE_NEW), -1);
}

TEST(DeviceGuard, PipeIsNoDevice) {
    const wchar_t name[] = L"\\\\.\\pipe\\varnek_device_guard_test";
    HANDLE server = CreateNamedPipeW(name, PIPE_ACCESS_DUPLEX, 0, PIPE_UNLIMITED_INSTANCES, 512,
                                     512, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    EXPECT_EQ(probe_file_type(name, GENERIC_READ, OPEN_EXISTING),
              static_cast<int>(FILE_TYPE_PIPE));
    CloseHandle(server);

    // The first probe connected to the pipe as a client and used up its only instance. The guard
    // needs a fresh one to connect to.
    server = CreateNamedPipeW(name, PIPE_ACCESS_DUPLEX, 0, PIPE_UNLIMITED_INSTANCES, 512, 512, 0,
                              nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    // The name starts with the device prefix, yet the guard answers 0: the type found by opening
    // it decides, not the spelling.
    EXPECT_EQ(check_file_access(name, DEVICE_KIND | ACCESS_ANY), 0);
    CloseHandle(server);
}

TEST(DeviceGuard, ConsoleIsDeviceWhenItOpens) {
    // CON opens only in a process that has a console.
    if (probe_file_type(L"CON", GENERIC_READ, OPEN_EXISTING) == -1 &&
        probe_file_type(L"CON", GENERIC_WRITE, OPEN_EXISTING) == -1) {
        GTEST_SKIP() << "this process has no console";
    }
    // One direction that opens is enough, which matches the skip above: it applies only when both
    // reading and writing fail.
    EXPECT_EQ(check_file_access(L"CON", DEVICE_KIND | ACCESS_ANY), 1);
}

TEST(DeviceGuard, NullNameIsNothing) {
    // Flags 0 accept every kind of existing name, so the 0 here comes from the null name and not
    // from a kind that does not fit.
    EXPECT_EQ(check_file_access(nullptr, 0), 0);
}

} // namespace
