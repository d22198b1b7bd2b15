// The 64-bit seek on an OS file handle.
#include "io/seek_handle.h"

int64_t seek_handle(HANDLE handle, int64_t distance, DWORD method) {
    LONG high = static_cast<LONG>(static_cast<uint64_t>(distance) >> 32);
    LONG low = static_cast<LONG>(static_cast<uint32_t>(distance & 0xFFFFFFFF));
    // A low part of 0xFFFFFFFF is also a valid position, so only the error
    // code tells a failure; clear it first so that an old one cannot count.
    SetLastError(NO_ERROR);
    DWORD result = SetFilePointer(handle, low, &high, method);
    if (result == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) {
        return -1;
    }
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) |
                                result);
}
