// The directory walker. Wildcard matching is left to the system's directory
// search; the walker decides which of the entries it returns are listed, and
// lists a directory's own entries before it walks its subdirectories.
#include "fs/directory_walker.h"

#include <cstdlib>
#include <cwchar>

#include "base/os_version.h"
#include "base/path_limits.h"
#include "base/text_copies.h"
#include "fs/path_names.h"

// Room behind a level's working copy: any entry name (at most 259 characters)
// together with what is written after it ("\\*", or "\\" and the file-name
// part, which the copy held already).
static const size_t WALK_PATTERN_ROOM = PATH_CHARS + 8;
// From Windows 7 on the search can skip producing 8.3 names.
static const uint32_t WALK_BASIC_SEARCH_VERSION = 0x601;

// Used by the walker's own subdirectory listing only, never taken from a
// caller: linked directories (junctions, symbolic links, mount points) are
// left out. Their contents lie wherever the link points, often outside the
// folder that was named, and a link that points back up would lead the walk
// round in a circle; to go through a link, name a path through it.
static const uint32_t WALK_NO_LINKED_DIRS = 0x10000;

// What every level of one walk shares.
struct WalkContext {
    WIN32_FIND_DATAW find_data;            // shared by every level in turn
    const volatile sig_atomic_t* abort_flag; // never null inside a walk
    unsigned order_mode;                   // ORDER_* bits for sorting
};

static NameListHandle* walk_level(NameListHandle* list, const wchar_t* pattern, uint32_t flags,
                                  walk_filter filter, void* caller_data, uint32_t depth,
                                  WalkContext* context);

// The abort flag of a walk whose caller gave none.
static const volatile sig_atomic_t walk_never_aborted = 0;

static int is_dot_entry(const wchar_t* name) {
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

static int is_hidden_or_system(DWORD attributes) {
    return (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
}

// The basic information level leaves out the 8.3 names, which saves the file
// system work; it exists from Windows 7 on, and is not used when the caller
// wants the short names.
static HANDLE open_search(const wchar_t* pattern, WIN32_FIND_DATAW* data, int want_short_names) {
    if (want_short_names || os_version < WALK_BASIC_SEARCH_VERSION) {
        return FindFirstFileW(pattern, data);
    }
    return FindFirstFileExW(pattern, FindExInfoBasic, data, FindExSearchNameMatch, nullptr, 0);
}

// Running out of memory or buffer space in the search is a resource error and
// ends the walk; every other search error means that there is nothing here.
static int is_resource_error(DWORD error) {
    return error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_MORE_DATA;
}

// Releases what a level holds (its search, working copy, the walk's list and
// the subdirectories gathered so far) and gives the failed outcome.
static NameListHandle* fail_level(NameListHandle* list, wchar_t* copy, HANDLE search,
                                  NameListHandle* gathered) {
    if (search != INVALID_HANDLE_VALUE) {
        FindClose(search);
    }
    free(copy);
    name_list_release(gathered);
    name_list_release(list);
    return WALK_FAILED;
}

// The name under which an entry is listed: the long name, or with short
// names asked for the 8.3 one. A name that is already 8.3 has no short name of
// its own, and the other field stands in for an empty one.
static const wchar_t* listed_name(const WIN32_FIND_DATAW* entry, int short_names) {
    const wchar_t* name = short_names ? entry->cAlternateFileName : entry->cFileName;
    if (name[0] == L'\0') {
        name = short_names ? entry->cFileName : entry->cAlternateFileName;
    }
    return name;
}

// The walker's own tests of one entry: attributes, kind and, for
// directories, the content tests. For the content tests the entry's name and
// "\\*" are written at the insertion point of the working copy.
static int entry_is_accepted(const WIN32_FIND_DATAW* entry, uint32_t flags, wchar_t* copy,
                             wchar_t* insertion) {
    DWORD attributes = entry->dwFileAttributes;
    if (is_hidden_or_system(attributes) && !(flags & WALK_HIDDEN)) {
        return 0;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return (flags & WALK_FILES) != 0;
    }
    if (!(flags & WALK_DIRS) || is_dot_entry(entry->cFileName)) {
        return 0;
    }
    if (flags & WALK_NO_LINKED_DIRS) {
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            return 0;
        }
        // A path built from such a name would lead somewhere else: "a\..\.."
        // climbs out of the tree, and a trailing dot or space is stripped.
        const wchar_t* name = listed_name(entry, (flags & WALK_SHORT_NAMES) != 0);
        if (!is_windows_file_name(name) || ends_in_dot_or_space(name)) {
            return 0;
        }
    }
    if (flags & (WALK_DIRS_WITH_FILES | WALK_DIRS_EMPTY)) {
        wcscpy(insertion, entry->cFileName);
        wcscat(insertion, L"\\*");
        int include_hidden = (flags & WALK_HIDDEN) != 0;
        if ((flags & WALK_DIRS_WITH_FILES) && !directory_has_entries(copy, include_hidden, 1)) {
            return 0;
        }
        if ((flags & WALK_DIRS_EMPTY) && directory_has_entries(copy, include_hidden, 0)) {
            return 0;
        }
    }
    return 1;
}

// Whether a level's search is one that the subdirectory listing would repeat
// word for word: a recursive walk whose file-name part is the single "*"
// sees every entry of the directory in its first search, so the
// subdirectories are gathered there instead of searching the directory twice.
static int gathers_subdirectories(const wchar_t* pattern_name, uint32_t flags) {
    return (flags & WALK_RECURSE) != 0 && pattern_name[0] == L'*' && pattern_name[1] == L'\0';
}

// The flags of a level's subdirectory listing: the bare names of all
// subdirectories except "." and ".." and linked ones (hidden and system ones
// only when they are to be entered), in the walk's order and with its choice
// of names.
static uint32_t subdirectory_listing_flags(uint32_t flags) {
    uint32_t listing_flags = (flags & (WALK_SHORT_NAMES | WALK_SORT | WALK_SORT_DESCENDING)) |
                             WALK_DIRS | WALK_NO_HEADER | WALK_NO_LINKED_DIRS;
    if (flags & WALK_RECURSE_HIDDEN) {
        listing_flags |= WALK_HIDDEN;
    }
    return listing_flags;
}

// Adds one entry of a level's search to the gathered subdirectories when the
// subdirectory listing would hold it. Gives 0, or 1 when memory runs out.
static int gather_subdirectory(NameListHandle** gathered, ListMark* mark,
                               const WIN32_FIND_DATAW* entry, uint32_t listing_flags) {
    // The listing's flags ask for no content tests, so the working copy is
    // never written.
    if (!entry_is_accepted(entry, listing_flags, nullptr, nullptr)) {
        return 0;
    }
    if (*gathered == nullptr) {
        *gathered = name_list_new();
        if (*gathered == nullptr) {
            return 1;
        }
        *mark = name_list_mark(*gathered);
    }
    const wchar_t* name = listed_name(entry, (listing_flags & WALK_SHORT_NAMES) != 0);
    return name_list_append(*gathered, name) != 0;
}

// Appends one entry's name (or, with WALK_FULL_PATHS, its path written at the
// insertion point of the working copy), with the refusal mark in front when
// the name cannot be part of a Windows path. Gives 0, or 1 on failure.
static int append_entry(NameListHandle* list, const wchar_t* name, uint32_t flags, wchar_t* copy,
                        wchar_t* insertion) {
    const wchar_t* item = name;
    if (flags & WALK_FULL_PATHS) {
        wcscpy(insertion, name);
        item = copy;
    }
    if (is_windows_file_name(name)) {
        return name_list_append(list, item);
    }
    size_t length = wcslen(item);
    wchar_t* marked = static_cast<wchar_t*>(malloc((length + 2) * sizeof(wchar_t)));
    if (marked == nullptr) {
        return 1;
    }
    marked[0] = WALK_REFUSED_MARK;
    wmemcpy(marked + 1, item, length + 1);
    int result = name_list_append(list, marked);
    free(marked);
    return result;
}

NameListHandle* walk_directory(const wchar_t* pattern, uint32_t flags,
                               const volatile sig_atomic_t* abort_flag, walk_filter filter,
                               void* caller_data) {
    if (pattern == nullptr) {
        return nullptr;
    }
    // Nothing to search: no file-name part, or one that names the directory
    // itself or its parent rather than entries in it.
    const wchar_t* name = file_name_part(pattern);
    if (name == nullptr || is_dot_entry(name)) {
        return nullptr;
    }

    flags &= ~WALK_NO_LINKED_DIRS;
    if (!(flags & (WALK_FILES | WALK_DIRS))) {
        flags |= WALK_FILES;
    }
    // A directory cannot both hold a file and be empty.
    if ((flags & WALK_DIRS_WITH_FILES) && (flags & WALK_DIRS_EMPTY)) {
        flags &= ~static_cast<uint32_t>(WALK_DIRS);
    }
    if (!(flags & (WALK_ORDER_NATURAL | WALK_ORDER_LOCALE))) {
        flags |= WALK_ORDER_NATURAL;
    }

    WalkContext context;
    context.abort_flag = abort_flag != nullptr ? abort_flag : &walk_never_aborted;
    context.order_mode = (flags & WALK_ORDER_NATURAL) ? ORDER_NATURAL : ORDER_LOCALE;
    if (flags & WALK_SORT_DESCENDING) {
        context.order_mode |= ORDER_REVERSE;
    }
    return walk_level(nullptr, pattern, flags, filter, caller_data, 0, &context);
}

// One directory level; extends list (or starts one) and returns it.
static NameListHandle* walk_level(NameListHandle* list, const wchar_t* pattern, uint32_t flags,
                                  walk_filter filter, void* caller_data, uint32_t depth,
                                  WalkContext* context) {
    if (list == WALK_FAILED) {
        return WALK_FAILED;
    }
    if (list != nullptr && list->failed) {
        name_list_release(list);
        return WALK_FAILED;
    }
    if (*context->abort_flag) {
        name_list_release(list);
        return WALK_FAILED;
    }
    if (filter != nullptr && filter(pattern, nullptr, depth, caller_data) < 0) {
        return list;
    }

    wchar_t* copy = dup_with_room(pattern, PATH_TEXT_LIMIT, WALK_PATTERN_ROOM);
    if (copy == nullptr) {
        name_list_release(list);
        return WALK_FAILED;
    }
    // The copy is rewritten from the insertion point on, so the file-name part
    // is read from the caller's pattern, which stays as it is. A pattern
    // without one searches nothing, and its subdirectories get an empty one.
    wchar_t* insertion = file_name_part(copy);
    if (insertion == nullptr) {
        insertion = copy + wcslen(copy);
    }
    const wchar_t* pattern_name = pattern + (insertion - copy);

    // Subdirectories gathered from this level's own search; they count only
    // when that search ran to its end.
    int gathering = gathers_subdirectories(pattern_name, flags);
    uint32_t listing_flags = subdirectory_listing_flags(flags);
    NameListHandle* gathered = nullptr;
    ListMark gathered_mark = {0, 0};
    int gathered_all = 0;

    WIN32_FIND_DATAW* entry = &context->find_data;
    HANDLE search = open_search(pattern, entry, (flags & WALK_SHORT_NAMES) != 0);
    if (search == INVALID_HANDLE_VALUE) {
        if (is_resource_error(GetLastError())) {
            return fail_level(list, copy, search, nullptr);
        }
    } else {
        int listed = 0;
        ListMark mark = {0, 0};
        for (;;) {
            if (*context->abort_flag) {
                return fail_level(list, copy, search, gathered);
            }
            if (gathering &&
                gather_subdirectory(&gathered, &gathered_mark, entry, listing_flags) != 0) {
                return fail_level(list, copy, search, gathered);
            }
            if (entry_is_accepted(entry, flags, copy, insertion)) {
                const wchar_t* name = listed_name(entry, (flags & WALK_SHORT_NAMES) != 0);
                int verdict = filter != nullptr ? filter(pattern, entry, depth, caller_data) : 0;
                if (verdict < 0) {
                    break;
                }
                if (verdict == 0) {
                    // The handle is made at the first entry that is listed
                    // anywhere in the walk; its first append makes the record.
                    if (list == nullptr) {
                        list = name_list_new();
                        if (list == nullptr) {
                            return fail_level(list, copy, search, gathered);
                        }
                    }
                    if (!listed) {
                        // The header is the pattern's directory part; it stays
                        // outside the section that is sorted.
                        if (!(flags & (WALK_FULL_PATHS | WALK_NO_HEADER))) {
                            *insertion = L'\0';
                            if (copy[0] != L'\0' && name_list_append(list, copy) != 0) {
                                return fail_level(list, copy, search, gathered);
                            }
                        }
                        mark = name_list_mark(list);
                        listed = 1;
                    }
                    if (append_entry(list, name, flags, copy, insertion) != 0) {
                        return fail_level(list, copy, search, gathered);
                    }
                    if (flags & WALK_FIRST_ONLY) {
                        break;
                    }
                }
            }
            if (!FindNextFileW(search, entry)) {
                if (is_resource_error(GetLastError())) {
                    return fail_level(list, copy, search, gathered);
                }
                gathered_all = gathering;
                break;
            }
        }
        FindClose(search);
        search = INVALID_HANDLE_VALUE;
        if (listed && (flags & (WALK_SORT | WALK_SORT_DESCENDING)) &&
            name_list_sort(list, mark, context->order_mode) != 0) {
            return fail_level(list, copy, search, gathered);
        }
    }
    if (!gathered_all) {
        name_list_release(gathered);
        gathered = nullptr;
    }

    if ((flags & WALK_FIRST_ONLY) && list != nullptr) {
        name_list_release(gathered);
        free(copy);
        return list;
    }

    if (flags & WALK_RECURSE) {
        // Every subdirectory is walked with the same file-name pattern, whether
        // or not its own name matches it. Hidden and system ones are entered
        // only when asked for, even when they were listed above; linked ones
        // are never entered, though they may have been listed.
        wcscpy(insertion, L"*");
        NameListHandle* subdirectories = nullptr;
        if (gathered_all) {
            // The listing holds what a search of "*" would have given, sorted
            // the same way.
            subdirectories = gathered;
            if (*context->abort_flag) {
                return fail_level(list, copy, INVALID_HANDLE_VALUE, subdirectories);
            }
            if (subdirectories != nullptr && (flags & (WALK_SORT | WALK_SORT_DESCENDING)) &&
                name_list_sort(subdirectories, gathered_mark, context->order_mode) != 0) {
                return fail_level(list, copy, INVALID_HANDLE_VALUE, subdirectories);
            }
        } else {
            subdirectories = walk_level(nullptr, copy, listing_flags, nullptr, nullptr, 0, context);
            if (subdirectories == WALK_FAILED) {
                return fail_level(list, copy, INVALID_HANDLE_VALUE, nullptr);
            }
        }
        for (const wchar_t* name = name_list_first(subdirectories); name != nullptr;
             name = name_list_next(subdirectories)) {
            wcscpy(insertion, name);
            wcscat(insertion, L"\\");
            wcscat(insertion, pattern_name);
            list = walk_level(list, copy, flags, filter, caller_data, depth + 1, context);
            if (list == WALK_FAILED) {
                name_list_release(subdirectories);
                free(copy);
                return WALK_FAILED;
            }
            if ((flags & WALK_FIRST_ONLY) && list != nullptr) {
                name_list_release(subdirectories);
                free(copy);
                return list;
            }
        }
        name_list_release(subdirectories);
    }

    free(copy);
    return list;
}

int directory_has_entries(const wchar_t* pattern, int include_hidden, int files_only) {
    WIN32_FIND_DATAW data;
    HANDLE search = open_search(pattern, &data, 0);
    if (search == INVALID_HANDLE_VALUE) {
        return 0;
    }
    for (;;) {
        int counts = include_hidden || !is_hidden_or_system(data.dwFileAttributes);
        if (counts && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            counts = !files_only && !is_dot_entry(data.cFileName);
        }
        if (counts) {
            FindClose(search);
            return 1;
        }
        if (!FindNextFileW(search, &data)) {
            FindClose(search);
            return 0;
        }
    }
}

// Searches path (a buffer of PATH_TEXT_LIMIT characters holding length
// characters, the folder to search) one level and then each subfolder.
static int holds_link_below(wchar_t* path, size_t length) {
    if (length + 3 >= PATH_TEXT_LIMIT) {
        return 1;
    }
    wcscpy(path + length, L"\\*");
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileExW(path, FindExInfoBasic, &data, FindExSearchNameMatch,
                                     nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        // An empty folder still lists "." and ".."; a folder that cannot be
        // searched may hold anything.
        path[length] = L'\0';
        return 1;
    }
    int found = 0;
    do {
        if (is_dot_entry(data.cFileName)) {
            continue;
        }
        if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            found = 1;
            break;
        }
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            size_t name_length = wcslen(data.cFileName);
            if (length + 1 + name_length >= PATH_TEXT_LIMIT) {
                found = 1;
                break;
            }
            path[length] = L'\\';
            wmemcpy(path + length + 1, data.cFileName, name_length + 1);
            if (holds_link_below(path, length + 1 + name_length)) {
                found = 1;
                break;
            }
        }
    } while (FindNextFileW(search, &data));
    FindClose(search);
    path[length] = L'\0';
    return found;
}

int directory_holds_link(const wchar_t* folder) {
    if (folder == nullptr) {
        return 1;
    }
    size_t length = wcslen(folder);
    // The search goes below the classic path limit, so a plain drive path
    // gets the \\?\ prefix that lifts it.
    const wchar_t* prefix = (length >= 3 && folder[1] == L':' && folder[2] == L'\\') ? L"\\\\?\\"
                                                                                : L"";
    size_t prefix_length = wcslen(prefix);
    if (prefix_length + length + 3 >= PATH_TEXT_LIMIT) {
        return 1;
    }
    wchar_t* path = static_cast<wchar_t*>(malloc(PATH_TEXT_LIMIT * sizeof(wchar_t)));
    if (path == nullptr) {
        return 1;
    }
    wmemcpy(path, prefix, prefix_length);
    wmemcpy(path + prefix_length, folder, length + 1);
    int found = holds_link_below(path, prefix_length + length);
    free(path);
    return found;
}
