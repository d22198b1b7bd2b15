// The folder of the run records: where it is, the names of its files, and
// the records kept, found and marked there.
#include "record/record_folder.h"

#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "base/path_limits.h"
#include "base/scoped_handles.h"
#include "fs/folder_search.h"
#include "parse/calendar.h"

// A .partial file whose run ended without finishing it (the process was
// killed) is removed by a later run once it is this old: a run that is still
// going writes into its file at least every 64 KiB of items, and holds it
// open so that it cannot be removed meanwhile.
static const uint64_t PARTIAL_STALE_TICKS = 24ULL * 3600 * 10000000;

static const wchar_t RECORD_SUBFOLDER[] = L"VARNEK";
static const wchar_t RECORD_RUNS_FOLDER[] = L"Runs";
// The extension of each RECORD_FILE_ kind.
static const wchar_t* const EXTENSIONS[] = {L"", L".run", L".undone", L".partial"};
static const wchar_t EXTENSION_RUN[] = L".run";
static const wchar_t EXTENSION_UNDONE[] = L".undone";
// STAMP-PID: 16 and 8 hexadecimal digits.
static const size_t STAMP_CHARS = 16 + 1 + 8;

size_t run_record_folder(wchar_t* buffer, size_t capacity, int create) {
    wchar_t base[MAX_PATH];
    int flags = CSIDL_LOCAL_APPDATA | (create ? CSIDL_FLAG_CREATE : 0);
    if (capacity == 0 || FAILED(SHGetFolderPathW(nullptr, flags, nullptr, SHGFP_TYPE_CURRENT,
                                                 base))) {
        return 0;
    }
    int length = _snwprintf(buffer, capacity, L"%s\\%s\\%s", base, RECORD_SUBFOLDER,
                            RECORD_RUNS_FOLDER);
    if (length <= 0 || static_cast<size_t>(length) >= capacity) {
        buffer[0] = L'\0';
        return 0;
    }
    if (create) {
        // The two folders below the application-data folder; one that is
        // there already is fine.
        wchar_t* cut = wcsrchr(buffer, L'\\');
        *cut = L'\0';
        (void)CreateDirectoryW(buffer, nullptr);
        *cut = L'\\';
        (void)CreateDirectoryW(buffer, nullptr);
        DWORD attributes = GetFileAttributesW(buffer);
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            buffer[0] = L'\0';
            return 0;
        }
    }
    return static_cast<size_t>(length);
}

size_t record_file_name(const wchar_t* folder, uint64_t stamp, uint32_t pid, int kind,
                        wchar_t* out, size_t capacity) {
    int length = _snwprintf(out, capacity, L"%s\\%08lX%08lX-%08lX%s", folder,
                            static_cast<unsigned long>(stamp >> 32),
                            static_cast<unsigned long>(stamp & 0xFFFFFFFFu),
                            static_cast<unsigned long>(pid), EXTENSIONS[kind]);
    return length > 0 && static_cast<size_t>(length) < capacity ? static_cast<size_t>(length) : 0;
}

// The kind of a file name of the folder: a RECORD_FILE_ kind, or 0 for any
// other name (which is never touched).
static int record_kind(const wchar_t* name) {
    for (size_t i = 0; i < STAMP_CHARS; ++i) {
        wchar_t c = name[i];
        int hex = (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F');
        if (i == 16 ? c != L'-' : !hex) {
            return 0;
        }
    }
    const wchar_t* extension = name + STAMP_CHARS;
    for (int kind = RECORD_FILE_RUN; kind <= RECORD_FILE_PARTIAL; ++kind) {
        if (wcscmp(extension, EXTENSIONS[kind]) == 0) {
            return kind;
        }
    }
    return 0;
}

struct FolderEntry {
    wchar_t name[STAMP_CHARS + 16];
    int kind;
    uint64_t size;
    uint64_t written;
};

static int compare_entries(const void* a, const void* b) {
    return wcscmp(static_cast<const FolderEntry*>(a)->name,
                  static_cast<const FolderEntry*>(b)->name);
}

// The record files that a search of the folder gathers.
struct RecordList {
    FolderEntry* entries;
    long count;
    long capacity;
};

// Keeps one entry of the folder when it is a record file; stops the search
// when memory runs out.
static int gather_record(void* found_entry, void* caller_data) {
    const WIN32_FIND_DATAW& found = *static_cast<const WIN32_FIND_DATAW*>(found_entry);
    RecordList* records = static_cast<RecordList*>(caller_data);
    int kind = record_kind(found.cFileName);
    if (kind == 0 || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return 0;
    }
    if (records->count == records->capacity) {
        long grown = records->capacity == 0 ? 16 : records->capacity * 2;
        FolderEntry* more = static_cast<FolderEntry*>(
            realloc(records->entries, static_cast<size_t>(grown) * sizeof(FolderEntry)));
        if (more == nullptr) {
            return 1;
        }
        records->entries = more;
        records->capacity = grown;
    }
    FolderEntry* entry = &records->entries[records->count++];
    wcsncpy(entry->name, found.cFileName, STAMP_CHARS + 15);
    entry->name[STAMP_CHARS + 15] = L'\0';
    entry->kind = kind;
    entry->size = (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    entry->written = filetime_value(&found.ftLastWriteTime);
    return 0;
}

// The record files of folder, sorted by name (oldest first), in *entries
// (freed by the caller). Their number, or -1 when the folder cannot be read
// to its end (a folder that is not there holds none): which record is the
// newest, and which are the oldest to go, is told only by all of them.
static long list_records(const wchar_t* folder, FolderEntry** entries) {
    *entries = nullptr;
    wchar_t pattern[PATH_CHARS + 8];
    int length = _snwprintf(pattern, PATH_CHARS + 8, L"%s\\*", folder);
    if (length <= 0 || length >= static_cast<int>(PATH_CHARS)) {
        return -1;
    }
    WIN32_FIND_DATAW found;
    ScopedFind search(FindFirstFileW(pattern, &found));
    if (!search.is_open()) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : -1;
    }
    RecordList records = {};
    int ended = file_search(search.handle, &found, gather_record, &records);
    search.close();
    if (ended != FOLDER_SEARCH_WHOLE) {
        free(records.entries);
        return -1;
    }
    *entries = records.entries;
    if (records.count > 1) {
        qsort(*entries, static_cast<size_t>(records.count), sizeof(FolderEntry),
              compare_entries);
    }
    return records.count;
}

static const wchar_t* folder_or_own(const wchar_t* folder, wchar_t* own) {
    if (folder != nullptr) {
        return folder;
    }
    return run_record_folder(own, PATH_CHARS, 0) != 0 ? own : nullptr;
}

int run_record_trim(const wchar_t* folder, unsigned runs_kept, uint64_t bytes_kept) {
    FolderEntry* entries = nullptr;
    long count = folder != nullptr ? list_records(folder, &entries) : -1;
    if (count < 0) {
        return 1;
    }
    FILETIME now_time;
    GetSystemTimeAsFileTime(&now_time);
    uint64_t now = filetime_value(&now_time);
    unsigned kept = 0;
    uint64_t bytes = 0;
    for (long i = count - 1; i >= 0; --i) {
        const FolderEntry& entry = entries[i];
        int remove = 0;
        if (entry.kind == RECORD_FILE_PARTIAL) {
            remove = now > entry.written && now - entry.written > PARTIAL_STALE_TICKS;
        } else if (kept == 0 || (kept < runs_kept && bytes + entry.size <= bytes_kept)) {
            ++kept;
            bytes += entry.size;
        } else {
            remove = 1;
            // Once one is dropped, every older one goes too.
            kept = runs_kept;
        }
        if (remove) {
            wchar_t path[PATH_CHARS + 64];
            int length = _snwprintf(path, PATH_CHARS + 64, L"%s\\%s", folder, entry.name);
            if (length > 0 && length < static_cast<int>(PATH_CHARS + 64)) {
                (void)DeleteFileW(path);
            }
        }
    }
    free(entries);
    return 0;
}

int run_record_newest(const wchar_t* folder, wchar_t* path, size_t capacity) {
    return run_record_nth(folder, 1, path, capacity);
}

int run_record_nth(const wchar_t* folder, unsigned run, wchar_t* path, size_t capacity) {
    wchar_t own[PATH_CHARS];
    const wchar_t* place = folder_or_own(folder, own);
    if (place == nullptr) {
        return -1;
    }
    FolderEntry* entries = nullptr;
    long count = list_records(place, &entries);
    if (count < 0) {
        return -1;
    }
    int result = 1;
    unsigned seen = 0;
    for (long i = count - 1; i >= 0 && run > 0; --i) {
        if (entries[i].kind == RECORD_FILE_RUN && ++seen == run) {
            int length = _snwprintf(path, capacity, L"%s\\%s", place, entries[i].name);
            result = length > 0 && static_cast<size_t>(length) < capacity ? 0 : -1;
            break;
        }
    }
    free(entries);
    return result;
}

int run_record_mark_undone(const wchar_t* path) {
    size_t length = wcslen(path);
    size_t run_length = sizeof EXTENSION_RUN / sizeof EXTENSION_RUN[0] - 1;
    if (length <= run_length || length + 8 >= PATH_CHARS + 64 ||
        wcscmp(path + length - run_length, EXTENSION_RUN) != 0) {
        return 1;
    }
    wchar_t undone[PATH_CHARS + 64];
    wmemcpy(undone, path, length - run_length);
    wcscpy(undone + length - run_length, EXTENSION_UNDONE);
    return MoveFileExW(path, undone, 0) ? 0 : 1;
}
