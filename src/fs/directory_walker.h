// The directory walker: expands one file specification into a name list,
// a directory's own entries before its subdirectories. It never prints.
#pragma once

#include <windows.h>

#include <csignal>
#include <cstdint>

#include "fs/name_list.h"

enum : uint32_t {
    WALK_FILES = 0x1,
    WALK_DIRS = 0x2,
    WALK_HIDDEN = 0x4,
    WALK_SHORT_NAMES = 0x8,
    WALK_RECURSE = 0x10, // every subdirectory but linked ones (junctions, symbolic links)
    WALK_RECURSE_HIDDEN = 0x20,
    WALK_FULL_PATHS = 0x40,
    WALK_SORT = 0x80,
    WALK_SORT_DESCENDING = 0x100,
    WALK_ORDER_NATURAL = 0x200,
    WALK_NO_HEADER = 0x400,
    WALK_ORDER_LOCALE = 0x800,
    WALK_FIRST_ONLY = 0x2000,
    WALK_DIRS_WITH_FILES = 0x4000,
    WALK_DIRS_EMPTY = 0x8000,
};

// A listed name that cannot be a component of a Windows path (see
// is_windows_file_name: a Linux name under Wine may hold \ / : and the like)
// is listed with this mark in front of it, so that no caller can take it for
// a path or a directory header. The walk never enters a directory whose name
// is refused, nor one whose name ends in a dot or a space.
const wchar_t WALK_REFUSED_MARK = 0x1;

// 1 when a listed name carries the mark.
inline int is_refused_name(const wchar_t* name) {
    return name[0] == WALK_REFUSED_MARK;
}

// The failed outcome of a walk. name_list_release ignores it.
extern NameListHandle* const WALK_FAILED;

// pattern: the search pattern of the directory being walked; entry: the find
// data (valid during the call only) or null for the once-per-directory call;
// depth: 0 for the caller's directory. Negative: skip the directory (entry
// null) or end this directory's listing (entry given); 0: list the entry;
// positive: leave it out.
typedef int (*walk_filter)(const wchar_t* pattern, const WIN32_FIND_DATAW* entry,
                           uint32_t depth, void* caller_data);

// Returns a list the caller releases, null (nothing listed), or WALK_FAILED
// (aborted or out of resources; what was listed is released).
NameListHandle* walk_directory(const wchar_t* pattern, uint32_t flags,
                               const volatile sig_atomic_t* abort_flag, walk_filter filter,
                               void* caller_data);

// 1 when the directory searched by pattern (its path followed by "\\*") holds
// an entry that counts, else 0.
int directory_has_entries(const wchar_t* pattern, int include_hidden, int files_only);

// 1 when the folder, searched to any depth without entering linked folders,
// holds a linked folder (an entry with FILE_ATTRIBUTE_REPARSE_POINT), or when
// a part of it cannot be searched; 0 when it holds none. folder is a full
// path without a separator at its end.
int directory_holds_link(const wchar_t* folder);
