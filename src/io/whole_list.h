// A list read whole before its first name: the encoding of a list without a
// byte-order mark can only be told from all of its bytes, and a pipe cannot
// be read twice.
#pragma once

#include <cstddef>
#include <cstdio>

// Reads every byte left in stream (a list file set up by select_list_encoding,
// standard input) into a block that the caller frees with free(). 0 on
// success (an empty stream gives length 0 and a block all the same); -1 when
// the read failed or there is no memory for it, and nothing is kept. The
// runtime's end-of-file indicator is cleared again, so that the line reader
// sees the end of the bytes, not of the stream.
int read_whole_list(FILE* stream, unsigned char** bytes, size_t* length);

// 1 when bytes are UTF-8 as the standard defines it (no overlong form, no
// encoded surrogate, nothing above U+10FFFF, no sequence cut short) and hold
// at least one byte above 127; else 0. Such a list is read as UTF-8: plain
// ASCII reads the same either way, and text in an ANSI code page is hardly
// ever also valid UTF-8.
int is_utf8_text(const unsigned char* bytes, size_t length);
