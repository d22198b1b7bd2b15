// Formatted output to the program's streams, through the text output layer:
// consoles through the wide console interface, UTF-16 streams two bytes a
// unit, everything else as code-page text.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

enum : unsigned {
    // A formatted text of fewer characters is formatted on the stack.
    FORMAT_STACK_CHARS = 388,
};

// Text for one of the program's streams: UTF-8 bytes for a stream decided
// for UTF-8 output (select_stream_encoding), else as write_wide writes it.
// Units consumed.
uint64_t write_stream_text(const wchar_t* text, uint64_t count, FILE* stream);
// 0 when the whole string was written, else -1.
int write_stream_string(const wchar_t* text, FILE* stream);

// Length of the formatted text when all of it was written, else -1.
// "%s" takes a wide string.
int print_stream(FILE* stream, const wchar_t* format, ...);
int print_stdout(const wchar_t* format, ...);
// The same for narrow formats and text ("%s" takes a byte string).
int print_narrow_v(FILE* stream, const char* format, va_list arguments);
int print_narrow_stdout(const char* format, ...);
// Writes to a console only, cut where the console line ends; returns the
// number of characters walked.
unsigned write_console_fitted(const wchar_t* text, FILE* stream);
