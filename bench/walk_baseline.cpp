// The floor of the enumeration benchmark: a walk over a folder tree that
// makes only the directory-search calls and counts what it sees. One search
// per folder, opened with FindExInfoBasic (no 8.3 names), and the
// subdirectories are entered after their parent's search is closed.
//
//     walk_baseline FOLDER [PATTERN]
//
// With a PATTERN other than "*" each folder costs two searches, as it does
// for any program that lets the system match the pattern: one with the
// pattern, which counts the files it matches, and one with "*", which finds
// the subdirectories (the first one does not see those whose names do not
// match). Standard output gets one line, "files F folders D" (the folder
// itself not counted); the exit status is 0, or 1 when a search failed for
// another reason than an empty match.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

// Longest path, in characters, that the walk works on.
static const size_t WALK_PATH_LIMIT = 0x8000;

struct WalkCounts {
    unsigned long long files;
    unsigned long long folders;
};

static int is_dot_entry(const wchar_t* name) {
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

// Counts the files that the pattern matches in the folder whose path fills
// path[0 .. length).
static int count_matches(wchar_t* path, size_t length, const wchar_t* pattern,
                         WalkCounts* counts) {
    size_t pattern_length = wcslen(pattern);
    if (length + pattern_length + 1 > WALK_PATH_LIMIT) {
        return 1;
    }
    memcpy(path + length, pattern, (pattern_length + 1) * sizeof(wchar_t));
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileExW(path, FindExInfoBasic, &entry, FindExSearchNameMatch,
                                     nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : 1;
    }
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            counts->files += 1;
        }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return 0;
}

// Walks the folder whose path (ending with a separator) fills
// path[0 .. length). The names of the subdirectories are kept in one block
// per level, so that no search stays open while the level below runs. With
// a pattern (null for "*") the files are counted by a search of their own.
static int walk_folder(wchar_t* path, size_t length, const wchar_t* pattern,
                       WalkCounts* counts) {
    if (pattern != nullptr && count_matches(path, length, pattern, counts) != 0) {
        return 1;
    }
    if (length + 2 > WALK_PATH_LIMIT) {
        return 1;
    }
    path[length] = L'*';
    path[length + 1] = L'\0';
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileExW(path, FindExInfoBasic, &entry, FindExSearchNameMatch,
                                     nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : 1;
    }
    wchar_t* names = nullptr;
    size_t used = 0;
    size_t capacity = 0;
    int result = 0;
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            counts->files += pattern == nullptr ? 1 : 0;
            continue;
        }
        if (is_dot_entry(entry.cFileName)) {
            continue;
        }
        counts->folders += 1;
        size_t needed = wcslen(entry.cFileName) + 1;
        if (used + needed > capacity) {
            size_t grown_capacity = capacity ? capacity * 2 : 4096;
            while (used + needed > grown_capacity) {
                grown_capacity *= 2;
            }
            wchar_t* grown = static_cast<wchar_t*>(realloc(names, grown_capacity * sizeof(wchar_t)));
            if (!grown) {
                result = 1;
                break;
            }
            names = grown;
            capacity = grown_capacity;
        }
        memcpy(names + used, entry.cFileName, needed * sizeof(wchar_t));
        used += needed;
    } while (FindNextFileW(search, &entry));
    FindClose(search);

    for (size_t at = 0; result == 0 && at < used;) {
        size_t name_length = wcslen(names + at);
        if (length + name_length + 3 > WALK_PATH_LIMIT) {
            result = 1;
            break;
        }
        memcpy(path + length, names + at, name_length * sizeof(wchar_t));
        path[length + name_length] = L'\\';
        result = walk_folder(path, length + name_length + 1, pattern, counts);
        at += name_length + 1;
    }
    free(names);
    return result;
}

int wmain(int argc, wchar_t** argv) {
    if (argc < 2 || argc > 3 || !argv[1][0] || (argc == 3 && !argv[2][0])) {
        fputs("usage: walk_baseline FOLDER [PATTERN]\n", stderr);
        return 2;
    }
    const wchar_t* pattern = argc == 3 && wcscmp(argv[2], L"*") != 0 ? argv[2] : nullptr;
    size_t length = wcslen(argv[1]);
    wchar_t* path = static_cast<wchar_t*>(malloc(WALK_PATH_LIMIT * sizeof(wchar_t)));
    if (!path || length + 2 > WALK_PATH_LIMIT) {
        free(path);
        return 2;
    }
    memcpy(path, argv[1], length * sizeof(wchar_t));
    if (path[length - 1] != L'\\' && path[length - 1] != L'/') {
        path[length++] = L'\\';
    }
    WalkCounts counts = {0, 0};
    int result = walk_folder(path, length, pattern, &counts);
    free(path);
    printf("files %llu folders %llu\n", counts.files, counts.folders);
    return result;
}
