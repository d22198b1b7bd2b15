// Deciding about one item and carrying it out.
#include "delete/remove_item.h"

#include <windows.h>

#include "base/wine_host.h"
#include "delete/item_echo.h"
#include "delete/link_policy.h"
#include "delete/run_plan.h"
#include "delete/run_record.h"
#include "delete/taken_items.h"
#include "parse/calendar.h"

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

// The attributes that SetFileAttributesW takes.
static const DWORD SETTABLE_ATTRIBUTES = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                         FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                                         FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_READONLY |
                                         FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_TEMPORARY;

static DWORD settable(DWORD attributes) {
    attributes &= SETTABLE_ATTRIBUTES;
    return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// 1 when the folder item is a mount point or holds one, -1 when that cannot
// be told, else 0; the scope of the folder that the name searches is made
// at the first question.
static int holds_mount_point(const ItemContext* context, const wchar_t* item) {
    MountScope* mounts = context->mounts;
    if (mounts->state == MOUNT_SCOPE_CLOSED &&
        (context->spec_folder_length == 0 ||
         mount_scope_open(mounts, context->spec_folder) == MOUNT_SCOPE_UNKNOWN)) {
        return -1;
    }
    return mount_scope_test(mounts, item, MOUNT_TEST_AT_OR_BELOW);
}

// The attributes of the item now, and the path that reads it: the item's
// exact Unix path under Wine when it names the item now, else its full path.
//
// They are read afresh, although the walk saw them: the item may have gone
// with a folder deleted earlier in this list, or have changed since the walk
// (made read-only, or swapped for a link, which the shell under Wine would
// follow). The read after the shell call, which checks that the item is
// gone, is another moment and cannot stand in for this one. Under Wine both
// go through the exact path: Wine looks a missing name up by reading its
// whole folder, which costs milliseconds in a folder of thousands of files,
// and the check after a deletion always meets a missing name.
//
// Under Wine, *stray is set when the full path reaches an entry that no exact
// path finds: Wine looks the full path up without regard to case and through
// its locale's reading of Unix names, which may read two names alike (under
// LANG=C it drops the high bit of each byte, so the Unix name "\xE9.txt"
// lists as "i.txt", and "i.txt" reaches it), while the exact path finds only
// the name that its text is in that character set. Such an entry is another
// one than was listed, or cannot be told from one.
static DWORD read_item(const ListedItem* item, const wchar_t** check, int* stray) {
    *check = item->full;
    *stray = 0;
    if (item->exact != nullptr) {
        DWORD attributes = GetFileAttributesW(item->exact);
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            *check = item->exact;
            return attributes;
        }
    }
    DWORD attributes = GetFileAttributesW(item->full);
    *stray = attributes != INVALID_FILE_ATTRIBUTES && runs_under_wine();
    return attributes;
}

// The checks that keep the deletion to what was named: 0 when the item may
// go, 1 when it is passed over or refused (and reported).
static int item_is_refused(const ListedItem* item, DWORD attributes,
                           const ItemContext* context) {
    const RunSettings* settings = context->settings;
    int folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!settings->folders && folder) {
        return 1;
    }
    if (!settings->read_only && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        refuse_item(item->shown, item->full, PLAN_READ_ONLY, settings, context->state);
        return 1;
    }
    if (!shell_follows_links()) {
        // On Windows the shell removes a link itself.
        return 0;
    }
    if (!folder && file_is_link(item->full, context->folder_final)) {
        // Under Wine the shell would trash or remove the file that the link
        // points to, which was not named.
        refuse_item(item->shown, item->full, PLAN_LINK, settings, context->state);
        return 1;
    }
    int mounted = folder ? holds_mount_point(context, item->full) : 0;
    if (mounted != 0) {
        // Under Wine a mount point is a plain folder: deleting it whole
        // would empty the mounted tree, which was not named.
        refuse_item(item->shown, item->full,
                    mounted > 0 ? PLAN_MOUNT_POINT : PLAN_MOUNTS_UNKNOWN, settings,
                    context->state);
        return 1;
    }
    if (links_at_risk(item->full, item->full_length, attributes)) {
        // Under Wine the shell would trash or remove what the link points
        // to, which was not named.
        refuse_item(item->shown, item->full,
                    (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? PLAN_LINK
                                                                     : PLAN_HOLDS_LINK,
                    settings, context->state);
        return 1;
    }
    return 0;
}

// An item that went, into the run's record: its kind, its full path and the
// time right after the shell call, which with the time of the item before it
// brackets the moment the shell sent it away.
// The record of an item that went: its kind, path, the time, and its size
// and last-write time as read just before the shell call, which tell it
// apart in the bin from any other item of its path.
static void record_gone_item(RunRecord* record, DWORD attributes, const wchar_t* full,
                             const ItemFacts* facts) {
    if (record == nullptr) {
        return;
    }
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    run_record_item(record, (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0, full,
                    filetime_value(&now), facts);
}

// The shell call for one item, and its line.
static int delete_item(const ListedItem* item, DWORD attributes, const wchar_t* check,
                       const ItemContext* context) {
    const RunSettings* settings = context->settings;
    echo_start(item->shown, settings);
    // Windows' shell removes a read-only file for good when asked without
    // confirmation; Wine's refuses it (it does trash it). So with -r -u
    // the attribute is cleared just before the call and put back when
    // the file is still there. A file that goes to the Recycle Bin keeps
    // it, and comes back from there as it was. A folder is left alone:
    // Wine's shell removes a read-only folder, and Wine cannot set the
    // attribute on a folder again once it is cleared.
    int cleared = 0;
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0 && settings->permanent &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        SetFileAttributesW(item->full, settable(attributes & ~FILE_ATTRIBUTE_READONLY))) {
        cleared = 1;
    }
    unsigned mode = settings->permanent ? static_cast<unsigned>(SHELL_REMOVE_PERMANENT) : 0u;
    ItemFacts facts = context->state->record != nullptr ? item_facts(check) : ItemFacts{0, 0, 0};
    if (shell_remove_with(nullptr, item->full, mode, context->operation) == 0 &&
        item_is_gone(check)) {
        record_gone_item(context->state->record, attributes, item->full, &facts);
        echo_done(item->shown, settings);
        return 1;
    }
    if (cleared && GetFileAttributesW(item->full) != INVALID_FILE_ATTRIBUTES) {
        SetFileAttributesW(item->full, settable(attributes));
    }
    ++context->state->tally.refused;
    echo_denied(item->shown, settings);
    return 0;
}

int remove_item(const ListedItem* item, const ItemContext* context) {
    const RunSettings* settings = context->settings;
    RunState* state = context->state;
    if (item->kind == LISTED_REFUSED_NAME) {
        refuse_name(item->shown, item->shown_length, item->name, settings, state);
        return 0;
    }
    if (item->kind == LISTED_REFUSED) {
        // Its full path is missing or that of another entry: the plan shows
        // the one that was listed.
        refuse_item(item->shown, nullptr, item->refusal, settings, state);
        return 0;
    }
    if (settings->preview && taken_items_cover(state->taken, item->full, item->full_length)) {
        // Taken already, itself or with a folder: a real run finds it gone
        // by now.
        return 0;
    }
    const wchar_t* check = nullptr;
    int stray = 0;
    DWORD attributes = read_item(item, &check, &stray);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return 0;
    }
    if (stray) {
        refuse_item(item->shown, item->full, PLAN_NOT_LISTED_ENTRY, settings, state);
        return 0;
    }
    if (item_is_refused(item, attributes, context)) {
        return 0;
    }
    // The list the shell takes ends with a second NUL.
    item->full[item->full_length + 1] = L'\0';
    if (settings->preview) {
        // The same run without the shell call: nothing is deleted and no
        // attribute is changed.
        echo_selected(item->shown, settings);
        run_plan_item(state->plan, (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0, item->full);
        if (taken_items_add(state->taken, item->full, item->full_length) != 0) {
            state->memory_error = 1;
        }
        return 1;
    }
    return delete_item(item, attributes, check, context);
}
