// The names of an undo (-undo NAME...): which items of a recorded run they
// choose. A name is made a full path from the current folder, as a deletion
// makes it; its last part may hold the wildcards * and ?. It chooses the
// recorded items of that folder whose name it matches, and with -s also
// those of every folder below it. Names are compared without regard to
// case, as Windows compares them.
#pragma once

#include <cstddef>

struct UndoName {
    const wchar_t* given;   // as the command line gave it
    wchar_t* folder;        // the full path of its folder, ending in a backslash
    size_t folder_length;
    const wchar_t* pattern; // its last part, inside folder's block
    int matched;            // it chose an item
};

struct UndoNames {
    UndoName* names;
    int count;              // 0: no names, every item is chosen
    int recurse;            // -s
};

// Makes the names; 0 on success, 1 when one has no full path or memory ran
// out (nothing is kept then).
int undo_names_make(UndoNames* names, const wchar_t* const* given, int count, int recurse);

// 1 when the names choose the item of full path path (every item when there
// are none), marking each name that does.
int undo_names_choose(UndoNames* names, const wchar_t* path);

// 1 when text matches pattern: * any run of characters, ? any one, others
// themselves without regard to case; a pattern that ends in ".*" also
// matches without that end, as Windows matches names ("*.*" every name).
int undo_pattern_matches(const wchar_t* pattern, const wchar_t* text);

void undo_names_release(UndoNames* names);
