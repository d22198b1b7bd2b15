// The tests' own tree removal never reaches what a link inside the tree
// points to: not through a link to a file, a link to a folder, a link to the
// folder itself or to its parent.
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

typedef char*(__cdecl* WineUnixNameFunc)(const wchar_t*);
typedef wchar_t*(__cdecl* WineDosNameFunc)(const char*);

// Wine exports these from ntdll and kernel32; Windows has none of them.
bool under_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::wstring widen(const char* text) {
    int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring result(length > 0 ? length : 1, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, &result[0], length);
    result.resize(length > 0 ? length - 1 : 0);
    return result;
}

// The Linux path of a Windows path, under Wine.
std::wstring unix_path(const std::wstring& path) {
    auto convert = reinterpret_cast<WineUnixNameFunc>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"),
                                               "wine_get_unix_file_name")));
    if (convert == nullptr) {
        return std::wstring();
    }
    char* name = convert(path.c_str());
    if (name == nullptr) {
        return std::wstring();
    }
    std::wstring result = widen(name);
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

// Whether an entry of that name is listed (a link is listed whatever its
// target is).
bool listed(const std::wstring& path) {
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(path.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    FindClose(search);
    return true;
}

// Waits until an entry of that name is listed, or no longer listed; false
// when that does not happen within 30 s.
bool wait_listed(const std::wstring& path, bool wanted) {
    for (int round = 0; round < 3000; ++round) {
        if (listed(path) == wanted) {
            return true;
        }
        Sleep(10);
    }
    return false;
}

// Starts a Linux program under Wine (Wine runs a Linux executable that
// CreateProcessW is given). Its process handle does not tell when it ends,
// so the callers wait for what it does.
bool run_linux(const char* program, const std::wstring& arguments) {
    auto convert = reinterpret_cast<WineDosNameFunc>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"),
                                               "wine_get_dos_file_name")));
    if (convert == nullptr) {
        return false;
    }
    wchar_t* dos = convert(program);
    if (dos == nullptr) {
        return false;
    }
    std::wstring application = dos;
    HeapFree(GetProcessHeap(), 0, dos);
    std::wstring command = L"\"" + widen(program) + L"\" " + arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(application.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

std::wstring in_quotes(const std::wstring& text) { return L"\"" + text + L"\""; }

// Makes link a symbolic link to target (a path relative to the link's
// folder, or absolute). Under Wine CreateSymbolicLinkW makes nothing, so
// Linux's ln makes it.
bool make_link(const std::wstring& link, const std::wstring& target, bool folder) {
    if (under_wine()) {
        std::wstring linux_target = target;
        if (target.size() > 2 && target[1] == L':') {
            linux_target = unix_path(target);
        }
        std::wstring folder_of_link = link.substr(0, link.rfind(L'\\'));
        std::wstring linux_link =
            unix_path(folder_of_link) + L"/" + link.substr(link.rfind(L'\\') + 1);
        std::wstring arguments = L"-s " + in_quotes(linux_target) + L" " + in_quotes(linux_link);
        return run_linux("/bin/ln", arguments) && wait_listed(link, true);
    }
    DWORD flags = (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | 0x2;  // unprivileged create
    return CreateSymbolicLinkW(link.c_str(), target.c_str(), flags) != 0;
}

// Removes links from the Linux side, which unlinks the link itself.
void remove_links(const std::vector<std::wstring>& links) {
    std::wstring arguments = L"-f";
    for (const std::wstring& link : links) {
        std::wstring folder_of_link = link.substr(0, link.rfind(L'\\'));
        arguments += L" " + in_quotes(unix_path(folder_of_link) + L"/" +
                                   link.substr(link.rfind(L'\\') + 1));
    }
    if (!links.empty() && run_linux("/bin/rm", arguments)) {
        for (const std::wstring& link : links) {
            EXPECT_TRUE(wait_listed(link, false)) << "the link is still there";
        }
    }
}

void make_folder(const std::wstring& path) { ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr)); }

class RemoveTreeLinks : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(make_temp_folder(L"varnek-temp-folder-", &outer_));
        victim_folder_ = outer_ + L"\\victim";
        victim_file_ = outer_ + L"\\victim.txt";
        tree_ = outer_ + L"\\tree";
        make_folder(victim_folder_);
        write_bytes(victim_folder_ + L"\\kept.txt", "kept behind a link to a folder");
        write_bytes(victim_file_, "kept behind a link to a file");
        SetFileAttributesW(victim_file_.c_str(), FILE_ATTRIBUTE_READONLY);
        make_folder(tree_);
        make_folder(tree_ + L"\\sub");
        write_bytes(tree_ + L"\\plain.txt", "plain");
        write_bytes(tree_ + L"\\sub\\deep.txt", "deep");
        write_bytes(tree_ + L"\\sub\\locked.txt", "read-only and hidden");
        SetFileAttributesW((tree_ + L"\\sub\\locked.txt").c_str(),
                           FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    }

    void TearDown() override {
        remove_links(links_);
        remove_tree(outer_);
    }

    struct LinkCase {
        const wchar_t* name;  // below the tree
        std::wstring target;
        bool folder;
    };

    std::wstring outer_;
    std::wstring victim_folder_;
    std::wstring victim_file_;
    std::wstring tree_;
    std::vector<std::wstring> links_;
};

TEST_F(RemoveTreeLinks, LeavesWhatLinksPointToAndRemovesTheRest) {
    const LinkCase cases[] = {
        {L"to_file.txt", victim_file_, false},
        {L"to_folder", victim_folder_, true},
        {L"sub\\deep_to_folder", victim_folder_, true},
        {L"sub\\deep_to_file", victim_file_, false},
        {L"here", L".", true},
        {L"sub\\up", L"..", true},
    };
    for (const LinkCase& link : cases) {
        std::wstring path = tree_ + L"\\" + link.name;
        if (!make_link(path, link.target, link.folder)) {
            GTEST_SKIP() << "symbolic links cannot be made here";
        }
        links_.push_back(path);
    }

    bool whole = remove_tree(tree_);

    // What the links point to is still there, whole.
    EXPECT_EQ(read_bytes(victim_folder_ + L"\\kept.txt"), "kept behind a link to a folder");
    EXPECT_EQ(read_bytes(victim_file_), "kept behind a link to a file");
    // Its attributes too: the removal clears them on what it removes only.
    EXPECT_EQ(GetFileAttributesW(victim_file_.c_str()) & FILE_ATTRIBUTE_READONLY,
              static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    // Everything that is no link is gone.
    EXPECT_FALSE(exists(tree_ + L"\\plain.txt"));
    EXPECT_FALSE(exists(tree_ + L"\\sub\\deep.txt"));
    EXPECT_FALSE(exists(tree_ + L"\\sub\\locked.txt"));
    if (under_wine()) {
        // The links stay, and with them the folders that hold them, until
        // the Linux side removes them.
        EXPECT_FALSE(whole);
        remove_links(links_);
        links_.clear();
        EXPECT_TRUE(remove_tree(tree_));
    } else {
        EXPECT_TRUE(whole);
    }
    EXPECT_FALSE(exists(tree_));
    EXPECT_EQ(read_bytes(victim_folder_ + L"\\kept.txt"), "kept behind a link to a folder");
    EXPECT_EQ(read_bytes(victim_file_), "kept behind a link to a file");
}

TEST_F(RemoveTreeLinks, RemovesAWholeTreeWithoutLinks) {
    EXPECT_TRUE(remove_tree(tree_));
    EXPECT_FALSE(exists(tree_));
    EXPECT_EQ(read_bytes(victim_file_), "kept behind a link to a file");
}

}  // namespace
