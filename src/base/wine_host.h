// Whether the program runs under Wine, whose file system and shell differ
// from Windows' in ways the layers above handle where they meet them, and
// the few routines of Wine's own that those layers call. On Windows none of
// these routines exists: each gives 0 or null there.
#pragma once

#include <cstddef>

// 1 under Wine, 0 on Windows. Decided once, from ntdll's wine_get_version
// export, which only Wine's ntdll has.
int runs_under_wine();

// The Unix path that Wine gives the Windows path (wine_get_unix_file_name):
// the bytes of the Unix file system, NUL-terminated, in a block that
// wine_free releases; null on Windows and when Wine has none. A path through
// a drive letter other than Z: comes through Wine's dosdevices folder, and
// links are not resolved: it is the path Wine itself opens.
char* wine_unix_path(const wchar_t* windows_path);

// The Windows path that Wine gives the Unix path (wine_get_dos_file_name), in
// a block that wine_free releases; null on Windows and when there is none.
wchar_t* wine_windows_path(const char* unix_path);

// Releases a block of wine_unix_path or wine_windows_path; null does nothing.
void wine_free(void* block);

// Converts Unix path bytes into text the way Wine reads Unix names: in the
// character set of the locale Wine runs in (its "Unix code page"), strictly.
// Writes at most capacity units and gives their number (the NUL counted when
// the bytes hold one), or 0 when the bytes are no text in that character set
// or do not fit.
int wine_unix_text(const char* bytes, int length, wchar_t* buffer, int capacity);

// Under Wine only: writes into buffer (capacity characters) a path that names
// the same existing item through its Unix path, behind Wine's \\?\unix prefix,
// and returns its length; 0 on Windows and whenever it cannot be made. It is
// made only when Wine turns it back into the very Unix name that it gives the
// Windows path, so that it leads to the same object in every locale. Wine
// looks a missing name up by reading its whole folder (its names are matched
// without regard to case), which costs milliseconds in a folder of thousands
// of files; through the Unix path the lookup is exact and cheap, so the check
// that an item is gone uses it.
size_t unix_item_path(const wchar_t* full, wchar_t* buffer, size_t capacity);
