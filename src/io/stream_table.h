// What the stream layer knows about each runtime stream: its state bits, the
// directions it was opened for, the layer's own error and end-of-file
// indicators, and whether it is a character device or a console. The
// runtime's FILE offers no portable spare bits, so these live in a small
// table of the layer's own, keyed by the stream.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>

// The state bits of a stream. The encoding decision (io/stream_mode) sets
// them, the byte-order-mark probe (io/stream_probe) caches its answer in
// them, and text output and input read them.
enum : uint32_t {
    // The stream carries UTF-16 text, two bytes a code unit.
    STREAM_UTF16 = 0x01000000,
    // With STREAM_UTF16: the runtime translated text on the descriptor before
    // it was switched to bytes, so the layer does it itself (CR LF, and the
    // byte-order mark at the start of fresh output).
    STREAM_OWN_TEXT = 0x02000000,
    // Text has been written or read: the encoding can no longer change.
    STREAM_USED = 0x04000000,
    // The encoding has been decided, by the content or by a request.
    STREAM_DECIDED = 0x08000000,
    // The byte-order-mark probe's answer: BOM alone, the stream starts with
    // FF FE; NO_BOM alone, it starts otherwise; both, it cannot be told.
    STREAM_PROBE_BOM = 0x10000000,
    STREAM_PROBE_NO_BOM = 0x20000000,
    // A list file read as bytes: the line reader folds CR LF itself and
    // takes a Ctrl-Z for a character (see select_list_encoding).
    STREAM_LIST_TEXT = 0x40000000,
    // List text in UTF-8, whatever the code page asked for; on an output
    // stream, UTF-8 output (-utf8).
    STREAM_UTF8 = 0x80000000,
    // The UTF-8 byte-order mark still has to be dropped: the first character
    // read is U+FEFF when the file still starts as it did when it was opened.
    STREAM_MARK_DUE = 0x00800000,
};

// The state bits of a stream (0 for a stream the layer has not seen).
uint32_t stream_bits(FILE* stream);
void stream_set_bits(FILE* stream, uint32_t bits);
void stream_clear_bits(FILE* stream, uint32_t bits);

// The directions a stream was opened for.
enum : int {
    STREAM_ABILITY_READ = 0x1,
    STREAM_ABILITY_WRITE = 0x2,
};

// Gives a stream just opened a fresh entry with the abilities (STREAM_ABILITY_
// values), all bits and indicators clear, reusing its old entry when there is
// one. 1 on success, 0 when the table is full.
int add_stream_entry(FILE* stream, int abilities);
// Forgets the stream, before the runtime closes it and may hand out the same
// record again.
void drop_stream_entry(FILE* stream);

// Whether the stream was opened for reading (or update) / writing (or update).
// Standard input reads; standard output and error write; an entry made with
// add_stream_entry has its abilities; any other stream (one made with
// _fdopen, say) counts as open for update.
int stream_can_read(FILE* stream);
int stream_can_write(FILE* stream);

// The layer's own error and end-of-file indicators, set on console failures
// and on a console Ctrl-Z. stream_has_error and stream_at_eof also report
// the runtime's own indicators. The program reads the end of a stream
// through stream_at_eof; stream_has_error is the tests' view of a failure
// (the program learns of a failed output write from output_write_failed).
void stream_set_error(FILE* stream);
void stream_set_eof(FILE* stream);
int stream_has_error(FILE* stream);
int stream_at_eof(FILE* stream);

// The OS handle behind the stream's descriptor, or null when there is none.
HANDLE stream_handle(FILE* stream);
// 1 when the stream's descriptor is a character device (a console, NUL, ...).
int is_character_device(FILE* stream);
// 1 when the stream's descriptor is a console (GetConsoleMode succeeds on
// its handle). A character device found not to be a console is remembered
// as such, so that later writes do not ask the console again.
int stream_is_console(FILE* stream);
