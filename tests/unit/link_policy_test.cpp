// The search for links in an item before the shell gets it: a folder tree
// without links, one with a linked folder deep inside, folders that cannot be
// searched, and the attributes that decide without a search.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "base/wine_host.h"
#include "delete/link_policy.h"
#include "fs/folder_search.h"
#include "temp_folder.h"

namespace {

// Starts a Unix program under Wine, which runs one given by its Unix path.
// Wine gives back no handle to wait on (WaitForSingleObject fails on it,
// measured with Wine 8), so the caller waits for what the program does.
bool start_unix(const std::string& command) {
    std::wstring line(command.begin(), command.end());
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

// Waits up to ten seconds until path is a link (linked true) or is gone
// (linked false); true when it came to that.
bool wait_for_link(const std::wstring& path, bool linked) {
    for (int step = 0; step < 1000; ++step) {
        DWORD attributes = GetFileAttributesW(path.c_str());
        bool is_link = attributes != INVALID_FILE_ATTRIBUTES &&
                       (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if (linked ? is_link : attributes == INVALID_FILE_ATTRIBUTES) {
            return true;
        }
        Sleep(10);
    }
    return false;
}

// The Unix path of a Windows path under Wine, quoted for the Unix program's
// command line; empty when there is none.
std::string quoted_unix_path(const std::wstring& path) {
    char* unix_path = wine_unix_path(path.c_str());
    if (unix_path == nullptr) {
        return std::string();
    }
    std::string quoted = "\"" + std::string(unix_path) + "\"";
    wine_free(unix_path);
    return quoted;
}

// The temporary tree every test starts from:
//   top\a.txt  top\mid\b.txt  top\mid\low\  top\.hid\ (hidden)  target\t.txt
class LinkSearch : public testing::Test {
protected:
    std::wstring root;
    bool linked = false;

    void SetUp() override {
        ASSERT_TRUE(make_temp_folder(L"lp", &root));
        for (const wchar_t* folder : {L"top", L"top\\mid", L"top\\mid\\low", L"top\\.hid",
                                      L"target"}) {
            ASSERT_TRUE(CreateDirectoryW(at(folder).c_str(), nullptr)) << folder;
        }
        for (const wchar_t* name : {L"top\\a.txt", L"top\\mid\\b.txt", L"target\\t.txt"}) {
            write_bytes(at(name), "x");
        }
        ASSERT_TRUE(SetFileAttributesW(at(L"top\\.hid").c_str(), FILE_ATTRIBUTE_HIDDEN));
    }

    void TearDown() override {
        if (linked) {
            remove_link(at(L"top\\mid\\low\\link"));
        }
        EXPECT_TRUE(remove_tree(root));
    }

    std::wstring at(const std::wstring& relative) const { return root + L"\\" + relative; }

    // Makes link a symbolic link to the folder target. Windows makes it with
    // CreateSymbolicLinkW (where the process may); Wine 8's reports success
    // and makes nothing, so under Wine ln makes it on the Linux side. True
    // when the entry then lists as a link.
    bool make_folder_link(const std::wstring& link, const std::wstring& target) {
        const DWORD flags =
            SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
        if (runs_under_wine()) {
            std::string from = quoted_unix_path(target);
            std::string to = quoted_unix_path(link);
            linked = !from.empty() && !to.empty() &&
                     start_unix("/bin/ln -s " + from + " " + to) && wait_for_link(link, true);
        } else {
            linked = CreateSymbolicLinkW(link.c_str(), target.c_str(), flags) &&
                     wait_for_link(link, true);
        }
        return linked;
    }

    // Removes the link itself: on Windows RemoveDirectoryW does; under Wine it
    // would act on the target, so rm removes it on the Linux side.
    static void remove_link(const std::wstring& link) {
        if (runs_under_wine()) {
            std::string path = quoted_unix_path(link);
            EXPECT_TRUE(!path.empty() && start_unix("/bin/rm " + path) &&
                        wait_for_link(link, false))
                << "removing the link";
        } else {
            EXPECT_TRUE(RemoveDirectoryW(link.c_str())) << "removing the link";
        }
    }
};

TEST_F(LinkSearch, AFolderWithoutLinksHoldsNone) {
    for (const wchar_t* folder : {L"top", L"top\\mid", L"top\\mid\\low", L"top\\.hid"}) {
        EXPECT_EQ(directory_holds_link(at(folder).c_str()), 0) << folder;
    }
}

TEST_F(LinkSearch, ASearchThatBreaksOffHalfWayMayHoldAnything) {
    // top holds only plain entries: searched to its end, it holds no link.
    ASSERT_EQ(directory_holds_link(at(L"top").c_str()), 0);
    // Each search breaks off after its first entries ("." first, then "..",
    // then a.txt, mid or .hid), as a folder that cannot be read to its end
    // does.
    for (unsigned entries : {1u, 2u, 3u}) {
        folder_search_break_after_for_tests(entries);
        EXPECT_EQ(directory_holds_link(at(L"top").c_str()), 1) << entries;
        folder_search_break_after_for_tests(0);
    }
    EXPECT_EQ(directory_holds_link(at(L"top").c_str()), 0);
}

TEST_F(LinkSearch, AFolderThatCannotBeSearchedMayHoldAnything) {
    EXPECT_EQ(directory_holds_link(nullptr), 1);
    EXPECT_EQ(directory_holds_link(at(L"missing").c_str()), 1);
    // A file is no folder to search.
    EXPECT_EQ(directory_holds_link(at(L"top\\a.txt").c_str()), 1);
    // Too long for any path the system takes.
    std::wstring overlong = root + L"\\" + std::wstring(0x8000, L'd');
    EXPECT_EQ(directory_holds_link(overlong.c_str()), 1);
}

TEST_F(LinkSearch, TheAttributesDecideForLinksAndFiles) {
    struct Case {
        const wchar_t* item;
        DWORD attributes;
        int at_risk;
    };
    // No search is made for these: the missing paths would count as at risk.
    const Case cases[] = {
        {L"missing.txt", FILE_ATTRIBUTE_NORMAL, 0},
        {L"missing.txt", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY, 0},
        {L"missing", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, 1},
        {L"missing.lnk", FILE_ATTRIBUTE_REPARSE_POINT, 1},
        // A folder is searched.
        {L"missing", FILE_ATTRIBUTE_DIRECTORY, 1},
        {L"top", FILE_ATTRIBUTE_DIRECTORY, 0},
    };
    for (const Case& c : cases) {
        std::wstring full = at(c.item);
        EXPECT_EQ(links_at_risk(&full[0], full.size(), c.attributes), c.at_risk)
            << c.item << " " << std::hex << c.attributes;
        EXPECT_EQ(full, at(c.item));
    }
}

TEST_F(LinkSearch, AFolderGivenWithItsSeparatorIsSearchedAndGivenBack) {
    std::wstring full = at(L"top\\");
    EXPECT_EQ(links_at_risk(&full[0], full.size(), FILE_ATTRIBUTE_DIRECTORY), 0);
    EXPECT_EQ(full, at(L"top\\"));
}

TEST_F(LinkSearch, ALinkedFolderIsFoundAtAnyDepth) {
    if (!make_folder_link(at(L"top\\mid\\low\\link"), at(L"target"))) {
        GTEST_SKIP() << "no symbolic link can be made here";
    }
    for (const wchar_t* folder : {L"top", L"top\\mid", L"top\\mid\\low"}) {
        EXPECT_EQ(directory_holds_link(at(folder).c_str()), 1) << folder;
        std::wstring full = at(folder) + L"\\";
        EXPECT_EQ(links_at_risk(&full[0], full.size(), FILE_ATTRIBUTE_DIRECTORY), 1) << folder;
        EXPECT_EQ(full, at(folder) + L"\\");
    }
    // Beside the link, and what it points to, hold none.
    EXPECT_EQ(directory_holds_link(at(L"top\\.hid").c_str()), 0);
    EXPECT_EQ(directory_holds_link(at(L"target").c_str()), 0);
    // The link itself, as the attributes read now give it.
    std::wstring link = at(L"top\\mid\\low\\link");
    EXPECT_EQ(links_at_risk(&link[0], link.size(), GetFileAttributesW(link.c_str())), 1);
    // Nothing was changed by the search.
    EXPECT_EQ(read_bytes(at(L"target\\t.txt")), "x");
}


// Files and the links to them that Wine lists as files, each told by the
// check of a file item and by the search of the folder that holds it. Under
// Wine the links are made on the Linux side (ln), which is the only way to
// make one there; on Windows there is nothing to tell (the shell removes a
// link itself), so the fixture runs under Wine only.
//   real.txt          a file                           the file itself
//   hard.txt          a hard link of real.txt          the file itself (a name of it)
//   linked\in.txt     in.txt of a folder reached       the file itself (the folder
//                     through the link "linked"        named is the one reached)
//   near.txt          -> real.txt                      a link
//   far.txt           -> ..\target\t.txt (absolute)    a link
//   to_c.txt          -> C:\windows\win.ini             a link
//   chain.txt         -> near.txt -> real.txt          a link
//   dangling.txt      -> gone.txt, which is gone       a link (it cannot be told)
//   Case.txt          -> case.txt                      a link
//   REAL.TXT          real.txt named in another case   cannot be told: refused
//   linked\via.txt    -> ..\..\real.txt, in the folder  a link
//                     reached through "linked"
class LinkFixture : public testing::Test {
protected:
    std::wstring root;
    std::vector<std::wstring> links;

    void SetUp() override {
        if (!runs_under_wine()) {
            GTEST_SKIP() << "the shell follows no link outside Wine";
        }
        ASSERT_TRUE(make_temp_folder(L"lf", &root));
        for (const wchar_t* folder : {L"files", L"target", L"inner"}) {
            ASSERT_TRUE(CreateDirectoryW(at(folder).c_str(), nullptr)) << folder;
        }
        write_bytes(at(L"files\\real.txt"), "real");
        write_bytes(at(L"files\\case.txt"), "case");
        write_bytes(at(L"target\\t.txt"), "t");
        write_bytes(at(L"inner\\in.txt"), "in");
        ASSERT_TRUE(CreateHardLinkW(at(L"files\\hard.txt").c_str(),
                                    at(L"files\\real.txt").c_str(), nullptr));
        wchar_t windows[MAX_PATH];
        UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
        ASSERT_TRUE(length > 0 && length < MAX_PATH);
        std::wstring win_ini = std::wstring(windows) + L"\\win.ini";
        ASSERT_NE(GetFileAttributesW(win_ini.c_str()), INVALID_FILE_ATTRIBUTES);
        ASSERT_TRUE(link(L"files\\linked", at(L"inner")));
        ASSERT_TRUE(link(L"files\\near.txt", at(L"files\\real.txt")));
        ASSERT_TRUE(link(L"files\\far.txt", at(L"target\\t.txt")));
        ASSERT_TRUE(link(L"files\\to_c.txt", win_ini));
        ASSERT_TRUE(link(L"files\\chain.txt", at(L"files\\near.txt")));
        // Wine does not list a link that leads nowhere: it is made to a file
        // that then goes.
        write_bytes(at(L"files\\gone.txt"), "gone");
        ASSERT_TRUE(link(L"files\\dangling.txt", at(L"files\\gone.txt")));
        ASSERT_TRUE(DeleteFileW(at(L"files\\gone.txt").c_str()));
        ASSERT_TRUE(link(L"files\\Case.txt", at(L"files\\case.txt")));
        ASSERT_TRUE(link(L"inner\\via.txt", at(L"files\\real.txt")));
    }

    void TearDown() override {
        if (root.empty()) {
            return;
        }
        // The links go on the Linux side: Wine would act on what they point
        // to. The dangling one leads somewhere again, so that it lists until
        // it is gone.
        write_bytes(at(L"files\\gone.txt"), "gone");
        for (auto it = links.rbegin(); it != links.rend(); ++it) {
            std::string path = quoted_unix_path(*it);
            EXPECT_TRUE(!path.empty() && start_unix("/bin/rm " + path) && wait_gone(*it))
                << "removing a link";
        }
        EXPECT_TRUE(remove_tree(root));
    }

    std::wstring at(const std::wstring& relative) const { return root + L"\\" + relative; }

    // Makes at(name) a symbolic link to target (its Unix path). True when it
    // is there.
    bool link(const std::wstring& name, const std::wstring& target) {
        std::string from = quoted_unix_path(target);
        std::string to = unix_path_beside(at(name));
        if (from.empty() || to.empty() || !start_unix("/bin/ln -s " + from + " " + to)) {
            return false;
        }
        links.push_back(at(name));
        return wait_listed(at(name));
    }

    // The quoted Unix path of a path whose last name need not exist yet.
    static std::string unix_path_beside(const std::wstring& path) {
        size_t cut = path.rfind(L'\\');
        std::string folder = quoted_unix_path(path.substr(0, cut));
        if (folder.empty()) {
            return folder;
        }
        std::wstring name = path.substr(cut + 1);
        return folder.substr(0, folder.size() - 1) + "/" + std::string(name.begin(), name.end()) +
               "\"";
    }

    // Waits up to ten seconds until the folder lists an entry of exactly
    // that name.
    static bool wait_listed(const std::wstring& path) {
        std::wstring name = path.substr(path.rfind(L'\\') + 1);
        for (int step = 0; step < 1000; ++step) {
            WIN32_FIND_DATAW data;
            HANDLE search = FindFirstFileW(path.c_str(), &data);
            if (search != INVALID_HANDLE_VALUE) {
                FindClose(search);
                if (name == data.cFileName) {
                    return true;
                }
            }
            Sleep(10);
        }
        return false;
    }

    // Waits up to ten seconds until the folder lists no entry of exactly
    // that name (case.txt still answers for Case.txt).
    static bool wait_gone(const std::wstring& path) {
        std::wstring name = path.substr(path.rfind(L'\\') + 1);
        for (int step = 0; step < 1000; ++step) {
            WIN32_FIND_DATAW data;
            HANDLE search = FindFirstFileW(path.c_str(), &data);
            if (search == INVALID_HANDLE_VALUE) {
                return true;
            }
            FindClose(search);
            if (name != data.cFileName) {
                return true;
            }
            Sleep(10);
        }
        return false;
    }
};

TEST_F(LinkFixture, EveryLinkToAFileIsToldAndEveryFileIsTakenForItself) {
    struct Case {
        const wchar_t* item;
        int link;
    };
    const Case cases[] = {
        {L"files\\real.txt", 0},        {L"files\\hard.txt", 0},
        {L"files\\linked\\in.txt", 0},  {L"files\\near.txt", 1},
        {L"files\\far.txt", 1},         {L"files\\to_c.txt", 1},
        {L"files\\chain.txt", 1},       {L"files\\dangling.txt", 1},
        {L"files\\Case.txt", 1},        {L"files\\REAL.TXT", 1},
        {L"files\\linked\\via.txt", 1}, {L"files\\real.txt", 0},
    };
    // One record for all of them, as a run keeps it from item to item, and a
    // fresh one for each, as at the first item of a folder.
    FolderFinalPath kept;
    kept.folder_length = 0;
    kept.final_length = 0;
    for (const Case& c : cases) {
        FolderFinalPath fresh;
        fresh.folder_length = 0;
        fresh.final_length = 0;
        std::wstring full = at(c.item);
        EXPECT_EQ(file_is_link(full.c_str(), &kept), c.link) << c.item << " (kept)";
        EXPECT_EQ(file_is_link(full.c_str(), &fresh), c.link) << c.item;
    }
    // Nothing was changed by the checks.
    EXPECT_EQ(read_bytes(at(L"files\\real.txt")), "real");
    EXPECT_EQ(read_bytes(at(L"target\\t.txt")), "t");
    EXPECT_EQ(read_bytes(at(L"files\\case.txt")), "case");
}

TEST_F(LinkFixture, TheSearchOfAFolderFindsEachLinkToAFile) {
    // inner holds in.txt and the link via.txt; target holds a file alone.
    EXPECT_EQ(directory_holds_link(at(L"inner").c_str()), 1);
    EXPECT_EQ(directory_holds_link(at(L"target").c_str()), 0);
    EXPECT_EQ(directory_holds_link(at(L"files").c_str()), 1);
}

}  // namespace
