// list_matches: what a directory search of Windows matches, for the
// end-to-end tests of the Linux launcher, whose name test must hold for
// every entry that the search finds.
//
// Usage: list_matches FOLDER PATTERN...
//   For each pattern, FindFirstFileW/FindNextFileW on FOLDER\PATTERN; one
//   line "PATTERN<TAB>NAME" for every entry found ("." and ".." left out),
//   with the long name. Names and patterns are expected in ASCII.
// Exit status: 0, or 2 for a usage error.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        fwprintf(stderr, L"usage: list_matches FOLDER PATTERN...\n");
        return 2;
    }
    for (int index = 2; index < argc; ++index) {
        std::wstring query = std::wstring(argv[1]) + L"\\" + argv[index];
        WIN32_FIND_DATAW entry;
        HANDLE search = FindFirstFileW(query.c_str(), &entry);
        if (search == INVALID_HANDLE_VALUE) {
            continue;
        }
        do {
            if (std::wcscmp(entry.cFileName, L".") == 0 || std::wcscmp(entry.cFileName, L"..") == 0) {
                continue;
            }
            wprintf(L"%ls\t%ls\n", argv[index], entry.cFileName);
        } while (FindNextFileW(search, &entry));
        FindClose(search);
    }
    return 0;
}
