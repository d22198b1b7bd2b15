// Looking at the first bytes of what a stream leads to without taking them
// from it: whether a stream starts with the UTF-16 byte-order mark, and which
// mark a list file starts with. A pipe is peeked at, a disk file read below
// the runtime's buffer and put back.
#pragma once

#include <windows.h>

#include <cstdio>

// Whether the stream starts with the UTF-16 byte-order mark (FF FE): 1 it
// does, 0 it starts otherwise, -1 it cannot be told (an empty file or pipe, a
// disk file not at its start, a device, another stream that may only write).
// Standard output and standard error that may only write are judged by the
// file they lead to, through a second handle. The answer is kept in the
// stream's STREAM_PROBE_BOM and STREAM_PROBE_NO_BOM bits, and a later call
// gives it again without looking.
int probe_stream_bom(FILE* stream);

// The marks a text may start with.
enum : int {
    TEXT_MARK_NONE = 0,
    TEXT_MARK_UTF16 = 1, // FF FE
    TEXT_MARK_UTF8 = 2,  // EF BB BF
};
// The mark that the first bytes behind the handle give: a disk file is read
// from its start (it must stand there) and put back; a pipe is waited for
// until it holds a mark or something else, or until the start of a mark has
// stood for about two seconds without a new byte. Anything else, and a file
// whose bytes cannot be read, gives TEXT_MARK_NONE.
int probe_text_mark(HANDLE handle);
