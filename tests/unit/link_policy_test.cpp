// The search for links in an item before the shell gets it: a folder tree
// without links, one with a linked folder deep inside, folders that cannot be
// searched, and the attributes that decide without a search.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "base/wine_host.h"
#include "delete/link_policy.h"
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

}  // namespace
