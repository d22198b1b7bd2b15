// Path-name operations on the text alone; nothing here touches the disk.
// Both "\\" and "/" are separators unless a routine says otherwise.
#pragma once

#include <cstdint>

// 1 for "\\" and "/".
int is_separator(wchar_t c);

// First "\\" or "/", or null.
wchar_t* find_separator(const wchar_t* text);

// Start of the file-name part, or null (empty path, a drive designator or a
// \\.\ or \\?\ prefix alone, a path that ends with a separator).
wchar_t* file_name_part(const wchar_t* path);

// Overwrites the file-name part with name (or appends it when there is none);
// a null name cuts the path there. Returns path.
wchar_t* replace_file_name_part(wchar_t* path, const wchar_t* name);

// Position just after the first ":" of the file-name part, or null.
wchar_t* stream_suffix(const wchar_t* path);

// Replaces, appends or (null stream) removes the stream suffix. Returns path.
wchar_t* set_stream_suffix(wchar_t* path, const wchar_t* stream);

int is_absolute_path(const wchar_t* path);
int is_unc_path(const wchar_t* path);
int has_scheme_prefix(const wchar_t* path);

// Position after the path's root and count components (count >= 0), or
// counted from the end (count < 0); null when there are not enough.
wchar_t* skip_path_components(const wchar_t* path, int32_t count);

// 1 when name can be one component of a Windows path: not empty, and without
// any of \ / : * ? " < > | or a control character. A Linux file name under
// Wine may hold any of them, and joined to a folder it would spell another
// path ("docs\report.txt", "Z:\tmp\x", "a\..\..").
int is_windows_file_name(const wchar_t* name);

// 1 when name ends in a dot or a space. The system's path parsing strips
// those, so a normal path to such an entry names another one.
int ends_in_dot_or_space(const wchar_t* name);
