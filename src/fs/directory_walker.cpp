// The directory walker. Wildcard matching is left to the system's directory
// search; the walker decides which of the entries it returns are listed, and
// lists a directory's own entries before it walks its subdirectories: each
// level is listed (list_level), its search closed, and then gone down from
// (walk_subdirectories).
#include "fs/directory_walker.h"

#include <cstdlib>
#include <cwchar>

#include "base/os_version.h"
#include "base/path_limits.h"
#include "base/scoped_handles.h"
#include "base/text_copies.h"
#include "fs/folder_search.h"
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

// One directory level of a walk.
struct WalkLevel {
    const wchar_t* pattern;      // the level's search pattern, as the caller gave it
    wchar_t* copy;               // its working copy, rewritten from insertion on
    wchar_t* insertion;          // where the file-name part starts in the copy
    const wchar_t* pattern_name; // the file-name part, read from pattern
    uint32_t flags;
    uint32_t depth;              // 0 for the caller's directory
    walk_filter filter;
    void* caller_data;
};

// The subdirectories that a level's own search gathered for the way down.
// They count only when that search ran to its end (complete); otherwise
// names is null and they are searched for again.
struct GatheredSubdirectories {
    NameListHandle* names;
    ListMark mark; // where their section starts
    int complete;
};

// Where a level's entries start in the list, once it lists one.
struct LevelSection {
    int listed;
    ListMark mark;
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

// A search that cannot start for want of memory or buffer space ends the
// walk; every other error of its start means that there is nothing here (no
// such entry, no such folder). Once started, a search that breaks off for
// any reason ends the walk (see list_level).
static int is_resource_error(DWORD error) {
    return error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_MORE_DATA;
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
// "\\*" are written at the insertion point of the working copy. 1 when the
// entry is listed, 0 when not, -1 when a content test cannot tell (the
// directory's search broke off), which fails the walk.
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
        int files_only = (flags & WALK_DIRS_WITH_FILES) != 0;
        int holds = directory_has_entries(copy, include_hidden, files_only);
        if (holds < 0) {
            return -1;
        }
        if ((flags & WALK_DIRS_WITH_FILES) && holds == 0) {
            return 0;
        }
        if ((flags & WALK_DIRS_EMPTY) && holds != 0) {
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
    // never written and the answer is never -1.
    if (entry_is_accepted(entry, listing_flags, nullptr, nullptr) <= 0) {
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

// Appends an entry that the level lists. Before the level's first one it
// makes the walk's handle if there is none yet (its first append makes the
// record), appends the level's header (the pattern's directory part, which
// stays outside the section that is sorted) and marks where the section
// starts. Gives 0, or 1 on failure.
static int list_entry(NameListHandle** list, const WalkLevel* level, const wchar_t* name,
                      LevelSection* section) {
    if (*list == nullptr) {
        *list = name_list_new();
        if (*list == nullptr) {
            return 1;
        }
    }
    if (!section->listed) {
        if (!(level->flags & (WALK_FULL_PATHS | WALK_NO_HEADER))) {
            *level->insertion = L'\0';
            if (level->copy[0] != L'\0' && name_list_append(*list, level->copy) != 0) {
                return 1;
            }
        }
        section->mark = name_list_mark(*list);
        section->listed = 1;
    }
    return append_entry(*list, name, level->flags, level->copy, level->insertion);
}

// What the visit of a level's entries shares with list_level.
struct LevelSearch {
    NameListHandle** list;
    const WalkLevel* level;
    WalkContext* context;
    GatheredSubdirectories* gathered;
    LevelSection section;
    uint32_t listing_flags; // of the subdirectory listing, when gathering
    int gathering;
    int short_names;
    int failed;             // the walk must fail
};

// One entry of a level's search: gathered, tested, filtered and listed.
// Stops the search when the walk fails (failed set), when the filter ends the
// level's listing, and after the first entry listed with WALK_FIRST_ONLY.
static int visit_level_entry(void* found, void* caller_data) {
    const WIN32_FIND_DATAW* entry = static_cast<const WIN32_FIND_DATAW*>(found);
    LevelSearch* search = static_cast<LevelSearch*>(caller_data);
    const WalkLevel* level = search->level;
    if (*search->context->abort_flag) {
        search->failed = 1;
        return 1;
    }
    if (search->gathering && gather_subdirectory(&search->gathered->names,
                                                 &search->gathered->mark, entry,
                                                 search->listing_flags) != 0) {
        search->failed = 1;
        return 1;
    }
    int accepted = entry_is_accepted(entry, level->flags, level->copy, level->insertion);
    if (accepted < 0) {
        search->failed = 1;
        return 1;
    }
    if (accepted == 0) {
        return 0;
    }
    int verdict = level->filter != nullptr
                      ? level->filter(level->pattern, entry, level->depth, level->caller_data)
                      : 0;
    if (verdict < 0) {
        return 1;
    }
    if (verdict == 0) {
        if (list_entry(search->list, level, listed_name(entry, search->short_names),
                       &search->section) != 0) {
            search->failed = 1;
            return 1;
        }
        if (level->flags & WALK_FIRST_ONLY) {
            return 1;
        }
    }
    return 0;
}

// Lists one level: the entries of its search that the walker accepts and the
// filter lets through, behind the level's header, sorted as the walk asks.
// A search that gathers subdirectories puts them into *gathered on the way.
// The search is closed before the walk goes down. Gives 0, or 1 when the walk
// must fail (aborted, out of memory, a resource error of the search's start,
// or a search that broke off before its end: the entries it did not give may
// be what the name matches); what the list and *gathered hold is then the
// caller's to release.
static int list_level(NameListHandle** list, const WalkLevel* level, WalkContext* context,
                      GatheredSubdirectories* gathered) {
    uint32_t flags = level->flags;
    int short_names = (flags & WALK_SHORT_NAMES) != 0;
    WIN32_FIND_DATAW* entry = &context->find_data;
    ScopedFind found(open_search(level->pattern, entry, short_names));
    if (!found.is_open()) {
        return is_resource_error(GetLastError()) ? 1 : 0;
    }
    LevelSearch search = {};
    search.list = list;
    search.level = level;
    search.context = context;
    search.gathered = gathered;
    search.listing_flags = subdirectory_listing_flags(flags);
    search.gathering = gathers_subdirectories(level->pattern_name, flags);
    search.short_names = short_names;
    int ended = file_search(found.handle, entry, visit_level_entry, &search);
    if (search.failed || ended == FOLDER_SEARCH_BROKEN) {
        return 1;
    }
    if (ended == FOLDER_SEARCH_WHOLE) {
        gathered->complete = search.gathering;
    }
    found.close();
    if (search.section.listed && (flags & (WALK_SORT | WALK_SORT_DESCENDING)) &&
        name_list_sort(*list, search.section.mark, context->order_mode) != 0) {
        return 1;
    }
    return 0;
}

// The subdirectories of a level whose copy searches "*", as its subdirectory
// listing gives them: the ones its own search gathered (which are what a
// search of "*" gives, and are sorted the same way), or a listing of their
// own. A list, null (none) or WALK_FAILED; gathered->names is taken over.
static NameListHandle* level_subdirectories(const WalkLevel* level, WalkContext* context,
                                            GatheredSubdirectories* gathered) {
    if (!gathered->complete) {
        return walk_level(nullptr, level->copy, subdirectory_listing_flags(level->flags), nullptr,
                          nullptr, 0, context);
    }
    NameListHandle* subdirectories = gathered->names;
    gathered->names = nullptr;
    if (*context->abort_flag ||
        (subdirectories != nullptr && (level->flags & (WALK_SORT | WALK_SORT_DESCENDING)) &&
         name_list_sort(subdirectories, gathered->mark, context->order_mode) != 0)) {
        name_list_release(subdirectories);
        return WALK_FAILED;
    }
    return subdirectories;
}

// Goes down from a level: walks every subdirectory with the level's
// file-name part, whether or not its own name matches it, one after the
// other in the walk's order. Hidden and system ones are entered only when
// asked for, even when they were listed above; linked ones are never
// entered, though they may have been listed. Returns list, or WALK_FAILED
// with it released.
static NameListHandle* walk_subdirectories(NameListHandle* list, const WalkLevel* level,
                                           WalkContext* context,
                                           GatheredSubdirectories* gathered) {
    wcscpy(level->insertion, L"*");
    NameListHandle* subdirectories = level_subdirectories(level, context, gathered);
    if (subdirectories == WALK_FAILED) {
        name_list_release(list);
        return WALK_FAILED;
    }
    for (const wchar_t* name = name_list_first(subdirectories); name != nullptr;
         name = name_list_next(subdirectories)) {
        wcscpy(level->insertion, name);
        wcscat(level->insertion, L"\\");
        wcscat(level->insertion, level->pattern_name);
        list = walk_level(list, level->copy, level->flags, level->filter, level->caller_data,
                          level->depth + 1, context);
        if (list == WALK_FAILED || ((level->flags & WALK_FIRST_ONLY) && list != nullptr)) {
            break;
        }
    }
    name_list_release(subdirectories);
    return list;
}

// One directory level: lists it, then with WALK_RECURSE goes down. Extends
// list (or starts one) and returns it, or WALK_FAILED with it released.
static NameListHandle* walk_level(NameListHandle* list, const wchar_t* pattern, uint32_t flags,
                                  walk_filter filter, void* caller_data, uint32_t depth,
                                  WalkContext* context) {
    if (list == WALK_FAILED) {
        return WALK_FAILED;
    }
    if ((list != nullptr && list->failed) || *context->abort_flag) {
        name_list_release(list);
        return WALK_FAILED;
    }
    if (filter != nullptr && filter(pattern, nullptr, depth, caller_data) < 0) {
        return list;
    }

    WalkLevel level = {};
    level.pattern = pattern;
    level.flags = flags;
    level.depth = depth;
    level.filter = filter;
    level.caller_data = caller_data;
    level.copy = dup_with_room(pattern, PATH_TEXT_LIMIT, WALK_PATTERN_ROOM);
    if (level.copy == nullptr) {
        name_list_release(list);
        return WALK_FAILED;
    }
    // The copy is rewritten from the insertion point on, so the file-name part
    // is read from the caller's pattern, which stays as it is. A pattern
    // without one searches nothing, and its subdirectories get an empty one.
    level.insertion = file_name_part(level.copy);
    if (level.insertion == nullptr) {
        level.insertion = level.copy + wcslen(level.copy);
    }
    level.pattern_name = pattern + (level.insertion - level.copy);

    GatheredSubdirectories gathered = {};
    int failed = list_level(&list, &level, context, &gathered);
    if (!gathered.complete) {
        name_list_release(gathered.names);
        gathered.names = nullptr;
    }
    if (failed) {
        name_list_release(list);
        list = WALK_FAILED;
    } else if ((flags & WALK_RECURSE) && !((flags & WALK_FIRST_ONLY) && list != nullptr)) {
        list = walk_subdirectories(list, &level, context, &gathered);
    }
    name_list_release(gathered.names);
    free(level.copy);
    return list;
}

// What directory_has_entries looks for.
struct EntryTest {
    int include_hidden;
    int files_only;
};

// Stops the search at the first entry that counts.
static int entry_counts(void* found, void* caller_data) {
    const WIN32_FIND_DATAW* data = static_cast<const WIN32_FIND_DATAW*>(found);
    const EntryTest* test = static_cast<const EntryTest*>(caller_data);
    int counts = test->include_hidden || !is_hidden_or_system(data->dwFileAttributes);
    if (counts && (data->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        counts = !test->files_only && !is_dot_entry(data->cFileName);
    }
    return counts;
}

int directory_has_entries(const wchar_t* pattern, int include_hidden, int files_only) {
    WIN32_FIND_DATAW data;
    ScopedFind search(open_search(pattern, &data, 0));
    if (!search.is_open()) {
        return 0;
    }
    EntryTest test = {include_hidden, files_only};
    int ended = file_search(search.handle, &data, entry_counts, &test);
    if (ended == FOLDER_SEARCH_STOPPED) {
        return 1;
    }
    return ended == FOLDER_SEARCH_WHOLE ? 0 : -1;
}
