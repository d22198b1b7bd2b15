// Reading a run record back whole, line by line, into items.
#include "record/record_reader.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "base/scoped_handles.h"
#include "record/file_words.h"
#include "record/record_fields.h"
#include "record/record_folder.h"

// A count: decimal digits, at most 4294967295.
static int parse_count(const char* text, size_t length, uint32_t* count) {
    // Ten digits are enough for 4294967295, and even ten nines fit in 64 bits, so the sum below
    // cannot wrap before the range check.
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
    // Ten digits can still be too many: 4294967296 passes the length check and is refused here,
    // with *count left as it was.
    if (value > 0xFFFFFFFFULL) {
        return 1;
    }
    *count = static_cast<uint32_t>(value);
    return 0;
}

// One line of a record split at its tabs: up to six fields.
const size_t RECORD_FIELDS = 6;

// The fields point into the caller's text and have no closing NUL, so each is read by its length
// and only while that text lives. Entries from count on are not set.
struct RecordLine {
    const char* field[RECORD_FIELDS];
    size_t length[RECORD_FIELDS];
    size_t count;
};

static int split_line(const char* line, size_t length, RecordLine* out) {
    out->count = 0;
    size_t start = 0;
    // The loop runs one step past the text so that the end of the line closes the last field as a
    // tab would. An empty line thus gives one empty field, and "a", tab gives "a" and an empty
    // one.
    for (size_t i = 0; i <= length; ++i) {
        if (i == length || line[i] == '\t') {
            // A seventh field refuses the line; six are what a form 2 item needs.
            if (out->count == RECORD_FIELDS) {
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

// The caller must have checked that the line has a field at index. Lengths are compared first, so
// memcmp stays within the field.
static int is_word(const RecordLine& line, size_t index, const char* word) {
    size_t length = strlen(word);
    return line.length[index] == length && memcmp(line.field[index], word, length) == 0;
}

// The word of the field in the kind's table, or -1.
static int word_of(const RecordLine& line, size_t index, WordKind kind) {
    return file_word_find(kind, line.field[index], line.length[index]);
}

// 1 when the line is the record of that name.
static int is_line(const RecordLine& line, FileLine name) {
    return word_of(line, 0, WORDS_LINE) == name;
}

// The SIZE and WRITTEN fields of a form 2 item: both "-", or a size of
// decimal digits and a time.
static int read_facts(const RecordLine& line, RecordItem* item) {
    // The caller has already set known, size and written to 0, so leaving here keeps the facts
    // unknown. A "-" for the size alone fails at the digit check below.
    if (is_word(line, 3, "-") && is_word(line, 4, "-")) {
        return 0;
    }
    // Nineteen nines still fit in a uint64_t, while twenty digits might not, so the sum needs no
    // overflow check.
    if (line.length[3] == 0 || line.length[3] > 19) {
        return 1;
    }
    uint64_t size = 0;
    for (size_t i = 0; i < line.length[3]; ++i) {
        char c = line.field[3][i];
        if (c < '0' || c > '9') {
            return 1;
        }
        size = size * 10 + static_cast<uint64_t>(c - '0');
    }
    if (record_parse_time(line.field[4], line.length[4], &item->written) != 0) {
        return 1;
    }
    item->size = size;
    item->known = 1;
    return 0;
}

// Where the reader is in a record: the records come in this order.
enum : int {
    // The numeric order matters: read_line compares states with <= to let optional lines be left
    // out but not come back.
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

// Takes one line and moves the state on, returning 0 when the line is accepted. The state may have
// moved even when the line is refused, so the caller must stop at the first failure.
static int read_line(const RecordLine& line, int* state, RecordRead* record, wchar_t** block_at,
                     const wchar_t* block_end) {
    if (*state == READ_FORM) {
        *state = READ_STARTED;
        if (line.count != 2 || !is_line(line, LINE_RUN_HEAD)) {
            return 1;
        }
        record->form = is_word(line, 1, "1") ? 1 : is_word(line, 1, "2") ? 2 : 0;
        return record->form == 0;
    }
    if (*state == READ_STARTED) {
        *state = READ_ACTION;
        return !(line.count == 2 && is_line(line, LINE_STARTED) &&
                 record_parse_time(line.field[1], line.length[1], &record->started) == 0);
    }
    if (*state == READ_ACTION) {
        *state = READ_TAKE;
        // The count is checked before field 1 is looked at; a wrong line gives -1, the same as an
        // unknown word.
        int action = line.count == 2 && is_line(line, LINE_ACTION)
                         ? word_of(line, 1, WORDS_ACTION) : -1;
        record->permanent = action == ACTION_REMOVE;
        return action < 0;
    }
    if (*state == READ_TAKE) {
        *state = READ_ITEMS;
        int take = line.count == 2 && is_line(line, LINE_TAKE) ? word_of(line, 1, WORDS_TAKE)
                                                                 : -1;
        record->folders = take == TAKE_FILES_AND_FOLDERS;
        return take < 0;
    }
    // Form 1: item KIND TIME PATH; form 2: item KIND TIME SIZE WRITTEN PATH.
    size_t path_field = record->form == 2 ? 5 : 3;
    // The field count must match the form exactly: four fields in form 1, six in form 2. Any other
    // item line falls through to the refusal at the end.
    if (*state == READ_ITEMS && line.count == path_field + 1 && is_line(line, LINE_ITEM)) {
        // There is a slot for every line of the file, so this index stays in range. The slot
        // counts only once the whole line has been accepted.
        RecordItem* item = &record->items[record->count];
        int kind = word_of(line, 1, WORDS_ITEM);
        item->folder = kind == KIND_FOLDER;
        item->known = 0;
        item->size = 0;
        item->written = 0;
        if (kind < 0 ||
            record_parse_time(line.field[2], line.length[2], &item->when) != 0 ||
            (record->form == 2 && read_facts(line, item) != 0)) {
            return 1;
        }
        size_t room = static_cast<size_t>(block_end - *block_at);
        size_t units = record_unescape_text(line.field[path_field], line.length[path_field],
                                            *block_at, room);
        if (units == 0) {
            return 1;
        }
        item->path = *block_at;
        *block_at += units + 1;
        ++record->count;
        return 0;
    }
    // Earlier states have returned above, so this means READ_ITEMS. The state then moves past it,
    // which refuses a second such line or a later item.
    if (*state <= READ_ITEMS && line.count == 2 && is_line(line, LINE_UNRECORDED)) {
        *state = READ_UNRECORDED;
        return parse_count(line.field[1], line.length[1], &record->unrecorded);
    }
    if (*state <= READ_UNRECORDED && line.count == 2 && is_line(line, LINE_STOPPED)) {
        *state = READ_STOPPED;
        record->stopped = 1;
        // Only a stop on the way ends a record early.
        int stop = word_of(line, 1, WORDS_STOP);
        return !(stop == STOP_ABORTED || stop == STOP_LIST_FILE_ERROR ||
                 stop == STOP_OUT_OF_MEMORY);
    }
    // The two lines before this one are optional, but this one is not: only it leads to READ_END.
    if (*state <= READ_STOPPED && line.count == 2 && is_line(line, LINE_ENDED)) {
        *state = READ_END;
        return record_parse_time(line.field[1], line.length[1], &record->ended);
    }
    if (*state == READ_END && line.count == 2 && is_line(line, LINE_END)) {
        *state = READ_DONE;
        // The closing count must equal the item lines read: after three items only 3 passes. Items
        // counted as unrecorded are not part of it.
        uint32_t count = 0;
        return parse_count(line.field[1], line.length[1], &count) != 0 || count != record->count;
    }
    return 1;
}

static int parse_record(const char* data, size_t size, RecordRead* record) {
    // Without a closing LF the last line was cut short. The check also ensures that the loop below
    // leaves no bytes unread.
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
    // Whichever block was allocated stays in the record; run_record_read releases it on failure.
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
        // Once the end line has been read, any further line, even an empty one, refuses the
        // record.
        if (state == READ_DONE || split_line(data + start, i - start, &line) != 0 ||
            read_line(line, &state, record, &block_at, block_end) != 0) {
            return 1;
        }
        start = i + 1;
    }
    return state == READ_DONE ? 0 : 1;
}

int run_record_read(const wchar_t* path, RecordRead* record) {
    // Zeroed first, so that the release below is valid even when nothing was allocated.
    memset(record, 0, sizeof *record);
    ScopedHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.is_open()) {
        return 1;
    }
    LARGE_INTEGER size;
    char* data = nullptr;
    DWORD got = 0;
    int failed = 1;
    // The size limit also keeps the casts to size_t and DWORD from losing bits.
    if (GetFileSizeEx(file.handle, &size) && size.QuadPart > 0 &&
        static_cast<uint64_t>(size.QuadPart) <= RECORD_BYTES_LIMIT) {
        data = static_cast<char*>(malloc(static_cast<size_t>(size.QuadPart)));
        if (data != nullptr &&
            ReadFile(file.handle, data, static_cast<DWORD>(size.QuadPart), &got, nullptr) &&
            got == static_cast<DWORD>(size.QuadPart)) {
            failed = parse_record(data, got, record);
        }
    }
    // The paths were unescaped into the record's own block, so nothing kept points into data.
    free(data);
    file.close();
    if (failed) {
        run_record_release(record);
    }
    return failed;
}

// The item paths lie in block and end with it. Zeroing the record makes a second release do
// nothing.
void run_record_release(RecordRead* record) {
    free(record->items);
    free(record->block);
    memset(record, 0, sizeof *record);
}
