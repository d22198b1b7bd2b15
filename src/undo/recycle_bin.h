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
    int known;          // written is what the bin shows of the item
    int size_known;     // so is size
    uint64_t size;      // its size in bytes (a folder: what the bin shows, unused)
    uint64_t written;   // its last-write time, a UTC FILETIME
    int written_exact;  // written to the 100 ns; 0: to the second (a variant date)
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

// Runs the shell's restore command on the item. 0 when the command was found
// and ran; 1 when the menu offers no command that is known to restore, or
// the command failed. Whether the item is back is the caller's to check: the
// shell may report success for an item that it did not move.
int recycle_bin_restore(RecycleBin* bin, size_t index);

// Drops the marks of writing direction that a date text may carry (Windows
// puts them into its date columns), in place.
void drop_direction_marks(wchar_t* text);
