// What file lies behind a stream or a handle: its size, whether two streams
// lead to one file or one pipe, and a second handle of the layer's own to
// the file behind a handle.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>

// The size of the disk file behind a handle, or -1 when it cannot be read.
int64_t handle_file_size(HANDLE handle);

// The size of the disk file behind the stream, or -1 for a stream that leads
// elsewhere or a failed query.
int64_t stream_file_size(FILE* stream);

// 1 when the two streams lead to one file or one pipe (also through two
// handles of their own), else 0, also when that cannot be shown. Two disk
// files count as one when their number, size and volume serial agree; where
// a serial is not known (a handle without a name under Wine), a change of the
// last-access time made through the first stream's handle must show through
// the second's (it is put back at once, and only the first one's file is
// ever changed).
int same_stream_target(FILE* first, FILE* second);

// A second handle to the file behind the handle, with the access asked for
// and full sharing, so that the layer can read a file that its stream may
// only write, and write at a chosen offset of a file that its stream only
// appends to; null when no such handle can be had. It is the same file
// reopened, or a file opened by name (its final path; under Wine, for
// standard output and standard error that a POSIX shell passed, a name in
// /proc) that is shown to be the same file as above.
HANDLE open_same_file(HANDLE handle, DWORD access);
