// set_attributes: changes and reports the Windows attributes of files and
// folders, for the end-to-end tests that need hidden, system or read-only
// entries and want to see them as Windows sees them.
//
// Usage: set_attributes [+X|-X ...] PATH...
//   X is one of r (read-only), h (hidden), s (system), a (archive).
//   Every change word applies to every path; with no change word the paths
//   are only reported. For each path one line "0xXXXXXXXX" with the
//   attributes that GetFileAttributesW reports afterwards goes to standard
//   output.
// Exit status: 0 when every path was handled, 1 when a path could not be
// read or changed (a line naming it goes to standard error), 2 for a usage
// error.
#include <windows.h>

#include <cstdio>
#include <cwchar>

enum : int {
    TOOL_OK = 0,
    TOOL_FAILED = 1,
    TOOL_USAGE = 2,
};

// Maps the letter of a change word to its attribute bit, or 0 for a letter
// that names no attribute this tool handles.
static DWORD attribute_for_letter(wchar_t letter) {
    switch (letter) {
    case L'r':
    case L'R':
        return FILE_ATTRIBUTE_READONLY;
    case L'h':
    case L'H':
        return FILE_ATTRIBUTE_HIDDEN;
    case L's':
    case L'S':
        return FILE_ATTRIBUTE_SYSTEM;
    case L'a':
    case L'A':
        return FILE_ATTRIBUTE_ARCHIVE;
    default:
        return 0;
    }
}

// A change word is exactly a sign and one attribute letter, so that paths
// (which under Wine are usually absolute Unix paths) are never mistaken for
// one.
static int is_change_word(const wchar_t* word) {
    return (word[0] == L'+' || word[0] == L'-') && word[1] != L'\0' && word[2] == L'\0';
}

// Applies the collected changes to one path and prints what Windows reports
// afterwards. When no bit is left, the normal attribute is passed, because
// the file system reads an attribute word of zero as "leave unchanged".
static int change_one(const wchar_t* path, DWORD to_set, DWORD to_clear) {
    DWORD before = GetFileAttributesW(path);
    if (before == INVALID_FILE_ATTRIBUTES) {
        fwprintf(stderr, L"set_attributes: cannot read %ls (error %lu)\n", path,
                 GetLastError());
        return TOOL_FAILED;
    }
    if (to_set != 0 || to_clear != 0) {
        DWORD wanted = (before | to_set) & ~to_clear;
        // Only the bits that SetFileAttributesW accepts are passed back.
        DWORD settable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                         FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                         FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_TEMPORARY |
                         FILE_ATTRIBUTE_OFFLINE;
        wanted &= settable;
        if (wanted == 0) {
            wanted = FILE_ATTRIBUTE_NORMAL;
        }
        if (!SetFileAttributesW(path, wanted)) {
            fwprintf(stderr, L"set_attributes: cannot change %ls (error %lu)\n", path,
                     GetLastError());
            return TOOL_FAILED;
        }
    }
    DWORD after = GetFileAttributesW(path);
    if (after == INVALID_FILE_ATTRIBUTES) {
        fwprintf(stderr, L"set_attributes: cannot read %ls again (error %lu)\n", path,
                 GetLastError());
        return TOOL_FAILED;
    }
    printf("0x%08lX\n", static_cast<unsigned long>(after));
    return TOOL_OK;
}

int wmain(int argc, wchar_t** argv) {
    DWORD to_set = 0;
    DWORD to_clear = 0;
    int paths = 0;
    for (int i = 1; i < argc; ++i) {
        if (!is_change_word(argv[i])) {
            ++paths;
            continue;
        }
        DWORD bit = attribute_for_letter(argv[i][1]);
        if (bit == 0) {
            fwprintf(stderr, L"set_attributes: unknown attribute in %ls\n", argv[i]);
            return TOOL_USAGE;
        }
        if (argv[i][0] == L'+') {
            to_set |= bit;
            to_clear &= ~bit;
        } else {
            to_clear |= bit;
            to_set &= ~bit;
        }
    }
    if (paths == 0) {
        fputs("usage: set_attributes [+X|-X ...] PATH...  (X: r h s a)\n", stderr);
        return TOOL_USAGE;
    }
    int result = TOOL_OK;
    for (int i = 1; i < argc; ++i) {
        if (is_change_word(argv[i])) {
            continue;
        }
        if (change_one(argv[i], to_set, to_clear) != TOOL_OK) {
            result = TOOL_FAILED;
        }
    }
    fflush(stdout);
    return result;
}
