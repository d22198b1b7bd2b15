// The floor of the deletion benchmarks: the platform calls that deleting one
// item costs, and nothing else. It lists a folder (with -s its whole tree)
// first and deletes afterwards, as varnek does, and then hands every file on
// its own to the shell: one GetFullPathNameW and one SHFileOperationW with a
// list of exactly one name. No natural sort, no attribute checks, no output
// per item.
//
//     delete_baseline [-u] [-s] [-o] FOLDER
//
// -u removes for good (no Recycle Bin), -s takes the files of every
// subdirectory too. -o deletes in sorted order instead of the order of the
// listing: the paths are sorted by their code units (wcscmp), which for the
// benchmark's names (one text, then a number of fixed width) is the natural
// order that varnek deletes in, without the cost of the natural comparison,
// which is varnek's own work. The order matters to the file system and the
// trash: the same deletions cost a few per cent more in sorted order.
// Standard output gets one line, "deleted N of M"; the exit status is 0 when
// every listed file was deleted and 1 otherwise.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

// The shell flags of a deletion without any dialog, with and without the
// Recycle Bin.
static const FILEOP_FLAGS BASELINE_FLAGS_RECYCLE = 0x0454;
static const FILEOP_FLAGS BASELINE_FLAGS_PERMANENT = 0x0414;
// Longest folder path, in characters, that a listing works on.
static const size_t BASELINE_PATH_LIMIT = 0x8000;

// The listed files: one growing buffer of NUL-terminated paths.
struct PathBuffer {
    wchar_t* text;
    size_t used;
    size_t capacity;
    unsigned count;
};

static int is_dot_entry(const wchar_t* name) {
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

static int path_buffer_add(PathBuffer* buffer, const wchar_t* folder, size_t folder_length,
                           const wchar_t* name) {
    size_t name_length = wcslen(name);
    size_t needed = folder_length + name_length + 1;
    if (buffer->used + needed > buffer->capacity) {
        size_t capacity = buffer->capacity ? buffer->capacity * 2 : 0x10000;
        while (buffer->used + needed > capacity) {
            capacity *= 2;
        }
        wchar_t* grown = static_cast<wchar_t*>(realloc(buffer->text, capacity * sizeof(wchar_t)));
        if (!grown) {
            return 1;
        }
        buffer->text = grown;
        buffer->capacity = capacity;
    }
    wchar_t* at = buffer->text + buffer->used;
    memcpy(at, folder, folder_length * sizeof(wchar_t));
    memcpy(at + folder_length, name, (name_length + 1) * sizeof(wchar_t));
    buffer->used += needed;
    buffer->count += 1;
    return 0;
}

// Lists the files of the folder whose path (ending with a separator) fills
// path[0 .. length), and with recurse set the files below it, depth first.
// The path buffer holds BASELINE_PATH_LIMIT characters; each level writes
// behind the part it was given. The search is opened the way varnek opens
// it on Windows 7 and later: the basic information level, without 8.3 names.
static int list_files(wchar_t* path, size_t length, int recurse, PathBuffer* files) {
    if (length + 2 > BASELINE_PATH_LIMIT) {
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
    PathBuffer folders = {nullptr, 0, 0, 0};
    int result = 0;
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            result = path_buffer_add(files, path, length, entry.cFileName);
        } else if (recurse && !is_dot_entry(entry.cFileName)) {
            result = path_buffer_add(&folders, L"", 0, entry.cFileName);
        }
    } while (result == 0 && FindNextFileW(search, &entry));
    FindClose(search);
    // Subdirectories are walked after the search of their parent is closed,
    // so that only one search is open at a time, as in varnek.
    const wchar_t* name = folders.text;
    for (unsigned i = 0; result == 0 && i < folders.count; ++i) {
        size_t name_length = wcslen(name);
        if (length + name_length + 3 > BASELINE_PATH_LIMIT) {
            result = 1;
            break;
        }
        memcpy(path + length, name, name_length * sizeof(wchar_t));
        path[length + name_length] = L'\\';
        result = list_files(path, length + name_length + 1, recurse, files);
        name += name_length + 1;
    }
    free(folders.text);
    return result;
}

// The per-item work: the full path, then one shell call with a list of one
// name (the path, its NUL and a second NUL).
static int delete_one(const wchar_t* path, FILEOP_FLAGS flags) {
    wchar_t list[MAX_PATH + 1];
    DWORD length = GetFullPathNameW(path, MAX_PATH, list, nullptr);
    // GetFullPathNameW gives the length without the NUL when the result
    // fits, the size it needs (NUL included) when it does not, and 0 on
    // failure.
    if (length == 0 || length >= MAX_PATH) {
        return 1;
    }
    list[length + 1] = L'\0';
    SHFILEOPSTRUCTW operation;
    memset(&operation, 0, sizeof operation);
    operation.wFunc = FO_DELETE;
    operation.pFrom = list;
    operation.fFlags = flags;
    return SHFileOperationW(&operation) != 0 || operation.fAnyOperationsAborted;
}

static int compare_paths(const void* left, const void* right) {
    return wcscmp(*static_cast<const wchar_t* const*>(left),
                  *static_cast<const wchar_t* const*>(right));
}

int wmain(int argc, wchar_t** argv) {
    int permanent = 0;
    int recurse = 0;
    int sorted = 0;
    const wchar_t* folder = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (wcscmp(argv[i], L"-u") == 0) {
            permanent = 1;
        } else if (wcscmp(argv[i], L"-s") == 0) {
            recurse = 1;
        } else if (wcscmp(argv[i], L"-o") == 0) {
            sorted = 1;
        } else if (!folder) {
            folder = argv[i];
        } else {
            folder = nullptr;
            break;
        }
    }
    if (!folder || !folder[0]) {
        fputs("usage: delete_baseline [-u] [-s] [-o] FOLDER\n", stderr);
        return 2;
    }

    wchar_t* path = static_cast<wchar_t*>(malloc(BASELINE_PATH_LIMIT * sizeof(wchar_t)));
    if (!path) {
        return 2;
    }
    size_t length = wcslen(folder);
    if (length + 2 > BASELINE_PATH_LIMIT) {
        free(path);
        return 2;
    }
    memcpy(path, folder, length * sizeof(wchar_t));
    if (path[length - 1] != L'\\' && path[length - 1] != L'/') {
        path[length++] = L'\\';
    }
    PathBuffer files = {nullptr, 0, 0, 0};
    int failed = list_files(path, length, recurse, &files);
    free(path);
    if (failed) {
        fputs("delete_baseline: the folder cannot be listed\n", stderr);
        free(files.text);
        return 2;
    }

    // The order of deletion: an index of the listed paths, sorted or not.
    const wchar_t** order =
        static_cast<const wchar_t**>(malloc((files.count + 1) * sizeof(const wchar_t*)));
    if (!order) {
        free(files.text);
        return 2;
    }
    const wchar_t* name = files.text;
    for (unsigned i = 0; i < files.count; ++i) {
        order[i] = name;
        name += wcslen(name) + 1;
    }
    if (sorted) {
        qsort(order, files.count, sizeof(const wchar_t*), compare_paths);
    }

    FILEOP_FLAGS flags = permanent ? BASELINE_FLAGS_PERMANENT : BASELINE_FLAGS_RECYCLE;
    unsigned deleted = 0;
    for (unsigned i = 0; i < files.count; ++i) {
        if (delete_one(order[i], flags) == 0) {
            deleted += 1;
        }
    }
    free(order);
    free(files.text);
    printf("deleted %u of %u\n", deleted, files.count);
    return deleted == files.count ? 0 : 1;
}
