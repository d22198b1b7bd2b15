// Text output: consoles through the wide console interface, UTF-16 streams two
// bytes a unit, everything else as code-page text.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

enum : unsigned {
    CONSOLE_WRITE_CHUNK = 4096,
};

// Units consumed; fewer than count means the write stopped early.
uint64_t write_wide(const wchar_t* text, uint64_t count, FILE* stream);
// 0 when the whole string was consumed, else -1.
int write_string(const wchar_t* text, FILE* stream);
// Bytes of ANSI text consumed.
size_t write_narrow(const char* bytes, size_t count, FILE* stream);
// The unit, or -1.
int put_utf16_unit(wchar_t unit, FILE* stream);
// Code-page output of the units in the given code page (the code page of a
// stream that is neither a console nor in UTF-16 mode); returns the units
// consumed. A surrogate pair is converted as one character.
uint64_t write_code_page_text(const wchar_t* text, uint64_t count, FILE* stream,
                              unsigned code_page);
// 1 once a write to a redirected standard output or standard error has
// failed (full disk, closed pipe); the run's exit status reports it.
int output_write_failed();
// Units written by one WriteConsoleW call, or 0.
unsigned long write_console_chars(HANDLE handle, const wchar_t* text, unsigned long count);
