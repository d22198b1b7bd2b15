// Deleting one file specification: device guard, stored form, walk with the
// filter, per-item checks, one shell call per item, progress echo.
#include "delete/remove_pattern.h"

#include <cstdlib>
#include <cwchar>

#include "base/path_limits.h"
#include "base/text_copies.h"
#include "base/wine_host.h"
#include "delete/run_plan.h"
#include "delete/run_record.h"
#include "delete/shell_delete.h"
#include "delete/taken_items.h"
#include "fs/directory_walker.h"
#include "fs/full_path.h"
#include "fs/mount_points.h"
#include "fs/name_list.h"
#include "fs/path_names.h"
#include "io/text_output.h"
#include "parse/calendar.h"
#include "res/messages.h"

// Room behind a directory prefix for any entry name.
static const size_t ENTRY_ROOM = PATH_CHARS;
// An item's path in another spelling (its Unix path under Wine), which may be
// somewhat longer than the one handed to the shell.
static const size_t EXACT_PATH_CHARS = 2 * PATH_CHARS;

static uint32_t walk_flags_for(const RunOptions* options) {
    uint32_t flags = WALK_FILES | WALK_SORT;
    if (options->folders) {
        flags |= WALK_DIRS;
    }
    if (options->hidden) {
        flags |= WALK_HIDDEN | WALK_RECURSE_HIDDEN;
    }
    if (options->recurse) {
        flags |= WALK_RECURSE;
    }
    return flags;
}

// What the walker's filter reads: the run's settings and the mount points
// below the folder of the specification.
struct WalkChecks {
    const RunOptions* options;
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
    const RunOptions* options = checks->options;
    // The depth test comes first and on every call, so a directory below the
    // limit is neither searched nor entered.
    if (options->max_depth != 0 && depth > options->max_depth) {
        return -1;
    }
    if (entry == nullptr) {
        // The folder of the specification was named; a folder below it that
        // is a mount point holds what was not.
        return depth > 0 && is_mounted_directory(pattern, checks->mounts) ? -1 : 0;
    }
    if (options->limits == nullptr) {
        return 0;
    }
    const FilterLimits* limits = options->limits;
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

// Progress steps on standard output; each does nothing when quiet is set.
static void echo_start(const wchar_t* name, const RunOptions* options) {
    if (options->quiet) {
        return;
    }
    // Only a console shows the progress text; a redirected output gets the
    // result lines alone.
    write_console_fitted(L"Deleting  ", stdout);
    write_console_fitted(name, stdout);
}

static void echo_done(const wchar_t* name, const RunOptions* options) {
    if (options->quiet) {
        return;
    }
    // "Deleted   " is as wide as "Deleting  ", so the line overwrites the progress.
    write_console_fitted(L"\r", stdout);
    print_stdout(L"Deleted   %s\n", name);
}

// The item line of a preview: the word, two spaces, the name. Nothing is
// shown while it is made, so a console gets no progress line.
static void echo_selected(const wchar_t* name, const RunOptions* options) {
    if (options->quiet) {
        return;
    }
    print_stdout(L"%s  %s\n", message_text(MSG_SELECTED), name);
}

// An item that went, into the run's record: its kind, its full path and the
// time right after the shell call, which with the time of the item before it
// brackets the moment the shell sent it away.
static void record_gone_item(const RunOptions* options, DWORD attributes, const wchar_t* full) {
    if (options->record == nullptr) {
        return;
    }
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    run_record_item(options->record, (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0, full,
                    (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
}

static void echo_denied(const wchar_t* name, const RunOptions* options) {
    if (options->quiet) {
        return;
    }
    write_console_fitted(L"\r", stdout);
    print_stdout(L"%s - %s\n", name, message_text(MSG_ACCESS_DENIED));
}

// An item refused before the shell call: its line, and in a plan the reason
// with its full path (or, without one, the name as the line shows it).
static void count_refusal(const RunOptions* options) {
    if (options->tally != nullptr) {
        ++options->tally->refused;
    }
}

static void refuse_item(const wchar_t* shown, const wchar_t* full, PlanRefusal reason,
                        const RunOptions* options) {
    count_refusal(options);
    echo_denied(shown, options);
    run_plan_refused(options->plan, reason, shown, full);
}

// The full path of the folder that a listing came from, ending in a
// backslash: the directory header's, or for a specification without a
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
// in a backslash, into buffer of EXACT_PATH_CHARS; 0 on Windows and when it
// cannot be made. It is made once per folder: a listed entry's name is its
// stored name, so the folder's path and the name make the item's.
static size_t exact_folder_path(const wchar_t* folder, size_t folder_length, wchar_t* buffer) {
    if (folder_length == 0) {
        return 0;
    }
    size_t length = unix_item_path(folder, buffer, EXACT_PATH_CHARS);
    if (length != 0 && buffer[length - 1] != L'\\') {
        if (length + 1 >= EXACT_PATH_CHARS) {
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

// 1 when the item is gone: its attributes cannot be read because it is not
// found. The shell reports success for some items it did not remove (under
// Wine: an immutable file, a \\?\ path, a folder named "..."), so its word
// alone is not taken.
static int item_is_gone(const wchar_t* full) {
    if (GetFileAttributesW(full) != INVALID_FILE_ATTRIBUTES) {
        return 0;
    }
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// 1 when deleting the item would reach through a link: the item is a linked
// folder (a junction or a symbolic link; Wine lists a link to a folder so),
// or a folder that holds one at any depth. Wine lists a link to a file as a
// plain file, and no call tells it apart.
static int links_at_risk(wchar_t* full, size_t length, DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        return 1;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return 0;
    }
    // The search takes the folder without a separator at its end.
    wchar_t last = full[length - 1];
    if (last == L'\\') {
        full[length - 1] = L'\0';
    }
    int found = directory_holds_link(full);
    full[length - 1] = last;
    return found;
}

// The attributes that SetFileAttributesW takes.
static const DWORD SETTABLE_ATTRIBUTES = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                         FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                                         FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_READONLY |
                                         FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_TEMPORARY;

static DWORD settable(DWORD attributes) {
    attributes &= SETTABLE_ATTRIBUTES;
    return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// Echoes a name that cannot be a path as it was listed, with its control
// characters shown as "?", so that it cannot move the cursor or clear the
// console.
static void echo_refused_name(const wchar_t* prefix, const wchar_t* name,
                              const RunOptions* options) {
    wchar_t shown[PATH_CHARS + ENTRY_ROOM + 1];
    size_t used = 0;
    if (prefix != nullptr) {
        const wchar_t* end = file_name_part(prefix);
        size_t length = end != nullptr ? static_cast<size_t>(end - prefix) : wcslen(prefix);
        if (length > PATH_CHARS) {
            length = PATH_CHARS;
        }
        wmemcpy(shown, prefix, length);
        used = length;
    }
    size_t folder_length = used;
    for (const wchar_t* p = name; *p != L'\0' && used + 1 < sizeof shown / sizeof shown[0]; ++p) {
        shown[used++] = *p;
    }
    shown[used] = L'\0';
    // The plan gets the name as it is (its escapes keep control characters
    // from breaking a line); the item line gets them as "?".
    run_plan_refused(options->plan, PLAN_NOT_WINDOWS_NAME, shown, nullptr);
    count_refusal(options);
    for (size_t i = folder_length; i < used; ++i) {
        if (shown[i] < 0x20) {
            shown[i] = L'?';
        }
    }
    echo_denied(shown, options);
}

// The full path of the folder that the specification searches (its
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

// 1 when the folder item is a mount point or holds one, -1 when that cannot
// be told, else 0; the scope of the specification's folder is made at the
// first question.
static int holds_mount_point(MountScope* mounts, const wchar_t* spec_folder,
                             size_t spec_folder_length, const wchar_t* item) {
    if (mounts->state == MOUNT_SCOPE_CLOSED &&
        (spec_folder_length == 0 || mount_scope_open(mounts, spec_folder) == MOUNT_SCOPE_UNKNOWN)) {
        return -1;
    }
    return mount_scope_test(mounts, item, MOUNT_TEST_AT_OR_BELOW);
}

// The work of remove_file_spec.
static uint32_t remove_matches(const wchar_t* spec, const RunOptions* options) {
    if (abort_requested) {
        return 0;
    }
    uint32_t flags = walk_flags_for(options);

    // A name that the system reads as a device (CON, NUL, a printer port,
    // also one that cannot be opened now), or that opens as a character
    // device, is never handed to the shell.
    if (names_device(spec) || check_file_access(spec, ACCESS_KIND_DEVICE | ACCESS_ANY) == 1) {
        // Left without a word; a plan says why nothing of it is taken.
        run_plan_refused(options->plan, PLAN_DEVICE, spec, nullptr);
        return 0;
    }

    wchar_t resolved[PATH_CHARS];
    if (resolve_on_disk_path(spec, resolved, PATH_CHARS) == 0) {
        refuse_item(spec, nullptr, PLAN_UNRESOLVED, options);
        return 0;
    }

    // Under Wine, the mount points below the folder of the specification:
    // the walk of -s enters none, and -d deletes no folder that is one or
    // holds one. The table is read before a recursive walk; for -d it is
    // read at the first folder item. When it cannot be read the
    // specification is refused: what -s would reach cannot be told.
    MountScope mounts;
    mount_scope_init(&mounts);
    wchar_t spec_folder[PATH_CHARS];
    size_t spec_folder_length = spec_folder_path(resolved, spec_folder);
    if (options->recurse && runs_under_wine() &&
        (spec_folder_length == 0 ||
         mount_scope_open(&mounts, spec_folder) == MOUNT_SCOPE_UNKNOWN)) {
        mount_scope_release(&mounts);
        refuse_item(spec, nullptr, PLAN_MOUNTS_UNKNOWN, options);
        return 0;
    }
    WalkChecks checks = {options, &mounts};
    NameListHandle* list = walk_directory(resolved, flags, &abort_requested, filter_entry, &checks);
    if (list == nullptr || list == WALK_FAILED) {
        mount_scope_release(&mounts);
        return 0;
    }

    wchar_t* prefix = nullptr;
    // The full path of the folder the current entries were listed in.
    wchar_t folder[PATH_CHARS];
    size_t folder_length = listed_folder_path(nullptr, folder, PATH_CHARS);
    // The same folder by its exact Unix path under Wine, and an item's path
    // made from it.
    wchar_t exact_folder[EXACT_PATH_CHARS];
    size_t exact_folder_length = exact_folder_path(folder, folder_length, exact_folder);
    wchar_t exact[EXACT_PATH_CHARS];
    // One full path, its NUL and the second NUL that ends the shell's list.
    wchar_t deletion[PATH_CHARS + 1];
    uint32_t count = 0;
    for (const wchar_t* entry = name_list_first(list); entry != nullptr && !abort_requested;
         entry = name_list_next(list)) {
        if (is_refused_name(entry)) {
            // A name that no Windows path can hold is never joined to its
            // folder; it is reported as it was listed.
            echo_refused_name(prefix, entry + 1, options);
            continue;
        }
        if (file_name_part(entry) == nullptr) {
            // A directory header: the names that follow live in it.
            free(prefix);
            prefix = dup_with_room(entry, PATH_TEXT_LIMIT, ENTRY_ROOM);
            if (prefix == nullptr) {
                options->errors->memory_error = 1;
                break;
            }
            folder_length = listed_folder_path(prefix, folder, PATH_CHARS);
            exact_folder_length = exact_folder_path(folder, folder_length, exact_folder);
            continue;
        }
        const wchar_t* path = entry;
        if (prefix != nullptr) {
            replace_file_name_part(prefix, entry);
            path = prefix;
        }

        size_t length = join_full_path(nullptr, path, deletion, PATH_CHARS);
        if (length == 0) {
            // An item inside a folder deleted earlier in this list is gone
            // now; any other is reported.
            if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) {
                refuse_item(path, nullptr, PLAN_PATH_TOO_LONG, options);
            }
            continue;
        }
        if (!names_listed_entry(deletion, length, folder, folder_length, entry)) {
            // The path names something other than the entry that was listed
            // (on Windows too, for a name ending in a dot or a space): the
            // item is refused, unless its folder went with an earlier item.
            if (folder_length == 0 || GetFileAttributesW(folder) != INVALID_FILE_ATTRIBUTES) {
                // The full path is that of another entry: the plan shows the
                // one that was listed.
                refuse_item(path, nullptr, PLAN_NOT_LISTED_ENTRY, options);
            }
            continue;
        }

        if (options->preview && taken_items_cover(options->taken, deletion, length)) {
            // Taken already, itself or with a folder: a real run finds it
            // gone by now.
            continue;
        }
        // The attributes are read afresh, although the walk saw them: the
        // item may have gone with a folder deleted earlier in this list, or
        // have changed since the walk (made read-only, or swapped for a link,
        // which the shell under Wine would follow). The read after the shell
        // call, which checks that the item is gone, is another moment and
        // cannot stand in for this one. Under Wine both go through the item's
        // exact Unix path when it names the item now: Wine looks a missing
        // name up by reading its whole folder, which costs milliseconds in a
        // folder of thousands of files, and the check after a deletion always
        // meets a missing name.
        const wchar_t* check = deletion;
        DWORD attributes = INVALID_FILE_ATTRIBUTES;
        size_t entry_length = wcslen(entry);
        if (exact_folder_length != 0 && exact_folder_length + entry_length < EXACT_PATH_CHARS) {
            wmemcpy(exact, exact_folder, exact_folder_length);
            wmemcpy(exact + exact_folder_length, entry, entry_length + 1);
            attributes = GetFileAttributesW(exact);
            if (attributes != INVALID_FILE_ATTRIBUTES) {
                check = exact;
            }
        }
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            attributes = GetFileAttributesW(deletion);
        }
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            continue;
        }
        if (!options->folders && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            continue;
        }
        int read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
        if (!options->read_only && read_only) {
            refuse_item(path, deletion, PLAN_READ_ONLY, options);
            continue;
        }
        int mounted = shell_follows_links() && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                          ? holds_mount_point(&mounts, spec_folder, spec_folder_length, deletion)
                          : 0;
        if (mounted != 0) {
            // Under Wine a mount point is a plain folder: deleting it whole
            // would empty the mounted tree, which was not named.
            refuse_item(path, deletion, mounted > 0 ? PLAN_MOUNT_POINT : PLAN_MOUNTS_UNKNOWN,
                        options);
            continue;
        }
        if (shell_follows_links() && links_at_risk(deletion, length, attributes)) {
            // Under Wine the shell would trash or remove what the link points
            // to, which was not named. On Windows the link itself goes.
            refuse_item(path, deletion,
                        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? PLAN_LINK
                                                                         : PLAN_HOLDS_LINK,
                        options);
            continue;
        }
        deletion[length + 1] = L'\0';

        if (options->preview) {
            // The same run without the shell call: nothing is deleted and no
            // attribute is changed.
            echo_selected(path, options);
            run_plan_item(options->plan, (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0, deletion);
            ++count;
            if (taken_items_add(options->taken, deletion, length) != 0) {
                options->errors->memory_error = 1;
                break;
            }
            continue;
        }

        echo_start(path, options);
        // Windows' shell removes a read-only file for good when asked without
        // confirmation; Wine's refuses it (it does trash it). So with -r -u
        // the attribute is cleared just before the call and put back when
        // the file is still there. A file that goes to the Recycle Bin keeps
        // it, and comes back from there as it was. A folder is left alone:
        // Wine's shell removes a read-only folder, and Wine cannot set the
        // attribute on a folder again once it is cleared.
        int cleared = 0;
        if (read_only && options->permanent && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
            SetFileAttributesW(deletion, settable(attributes & ~FILE_ATTRIBUTE_READONLY))) {
            cleared = 1;
        }
        unsigned mode = options->permanent ? static_cast<unsigned>(SHELL_REMOVE_PERMANENT) : 0u;
        if (shell_remove(nullptr, deletion, mode) == 0 && item_is_gone(check)) {
            record_gone_item(options, attributes, deletion);
            echo_done(path, options);
            ++count;
        } else {
            if (cleared && GetFileAttributesW(deletion) != INVALID_FILE_ATTRIBUTES) {
                SetFileAttributesW(deletion, settable(attributes));
            }
            count_refusal(options);
            echo_denied(path, options);
        }
    }
    free(prefix);
    name_list_release(list);
    mount_scope_release(&mounts);
    return count;
}

uint32_t remove_file_spec(const wchar_t* spec, const RunOptions* options) {
    RunTally* tally = options->tally;
    uint32_t refused_before = tally != nullptr ? tally->refused : 0;
    uint32_t count = remove_matches(spec, options);
    // A name that took nothing and had nothing refused matched nothing: no
    // entry, only folders without -d, hidden entries without -h, files out
    // of the limits, or a device.
    if (tally != nullptr && count == 0 && tally->refused == refused_before) {
        ++tally->unmatched;
    }
    return count;
}
