// Temporary folders for the tests that work on real files, and the few file
// helpers those tests share. Most of this allocates (the paths are
// std::wstring), so an allocation-failure test calls it only while its heap
// seam is disarmed.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

// The path, below its volume's root, that the file system gives for an open
// handle of path, or an empty text when it cannot be opened. The handle is
// opened on the entry itself (a link is not followed on Windows), without
// any access right, so that nothing about the entry changes.
inline std::wstring final_path_of(const std::wstring& path) {
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE handle = CreateFileW(path.c_str(), 0, share, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::wstring();
    }
    union {
        FILE_NAME_INFO info;
        wchar_t room[2048];
    } name;
    std::wstring result;
    if (GetFileInformationByHandleEx(handle, FileNameInfo, &name, sizeof(name))) {
        result.assign(name.info.FileName, name.info.FileNameLength / sizeof(wchar_t));
    }
    CloseHandle(handle);
    return result;
}

// Removes folder and everything below it, but never anything that a link
// inside it points to. Attributes are cleared first, so that hidden, system
// and read-only entries go as well. True when all of it went.
//
// A link is never entered. On Windows a linked entry carries the
// reparse-point attribute, and RemoveDirectoryW or DeleteFileW removes the
// link itself. Wine follows symbolic links below the Win32 API: a link to a
// folder carries the attribute, but RemoveDirectoryW on it fails, and a link
// to a file lists as a plain file, on which DeleteFileW (and even
// SetFileAttributesW) works on the target. The one sign of such a link is the
// path that its handle reports, which under Wine is the target's; so an
// entry whose handle does not report its own path is left alone, and so are
// the folders that then still hold it (the test that made the link removes
// it from the Linux side).
inline bool remove_tree(const std::wstring& folder) {
    // No name is no folder, and never the root of the current drive.
    if (folder.empty()) {
        return false;
    }
    const std::wstring folder_final = final_path_of(folder);
    bool whole = !folder_final.empty();
    WIN32_FIND_DATAW entry;
    HANDLE search = whole ? FindFirstFileW((folder + L"\\*").c_str(), &entry)
                          : INVALID_HANDLE_VALUE;
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..") {
                continue;
            }
            std::wstring child = folder + L"\\" + name;
            std::wstring own = folder_final + L"\\" + name;
            std::wstring reported = final_path_of(child);
            if (reported.empty() ||
                CompareStringOrdinal(reported.c_str(), -1, own.c_str(), -1, TRUE) != CSTR_EQUAL) {
                whole = false;
                continue;
            }
            SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
                // Windows: the link itself goes, what it points to stays.
                BOOL removed = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                                   ? RemoveDirectoryW(child.c_str())
                                   : DeleteFileW(child.c_str());
                whole = whole && removed;
            } else if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                whole = remove_tree(child) && whole;
            } else {
                whole = DeleteFileW(child.c_str()) && whole;
            }
        } while (FindNextFileW(search, &entry));
        FindClose(search);
    }
    SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
    return RemoveDirectoryW(folder.c_str()) && whole;
}

// Makes a new, empty folder in the temporary folder, named tag, the process
// id and a serial number, and gives its path in folder. Process ids are
// reused, so a folder left by an earlier run may already hold a name; the
// next free one is taken. False when none could be made; folder then holds
// the last name tried, if any.
inline bool make_temp_folder(const wchar_t* tag, std::wstring* folder) {
    folder->clear();
    wchar_t base[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, base);
    if (length == 0 || length > MAX_PATH) {
        return false;
    }
    static int serial = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        *folder = std::wstring(base) + tag + std::to_wstring(GetCurrentProcessId()) + L"-" +
                  std::to_wstring(++serial);
        if (CreateDirectoryW(folder->c_str(), nullptr)) {
            return true;
        }
    }
    return false;
}

inline bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The whole content of a file, or "<missing>" when it cannot be opened.
inline std::string read_bytes(const std::wstring& path) {
    std::string bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return "<missing>";
    }
    char chunk[4096];
    DWORD read = 0;
    while (ReadFile(file, chunk, sizeof(chunk), &read, nullptr) && read > 0) {
        bytes.append(chunk, read);
    }
    CloseHandle(file);
    return bytes;
}

// Makes path a file of exactly these bytes, replacing what was there.
inline void write_bytes(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ASSERT_EQ(written, bytes.size());
    CloseHandle(file);
}

// A fixture that gives each test a temporary folder of its own, made before
// the test and removed with all it holds afterwards. tag starts the folder's
// name, so that the folders of different test programs stay apart.
class TempFolderTest : public testing::Test {
protected:
    explicit TempFolderTest(const wchar_t* tag) : tag_(tag) {}

    void SetUp() override { ASSERT_TRUE(make_temp_folder(tag_, &folder_)); }

    void TearDown() override { remove_tree(folder_); }

    // The path of name in the folder.
    std::wstring file(const std::wstring& name) const { return folder_ + L"\\" + name; }

    // Makes name in the folder a file of these bytes; gives its path.
    std::wstring make_file(const std::wstring& name, const std::string& bytes) {
        std::wstring path = file(name);
        write_bytes(path, bytes);
        return path;
    }

    std::wstring folder_;

private:
    const wchar_t* tag_;
};
