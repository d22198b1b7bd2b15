// The shell's file operation and the device guard.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

// Kinds and accesses of check_file_access.
enum : uint32_t {
    ACCESS_KIND_FILE = 0x10000,
    ACCESS_KIND_FOLDER = 0x20000,
    ACCESS_KIND_DEVICE = 0x40000,
    ACCESS_ANY = 0x1,
    ACCESS_READ = 0x2,
    ACCESS_WRITE = 0x4,
    ACCESS_ANY_OR_CREATE = 0x8,
};

enum : unsigned {
    SHELL_REMOVE_PERMANENT = 0x1, // bit 0 of the mode: no Recycle Bin
};

// Hands a double-NUL list of full paths to SHFileOperationW (FO_DELETE, no
// dialog). Returns 0 on success, 1 on failure (also for a null list).
int shell_remove(HWND window, const wchar_t* list, unsigned mode);

// The shell's file operation as shell_remove calls it (SHFileOperationW of
// <shellapi.h>, which only the file that calls the shell includes). The
// record's tag is the one that <shellapi.h> (MinGW-w64's and the Windows
// SDK's alike) gives SHFILEOPSTRUCTW; naming it here is what keeps the
// header out of every includer.
struct _SHFILEOPSTRUCTW; // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
typedef int(WINAPI* ShellFileOperation)(struct _SHFILEOPSTRUCTW* operation);

// The shell's own file operation, SHFileOperationW.
ShellFileOperation shell_file_operation();

// shell_remove with the file operation given; shell_remove passes
// SHFileOperationW.
int shell_remove_with(HWND window, const wchar_t* list, unsigned mode,
                      ShellFileOperation operation);

// GetFileType of a handle opened on name with the access and disposition
// (OPEN_EXISTING or CREATE_NEW), or -1 when it cannot be opened.
int probe_file_type(const wchar_t* name, DWORD access, DWORD disposition);

// 1 when name is of a requested kind with a requested access, else 0.
int check_file_access(const wchar_t* name, uint32_t flags);

// 1 when the shell's file operation follows symbolic links and deletes what
// they point to. Windows' shell removes a link itself; Wine's resolves every
// link before it trashes or removes it, also inside a folder it deletes
// whole, because Wine follows links below the Win32 interface.
int shell_follows_links();
