// The record of a run: collected in memory a buffer at a time, written into
// a .partial file of its own with WriteFile, and named as a whole record
// once the run ends; read back whole by an undo.
#include "delete/run_record.h"

#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "base/path_limits.h"
#include "base/text_copies.h"
#include "delete/run_plan.h"
#include "parse/calendar.h"

static const size_t RECORD_BUFFER_BYTES = 65536;
// Room kept below the byte limit for the records that end a record.
static const size_t RECORD_TRAILER_BYTES = 256;
// A .partial file whose run ended without finishing it (the process was
// killed) is removed by a later run once it is this old: a run that is still
// going writes into its file at least every RECORD_BUFFER_BYTES, and holds
// it open so that it cannot be removed meanwhile.
static const uint64_t PARTIAL_STALE_TICKS = 24ULL * 3600 * 10000000;

static const wchar_t RECORD_SUBFOLDER[] = L"VARNEK";
static const wchar_t RECORD_RUNS_FOLDER[] = L"Runs";
static const wchar_t EXTENSION_RUN[] = L".run";
static const wchar_t EXTENSION_UNDONE[] = L".undone";
static const wchar_t EXTENSION_PARTIAL[] = L".partial";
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

// ---------------------------------------------------------------------------
// Times

void record_time_text(uint64_t ticks, char* out) {
    uint64_t fraction = ticks % 10000000;
    uint64_t whole = ticks - fraction;
    FILETIME moment = {static_cast<DWORD>(whole), static_cast<DWORD>(whole >> 32)};
    SYSTEMTIME parts;
    // A time past the year 9999 has no text of the form; the epoch stands
    // for it (no clock of a run shows one).
    if (ticks >= 0x8000000000000000ULL || !FileTimeToSystemTime(&moment, &parts) ||
        parts.wYear > 9999) {
        memset(&parts, 0, sizeof parts);
        parts.wYear = 1601;
        parts.wMonth = 1;
        parts.wDay = 1;
        fraction = 0;
    }
    (void)snprintf(out, 29, "%04u-%02u-%02uT%02u:%02u:%02u.%07uZ", parts.wYear, parts.wMonth,
                   parts.wDay, parts.wHour, parts.wMinute, parts.wSecond,
                   static_cast<unsigned>(fraction));
}

// The number of count decimal digits at text, or -1 when one is no digit.
static int digits_value(const char* text, size_t count) {
    int value = 0;
    for (size_t i = 0; i < count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return -1;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

int record_parse_time(const char* text, size_t length, uint64_t* ticks) {
    // YYYY-MM-DDTHH:MM:SS.FFFFFFFZ
    static const char PATTERN[] = "dddd-dd-ddTdd:dd:dd.dddddddZ";
    if (length != sizeof PATTERN - 1) {
        return 1;
    }
    for (size_t i = 0; i < length; ++i) {
        if (PATTERN[i] == 'd' ? (text[i] < '0' || text[i] > '9') : text[i] != PATTERN[i]) {
            return 1;
        }
    }
    SYSTEMTIME parts;
    memset(&parts, 0, sizeof parts);
    parts.wYear = static_cast<WORD>(digits_value(text, 4));
    parts.wMonth = static_cast<WORD>(digits_value(text + 5, 2));
    parts.wDay = static_cast<WORD>(digits_value(text + 8, 2));
    parts.wHour = static_cast<WORD>(digits_value(text + 11, 2));
    parts.wMinute = static_cast<WORD>(digits_value(text + 14, 2));
    parts.wSecond = static_cast<WORD>(digits_value(text + 17, 2));
    int fraction = digits_value(text + 20, 7);
    FILETIME moment;
    // The day is checked here: Wine's SystemTimeToFileTime takes February
    // 29th of every year (2001-02-29 becomes March 1st), Windows' refuses
    // it. SystemTimeToFileTime refuses an hour, minute or second out of
    // range, and a year before 1601.
    if (parts.wMonth < 1 || parts.wMonth > 12 ||
        parts.wDay > days_in_month(parts.wYear, parts.wMonth) ||
        !SystemTimeToFileTime(&parts, &moment)) {
        return 1;
    }
    *ticks = ((static_cast<uint64_t>(moment.dwHighDateTime) << 32) | moment.dwLowDateTime) +
             static_cast<uint64_t>(fraction);
    return 0;
}

// ---------------------------------------------------------------------------
// Writing

void run_record_init(RunRecord* record, const wchar_t* folder, int permanent, int folders,
                     uint64_t started) {
    record->folder = folder;
    record->byte_limit = RECORD_BYTES_LIMIT;
    record->started = started;
    record->permanent = permanent;
    record->folders = folders;
    record->pid = static_cast<uint32_t>(GetCurrentProcessId());
    record->buffer = nullptr;
    record->used = 0;
    record->bytes = 0;
    record->items = 0;
    record->unrecorded = 0;
    record->file = INVALID_HANDLE_VALUE;
    record->partial = nullptr;
    record->place = nullptr;
    record->failed = 0;
}

// A file name of the records' folder: STAMP-PID and the extension, or 0
// when it does not fit.
static size_t record_name(const RunRecord* record, uint64_t stamp, const wchar_t* extension,
                          wchar_t* out, size_t capacity) {
    int length = _snwprintf(out, capacity, L"%s\\%08lX%08lX-%08lX%s", record->place,
                            static_cast<unsigned long>(stamp >> 32),
                            static_cast<unsigned long>(stamp & 0xFFFFFFFFu),
                            static_cast<unsigned long>(record->pid), extension);
    return length > 0 && static_cast<size_t>(length) < capacity ? static_cast<size_t>(length) : 0;
}

// Makes the .partial file; 0 on success.
static int open_partial(RunRecord* record) {
    wchar_t place[PATH_CHARS];
    const wchar_t* folder = record->folder;
    if (folder == nullptr) {
        if (run_record_folder(place, PATH_CHARS, 1) == 0) {
            return 1;
        }
        folder = place;
    }
    record->place = dup_string(folder);
    wchar_t name[PATH_CHARS + 64];
    if (record->place == nullptr ||
        record_name(record, record->started, EXTENSION_PARTIAL, name, PATH_CHARS + 64) == 0) {
        return 1;
    }
    record->partial = dup_string(name);
    if (record->partial == nullptr) {
        return 1;
    }
    // Shared for reading only: no other run removes it while it is written.
    record->file = CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (record->file == INVALID_HANDLE_VALUE) {
        return 1;
    }
    if (GetFileType(record->file) != FILE_TYPE_DISK) {
        CloseHandle(record->file);
        record->file = INVALID_HANDLE_VALUE;
        return 1;
    }
    return 0;
}

static void flush_record(RunRecord* record) {
    if (record->failed || record->used == 0) {
        return;
    }
    if (record->file == INVALID_HANDLE_VALUE && open_partial(record) != 0) {
        record->failed = 1;
        return;
    }
    size_t done = 0;
    // WriteFile may take fewer bytes than asked, so the loop goes on from done. A call that
    // succeeds with zero bytes counts as a failure, or the loop would not end.
    while (done < record->used) {
        DWORD written = 0;
        if (!WriteFile(record->file, record->buffer + done,
                       static_cast<DWORD>(record->used - done), &written, nullptr) ||
            written == 0) {
            record->failed = 1;
            return;
        }
        done += written;
    }
    record->used = 0;
}

static void put_text(RunRecord* record, const char* text, size_t length) {
    // A full buffer is flushed at once, so there is room on each pass: with 65530 bytes used, a
    // 10-byte text goes in as 6 bytes, a flush, then 4. A failed flush leaves the buffer full, and
    // only the test of failed ends the loop.
    while (length > 0 && !record->failed) {
        size_t room = RECORD_BUFFER_BYTES - record->used;
        size_t part = length < room ? length : room;
        memcpy(record->buffer + record->used, text, part);
        record->used += part;
        record->bytes += part;
        text += part;
        length -= part;
        if (record->used == RECORD_BUFFER_BYTES) {
            flush_record(record);
        }
    }
}

static void put_word(RunRecord* record, const char* word) {
    put_text(record, word, strlen(word));
}

static void put_time_record(RunRecord* record, const char* word, uint64_t ticks) {
    char time[32];
    record_time_text(ticks, time);
    put_word(record, word);
    put_word(record, "\t");
    put_word(record, time);
    put_word(record, "\n");
}

// The buffer and the records that open a record, at its first item.
static int start_record(RunRecord* record) {
    record->buffer = static_cast<char*>(malloc(RECORD_BUFFER_BYTES));
    if (record->buffer == nullptr) {
        record->failed = 1;
        return 1;
    }
    put_word(record, "varnek-run\t1\n");
    put_time_record(record, "started", record->started);
    put_word(record, record->permanent ? "action\tremove\n" : "action\ttrash\n");
    put_word(record, record->folders ? "take\tfiles-and-folders\n" : "take\tfiles\n");
    return record->failed;
}

void run_record_item(RunRecord* record, int folder, const wchar_t* full_path, uint64_t when) {
    if (record == nullptr || record->failed) {
        return;
    }
    // The opening records are made even if this first item then goes unrecorded, so a record may
    // hold a count and no item line.
    if (record->buffer == nullptr && start_record(record) != 0) {
        return;
    }
    // A path the shell took fits in PATH_CHARS; each of its units becomes at
    // most nine bytes.
    char field[9 * PATH_CHARS + 1];
    size_t length = wcslen(full_path);
    size_t escaped = length < PATH_CHARS ? plan_escape_text(full_path, field, sizeof field) : 0;
    if (escaped == 0) {
        // A path that cannot be written goes unrecorded: an undo can never
        // find it, and says so.
        ++record->unrecorded;
        return;
    }
    char time[32];
    record_time_text(when, time);
    const char* kind = folder ? "item\tfolder\t" : "item\tfile\t";
    size_t line = strlen(kind) + strlen(time) + 1 + escaped + 1;
    // The whole line is measured before any of it is put, so the limit never cuts an item in half.
    // For the file C:\Temp\a.txt it is 10 + 28 + 1 + 13 + 1 = 53 bytes. A shorter path may still
    // fit after a longer one was turned away.
    if (record->bytes + line + RECORD_TRAILER_BYTES > record->byte_limit) {
        ++record->unrecorded;
        return;
    }
    put_word(record, kind);
    put_word(record, time);
    put_word(record, "\t");
    put_text(record, field, escaped);
    put_word(record, "\n");
    ++record->items;
}

static void release_record(RunRecord* record) {
    if (record->file != INVALID_HANDLE_VALUE) {
        CloseHandle(record->file);
        record->file = INVALID_HANDLE_VALUE;
    }
    free(record->buffer);
    free(record->partial);
    free(record->place);
    record->buffer = nullptr;
    record->partial = nullptr;
    record->place = nullptr;
}

int run_record_finish(RunRecord* record, const char* stopped, uint64_t ended) {
    if (record->buffer == nullptr && !record->failed) {
        // No item went: there is nothing to record.
        return 0;
    }
    if (!record->failed) {
        char line[48];
        if (record->unrecorded != 0) {
            (void)snprintf(line, sizeof line, "unrecorded\t%u\n",
                           static_cast<unsigned>(record->unrecorded));
            put_word(record, line);
        }
        if (stopped != nullptr) {
            put_word(record, "stopped\t");
            put_word(record, stopped);
            put_word(record, "\n");
        }
        put_time_record(record, "ended", ended);
        (void)snprintf(line, sizeof line, "end\t%u\n", static_cast<unsigned>(record->items));
        put_word(record, line);
        flush_record(record);
    }
    if (!record->failed && !FlushFileBuffers(record->file)) {
        record->failed = 1;
    }
    if (record->file != INVALID_HANDLE_VALUE && !CloseHandle(record->file)) {
        record->failed = 1;
    }
    record->file = INVALID_HANDLE_VALUE;
    wchar_t name[PATH_CHARS + 64];
    if (!record->failed &&
        (record_name(record, ended, EXTENSION_RUN, name, PATH_CHARS + 64) == 0 ||
         !MoveFileExW(record->partial, name, 0))) {
        record->failed = 1;
    }
    if (record->failed && record->partial != nullptr) {
        (void)DeleteFileW(record->partial);
    }
    if (!record->failed) {
        (void)run_record_trim(record->place, RECORD_RUNS_KEPT, RECORD_BYTES_KEPT);
    }
    int failed = record->failed;
    release_record(record);
    return failed;
}

// ---------------------------------------------------------------------------
// The folder of the records

// The kind of a file name of the folder: 1 for STAMP-PID.run, 2 for .undone,
// 3 for .partial, 0 for any other name (which is never touched).
static int record_kind(const wchar_t* name) {
    for (size_t i = 0; i < STAMP_CHARS; ++i) {
        wchar_t c = name[i];
        int hex = (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F');
        if (i == 16 ? c != L'-' : !hex) {
            return 0;
        }
    }
    const wchar_t* extension = name + STAMP_CHARS;
    if (wcscmp(extension, EXTENSION_RUN) == 0) {
        return 1;
    }
    if (wcscmp(extension, EXTENSION_UNDONE) == 0) {
        return 2;
    }
    return wcscmp(extension, EXTENSION_PARTIAL) == 0 ? 3 : 0;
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

// The record files of folder, sorted by name (oldest first), in *entries
// (freed by the caller). Their number, or -1 when the folder cannot be read
// (a folder that is not there holds none).
static long list_records(const wchar_t* folder, FolderEntry** entries) {
    *entries = nullptr;
    wchar_t pattern[PATH_CHARS + 8];
    int length = _snwprintf(pattern, PATH_CHARS + 8, L"%s\\*", folder);
    if (length <= 0 || length >= static_cast<int>(PATH_CHARS)) {
        return -1;
    }
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : -1;
    }
    long count = 0;
    long capacity = 0;
    long result = 0;
    do {
        int kind = record_kind(found.cFileName);
        if (kind == 0 || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            continue;
        }
        if (count == capacity) {
            long grown = capacity == 0 ? 16 : capacity * 2;
            FolderEntry* more = static_cast<FolderEntry*>(
                realloc(*entries, static_cast<size_t>(grown) * sizeof(FolderEntry)));
            if (more == nullptr) {
                result = -1;
                break;
            }
            *entries = more;
            capacity = grown;
        }
        FolderEntry* entry = &(*entries)[count++];
        wcsncpy(entry->name, found.cFileName, STAMP_CHARS + 15);
        entry->name[STAMP_CHARS + 15] = L'\0';
        entry->kind = kind;
        entry->size = (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        entry->written = (static_cast<uint64_t>(found.ftLastWriteTime.dwHighDateTime) << 32) |
                         found.ftLastWriteTime.dwLowDateTime;
    } while (FindNextFileW(search, &found));
    if (result == 0 && GetLastError() != ERROR_NO_MORE_FILES) {
        result = -1;
    }
    FindClose(search);
    if (result != 0) {
        free(*entries);
        *entries = nullptr;
        return -1;
    }
    if (count > 1) {
        qsort(*entries, static_cast<size_t>(count), sizeof(FolderEntry), compare_entries);
    }
    return count;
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
    uint64_t now = (static_cast<uint64_t>(now_time.dwHighDateTime) << 32) | now_time.dwLowDateTime;
    unsigned kept = 0;
    uint64_t bytes = 0;
    for (long i = count - 1; i >= 0; --i) {
        const FolderEntry& entry = entries[i];
        int remove = 0;
        if (entry.kind == 3) {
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
    for (long i = count - 1; i >= 0; --i) {
        if (entries[i].kind == 1) {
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

// ---------------------------------------------------------------------------
// Reading

static int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// The byte of the field at *i (its escape undone), moving *i past it; -1 for
// a bad escape or a byte that the form always escapes.
static int field_byte(const char* field, size_t length, size_t* i) {
    unsigned char byte = static_cast<unsigned char>(field[*i]);
    if (byte == '%') {
        if (*i + 2 >= length) {
            return -1;
        }
        int high = hex_digit(field[*i + 1]);
        int low = hex_digit(field[*i + 2]);
        if (high < 0 || low < 0) {
            return -1;
        }
        *i += 3;
        return high * 16 + low;
    }
    if (byte < 0x20 || byte == 0x7F) {
        return -1;
    }
    ++*i;
    return byte;
}

size_t record_unescape_text(const char* field, size_t length, wchar_t* out, size_t capacity) {
    size_t used = 0;
    size_t i = 0;
    while (i < length) {
        int lead = field_byte(field, length, &i);
        if (lead <= 0) {
            return 0;
        }
        uint32_t point = 0;
        size_t more = 0;
        uint32_t least = 0;
        if (lead < 0x80) {
            point = static_cast<uint32_t>(lead);
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            point = static_cast<uint32_t>(lead) & 0x1F;
            more = 1;
            least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            point = static_cast<uint32_t>(lead) & 0x0F;
            more = 2;
            least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            point = static_cast<uint32_t>(lead) & 0x07;
            more = 3;
            least = 0x10000;
        } else {
            return 0;
        }
        for (size_t k = 0; k < more; ++k) {
            if (i >= length) {
                return 0;
            }
            int next = field_byte(field, length, &i);
            if (next < 0x80 || next > 0xBF) {
                return 0;
            }
            point = (point << 6) | (static_cast<uint32_t>(next) & 0x3F);
        }
        // A surrogate in its three-byte form is a lone UTF-16 unit of a
        // Windows name, as the plan's form writes it.
        if (point < least || point > 0x10FFFF) {
            return 0;
        }
        size_t units = point >= 0x10000 ? 2 : 1;
        if (used + units >= capacity) {
            return 0;
        }
        if (units == 2) {
            point -= 0x10000;
            out[used++] = static_cast<wchar_t>(0xD800 + (point >> 10));
            out[used++] = static_cast<wchar_t>(0xDC00 + (point & 0x3FF));
        } else {
            out[used++] = static_cast<wchar_t>(point);
        }
    }
    if (used >= capacity) {
        return 0;
    }
    out[used] = L'\0';
    return used;
}

// A count: decimal digits, at most 4294967295.
static int parse_count(const char* text, size_t length, uint32_t* count) {
    if (length == 0 || length > 10) {
        return 1;
    }
    uint64_t value = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return 1;
        }
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    if (value > 0xFFFFFFFFULL) {
        return 1;
    }
    *count = static_cast<uint32_t>(value);
    return 0;
}

// One line of a record split at its tabs: up to four fields.
struct RecordLine {
    const char* field[4];
    size_t length[4];
    size_t count;
};

static int split_line(const char* line, size_t length, RecordLine* out) {
    out->count = 0;
    size_t start = 0;
    for (size_t i = 0; i <= length; ++i) {
        if (i == length || line[i] == '\t') {
            if (out->count == 4) {
                return 1;
            }
            out->field[out->count] = line + start;
            out->length[out->count] = i - start;
            ++out->count;
            start = i + 1;
        }
    }
    return 0;
}

static int is_word(const RecordLine& line, size_t index, const char* word) {
    size_t length = strlen(word);
    return line.length[index] == length && memcmp(line.field[index], word, length) == 0;
}

// Where the reader is in a record: the records come in this order.
enum : int {
    READ_FORM,
    READ_STARTED,
    READ_ACTION,
    READ_TAKE,
    READ_ITEMS,     // items, then unrecorded, stopped, ended
    READ_UNRECORDED,
    READ_STOPPED,
    READ_END,       // after ended: only end
    READ_DONE,
};

static int read_line(const RecordLine& line, int* state, RecordRead* record, wchar_t** block_at,
                     const wchar_t* block_end) {
    if (*state == READ_FORM) {
        *state = READ_STARTED;
        return !(line.count == 2 && is_word(line, 0, "varnek-run") && is_word(line, 1, "1"));
    }
    if (*state == READ_STARTED) {
        *state = READ_ACTION;
        return !(line.count == 2 && is_word(line, 0, "started") &&
                 record_parse_time(line.field[1], line.length[1], &record->started) == 0);
    }
    if (*state == READ_ACTION) {
        *state = READ_TAKE;
        if (line.count != 2 || !is_word(line, 0, "action")) {
            return 1;
        }
        record->permanent = is_word(line, 1, "remove");
        return !(record->permanent || is_word(line, 1, "trash"));
    }
    if (*state == READ_TAKE) {
        *state = READ_ITEMS;
        if (line.count != 2 || !is_word(line, 0, "take")) {
            return 1;
        }
        record->folders = is_word(line, 1, "files-and-folders");
        return !(record->folders || is_word(line, 1, "files"));
    }
    if (*state == READ_ITEMS && line.count == 4 && is_word(line, 0, "item")) {
        RecordItem* item = &record->items[record->count];
        item->folder = is_word(line, 1, "folder");
        if ((!item->folder && !is_word(line, 1, "file")) ||
            record_parse_time(line.field[2], line.length[2], &item->when) != 0) {
            return 1;
        }
        size_t room = static_cast<size_t>(block_end - *block_at);
        size_t units = record_unescape_text(line.field[3], line.length[3], *block_at, room);
        if (units == 0) {
            return 1;
        }
        item->path = *block_at;
        *block_at += units + 1;
        ++record->count;
        return 0;
    }
    if (*state <= READ_ITEMS && line.count == 2 && is_word(line, 0, "unrecorded")) {
        *state = READ_UNRECORDED;
        return parse_count(line.field[1], line.length[1], &record->unrecorded);
    }
    if (*state <= READ_UNRECORDED && line.count == 2 && is_word(line, 0, "stopped")) {
        *state = READ_STOPPED;
        record->stopped = 1;
        return !(is_word(line, 1, "aborted") || is_word(line, 1, "list-file-error") ||
                 is_word(line, 1, "out-of-memory"));
    }
    if (*state <= READ_STOPPED && line.count == 2 && is_word(line, 0, "ended")) {
        *state = READ_END;
        return record_parse_time(line.field[1], line.length[1], &record->ended);
    }
    if (*state == READ_END && line.count == 2 && is_word(line, 0, "end")) {
        *state = READ_DONE;
        uint32_t count = 0;
        return parse_count(line.field[1], line.length[1], &count) != 0 || count != record->count;
    }
    return 1;
}

static int parse_record(const char* data, size_t size, RecordRead* record) {
    if (size == 0 || data[size - 1] != '\n') {
        return 1;
    }
    size_t lines = 0;
    for (size_t i = 0; i < size; ++i) {
        lines += data[i] == '\n';
    }
    if (lines == 0) {
        return 1;
    }
    record->items = static_cast<RecordItem*>(malloc(lines * sizeof(RecordItem)));
    // No path field is longer in units than in bytes, and each gets its NUL.
    record->block = static_cast<wchar_t*>(malloc((size + lines) * sizeof(wchar_t)));
    if (record->items == nullptr || record->block == nullptr) {
        return 1;
    }
    wchar_t* block_at = record->block;
    const wchar_t* block_end = record->block + size + lines;
    int state = READ_FORM;
    size_t start = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] != '\n') {
            continue;
        }
        RecordLine line;
        if (state == READ_DONE || split_line(data + start, i - start, &line) != 0 ||
            read_line(line, &state, record, &block_at, block_end) != 0) {
            return 1;
        }
        start = i + 1;
    }
    return state == READ_DONE ? 0 : 1;
}

int run_record_read(const wchar_t* path, RecordRead* record) {
    memset(record, 0, sizeof *record);
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 1;
    }
    LARGE_INTEGER size;
    char* data = nullptr;
    DWORD got = 0;
    int failed = 1;
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0 &&
        static_cast<uint64_t>(size.QuadPart) <= RECORD_BYTES_LIMIT) {
        data = static_cast<char*>(malloc(static_cast<size_t>(size.QuadPart)));
        if (data != nullptr &&
            ReadFile(file, data, static_cast<DWORD>(size.QuadPart), &got, nullptr) &&
            got == static_cast<DWORD>(size.QuadPart)) {
            failed = parse_record(data, got, record);
        }
    }
    free(data);
    CloseHandle(file);
    if (failed) {
        run_record_release(record);
    }
    return failed;
}

void run_record_release(RecordRead* record) {
    free(record->items);
    free(record->block);
    memset(record, 0, sizeof *record);
}
