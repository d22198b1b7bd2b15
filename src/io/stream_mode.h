// The encoding of a stream, decided once before its first text: code-page
// text or UTF-16 for output and other text, and the encoding of a list file;
// and the layer's open and close, which give a stream its entry in the
// stream table (io/stream_table.h, where the state bits are) and take it away.
#pragma once

#include <cstdio>

// What a caller asks of a stream's encoding. What the stream already holds
// wins over it: a file or pipe that starts with FF FE is UTF-16, one that
// holds other bytes is code-page text, whatever was asked; only a request
// for UTF-8 takes a file that holds other bytes (UTF-8 is what is appended).
enum : int {
    ENCODING_CODE_PAGE = -1, // code-page text (any value below 0)
    ENCODING_AUTOMATIC = 0,  // only what the stream holds decides
    ENCODING_UTF16 = 1,      // UTF-16 (1, or any value above 2)
    ENCODING_UTF8 = 2,       // UTF-8 without a byte-order mark, LF line ends
};

// Decides a stream's encoding before its first text. Gives 1 when the stream
// is a character device or in UTF-16 mode afterwards, else -1.
// - A character device is never switched and gets no bits: a console takes
//   text through its wide interface, another device takes code-page text.
// - A stream already decided or used (STREAM_DECIDED, STREAM_USED) keeps
//   what it has.
// - Otherwise what the stream holds decides (probe_stream_bom), and where it
//   tells nothing, the request; an automatic request then leaves the stream
//   undecided. A decided stream gets STREAM_DECIDED. One decided for UTF-16
//   also gets STREAM_UTF16, its descriptor takes bytes from then on,
//   STREAM_OWN_TEXT tells that it was translating text before (the layer
//   then writes CR LF and the byte-order mark itself), and a file that may be
//   written is padded to an even length (pad_utf16_file_end).
// - One decided for UTF-8 (only by the request) gets STREAM_UTF8, and its
//   descriptor takes bytes, so that a line ends in LF alone; it gives -1 (it
//   is no UTF-16 stream). Its text is written by formatted_output's prints.
int select_stream_encoding(FILE* stream, int request);

// What select_list_encoding found.
enum : int {
    LIST_CODE_PAGE = 0,
    LIST_UTF16 = 1,
    LIST_UTF8 = 2,
    LIST_DEVICE = 3,
};
// Sets up a list file just opened with open_stream(name, L"r"), before
// anything is read from it. Gives one of the LIST_ values, or -1 when the
// stream has no handle or cannot be switched to bytes (it must then not be
// read).
// - A character device (the console, NUL) is left as it is: LIST_DEVICE.
// - Any other file is read as bytes from then on, so that the runtime's text
//   mode cannot end it at a Ctrl-Z byte, and gets STREAM_DECIDED and
//   STREAM_LIST_TEXT. Its first bytes choose the encoding (probe_text_mark):
//   FF FE UTF-16 (also STREAM_UTF16 and STREAM_OWN_TEXT), EF BB BF UTF-8
//   (also STREAM_UTF8 and STREAM_MARK_DUE), anything else code-page text.
int select_list_encoding(FILE* stream);

// Opens a file for the layer, shared for reading and writing; mode as for
// _wfopen. The stream gets a fresh entry in the stream table, and reads and
// writes as its mode says (stream_can_read, stream_can_write). A file opened
// to append or update in text mode ("a", "a+", "r+", no "b") is probed at once
// (probe_stream_bom), loses a trailing Ctrl-Z when it is found not to start
// with FF FE (strip_trailing_ctrl_z), and then takes text mode. Null on
// failure, also when the stream table is full (errno EMFILE).
FILE* open_stream(const wchar_t* name, const wchar_t* mode);
// Drops the stream's entry and closes it; fclose's result.
int close_stream(FILE* stream);
