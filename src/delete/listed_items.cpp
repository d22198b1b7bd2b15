// Reading the walker's list as items.
#include "delete/listed_items.h"

#include <windows.h>

#include <cstdlib>
#include <cwchar>

#include "base/text_copies.h"
#include "base/wine_host.h"
#include "fs/directory_walker.h"
#include "fs/full_path.h"
#include "fs/path_names.h"

// Room behind a directory prefix for any entry name.
static const size_t ENTRY_ROOM = PATH_CHARS;

// The full path of the folder that a listing came from, ending in a
// backslash: the directory header's, or for a name without a
// directory part the current directory's. 0 when it does not fit.
static size_t listed_folder_path(const wchar_t* header, wchar_t* buffer, size_t capacity) {
    size_t length = join_full_path(nullptr, header != nullptr ? header : L".", buffer, capacity);
    if (length == 0) {
        return 0;
    }
    if (buffer[length - 1] != L'\\') {
        if (length + 1 >= capacity) {
            return 0;
        }
        buffer[length++] = L'\\';
        buffer[length] = L'\0';
    }
    return length;
}

// Under Wine, the exact Unix path (\\?\unix\...) of the listed folder, ending
// in a backslash, into buffer of LISTED_EXACT_CHARS; 0 on Windows and when it
// cannot be made. It is made once per folder: a listed entry's name is its
// stored name, so the folder's path and the name make the item's.
static size_t exact_folder_path(const wchar_t* folder, size_t folder_length, wchar_t* buffer) {
    if (folder_length == 0) {
        return 0;
    }
    size_t length = unix_item_path(folder, buffer, LISTED_EXACT_CHARS);
    if (length != 0 && buffer[length - 1] != L'\\') {
        if (length + 1 >= LISTED_EXACT_CHARS) {
            return 0;
        }
        buffer[length++] = L'\\';
        buffer[length] = L'\0';
    }
    return length;
}

// 1 when the full path made of a listed entry is that entry: the folder that
// was searched followed by the entry's name, exactly. The system's path
// parsing strips a trailing dot or space ("a." becomes "a"), resolves "." and
// ".." and turns device names into \\.\ paths; each of those would hand the
// shell an item that was never listed.
static int names_listed_entry(const wchar_t* full, size_t length, const wchar_t* folder,
                              size_t folder_length, const wchar_t* name) {
    return folder_length != 0 && length > folder_length &&
           wmemcmp(full, folder, folder_length) == 0 && wcscmp(full + folder_length, name) == 0;
}

static void enter_folder(ListedItems* items) {
    items->folder_length = listed_folder_path(items->prefix, items->folder, PATH_CHARS);
    items->exact_folder_length =
        exact_folder_path(items->folder, items->folder_length, items->exact_folder);
}

void listed_items_start(ListedItems* items, NameListHandle* list) {
    items->list = list;
    items->started = 0;
    items->prefix = nullptr;
    enter_folder(items);
}

// The directory part of the current header, as the item lines show it.
static size_t prefix_folder_length(const wchar_t* prefix) {
    if (prefix == nullptr) {
        return 0;
    }
    const wchar_t* end = file_name_part(prefix);
    return end != nullptr ? static_cast<size_t>(end - prefix) : wcslen(prefix);
}

int listed_items_next(ListedItems* items, ListedItem* item) {
    for (;;) {
        const wchar_t* entry =
            items->started ? name_list_next(items->list) : name_list_first(items->list);
        items->started = 1;
        if (entry == nullptr) {
            return 0;
        }
        item->full = nullptr;
        item->full_length = 0;
        item->exact = nullptr;
        item->refusal = PLAN_NOT_LISTED_ENTRY;
        if (is_refused_name(entry)) {
            // A name that no Windows path can hold is never joined to its
            // folder; it is reported as it was listed.
            item->kind = LISTED_REFUSED_NAME;
            item->shown = items->prefix;
            item->shown_length = prefix_folder_length(items->prefix);
            item->name = entry + 1;
            item->refusal = PLAN_NOT_WINDOWS_NAME;
            return 1;
        }
        if (file_name_part(entry) == nullptr) {
            // A directory header: the names that follow live in it.
            free(items->prefix);
            items->prefix = dup_with_room(entry, PATH_TEXT_LIMIT, ENTRY_ROOM);
            if (items->prefix == nullptr) {
                return -1;
            }
            enter_folder(items);
            continue;
        }
        const wchar_t* path = entry;
        if (items->prefix != nullptr) {
            replace_file_name_part(items->prefix, entry);
            path = items->prefix;
        }
        item->shown = path;
        item->shown_length = wcslen(path);
        item->name = entry;
        size_t length = join_full_path(nullptr, path, items->full, PATH_CHARS);
        if (length == 0) {
            // An item inside a folder deleted earlier in this list is gone
            // now; any other is reported.
            if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) {
                continue;
            }
            item->kind = LISTED_REFUSED;
            item->refusal = PLAN_PATH_TOO_LONG;
            return 1;
        }
        if (!names_listed_entry(items->full, length, items->folder, items->folder_length, entry)) {
            // The path names something other than the entry that was listed
            // (on Windows too, for a name ending in a dot or a space): the
            // item is refused, unless its folder went with an earlier item.
            if (items->folder_length != 0 &&
                GetFileAttributesW(items->folder) == INVALID_FILE_ATTRIBUTES) {
                continue;
            }
            item->kind = LISTED_REFUSED;
            item->refusal = PLAN_NOT_LISTED_ENTRY;
            return 1;
        }
        item->kind = LISTED_ENTRY;
        item->full = items->full;
        item->full_length = length;
        size_t entry_length = wcslen(entry);
        if (items->exact_folder_length != 0 &&
            items->exact_folder_length + entry_length < LISTED_EXACT_CHARS) {
            wmemcpy(items->exact, items->exact_folder, items->exact_folder_length);
            wmemcpy(items->exact + items->exact_folder_length, entry, entry_length + 1);
            item->exact = items->exact;
        }
        return 1;
    }
}

void listed_items_finish(ListedItems* items) {
    free(items->prefix);
    items->prefix = nullptr;
}
