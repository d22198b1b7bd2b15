// Reading a folder's entries to their end. Every part of the program that
// decides something from what a folder holds reads it here, and learns
// whether it saw every entry: a search that broke off half-way (the system
// ran out of memory, the folder went away, the device failed) has not shown
// what the rest of the folder holds, and each caller refuses then what the
// search was to decide.
//
// A search is a source of entries, read through its next-function one entry
// at a time, and a visitor that is handed each entry. Two sources are here:
// a directory search of FindFirstFileW or FindFirstFileExW, and the shell's
// enumeration of a folder's items (IEnumIDList).
#pragma once

#include <windows.h>

#include <shlobj.h>

// How a search ended.
enum : int {
    FOLDER_SEARCH_WHOLE = 0,   // every entry was visited: the source said it had no more
    FOLDER_SEARCH_BROKEN = 1,  // the source failed before its end; the rest is unknown
    FOLDER_SEARCH_STOPPED = 2, // the visitor stopped it
};

// The answers of a next-function.
enum : int {
    FOLDER_NEXT_END = 0,     // no more entries
    FOLDER_NEXT_ENTRY = 1,   // the next entry is in the entry's place
    FOLDER_NEXT_FAILED = -1, // the source failed
};

// Writes the source's next entry into entry; a FOLDER_NEXT_ answer.
typedef int (*folder_next)(void* source, void* entry);

// Handed each entry (valid during the call only); 0 goes on, any other value
// stops the search.
typedef int (*folder_visitor)(void* entry, void* caller_data);

// Reads source to its end and hands visit each entry. entry is the place
// that next writes an entry into; with first_given it holds the first entry
// already (what FindFirstFileW found), and the first call of next is for the
// second one. Gives a FOLDER_SEARCH_ result. A broken search leaves the last
// error of the system as the source's failure left it.
int folder_search(folder_next next, void* source, void* entry, int first_given,
                  folder_visitor visit, void* caller_data);

// A directory search opened with FindFirstFileW or FindFirstFileExW, whose
// first entry is in *entry: visits it and every next one of FindNextFileW
// (visit gets a WIN32_FIND_DATAW*). The search is whole only when
// FindNextFileW ends with ERROR_NO_MORE_FILES; the caller closes the search.
int file_search(HANDLE search, WIN32_FIND_DATAW* entry, folder_visitor visit,
                void* caller_data);

// The items of a shell folder's enumeration, one at a time, from its start:
// Next gives S_OK with one item, S_FALSE at the end; anything else, or S_OK
// with no item, is a failure. visit gets a PITEMID_CHILD* whose item is the
// visitor's to free (CoTaskMemFree), also when it stops the search.
int shell_item_search(IEnumIDList* items, folder_visitor visit, void* caller_data);

// For the tests only: every search breaks off after this many entries, as
// if the source's next call failed for want of memory (0, the program's
// setting, leaves the searches alone).
void folder_search_break_after_for_tests(unsigned entries);
