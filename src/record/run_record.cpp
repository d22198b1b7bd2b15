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
#include "record/line_writer.h"
#include "record/record_reader.h"
#include "parse/calendar.h"

// Room kept below the byte limit for the records that end a record.
static const size_t RECORD_TRAILER_BYTES = 256;

static HANDLE open_partial(void* owner);

void run_record_init(RunRecord* record, const wchar_t* folder, int permanent, int folders,
                     uint64_t started) {
    record->folder = folder;
    record->byte_limit = RECORD_BYTES_LIMIT;
    record->started = started;
    record->permanent = permanent;
    record->folders = folders;
    record->pid = static_cast<uint32_t>(GetCurrentProcessId());
    line_writer_init(&record->writer, INVALID_HANDLE_VALUE, open_partial, record);
    record->items = 0;
    record->unrecorded = 0;
    record->partial = nullptr;
    record->place = nullptr;
}

// Makes the .partial file, at the first write.
static HANDLE open_partial(void* owner) {
    RunRecord* record = static_cast<RunRecord*>(owner);
    wchar_t place[PATH_CHARS];
    const wchar_t* folder = record->folder;
    if (folder == nullptr) {
        if (run_record_folder(place, PATH_CHARS, 1) == 0) {
            return INVALID_HANDLE_VALUE;
        }
        folder = place;
    }
    record->place = dup_string(folder);
    wchar_t name[PATH_CHARS + 64];
    if (record->place == nullptr ||
        record_file_name(record->place, record->started, record->pid, RECORD_FILE_PARTIAL, name,
                         PATH_CHARS + 64) == 0) {
        return INVALID_HANDLE_VALUE;
    }
    record->partial = dup_string(name);
    if (record->partial == nullptr) {
        return INVALID_HANDLE_VALUE;
    }
    // Shared for reading only: no other run removes it while it is written.
    return line_file_create(name, CREATE_NEW);
}

// The records that open a record: its head, start, action and take.
static void put_head(LineWriter* writer, uint64_t started, int permanent, int folders) {
    line_start(writer, LINE_RUN_HEAD);
    line_count(writer, 2);
    line_end(writer);
    line_start(writer, LINE_STARTED);
    line_time(writer, started);
    line_end(writer);
    line_action_and_take(writer, permanent, folders);
}

// An item record: its kind, the time it went, its facts ("-" for each when
// they are not known) and its path, already escaped.
static void put_item(LineWriter* writer, int folder, uint64_t when, int known, uint64_t size,
                     uint64_t written, const char* field, size_t length) {
    line_start(writer, LINE_ITEM);
    line_word(writer, WORDS_ITEM, folder ? KIND_FOLDER : KIND_FILE);
    line_time(writer, when);
    if (known) {
        line_count(writer, size);
        line_time(writer, written);
    } else {
        line_none(writer);
        line_none(writer);
    }
    line_field(writer, field, length);
    line_end(writer);
}

// The records that close a record: the items that did not fit, why the run
// stopped, when it ended and the count of item records.
static void put_tail(LineWriter* writer, uint32_t unrecorded, RunStop stopped, uint64_t ended,
                     uint32_t items) {
    if (unrecorded != 0) {
        line_start(writer, LINE_UNRECORDED);
        line_count(writer, unrecorded);
        line_end(writer);
    }
    if (stopped != STOP_NONE) {
        line_start(writer, LINE_STOPPED);
        line_word(writer, WORDS_STOP, stopped);
        line_end(writer);
    }
    line_start(writer, LINE_ENDED);
    line_time(writer, ended);
    line_end(writer);
    line_start(writer, LINE_END);
    line_count(writer, items);
    line_end(writer);
}

ItemFacts item_facts(const wchar_t* path) {
    ItemFacts facts = {};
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
    if (record == nullptr || record->writer.failed) {
        return;
    }
    if (record->writer.buffer == nullptr) {
        if (line_writer_start(&record->writer) != 0) {
            return;
        }
        put_head(&record->writer, record->started, record->permanent, record->folders);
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
    int known = facts != nullptr && facts->known;
    // The line's length: its name and kind, the time, the facts, the path,
    // five tabs and LF.
    char digits[24];
    int size_digits = snprintf(digits, sizeof digits, "%llu",
                               static_cast<unsigned long long>(known ? facts->size : 0));
    size_t facts_length = known ? static_cast<size_t>(size_digits) + 1 + RECORD_TIME_CHARS : 3;
    size_t line = strlen(file_word(WORDS_LINE, LINE_ITEM)) +
                  strlen(file_word(WORDS_ITEM, folder ? KIND_FOLDER : KIND_FILE)) +
                  RECORD_TIME_CHARS + facts_length + escaped + 5 + 1;
    if (record->writer.bytes + line + RECORD_TRAILER_BYTES > record->byte_limit) {
        ++record->unrecorded;
        return;
    }
    put_item(&record->writer, folder, when, known, known ? facts->size : 0,
             known ? facts->written : 0, field, escaped);
    ++record->items;
}

int run_record_finish(RunRecord* record, RunStop stopped, uint64_t ended) {
    if (record->writer.buffer == nullptr && !record->writer.failed) {
        // No item went: there is nothing to record.
        return 0;
    }
    put_tail(&record->writer, record->unrecorded, stopped, ended, record->items);
    int failed = line_writer_close(&record->writer, 1);
    wchar_t name[PATH_CHARS + 64];
    if (!failed &&
        (record_file_name(record->place, ended, record->pid, RECORD_FILE_RUN, name,
                          PATH_CHARS + 64) == 0 ||
         !MoveFileExW(record->partial, name, 0))) {
        failed = 1;
    }
    if (failed && record->partial != nullptr) {
        (void)DeleteFileW(record->partial);
    }
    if (!failed) {
        (void)run_record_trim(record->place, RECORD_RUNS_KEPT, RECORD_BYTES_KEPT);
    }
    free(record->partial);
    free(record->place);
    record->partial = nullptr;
    record->place = nullptr;
    return failed;
}

int run_record_rewrite(const wchar_t* path, const RecordRead* record,
                       const unsigned char* keep) {
    size_t length = wcslen(path);
    wchar_t fresh[PATH_CHARS + 72];
    if (length + 5 >= PATH_CHARS + 72) {
        return 1;
    }
    (void)_snwprintf(fresh, PATH_CHARS + 72, L"%s.new", path);
    fresh[PATH_CHARS + 71] = L'\0';
    LineWriter writer;
    line_writer_init(&writer, line_file_create(fresh, CREATE_ALWAYS), nullptr, nullptr);
    if (writer.file == INVALID_HANDLE_VALUE) {
        return 1;
    }
    if (line_writer_start(&writer) == 0) {
        put_head(&writer, record->started, record->permanent, record->folders);
    }
    uint32_t kept = 0;
    char field[9 * PATH_CHARS + 1];
    for (uint32_t i = 0; i < record->count && !writer.failed; ++i) {
        const RecordItem& item = record->items[i];
        if (!keep[i]) {
            continue;
        }
        size_t escaped = field_escape_text(item.path, field, sizeof field);
        if (escaped == 0) {
            writer.failed = 1;
            break;
        }
        put_item(&writer, item.folder, item.when, item.known, item.size, item.written, field,
                 escaped);
        ++kept;
    }
    put_tail(&writer, record->unrecorded, STOP_NONE, record->ended, kept);
    int failed = line_writer_close(&writer, 1);
    if (failed || !MoveFileExW(fresh, path, MOVEFILE_REPLACE_EXISTING)) {
        (void)DeleteFileW(fresh);
        failed = 1;
    }
    return failed;
}
