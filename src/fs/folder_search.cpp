// Reading a folder's entries to their end, through one loop for every
// source.
#include "fs/folder_search.h"

// The tests' count of entries after which every search breaks off; 0: off.
static unsigned break_after = 0;

void folder_search_break_after_for_tests(unsigned entries) {
    break_after = entries;
}

int folder_search(folder_next next, void* source, void* entry, int first_given,
                  folder_visitor visit, void* caller_data) {
    unsigned visited = 0;
    int have = first_given ? FOLDER_NEXT_ENTRY : FOLDER_NEXT_END;
    if (!first_given) {
        have = next(source, entry);
    }
    while (have == FOLDER_NEXT_ENTRY) {
        if (visit(entry, caller_data) != 0) {
            return FOLDER_SEARCH_STOPPED;
        }
        ++visited;
        if (break_after != 0 && visited >= break_after) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FOLDER_SEARCH_BROKEN;
        }
        have = next(source, entry);
    }
    return have == FOLDER_NEXT_END ? FOLDER_SEARCH_WHOLE : FOLDER_SEARCH_BROKEN;
}

// FindNextFileW as a source: its end is ERROR_NO_MORE_FILES and nothing else.
static int find_next(void* source, void* entry) {
    if (FindNextFileW(static_cast<HANDLE>(source), static_cast<WIN32_FIND_DATAW*>(entry))) {
        return FOLDER_NEXT_ENTRY;
    }
    return GetLastError() == ERROR_NO_MORE_FILES ? FOLDER_NEXT_END : FOLDER_NEXT_FAILED;
}

int file_search(HANDLE search, WIN32_FIND_DATAW* entry, folder_visitor visit,
                void* caller_data) {
    return folder_search(find_next, search, entry, 1, visit, caller_data);
}

// IEnumIDList::Next as a source, one item a call.
static int shell_item_next(void* source, void* entry) {
    PITEMID_CHILD* item = static_cast<PITEMID_CHILD*>(entry);
    *item = nullptr;
    ULONG fetched = 0;
    HRESULT result = static_cast<IEnumIDList*>(source)->Next(1, item, &fetched);
    if (result == S_OK && fetched == 1 && *item != nullptr) {
        return FOLDER_NEXT_ENTRY;
    }
    // A source that says it gave an item and gave none, or gave one with its
    // end, has not kept to its form: what it holds is not known.
    CoTaskMemFree(*item);
    *item = nullptr;
    return result == S_FALSE && fetched == 0 ? FOLDER_NEXT_END : FOLDER_NEXT_FAILED;
}

int shell_item_search(IEnumIDList* items, folder_visitor visit, void* caller_data) {
    PITEMID_CHILD item = nullptr;
    return folder_search(shell_item_next, items, &item, 0, visit, caller_data);
}
