// Whether an item of an undo may come back to its original path: every
// folder on the way is the plain folder it names (no link, no mount point
// under Wine, nothing missing), and the path itself holds nothing, not even
// a link that leads nowhere.
#pragma once

#include <windows.h>

enum : int {
    PLACE_FREE = 0,          // the item may come back
    PLACE_TAKEN = 1,         // the path holds an entry
    PLACE_WAY_CHANGED = 2,   // a folder on the way is missing, a link or a mount point
    PLACE_UNKNOWN = 3,       // cannot be told: not restored either
};

// The folders on the way to path, a full Windows path "X:\...": each exists,
// is a folder, no link (reparse point) and, under Wine, no mount point; and
// the last one's final path is its own, so that no link on the way hides
// (Wine lists a link to a folder as a reparse point, but only the final path
// tells a link that was followed). Then the path itself, by its attributes.
// PLACE_FREE or why not. Changes nothing.
int restore_place_check(const wchar_t* path);

// Takes the name itself, for the moment before the restore: creates path
// exclusively as an empty file that goes when its handle closes. An
// exclusive create fails on any entry of the name, a link that leads
// nowhere too (which Wine's attributes call missing), and the handle's final
// path shows whether it was made where path says. PLACE_FREE with the
// handle in *placeholder, or why not (nothing is left then).
int restore_place_take(const wchar_t* path, HANDLE* placeholder);

// Closes the placeholder, which removes it, right before the restore.
void restore_place_release(HANDLE placeholder);

// For a preview (-l): restore_place_take and restore_place_release at once,
// with the last-write time of the folder that held the placeholder put back
// as it was, so that the preview sees what the restore would see (a link
// that leads nowhere too) and leaves the folder as it found it.
int restore_place_probe(const wchar_t* path);
