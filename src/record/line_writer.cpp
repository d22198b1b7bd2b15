// Lines of fixed words and fields, buffered and written with WriteFile.
#include "record/line_writer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "base/scoped_handles.h"
#include "record/record_fields.h"

void line_writer_init(LineWriter* writer, HANDLE file, HANDLE (*open)(void* owner), void* owner) {
    writer->file = file;
    writer->buffer = nullptr;
    writer->used = 0;
    writer->bytes = 0;
    writer->failed = 0;
    writer->open = open;
    writer->owner = owner;
}

int line_writer_start(LineWriter* writer) {
    if (writer->buffer == nullptr) {
        writer->buffer = static_cast<char*>(malloc(LINE_WRITER_BYTES));
    }
    if (writer->buffer == nullptr) {
        writer->failed = 1;
    }
    return writer->failed;
}

HANDLE line_file_create(const wchar_t* path, DWORD create) {
    if (path == nullptr || path[0] == L'\0') {
        return INVALID_HANDLE_VALUE;
    }
    ScopedHandle file(CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, create,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.is_open() || GetFileType(file.handle) != FILE_TYPE_DISK) {
        return INVALID_HANDLE_VALUE;
    }
    return file.release();
}

static void flush_lines(LineWriter* writer) {
    if (writer->failed || writer->used == 0) {
        return;
    }
    if (writer->file == INVALID_HANDLE_VALUE && writer->open != nullptr) {
        writer->file = writer->open(writer->owner);
    }
    if (writer->file == INVALID_HANDLE_VALUE) {
        writer->failed = 1;
        return;
    }
    size_t done = 0;
    while (done < writer->used) {
        DWORD written = 0;
        if (!WriteFile(writer->file, writer->buffer + done,
                       static_cast<DWORD>(writer->used - done), &written, nullptr) ||
            written == 0) {
            writer->failed = 1;
            return;
        }
        done += written;
    }
    writer->used = 0;
}

static void put_text(LineWriter* writer, const char* text, size_t length) {
    if (writer->buffer == nullptr) {
        writer->failed = 1;
    }
    while (length > 0 && !writer->failed) {
        size_t room = LINE_WRITER_BYTES - writer->used;
        size_t part = length < room ? length : room;
        memcpy(writer->buffer + writer->used, text, part);
        writer->used += part;
        writer->bytes += part;
        text += part;
        length -= part;
        if (writer->used == LINE_WRITER_BYTES) {
            flush_lines(writer);
        }
    }
}

void line_start(LineWriter* writer, FileLine name) {
    const char* word = file_word(WORDS_LINE, name);
    put_text(writer, word, strlen(word));
}

void line_field(LineWriter* writer, const char* field, size_t length) {
    put_text(writer, "\t", 1);
    put_text(writer, field, length);
}

void line_word(LineWriter* writer, WordKind kind, int word) {
    const char* text = file_word(kind, word);
    line_field(writer, text, strlen(text));
}

void line_count(LineWriter* writer, uint64_t count) {
    char text[24];
    int length = snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(count));
    line_field(writer, text, length > 0 ? static_cast<size_t>(length) : 0);
}

void line_time(LineWriter* writer, uint64_t ticks) {
    char text[32];
    record_time_text(ticks, text);
    line_field(writer, text, strlen(text));
}

void line_none(LineWriter* writer) {
    line_field(writer, "-", 1);
}

// A field escaped into a block of capacity bytes by escape (which gives the
// length, 0 when it does not fit; only an empty source may give 0).
static void put_escaped(LineWriter* writer, size_t capacity, int empty,
                        size_t (*escape)(const void* source, char* out, size_t capacity),
                        const void* source) {
    if (writer->failed) {
        return;
    }
    char* field = static_cast<char*>(malloc(capacity));
    if (field == nullptr) {
        writer->failed = 1;
        return;
    }
    size_t length = escape(source, field, capacity);
    if (length == 0 && !empty) {
        writer->failed = 1;
    } else {
        line_field(writer, field, length);
    }
    free(field);
}

static size_t escape_text_field(const void* source, char* out, size_t capacity) {
    return field_escape_text(static_cast<const wchar_t*>(source), out, capacity);
}

static size_t escape_bytes_field(const void* source, char* out, size_t capacity) {
    const char* bytes = static_cast<const char*>(source);
    return field_escape_bytes(bytes, strlen(bytes), out, capacity);
}

// A UTF-16 unit becomes at most three bytes, each escaped at most into
// three; a byte at most into three.
void line_text(LineWriter* writer, const wchar_t* text) {
    size_t length = wcslen(text);
    put_escaped(writer, 9 * length + 1, length == 0, escape_text_field, text);
}

void line_bytes(LineWriter* writer, const char* bytes) {
    size_t length = strlen(bytes);
    put_escaped(writer, 3 * length + 1, length == 0, escape_bytes_field, bytes);
}

void line_action_and_take(LineWriter* writer, int permanent, int folders) {
    line_start(writer, LINE_ACTION);
    line_word(writer, WORDS_ACTION, permanent ? ACTION_REMOVE : ACTION_TRASH);
    line_end(writer);
    line_start(writer, LINE_TAKE);
    line_word(writer, WORDS_TAKE, folders ? TAKE_FILES_AND_FOLDERS : TAKE_FILES);
    line_end(writer);
}

void line_end(LineWriter* writer) {
    put_text(writer, "\n", 1);
}

int line_writer_close(LineWriter* writer, int keep) {
    flush_lines(writer);
    if (keep && !writer->failed &&
        (writer->file == INVALID_HANDLE_VALUE || !FlushFileBuffers(writer->file))) {
        writer->failed = 1;
    }
    if (writer->file != INVALID_HANDLE_VALUE && !CloseHandle(writer->file)) {
        writer->failed = 1;
    }
    writer->file = INVALID_HANDLE_VALUE;
    free(writer->buffer);
    writer->buffer = nullptr;
    writer->used = 0;
    return writer->failed;
}
