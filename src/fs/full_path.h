// Full paths and the stored form of a path's components.
#pragma once

#include <cstddef>

// Full path of name built on base (null: the current directory), into buffer
// of capacity characters. Returns its length, or 0. Without a buffer, the
// length the full path would have.
size_t join_full_path(const wchar_t* base, const wchar_t* name, wchar_t* buffer,
                      size_t capacity);

// Writes path with each existing component in its stored form. Returns the
// length, or 0 (empty path, too long, no memory, result does not fit).
size_t resolve_on_disk_path(const wchar_t* path, wchar_t* buffer, size_t capacity);

// The work of resolve_on_disk_path on path in place (it upper-cases a drive
// letter and turns separators that end components into backslashes). Without
// a buffer, the length the result would have.
size_t resolve_on_disk_names(wchar_t* path, wchar_t* buffer, size_t capacity, int short_names);

// The final path name of what path leads to (GetFinalPathNameByHandleW,
// normalized, with the drive's DOS name: every component as stored, every
// link on the way resolved) into buffer of capacity characters; its length,
// or 0 when it cannot be opened, its name not read, or it does not fit. The
// open asks for no access right, so it changes nothing and meets no sharing
// conflict; open_flags may add FILE_FLAG_OPEN_REPARSE_POINT, for an entry
// itself rather than what its link points to (Windows; Wine 8 ignores the
// flag). A folder can be opened too.
size_t final_path_name(const wchar_t* path, unsigned long open_flags, wchar_t* buffer,
                       size_t capacity);

// 1 when the system reads the name as a device rather than as a file: its
// full path is a bare name in the device namespace (\\.\CON, \\.\LPT1,
// \\.\CONIN$), as Windows makes of "CON", "con.txt" or "sub\NUL". This is
// told from the text alone, so it also holds for a device that cannot be
// opened (under Wine, CON without a console, or PRN without a printer).
int names_device(const wchar_t* name);
