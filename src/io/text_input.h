// Line input from consoles, UTF-16 streams and code-page streams.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdio>

// A console character read ahead (the one after a lone CR), or -1.
extern int console_pending_char;

// Reads a line (keeping its LF) into buffer of size characters and ends it
// with NUL. Null when size <= 0, or nothing was stored and the stream is at
// its end.
wchar_t* read_line(wchar_t* buffer, int size, FILE* stream);
// read_line for text that must reach the caller exactly as it was written,
// such as the lines of a list file. invalid is set to 1 when the line holds
// a NUL or a U+FEFF after its start, a lone byte at the end of UTF-16 data,
// or code-page bytes that form no character (a lead byte before a line end
// or at the end of the data, a broken UTF-8 sequence); such a line is still
// returned (with "?" for what could not be read), and is not to be used.
// On a list file set up by select_list_encoding a Ctrl-Z (the byte 0x1A, the
// unit U+001A) flags its line too, unless it is the last one of the data,
// which is dropped; a file with the UTF-8 mark is read as UTF-8 and the mark
// is dropped. code_page is the code page of code-page bytes, CP_ACP for the
// usual choice (the console's input code page for a console, else the ANSI
// one).
wchar_t* read_checked_line(wchar_t* buffer, int size, FILE* stream, unsigned code_page,
                           int* invalid);
// Makes the line reader take the bytes of stream from bytes (length of them)
// instead of from the stream, from their start; the end of them sets the
// stream's end-of-file indicator. A list whose encoding can only be told
// from all of its bytes is read whole first and then read from memory. A
// null stream ends it. The block must last until then.
void read_list_from_memory(FILE* stream, const unsigned char* bytes, size_t length);
// Stores characters up to and including terminator; returns how many.
int read_line_raw(wchar_t* buffer, int capacity, wchar_t terminator, FILE* stream);
// One character, or -1.
int read_char(FILE* stream, int utf16, int own_text, unsigned code_page);
int get_utf16_unit(FILE* stream);
int unget_utf16_unit(int unit, FILE* stream);
int read_console_char(HANDLE handle);
