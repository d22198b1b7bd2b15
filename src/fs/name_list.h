// The name list: one growing buffer of NUL-terminated wide names with a read
// cursor, and marks from which a section of it is sorted (in an order of
// fs/natural_order).
#pragma once

#include <cstdint>

struct NameList {
    wchar_t* buffer;     // names back to back, each with its NUL, then one more NUL
    uint64_t write_pos;  // offset of the final NUL, where the next name goes
    uint64_t read_pos;   // offset of the name last returned by first/next
    uint64_t capacity;   // characters
    uint64_t count;      // names
};

// What the walker and its caller hold: no list yet (list null, failed 0),
// a list, or the failed state (failed 1, list null).
struct NameListHandle {
    NameList* list;
    int failed;
};

// A position in a list: character offset and the number of names before it.
struct ListMark {
    uint64_t offset;
    uint64_t count;
};

// The modes of name_list_sort; without an order bit, the names' code units.
enum : unsigned {
    ORDER_LOCALE = 1,  // compare_names_locale
    ORDER_NATURAL = 2, // compare_names_natural (wins over ORDER_LOCALE)
    ORDER_REVERSE = 4, // the sorted section is stored descending
};

// A new handle that holds no list yet, or null when memory runs out.
NameListHandle* name_list_new();

// 0 on success; 1 for no handle, a failed handle, no name or an empty name,
// and when memory runs out (the list is then destroyed and the handle failed).
int name_list_append(NameListHandle* handle, const wchar_t* name);

// The first name (resets the cursor), or null.
const wchar_t* name_list_first(NameListHandle* handle);
// The name after the cursor, or null at the end (and for ever after).
const wchar_t* name_list_next(NameListHandle* handle);

// The failed outcome of a walk (the walker gives it). It is kept here, beside
// the release that must leave it alone.
extern NameListHandle* const WALK_FAILED;

// Releases the list and the handle; does nothing for null or for WALK_FAILED.
void name_list_release(NameListHandle* handle);

// A mark at the current end; (0, 0) for a handle without a list.
ListMark name_list_mark(const NameListHandle* handle);

// Sorts the names from mark to the end. 0 on success, 1 on failure.
// A name that begins with U+0001 (the walker's mark of a name that no path
// can hold) is ordered by what follows the mark.
int name_list_sort(NameListHandle* handle, ListMark mark, unsigned mode);
