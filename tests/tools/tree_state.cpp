// tree_state: a folder tree as Windows sees it, for the end-to-end tests of
// -undo, which must give every item back as it was.
//
// Usage: tree_state FOLDER
//   One line for every entry below FOLDER (depth first, "." and ".." left
//   out, linked folders not entered):
//     PATH<TAB>ATTRIBUTES<TAB>SIZE<TAB>CREATION<TAB>LAST-WRITE
//   PATH relative to FOLDER with "\" between its parts, as UTF-8;
//   ATTRIBUTES as 0xXXXXXXXX; SIZE in bytes; the two times as the decimal
//   100-ns ticks of their FILETIMEs. The last-access time is left out: any
//   reading of a file moves it.
// Exit status: 0, 1 when a folder could not be listed, 2 for a usage error.
#include <windows.h>

#include <cstdio>
#include <string>

static unsigned long long ticks(const FILETIME& time) {
    return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

static void put_utf8(const std::wstring& text) {
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                    nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0],
                            bytes, nullptr, nullptr);
    }
    fwrite(out.data(), 1, out.size(), stdout);
}

static int walk(const std::wstring& root, const std::wstring& below) {
    std::wstring folder = below.empty() ? root : root + L"\\" + below;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        fwprintf(stderr, L"tree_state: cannot list %ls (error %lu)\n", folder.c_str(),
                 GetLastError());
        return 1;
    }
    int status = 0;
    do {
        std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") {
            continue;
        }
        std::wstring path = below.empty() ? name : below + L"\\" + name;
        unsigned long long size =
            (static_cast<unsigned long long>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
        int is_folder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        put_utf8(path);
        // A folder's size is no property of its own.
        printf("\t0x%08lX\t%llu\t%llu\t%llu\n", entry.dwFileAttributes, is_folder ? 0ULL : size,
               ticks(entry.ftCreationTime), ticks(entry.ftLastWriteTime));
        if (is_folder && (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
            status |= walk(root, path);
        }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return status;
}

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        fwprintf(stderr, L"usage: tree_state FOLDER\n");
        return 2;
    }
    int status = walk(argv[1], L"");
    fflush(stdout);
    return status;
}
