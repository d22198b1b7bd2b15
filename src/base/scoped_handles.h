// Handles that close themselves: a directory search and a kernel object,
// each closed on every way out of the scope that opened it.
#pragma once

#include <windows.h>

// A search of FindFirstFileW or FindFirstFileExW; FindClose at the end.
struct ScopedFind {
    HANDLE handle;

    explicit ScopedFind(HANDLE search) : handle(search) {}
    ~ScopedFind() { close(); }
    ScopedFind(const ScopedFind&) = delete;
    ScopedFind& operator=(const ScopedFind&) = delete;

    int is_open() const { return handle != INVALID_HANDLE_VALUE; }
    void close() {
        if (handle != INVALID_HANDLE_VALUE) {
            FindClose(handle);
            handle = INVALID_HANDLE_VALUE;
        }
    }
};

// A handle of CreateFileW and the like (INVALID_HANDLE_VALUE or null when
// there is none); CloseHandle at the end.
struct ScopedHandle {
    HANDLE handle;

    explicit ScopedHandle(HANDLE object) : handle(object) {}
    ~ScopedHandle() { close(); }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;

    int is_open() const { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }
    // Closes it now; 0 when CloseHandle failed.
    int close() {
        int closed = 1;
        if (is_open()) {
            closed = CloseHandle(handle) ? 1 : 0;
        }
        handle = INVALID_HANDLE_VALUE;
        return closed;
    }
    // Gives the handle away; the record no longer closes it.
    HANDLE release() {
        HANDLE kept = handle;
        handle = INVALID_HANDLE_VALUE;
        return kept;
    }
};
