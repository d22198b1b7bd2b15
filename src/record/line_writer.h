// The writer of the files the program writes for scripts, the plan of
// -l:FILE and the run record: lines of a fixed word and its fields, one tab
// between them and LF at the end, collected in memory a buffer at a time and
// written with WriteFile, so that no conversion of the runtime's streams
// comes between the program's text and the file's bytes.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "record/file_words.h"

const size_t LINE_WRITER_BYTES = 65536;

// A writer, a plain record its owner keeps. The file may be made late:
// open, when set, is called at the first write that needs a file and gives
// it (INVALID_HANDLE_VALUE: it cannot be made). Once a write fails, or a
// field does not fit, failed stays set and nothing more is written.
struct LineWriter {
    HANDLE file;
    char* buffer;      // LINE_WRITER_BYTES, made at line_writer_start
    size_t used;
    uint64_t bytes;    // every byte put, written or buffered
    int failed;
    HANDLE (*open)(void* owner);
    void* owner;
};

// Sets the writer up on file (INVALID_HANDLE_VALUE when open makes it
// later); allocates nothing.
void line_writer_init(LineWriter* writer, HANDLE file, HANDLE (*open)(void* owner), void* owner);

// Makes the buffer; 0 on success.
int line_writer_start(LineWriter* writer);

// Opens path for writing, as the plan and a record written again are: the
// file is made (create: CREATE_ALWAYS or CREATE_NEW) and must be a file on
// disk, never a device or a pipe that a name such as CON or NUL opens.
// INVALID_HANDLE_VALUE when it cannot be.
HANDLE line_file_create(const wchar_t* path, DWORD create);

// The first field of a line: the record's name.
void line_start(LineWriter* writer, FileLine name);
// A field: a fixed word of its kind, a count, a time in the record's form,
// a path as escaped UTF-8 (a UTF-16 text, or bytes), "-" for a field that
// has no value, or text that is already in its field form.
void line_word(LineWriter* writer, WordKind kind, int word);
void line_count(LineWriter* writer, uint64_t count);
void line_time(LineWriter* writer, uint64_t ticks);
void line_text(LineWriter* writer, const wchar_t* text);
void line_bytes(LineWriter* writer, const char* bytes);
void line_none(LineWriter* writer);
void line_field(LineWriter* writer, const char* field, size_t length);
// Ends the line.
void line_end(LineWriter* writer);

// The two whole records that the plan and the run record both hold after
// their head: the action (to the Recycle Bin, or for good with -u) and what
// the items may be (files, or folders too with -d).
void line_action_and_take(LineWriter* writer, int permanent, int folders);

// Writes what is buffered, syncs the file to disk, closes it and releases
// the buffer. 0 when every line was written whole; 1 otherwise (also when
// there was no file). With keep 0 the file is only closed, without a sync,
// whatever is buffered being written first.
int line_writer_close(LineWriter* writer, int keep);
