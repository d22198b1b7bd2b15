// The items of a walk: the walker's name list (directory headers, each
// followed by its folder's names; names that no path can hold carry a mark)
// read back as typed items, each with the paths that its deletion needs.
#pragma once

#include <cstddef>

#include "base/path_limits.h"
#include "delete/run_plan.h"
#include "fs/name_list.h"

// What a listed entry is.
enum ListedKind : int {
    LISTED_ENTRY = 0,        // an entry whose full path is that entry: to be decided on
    LISTED_REFUSED_NAME = 1, // a name that no Windows path can hold
    LISTED_REFUSED = 2,      // an entry whose full path cannot be made or names another one
};

// An item's path in another spelling (its Unix path under Wine), which may be
// somewhat longer than the one handed to the shell.
const size_t LISTED_EXACT_CHARS = 2 * PATH_CHARS;

// One listed entry. Its texts live in the cursor until the next item.
struct ListedItem {
    int kind;
    // The path as the item lines show it: the name's directory part
    // (as written) and the listed name. For LISTED_REFUSED_NAME, the
    // directory part alone, shown_length characters of it.
    const wchar_t* shown;
    size_t shown_length;
    const wchar_t* name;   // the name as the folder listed it
    // LISTED_ENTRY: the full path, its length, and room behind it for the
    // second NUL that ends the shell's list; else null and 0.
    wchar_t* full;
    size_t full_length;
    // Under Wine the entry's exact Unix path (\\?\unix\...), made from its
    // folder's when Wine turns that back into the folder's own bytes; null
    // on Windows and when there is none.
    const wchar_t* exact;
    PlanRefusal refusal;   // LISTED_REFUSED: why
};

// The reading of one list, with the buffers of the folder being read.
struct ListedItems {
    NameListHandle* list;
    int started;
    wchar_t* prefix;       // the current directory header with room for any name
    wchar_t folder[PATH_CHARS];      // its full path, ending in a backslash
    size_t folder_length;            // 0 when it could not be made
    wchar_t exact_folder[LISTED_EXACT_CHARS];
    size_t exact_folder_length;      // 0: none
    wchar_t exact[LISTED_EXACT_CHARS];
    wchar_t full[PATH_CHARS + 1];
};

// Starts reading the list, whose names before the first header lie in the
// current directory.
void listed_items_start(ListedItems* items, NameListHandle* list);

// The next item: 1, or 0 at the end of the list, or -1 when memory ran out
// (the reading ends). Entries that went with a folder deleted earlier in the
// list (no full path, and their folder gone) are passed over.
int listed_items_next(ListedItems* items, ListedItem* item);

// Releases what the reading holds; the list stays the caller's.
void listed_items_finish(ListedItems* items);
