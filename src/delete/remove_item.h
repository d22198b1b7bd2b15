// One listed item: the checks that keep the deletion to what was named, and
// the deletion itself (or, in a preview, its line), with the shell's file
// operation passed in so that tests can stand a shell of their own in for
// it.
#pragma once

#include <cstddef>

#include "delete/link_policy.h"
#include "delete/listed_items.h"
#include "delete/run_settings.h"
#include "delete/run_state.h"
#include "delete/shell_delete.h"
#include "fs/mount_points.h"

// What the items of one name (a path or a wildcard pattern) are decided in.
struct ItemContext {
    const RunSettings* settings;
    RunState* state;
    // Under Wine, the mount points below the folder the name searches (a full
    // path, spec_folder_length characters; 0 when it could not be made); the
    // scope is made at the first folder item when the walk did not make it.
    MountScope* mounts;
    const wchar_t* spec_folder;
    size_t spec_folder_length;
    // The shell's file operation (SHFileOperationW in the program).
    ShellFileOperation operation;
    // Under Wine, kept by the link check of file items (folder_length 0 at
    // first).
    FolderFinalPath* folder_final;
};

// Decides about one item and carries it out. LISTED_REFUSED_NAME and
// LISTED_REFUSED items are reported as refused. A LISTED_ENTRY is read
// afresh: an item that is gone by now, or a folder without -d, is passed
// over without a word; one that is read-only without -r, or under Wine a
// mount point, a linked folder or one that holds a link, or a link to a
// file, is refused; in a
// preview an item already taken (itself or with a folder) is passed over
// and any other is selected; otherwise it goes to the shell alone, and
// counts only when it is gone afterwards. Gives 1 when the item was
// deleted or selected, else 0. Sets state->memory_error when the preview's
// record runs out of memory.
int remove_item(const ListedItem* item, const ItemContext* context);
