// Under Wine: whether the arguments the program got are the ones it was
// given. Wine turns the bytes of each Unix argument into text in the
// character set of its locale, and a byte that is no text there becomes
// another character: under LANG=C the high bit is dropped (0xAA is "*",
// 0xDC "\", 0xAD "-"), under UTF-8 a stray byte becomes U+FFFD. The text
// alone cannot show it; the bytes stay in /proc/PID/cmdline.
#pragma once

#include <cstddef>

// Turns text into bytes and bytes into text as Wine does for Unix names
// (strictly: 0 when it cannot). Each writes at most capacity units and
// gives their number, the NUL counted.
typedef int (*TextToUnixBytes)(const wchar_t* text, char* out, int capacity);
typedef int (*UnixBytesToText)(const char* bytes, int length, wchar_t* out, int capacity);

// What compare_argument_bytes finds.
enum : int {
    ARGUMENT_BYTES_SAME = 0,        // every argument is the text of its bytes
    ARGUMENT_BYTES_UNMATCHED = -1,  // the bytes cannot be paired with the arguments
};

// Compares the arguments after the program's own (arguments[1] up to
// arguments[count - 1]) with the Unix argument vector in block (length
// bytes: NUL-ended strings, the program's own first; Wine pads the block
// with NULs after the last, so empty strings at its end are no arguments,
// and empty arguments at the end of the line are passed over alike). An
// argument is the same when its bytes are text in the locale's character
// set that reads as the argument, and the argument goes back into the very
// same bytes. Gives ARGUMENT_BYTES_SAME, the position (1 up) of the first
// argument that is not the same, or ARGUMENT_BYTES_UNMATCHED.
int compare_argument_bytes(const char* block, size_t length, int count,
                           const wchar_t* const* arguments, TextToUnixBytes to_bytes,
                           UnixBytesToText to_text);

// Wine's own conversion of text into Unix bytes, in the character set of its
// locale (the other way is wine_unix_text of base/wine_host.h).
int wine_text_to_unix_bytes(const wchar_t* text, char* out, int capacity);
