// Per-stream encoding state (code page or UTF-16), its decision, and the file
// adjustments made when UTF-16 is appended or a file is opened for update.
// The bits live in a table of the layer's own, keyed by the runtime stream.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>

enum : uint32_t {
    STREAM_UTF16 = 0x01000000,
    STREAM_OWN_TEXT = 0x02000000,
    STREAM_USED = 0x04000000,
    STREAM_DECIDED = 0x08000000,
    STREAM_PROBE_BOM = 0x10000000,
    STREAM_PROBE_NO_BOM = 0x20000000,
    // A list file read as bytes: the line reader folds CR LF itself and
    // takes a Ctrl-Z for a character (see select_list_encoding).
    STREAM_LIST_TEXT = 0x40000000,
    // List text in UTF-8, whatever the code page asked for.
    STREAM_UTF8 = 0x80000000,
    // The UTF-8 byte-order mark still has to be dropped: the first character
    // read is U+FEFF when the file still starts as it did when it was opened.
    STREAM_MARK_DUE = 0x00800000,
};

// The OS handle behind the stream's descriptor, or null when there is none.
HANDLE stream_handle(FILE* stream);
// 1 when the stream's descriptor is a character device (a console, NUL, ...).
int is_character_device(FILE* stream);

// 1 when the stream's descriptor is a console (GetConsoleMode succeeds on
// its handle). A character device found not to be a console is remembered
// as such, so that later writes do not ask the console again.
int stream_is_console(FILE* stream);

// The state bits of a stream (0 for a stream the layer has not seen).
uint32_t stream_bits(FILE* stream);
void stream_set_bits(FILE* stream, uint32_t bits);
void stream_clear_bits(FILE* stream, uint32_t bits);

// Whether the stream was opened for reading (or update) / writing (or update).
// Standard input reads; standard output and error write; streams from
// open_stream follow their mode.
int stream_can_read(FILE* stream);
int stream_can_write(FILE* stream);

// The layer's own error and end-of-file indicators, set on console failures
// and on a console Ctrl-Z. stream_has_error / stream_at_eof also report the
// runtime's own indicators.
void stream_set_error(FILE* stream);
void stream_set_eof(FILE* stream);
int stream_has_error(FILE* stream);

// request > 0 UTF-16, < 0 code page, 0 automatic. Returns 1 when the stream
// is a character device or in UTF-16 mode afterwards, else -1.
int select_stream_encoding(FILE* stream, int request);

// What select_list_encoding found.
enum : int {
    LIST_CODE_PAGE = 0,
    LIST_UTF16 = 1,
    LIST_UTF8 = 2,
    LIST_DEVICE = 3,
};
// Sets up a list file just opened with open_stream(name, L"r"), before
// anything is read from it. A character device (the console, NUL) is left as
// it is. Any other file is read as bytes from then on, so that the runtime's
// text mode cannot end it at a Ctrl-Z byte, and its first bytes choose the
// encoding: FF FE UTF-16, EF BB BF UTF-8, anything else code-page text.
// Returns one of the LIST_ values, or -1 when the stream cannot be switched
// to bytes (it must then not be read).
int select_list_encoding(FILE* stream);
// want 1 UTF-16, 0 code page, -1 automatic; nonzero for a character device
// or a stream in UTF-16 mode afterwards.
int set_stream_utf16(FILE* stream, int want);
// 1 BOM, 0 no BOM, -1 cannot tell; cached in the probe bits.
int probe_stream_bom(FILE* stream);
void pad_utf16_file_end(FILE* stream);
void strip_trailing_ctrl_z(FILE* stream);

// Opens a file for the layer, shared for reading and writing; mode as for
// _wfopen. Null on failure.
FILE* open_stream(const wchar_t* name, const wchar_t* mode);
int close_stream(FILE* stream);
int stream_at_eof(FILE* stream);

// The size of the disk file behind the stream, or -1 for a stream that leads
// elsewhere or a failed query.
int64_t stream_file_size(FILE* stream);
// 1 when the two streams lead to one file or one pipe (also through two
// handles of their own), else 0.
int same_stream_target(FILE* first, FILE* second);

// New 64-bit position, or -1.
int64_t seek_handle(HANDLE handle, int64_t distance, DWORD method);
