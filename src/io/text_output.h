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

// Console text held back so that many short lines reach the console in one
// call: every console write costs a round trip to the console under Wine
// (milliseconds), while the lines themselves cost nothing to keep. Once
// console_hold_start has been called, console_hold keeps text for the console
// of standard output, and every other write to a console, console_release
// and the end of the program first write what is held, so that the console
// shows everything in the order it was written. console_lock and
// console_unlock make a sequence of console writes one step for a second
// thread that writes to the console too (they may nest); before
// console_hold_start they do nothing.
void console_hold_start();
// Keeps count units for standard output's console; 0, or -1 when it cannot
// be kept (the text is then written at once).
int console_hold(const wchar_t* text, size_t count);
// Writes what is held; 1 when there was something.
int console_release();
// Milliseconds since the oldest held text was kept, or -1 when none is held.
long console_held_age();
void console_lock();
void console_unlock();
