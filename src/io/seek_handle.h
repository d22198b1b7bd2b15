// A 64-bit seek on an OS file handle, below the C runtime's stream: the
// probes and the file adjustments move a handle and put it back this way.
#pragma once

#include <windows.h>

#include <cstdint>

// Moves the handle by distance from method (FILE_BEGIN, FILE_CURRENT or
// FILE_END) and gives the new 64-bit position, or -1 when the move failed.
int64_t seek_handle(HANDLE handle, int64_t distance, DWORD method);
