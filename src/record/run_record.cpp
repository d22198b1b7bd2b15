// The record of a run: collected in memory a buffer at a time, written into
// a .partial file of its own with WriteFile, and named as a whole record
// once the run ends.
#include "record/run_record.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "base/path_limits.h"
#include "base/text_copies.h"
#include "record/record_fields.h"
#include "record/record_folder.h"
#include "record/record_reader.h"
#include "parse/calendar.h"

static const size_t RECORD_BUFFER_BYTES = 65536;
// Room kept below the byte limit for the records that end a record.
static const size_t RECORD_TRAILER_BYTES = 256;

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
        record_file_name(record->place, record->started, record->pid, RECORD_FILE_PARTIAL, name,
                         PATH_CHARS + 64) == 0) {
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
    put_word(record, "varnek-run\t2\n");
    put_time_record(record, "started", record->started);
    put_word(record, record->permanent ? "action\tremove\n" : "action\ttrash\n");
    put_word(record, record->folders ? "take\tfiles-and-folders\n" : "take\tfiles\n");
    return record->failed;
}

ItemFacts item_facts(const wchar_t* path) {
    ItemFacts facts = {0, 0, 0};
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (path != nullptr && GetFileAttributesExW(path, GetFileExInfoStandard, &data)) {
        facts.known = 1;
        facts.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        facts.written = filetime_value(&data.ftLastWriteTime);
    }
    return facts;
}

void run_record_item(RunRecord* record, int folder, const wchar_t* full_path, uint64_t when,
                     const ItemFacts* facts) {
    if (record == nullptr || record->failed) {
        return;
    }
    if (record->buffer == nullptr && start_record(record) != 0) {
        return;
    }
    // A path the shell took fits in PATH_CHARS; each of its units becomes at
    // most nine bytes.
    char field[9 * PATH_CHARS + 1];
    size_t length = wcslen(full_path);
    size_t escaped = length < PATH_CHARS ? field_escape_text(full_path, field, sizeof field) : 0;
    if (escaped == 0) {
        // A path that cannot be written goes unrecorded: an undo can never
        // find it, and says so.
        ++record->unrecorded;
        return;
    }
    char time[32];
    record_time_text(when, time);
    // SIZE and WRITTEN, or "-" for each when they are not known.
    char known[64] = "-\t-";
    if (facts != nullptr && facts->known) {
        char written[32];
        record_time_text(facts->written, written);
        (void)snprintf(known, sizeof known, "%llu\t%s",
                       static_cast<unsigned long long>(facts->size), written);
    }
    const char* kind = folder ? "item\tfolder\t" : "item\tfile\t";
    size_t line = strlen(kind) + strlen(time) + 1 + strlen(known) + 1 + escaped + 1;
    if (record->bytes + line + RECORD_TRAILER_BYTES > record->byte_limit) {
        ++record->unrecorded;
        return;
    }
    put_word(record, kind);
    put_word(record, time);
    put_word(record, "\t");
    put_word(record, known);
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
        (record_file_name(record->place, ended, record->pid, RECORD_FILE_RUN, name,
                          PATH_CHARS + 64) == 0 ||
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

// A growing text in memory for a record written again.
struct RecordText {
    char* data;
    size_t used;
    size_t capacity;
    int failed;
};

static void text_put(RecordText* text, const char* part, size_t length) {
    if (text->failed) {
        return;
    }
    if (text->used + length > text->capacity) {
        size_t grown = (text->capacity == 0 ? 4096 : text->capacity * 2) + length;
        char* data = static_cast<char*>(realloc(text->data, grown));
        if (data == nullptr) {
            text->failed = 1;
            return;
        }
        text->data = data;
        text->capacity = grown;
    }
    memcpy(text->data + text->used, part, length);
    text->used += length;
}

static void text_word(RecordText* text, const char* word) {
    text_put(text, word, strlen(word));
}

static void text_time(RecordText* text, const char* word, uint64_t ticks) {
    char time[32];
    record_time_text(ticks, time);
    text_word(text, word);
    text_word(text, "\t");
    text_word(text, time);
    text_word(text, "\n");
}

int run_record_rewrite(const wchar_t* path, const RecordRead* record,
                       const unsigned char* keep) {
    RecordText text = {nullptr, 0, 0, 0};
    text_word(&text, "varnek-run\t2\n");
    text_time(&text, "started", record->started);
    text_word(&text, record->permanent ? "action\tremove\n" : "action\ttrash\n");
    text_word(&text, record->folders ? "take\tfiles-and-folders\n" : "take\tfiles\n");
    uint32_t kept = 0;
    char field[9 * PATH_CHARS + 1];
    for (uint32_t i = 0; i < record->count && !text.failed; ++i) {
        const RecordItem& item = record->items[i];
        if (!keep[i]) {
            continue;
        }
        size_t escaped = field_escape_text(item.path, field, sizeof field);
        if (escaped == 0) {
            text.failed = 1;
            break;
        }
        char time[32];
        record_time_text(item.when, time);
        char known[64] = "-\t-";
        if (item.known) {
            char written[32];
            record_time_text(item.written, written);
            (void)snprintf(known, sizeof known, "%llu\t%s",
                           static_cast<unsigned long long>(item.size), written);
        }
        text_word(&text, item.folder ? "item\tfolder\t" : "item\tfile\t");
        text_word(&text, time);
        text_word(&text, "\t");
        text_word(&text, known);
        text_word(&text, "\t");
        text_put(&text, field, escaped);
        text_word(&text, "\n");
        ++kept;
    }
    char line[48];
    if (record->unrecorded != 0) {
        (void)snprintf(line, sizeof line, "unrecorded\t%u\n",
                       static_cast<unsigned>(record->unrecorded));
        text_word(&text, line);
    }
    text_time(&text, "ended", record->ended);
    (void)snprintf(line, sizeof line, "end\t%u\n", static_cast<unsigned>(kept));
    text_word(&text, line);
    size_t length = wcslen(path);
    wchar_t fresh[PATH_CHARS + 72];
    int failed = text.failed || length + 5 >= PATH_CHARS + 72;
    if (!failed) {
        (void)_snwprintf(fresh, PATH_CHARS + 72, L"%s.new", path);
        fresh[PATH_CHARS + 71] = L'\0';
        HANDLE file = CreateFileW(fresh, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        failed = file == INVALID_HANDLE_VALUE;
        if (!failed) {
            DWORD written = 0;
            failed = !WriteFile(file, text.data, static_cast<DWORD>(text.used), &written,
                                nullptr) ||
                     written != text.used || !FlushFileBuffers(file);
            failed = !CloseHandle(file) || failed;
            if (failed || !MoveFileExW(fresh, path, MOVEFILE_REPLACE_EXISTING)) {
                (void)DeleteFileW(fresh);
                failed = 1;
            }
        }
    }
    free(text.data);
    return failed;
}
