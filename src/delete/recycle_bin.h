// The Recycle Bin as the shell shows it (the CSIDL_BITBUCKET folder through
// IShellFolder2): every item with its original path and the time it was
// deleted, and the shell's own command that puts one item back where it was.
#pragma once

#include <cstddef>
#include <cstdint>

// One item of the bin.
struct BinItem {
    wchar_t* original;  // its full original path
    char* unix_path;    // under Wine, the Unix path Wine makes of it (null on Windows,
                        // and when there is none); in a block that wine_free releases
    uint64_t deleted;   // the deletion time (UTC FILETIME) where the bin tells it
                        // to the second; 0 when it does not
    wchar_t* deleted_text; // otherwise the bin's text of it (local time, to the minute)
    void* id;           // the item's ID list, relative to the bin
    int taken;          // matched to a recorded item already
};

struct RecycleBin {
    void* folder;       // IShellFolder2 of the bin
    BinItem* items;
    size_t count;
    int com;            // COM was started for the bin and is to be ended
};

// Starts COM on this thread, binds the bin and lists every item with its
// original path and deletion time. 0 on success; 1 when the bin cannot be
// read whole (nothing is kept then).
int recycle_bin_open(RecycleBin* bin);

// Releases the items and the folder and ends COM.
void recycle_bin_close(RecycleBin* bin);

// 1 when the item was deleted between low and high (UTC FILETIMEs, both
// inclusive), as far as the bin tells its time (to the second, or to the
// minute), with that time in *when (the start of its second or minute); 0
// when it was not, or its time cannot be read.
int recycle_bin_deleted_between(const BinItem* item, uint64_t low, uint64_t high, uint64_t* when);

// Runs the shell's restore command on the item. 0 when the command was found
// and ran; 1 when the menu offers no command that is known to restore, or
// the command failed. Whether the item is back is the caller's to check: the
// shell may report success for an item that it did not move.
int recycle_bin_restore(RecycleBin* bin, size_t index);

// The text that the bin shows for a deletion time (ticks, a UTC FILETIME)
// where it shows it to the minute: the local date and time as the user's
// locale writes them, without seconds. Into out (capacity units); its length
// or 0.
size_t recycle_bin_minute_text(uint64_t ticks, wchar_t* out, size_t capacity);
