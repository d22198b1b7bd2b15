// Deciding about one item and carrying it out.
#include "delete/remove_item.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <cstdlib>

#include "base/path_limits.h"
#include "base/wine_host.h"
#include "delete/item_echo.h"
#include "delete/item_refusal.h"
#include "delete/link_policy.h"
#include "delete/run_plan.h"
#include "record/run_record.h"
#include "delete/taken_items.h"
#include "fs/wine_trash.h"
#include "io/formatted_output.h"
#include "parse/calendar.h"
#include "res/messages.h"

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

// An item that Wine's trash cannot take whole: refused, and the first time
// for each cause, the cause and what to do on standard error.
static void refuse_for_trash(const ListedItem* item, int verdict, const ItemContext* context) {
    RunState* state = context->state;
    PlanRefusal reason = verdict == TRASH_ELSEWHERE        ? PLAN_TRASH_ELSEWHERE
                         : verdict == TRASH_FULL           ? PLAN_TRASH_FULL
                         : verdict == TRASH_MOUNTS_UNKNOWN ? PLAN_MOUNTS_UNKNOWN
                                                           : PLAN_TRASH_MISSING;
    refuse_item(item->shown, item->full, reason, context->settings, state);
    uint32_t bit = 1u << static_cast<unsigned>(verdict);
    if ((state->trash_said & bit) != 0) {
        return;
    }
    state->trash_said |= bit;
    unsigned id = verdict == TRASH_ELSEWHERE        ? MSG_TRASH_ELSEWHERE
                  : verdict == TRASH_FULL           ? MSG_TRASH_FULL
                  : verdict == TRASH_MOUNTS_UNKNOWN ? MSG_TRASH_MOUNTS_UNKNOWN
                                                    : MSG_TRASH_MISSING;
    const wchar_t* trash = wine_trash_shown(state->trash);
    print_stream(stderr, L"%s: %s\n", trash[0] != L'\0' ? trash : L"Trash", message_text(id));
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
    // A folder that goes for good is searched for links only once it has
    // been moved aside, right before the shell takes it (see
    // remove_folder_aside); any other is searched now.
    int searched_later = folder && settings->permanent && !settings->preview &&
                         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    if (!searched_later && links_at_risk(item->full, item->full_length, attributes)) {
        // Under Wine the shell would trash or remove what the link points
        // to, which was not named.
        refuse_item(item->shown, item->full,
                    (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? PLAN_LINK
                                                                     : PLAN_HOLDS_LINK,
                    settings, context->state);
        return 1;
    }
    if (context->state->trash != nullptr) {
        int verdict = wine_trash_check(context->state->trash, item->full, !settings->preview);
        if (verdict != TRASH_READY) {
            refuse_for_trash(item, verdict, context);
            return 1;
        }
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

// Under Wine, a folder that goes for good: the shell deletes it entry by
// entry and follows every link it meets on the way, also one that is made
// inside the folder while it deletes. So the folder is first renamed to a
// name of the program's own in the same folder (a rename moves the folder
// whole and follows nothing), searched there for links and mount points,
// and only then handed to the shell; whatever the shell leaves goes back to
// the folder's own name. A link made under the old name after the rename
// finds no folder there.
static int remove_folder_aside(const ListedItem* item, DWORD attributes, const ItemFacts* facts,
                               const ItemContext* context) {
    const RunSettings* settings = context->settings;
    RunState* state = context->state;
    const wchar_t* name = wcsrchr(item->full, L'\\');
    static const size_t ASIDE_CHARS = 40;
    size_t folder_length = name != nullptr ? static_cast<size_t>(name - item->full) + 1 : 0;
    wchar_t* aside = folder_length != 0 && folder_length + ASIDE_CHARS < PATH_TEXT_LIMIT
                         ? static_cast<wchar_t*>(malloc((folder_length + ASIDE_CHARS) * sizeof(wchar_t)))
                         : nullptr;
    if (aside == nullptr) {
        refuse_item(item->shown, item->full, PLAN_HOLDS_LINK, settings, state);
        return 0;
    }
    static unsigned long aside_count = 0;
    wmemcpy(aside, item->full, folder_length);
    int written = _snwprintf(aside + folder_length, ASIDE_CHARS - 2, L".varnek-%lx-%lx",
                             static_cast<unsigned long>(GetCurrentProcessId()), ++aside_count);
    if (written <= 0) {
        free(aside);
        refuse_item(item->shown, item->full, PLAN_HOLDS_LINK, settings, state);
        return 0;
    }
    size_t aside_length = folder_length + static_cast<size_t>(written);
    aside[aside_length] = L'\0';
    aside[aside_length + 1] = L'\0';
    if (!MoveFileExW(item->full, aside, 0)) {
        // What cannot be renamed here the shell could not delete either.
        free(aside);
        ++state->tally.refused;
        echo_denied(item->shown, settings);
        return 0;
    }
    // The mount points were told before the rename, by the folder's own
    // name; the links are searched for now, under the new one.
    DWORD moved = GetFileAttributesW(aside);
    if (moved == INVALID_FILE_ATTRIBUTES || (moved & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        links_at_risk(aside, aside_length, moved)) {
        (void)MoveFileExW(aside, item->full, 0);
        free(aside);
        refuse_item(item->shown, item->full,
                    (moved & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? PLAN_LINK : PLAN_HOLDS_LINK,
                    settings, state);
        return 0;
    }
    int removed = shell_remove_with(nullptr, aside, SHELL_REMOVE_PERMANENT, context->operation) ==
                      0 &&
                  item_is_gone(aside);
    if (removed) {
        free(aside);
        record_gone_item(state->record, attributes, item->full, facts);
        echo_done(item->shown, settings);
        return 1;
    }
    // What is left keeps its name; should that name be taken by now, it
    // stays under the program's name, which the line cannot show, so the
    // error says where.
    if (!MoveFileExW(aside, item->full, 0)) {
        print_stream(stderr, L"%s: %s\n", aside, message_text(MSG_LEFT_ASIDE));
    }
    free(aside);
    ++state->tally.refused;
    echo_denied(item->shown, settings);
    return 0;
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
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && settings->permanent &&
        shell_follows_links()) {
        return remove_folder_aside(item, attributes, &facts, context);
    }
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
