// The directory walker: expands one name (a path or a wildcard pattern) into a
// name list. It leaves the wildcard matching to the system's directory
// search, decides which of the entries found are listed, and never prints.
//
// The result, read with name_list_first and name_list_next:
// - For each directory that lists at least one entry, its header, then the
//   names of its listed entries. The header is the pattern's directory part
//   as written ("C:\\logs\\", "sub\\deep\\", "C:"); it ends in a separator or
//   is a drive alone, so file_name_part() is null for a header and for no
//   other line without the mark below. A pattern without a directory part
//   gives its own directory no header; the directories below it get theirs
//   ("sub\\").
// - A name is the entry's bare name (its long name, or with WALK_SHORT_NAMES
//   its 8.3 one). WALK_FULL_PATHS lists the directory part and the name in
//   one line instead and no headers; WALK_NO_HEADER lists bare names and no
//   headers.
// - A name that cannot be a component of a Windows path (see
//   is_windows_file_name: a Linux name under Wine may hold \ / : and the like)
//   carries WALK_REFUSED_MARK in front of the whole line, so that no caller
//   takes it for a path or a header.
// - Order: a directory's own entries first (sorted with WALK_SORT or
//   WALK_SORT_DESCENDING, else in search order), then, with WALK_RECURSE, the
//   walk of each subdirectory in the same order (pre-order).
#pragma once

#include <windows.h>

#include <csignal>
#include <cstdint>

#include "fs/name_list.h"

// The walk's flags. Without WALK_FILES and WALK_DIRS, files are listed.
enum : uint32_t {
    WALK_FILES = 0x1,   // list files
    WALK_DIRS = 0x2,    // list directories (never "." and "..")
    WALK_HIDDEN = 0x4,  // list hidden and system entries too
    WALK_SHORT_NAMES = 0x8, // list the 8.3 names (the long one where there is none)
    // Walk every subdirectory too, with the same file-name part, whether or
    // not its own name matches it; never a linked one (junction, symbolic
    // link, mount point: its contents lie wherever it points, and one that
    // points back up would lead round in a circle), nor one whose name is
    // refused or ends in a dot or a space (a path made of it names another).
    WALK_RECURSE = 0x10,
    WALK_RECURSE_HIDDEN = 0x20, // with WALK_RECURSE, enter hidden and system ones too
    WALK_FULL_PATHS = 0x40,     // each line the directory part and the name; no headers
    WALK_SORT = 0x80,           // sort each directory's names, ascending
    WALK_SORT_DESCENDING = 0x100, // sort them descending (also without WALK_SORT)
    // The order of the sort: natural (numbers by value), the default, or the
    // locale's (natural wins when both are given); see fs/natural_order.
    WALK_ORDER_NATURAL = 0x200,
    WALK_NO_HEADER = 0x400,     // bare names and no headers
    WALK_ORDER_LOCALE = 0x800,
    WALK_FIRST_ONLY = 0x2000,   // end the walk at the first entry listed (and its header)
    // With WALK_DIRS, list only directories that hold a file, or only those
    // that hold nothing (hidden and system entries count only with
    // WALK_HIDDEN); no directory is both, so the two together list none.
    WALK_DIRS_WITH_FILES = 0x4000,
    WALK_DIRS_EMPTY = 0x8000,
    // 0x10000 and up are the walker's own.
};

// The mark in front of a listed name that no Windows path can hold.
const wchar_t WALK_REFUSED_MARK = 0x1;

// 1 when a listed name carries the mark.
inline int is_refused_name(const wchar_t* name) {
    return name[0] == WALK_REFUSED_MARK;
}

// Asked once per directory before it is searched (entry null) and for every
// entry that the flags let through (entry: the find data, valid during the
// call only). pattern: the search pattern of that directory; depth: 0 for the
// caller's directory. Answers: negative skips the directory (entry null) or
// ends this directory's listing, keeping what it listed and still walking its
// subdirectories (entry given); 0 lists the entry; positive leaves it out.
typedef int (*walk_filter)(const wchar_t* pattern, const WIN32_FIND_DATAW* entry,
                           uint32_t depth, void* caller_data);

// Walks pattern (a directory part, if any, and a file-name part that may hold
// * and ?). The filter and abort_flag may be null; the walk checks abort_flag
// before every directory and every entry. Returns a list the caller releases
// (name_list_release), null when nothing was listed (also for a null pattern,
// one without a file-name part, or whose file-name part is "." or ".."), or
// WALK_FAILED when it was aborted, the pattern is too long, memory or the
// search's resources ran out, or the search of a directory broke off before
// its end (see fs/folder_search; what was listed is released).
NameListHandle* walk_directory(const wchar_t* pattern, uint32_t flags,
                               const volatile sig_atomic_t* abort_flag, walk_filter filter,
                               void* caller_data);

// 1 when the directory searched by pattern (its path followed by "\\*") holds
// an entry that counts (hidden and system ones only with include_hidden,
// directories other than "." and ".." only without files_only), else 0; also
// 0 when it cannot be searched; -1 when its search broke off before its end
// without showing such an entry (what it holds cannot be told).
int directory_has_entries(const wchar_t* pattern, int include_hidden, int files_only);
