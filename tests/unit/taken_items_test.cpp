// The preview's record of taken items, on real files in a temporary folder:
// an item is told by the object its path leads to, compared exactly, and a
// path that cannot be opened by its text, exactly.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "delete/taken_items.h"
#include "temp_folder.h"

namespace {

class TakenItemsTest : public TempFolderTest {
protected:
    TakenItemsTest() : TempFolderTest(L"tk") {}

    void SetUp() override {
        TempFolderTest::SetUp();
        items = taken_items_new();
        ASSERT_NE(items, nullptr);
    }

    void TearDown() override {
        taken_items_release(items);
        TempFolderTest::TearDown();
    }

    int add(const std::wstring& path) { return taken_items_add(items, path.c_str(), path.size()); }

    int cover(const std::wstring& path) {
        return taken_items_cover(items, path.c_str(), path.size());
    }

    // The names of the folder's entries.
    std::vector<std::wstring> entries() const {
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW entry;
        HANDLE search = FindFirstFileW((folder_ + L"\\*").c_str(), &entry);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                std::wstring name = entry.cFileName;
                if (name != L"." && name != L"..") {
                    names.push_back(name);
                }
            } while (FindNextFileW(search, &entry));
            FindClose(search);
        }
        return names;
    }

    // Makes name in the folder beside an entry whose name differs from it
    // only in letter case. Wine looks a Windows path up without regard to
    // case, so the file is made through its exact Unix path (\\?\unix\...),
    // which a Linux folder keeps apart; on Windows, and on a folder that is
    // not case-sensitive, this fails. True when the file was made.
    bool make_case_twin(const std::wstring& name, const std::string& bytes) {
        typedef char*(CDECL * UnixNameOf)(const wchar_t* dos_name);
        UnixNameOf unix_name_of = reinterpret_cast<UnixNameOf>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
        if (unix_name_of == nullptr) {
            return false;
        }
        char* unix_name = unix_name_of(folder_.c_str());
        if (unix_name == nullptr) {
            return false;
        }
        // The Unix name's bytes are UTF-8 in the locales the tests run in.
        int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, unix_name, -1, nullptr, 0);
        std::wstring unix_path(units > 0 ? static_cast<size_t>(units) : 0u, L'\0');
        if (units > 0) {
            MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, unix_name, -1, &unix_path[0],
                                units);
            unix_path.resize(static_cast<size_t>(units) - 1);
        }
        HeapFree(GetProcessHeap(), 0, unix_name);
        if (unix_path.empty() || unix_path[0] != L'/') {
            return false;
        }
        std::wstring path = L"\\\\?\\unix";
        for (wchar_t c : unix_path) {
            path += c == L'/' ? L'\\' : c;
        }
        path += L"\\" + name;
        HANDLE twin = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (twin == INVALID_HANDLE_VALUE) {
            return false;
        }
        DWORD written = 0;
        WriteFile(twin, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(twin);
        return written == bytes.size();
    }

    TakenItems* items = nullptr;
};

TEST_F(TakenItemsTest, NothingIsCoveredBeforeAnythingIsTaken) {
    std::wstring a = make_file(L"a.txt", "a");
    EXPECT_EQ(cover(a), 0);
    EXPECT_EQ(cover(folder_), 0);
    EXPECT_EQ(add(a), 0);
    EXPECT_EQ(cover(a), 1);
}

TEST_F(TakenItemsTest, NamesThatDifferInCaseAreTwoItemsOnACaseSensitiveFolder) {
    make_file(L"a.txt", "lower");
    if (!make_case_twin(L"A.txt", "upper")) {
        GTEST_SKIP() << "A.txt cannot be made beside a.txt here: the folder is not "
                        "case-sensitive, or this is not Wine";
    }
    ASSERT_EQ(entries().size(), 2u);
    EXPECT_EQ(add(file(L"a.txt")), 0);
    EXPECT_EQ(cover(file(L"A.txt")), 0);
    EXPECT_EQ(cover(file(L"a.txt")), 1);
    EXPECT_EQ(add(file(L"A.txt")), 0);
    EXPECT_EQ(cover(file(L"A.txt")), 1);
    EXPECT_EQ(read_bytes(file(L"a.txt")), "lower");
}

TEST_F(TakenItemsTest, OneItemInAnotherSpellingIsTheSameItem) {
    std::wstring a = make_file(L"a.txt", "a");
    ASSERT_EQ(add(a), 0);
    // The name is always the one the folder listed; the folder may be
    // spelled in any way: the long-path form, another letter case (which
    // reaches the one folder on a case-insensitive lookup), a path through
    // the folder's parent.
    const std::wstring parent = folder_.substr(0, folder_.find_last_of(L'\\'));
    const std::wstring own = folder_.substr(folder_.find_last_of(L'\\') + 1);
    std::wstring upper = own;
    CharUpperBuffW(&upper[0], static_cast<DWORD>(upper.size()));
    ASSERT_NE(upper, own);
    const std::wstring spellings[] = {
        L"\\\\?\\" + a,
        parent + L"\\" + upper + L"\\a.txt",
        L"\\\\?\\" + parent + L"\\" + upper + L"\\a.txt",
        parent + L"\\" + own + L"\\..\\" + own + L"\\a.txt",
    };
    for (const std::wstring& spelling : spellings) {
        EXPECT_EQ(cover(spelling), 1) << testing::PrintToString(spelling);
    }
    EXPECT_EQ(cover(file(L"a.txt.bak")), 0);
    EXPECT_EQ(cover(file(L"A.txt")), 0);
}

TEST_F(TakenItemsTest, AFolderCoversWhatLiesInItAndNothingBesideIt) {
    std::wstring box = file(L"box");
    ASSERT_TRUE(CreateDirectoryW(box.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(file(L"box\\deep").c_str(), nullptr));
    std::wstring inside = make_file(L"box\\deep\\c.txt", "c");
    std::wstring beside = make_file(L"boxes.txt", "b");
    ASSERT_EQ(add(box), 0);
    EXPECT_EQ(cover(box), 1);
    EXPECT_EQ(cover(inside), 1);
    EXPECT_EQ(cover(L"\\\\?\\" + inside), 1);
    EXPECT_EQ(cover(file(L"BOX\\deep\\c.txt")), 1);
    // Not there at all: its folder was taken all the same.
    EXPECT_EQ(cover(file(L"box\\deep\\missing.txt")), 1);
    EXPECT_EQ(cover(file(L"BOX\\missing.txt")), 1);
    // A folder there is not, in a folder spelled in other letter case: the
    // folders of the spelling are opened one by one.
    EXPECT_EQ(cover(file(L"BOX\\nowhere\\x.txt")), 1);
    EXPECT_EQ(cover(file(L"BOXES\\nowhere\\x.txt")), 0);
    EXPECT_EQ(cover(beside), 0);
    EXPECT_EQ(cover(folder_), 0);
}

TEST_F(TakenItemsTest, TwoHardLinksOfOneFileAreTwoItems) {
    std::wstring a = make_file(L"a.txt", "shared");
    std::wstring second = file(L"second.txt");
    ASSERT_TRUE(CreateHardLinkW(second.c_str(), a.c_str(), nullptr)) << GetLastError();
    ASSERT_EQ(read_bytes(second), "shared");
    ASSERT_EQ(add(a), 0);
    EXPECT_EQ(cover(second), 0);
    EXPECT_EQ(add(second), 0);
    EXPECT_EQ(cover(second), 1);
}

TEST_F(TakenItemsTest, AMissingItemIsTakenByItsFolderAndExactName) {
    std::wstring gone = file(L"gone.txt");
    ASSERT_FALSE(exists(gone));
    ASSERT_EQ(add(gone), 0);
    EXPECT_EQ(cover(gone), 1);
    EXPECT_EQ(cover(L"\\\\?\\" + gone), 1);
    EXPECT_EQ(cover(file(L"GONE.txt")), 0);
    EXPECT_EQ(cover(file(L"gone.txt\\under")), 1);
    EXPECT_EQ(cover(file(L"gone")), 0);
}

TEST_F(TakenItemsTest, AFolderThatCannotBeOpenedIsTakenByItsExactText) {
    std::wstring inside = file(L"nowhere\\x.txt");
    ASSERT_FALSE(exists(file(L"nowhere")));
    ASSERT_EQ(add(inside), 0);
    EXPECT_EQ(cover(inside), 1);
    EXPECT_EQ(cover(L"\\\\?\\" + inside), 1);
    EXPECT_EQ(cover(file(L"nowhere\\x.txt\\deeper")), 1);
    // Another spelling of what is not there cannot be told to be the same:
    // it is another item, and listed.
    EXPECT_EQ(cover(file(L"NOWHERE\\x.txt")), 0);
    EXPECT_EQ(cover(file(L"nowhere\\X.txt")), 0);
}

TEST_F(TakenItemsTest, EveryTakenItemStaysTakenAsTheRecordGrows) {
    // Missing names, so that the keys are their texts; far more than the
    // record's first room.
    std::vector<std::wstring> taken;
    for (int i = 0; i < 300; ++i) {
        taken.push_back(file(L"n" + std::to_wstring(i)));
        ASSERT_EQ(add(taken.back()), 0);
    }
    for (const std::wstring& path : taken) {
        EXPECT_EQ(cover(path), 1) << testing::PrintToString(path);
        EXPECT_EQ(cover(path + L"x"), 0) << testing::PrintToString(path);
    }
    // Taking one again changes nothing.
    EXPECT_EQ(add(taken.front()), 0);
    EXPECT_EQ(cover(taken.front()), 1);
}

TEST(TakenItems, ANullRecordTakesNothing) {
    const wchar_t* path = L"C:\\x.txt";
    EXPECT_EQ(taken_items_cover(nullptr, path, 8), 0);
    EXPECT_EQ(taken_items_add(nullptr, path, 8), 1);
    taken_items_release(nullptr);
}

}  // namespace
