// Deleting what one name (a path or a wildcard pattern) names: the device
// guard, the stored form, the walk with its flags and filter, and the loop
// that hands each listed item to remove_item.
#include "delete/remove_pattern.h"

#include <windows.h>

#include <cwchar>

#include "base/path_limits.h"
#include "base/wine_host.h"
#include "delete/item_echo.h"
#include "delete/item_refusal.h"
#include "delete/listed_items.h"
#include "delete/remove_item.h"
#include "delete/run_plan.h"
#include "delete/shell_delete.h"
#include "fs/directory_walker.h"
#include "fs/full_path.h"
#include "fs/mount_points.h"
#include "fs/name_list.h"
#include "fs/path_names.h"
#include "parse/calendar.h"

static uint32_t walk_flags_for(const RunSettings* settings) {
    uint32_t flags = WALK_FILES | WALK_SORT;
    if (settings->folders) {
        flags |= WALK_DIRS;
    }
    if (settings->hidden) {
        flags |= WALK_HIDDEN | WALK_RECURSE_HIDDEN;
    }
    if (settings->recurse) {
        flags |= WALK_RECURSE;
    }
    return flags;
}

// What the walker's filter reads: the run's settings and the mount points
// below the folder that the name searches.
struct WalkChecks {
    const RunSettings* settings;
    const MountScope* mounts;
};

// 1 when the walk must not enter the directory that pattern searches: under
// Wine, a mount point (also when that cannot be told).
static int is_mounted_directory(const wchar_t* pattern, const MountScope* mounts) {
    if (mounts->state != MOUNT_SCOPE_MOUNTS) {
        return 0;
    }
    const wchar_t* name = file_name_part(pattern);
    size_t length = name != nullptr ? static_cast<size_t>(name - pattern) : wcslen(pattern);
    wchar_t directory[PATH_CHARS];
    wchar_t full[PATH_CHARS];
    if (length == 0 || length >= PATH_CHARS) {
        return 1;
    }
    wmemcpy(directory, pattern, length);
    directory[length] = L'\0';
    if (join_full_path(nullptr, directory, full, PATH_CHARS) == 0) {
        return 1;
    }
    return mount_scope_test(mounts, full, MOUNT_TEST_AT) != 0;
}

// The walker's filter: the depth limit and the mount points on every call
// for a directory, the size and last-write limits for entries. caller_data
// is the WalkChecks. Negative skips the directory, 0 lists the entry,
// positive leaves it out.
static int filter_entry(const wchar_t* pattern, const WIN32_FIND_DATAW* entry, uint32_t depth,
                        void* caller_data) {
    const WalkChecks* checks = static_cast<const WalkChecks*>(caller_data);
    const RunSettings* settings = checks->settings;
    // The depth test comes first and on every call, so a directory below the
    // limit is neither searched nor entered.
    if (settings->max_depth != 0 && depth > settings->max_depth) {
        return -1;
    }
    if (entry == nullptr) {
        // The folder that the name searches was named; a folder below it that
        // is a mount point holds what was not.
        return depth > 0 && is_mounted_directory(pattern, checks->mounts) ? -1 : 0;
    }
    if (settings->limits == nullptr) {
        return 0;
    }
    const FilterLimits* limits = settings->limits;
    int64_t size = static_cast<int64_t>((static_cast<uint64_t>(entry->nFileSizeHigh) << 32) |
                                        entry->nFileSizeLow);
    FILETIME latest = filetime_struct(limits->latest_write);
    FILETIME earliest = filetime_struct(limits->earliest_write);
    if (CompareFileTime(&entry->ftLastWriteTime, &latest) > 0) {
        return 1;
    }
    if (CompareFileTime(&entry->ftLastWriteTime, &earliest) < 0) {
        return 1;
    }
    if (size > limits->max_size || size < limits->min_size) {
        return 1;
    }
    return 0;
}

// The full path of the folder that the name searches (its
// directory part, or the current directory), into buffer of PATH_CHARS; its
// length, or 0 when it cannot be made.
static size_t spec_folder_path(const wchar_t* spec, wchar_t* buffer) {
    const wchar_t* name = file_name_part(spec);
    size_t length = name != nullptr ? static_cast<size_t>(name - spec) : 0;
    if (length == 0) {
        return join_full_path(nullptr, L".", buffer, PATH_CHARS);
    }
    if (length >= PATH_CHARS) {
        return 0;
    }
    wchar_t directory[PATH_CHARS];
    wmemcpy(directory, spec, length);
    directory[length] = L'\0';
    return join_full_path(nullptr, directory, buffer, PATH_CHARS);
}

// The work of remove_file_spec.
static uint32_t remove_matches(const wchar_t* spec, const RunSettings* settings,
                               RunState* state) {
    if (abort_requested) {
        return 0;
    }
    uint32_t flags = walk_flags_for(settings);

    // A name that the system reads as a device (CON, NUL, a printer port,
    // also one that cannot be opened now), or that opens as a character
    // device, is never handed to the shell.
    if (names_device(spec) || check_file_access(spec, ACCESS_KIND_DEVICE | ACCESS_ANY) == 1) {
        // Left without a word; a plan says why nothing of it is taken.
        run_plan_refused(state->plan, PLAN_DEVICE, spec, nullptr);
        return 0;
    }

    wchar_t resolved[PATH_CHARS];
    if (resolve_on_disk_path(spec, resolved, PATH_CHARS) == 0) {
        refuse_item(spec, nullptr, PLAN_UNRESOLVED, settings, state);
        return 0;
    }

    // Under Wine, the mount points below the folder that the name searches:
    // the walk of -s enters none, and -d deletes no folder that is one or
    // holds one. The table is read before a recursive walk; for -d it is
    // read at the first folder item. When it cannot be read the
    // name is refused: what -s would reach cannot be told.
    MountScope mounts;
    mount_scope_init(&mounts);
    wchar_t spec_folder[PATH_CHARS];
    size_t spec_folder_length = spec_folder_path(resolved, spec_folder);
    if (settings->recurse && runs_under_wine() &&
        (spec_folder_length == 0 ||
         mount_scope_open(&mounts, spec_folder) == MOUNT_SCOPE_UNKNOWN)) {
        mount_scope_release(&mounts);
        refuse_item(spec, nullptr, PLAN_MOUNTS_UNKNOWN, settings, state);
        return 0;
    }
    WalkChecks checks = {settings, &mounts};
    NameListHandle* list = walk_directory(resolved, flags, &abort_requested, filter_entry, &checks);
    if (list == WALK_FAILED) {
        mount_scope_release(&mounts);
        // A walk that failed (a folder's search broke off before its last
        // entry, or memory ran out) has not seen every entry that the name
        // matches: nothing of it goes, and the name is refused rather than
        // counted as one that matched nothing. A walk that Ctrl+C ended
        // stops the run instead.
        if (!abort_requested) {
            refuse_item(spec, nullptr, PLAN_SEARCH_BROKEN, settings, state);
        }
        return 0;
    }
    if (list == nullptr) {
        mount_scope_release(&mounts);
        return 0;
    }

    FolderFinalPath folder_final;
    folder_final.folder_length = 0;
    folder_final.final_length = 0;
    ItemContext context = {settings, state, &mounts, spec_folder, spec_folder_length,
                           shell_file_operation(), &folder_final};
    ListedItems items;
    listed_items_start(&items, list);
    ListedItem item;
    uint32_t count = 0;
    while (!abort_requested && !state->memory_error) {
        int next = listed_items_next(&items, &item);
        if (next < 0) {
            state->memory_error = 1;
        }
        if (next <= 0) {
            break;
        }
        count += static_cast<uint32_t>(remove_item(&item, &context));
    }
    listed_items_finish(&items);
    name_list_release(list);
    mount_scope_release(&mounts);
    return count;
}

uint32_t remove_file_spec(const wchar_t* spec, const RunSettings* settings, RunState* state) {
    uint32_t refused_before = state->tally.refused;
    uint32_t count = remove_matches(spec, settings, state);
    // A name that took nothing and had nothing refused matched nothing: no
    // entry, only folders without -d, hidden entries without -h, files out
    // of the limits, or a device.
    if (count == 0 && state->tally.refused == refused_before) {
        ++state->tally.unmatched;
    }
    return count;
}
