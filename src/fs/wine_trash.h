// The Recycle Bin under Wine: the freedesktop trash in the user's data
// folder. Wine's shell renames an item into it, and when it cannot (no data
// folder, a trash it cannot write, a rename across file systems that ends
// in a copy that does not fit) it removes the item for good and still
// reports success. So before each item goes to the trash the program finds
// the trash as Wine's shell does, makes it when it is missing, and tells
// whether the item can go there whole. On Windows each drive has its own
// Recycle Bin and none of this is used.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/path_limits.h"

// What wine_trash_check tells of one item.
enum : int {
    TRASH_READY = 0,          // the item can be renamed into the trash
    TRASH_MISSING = 1,        // the trash cannot be found, made or written
    TRASH_ELSEWHERE = 2,      // the trash lies on another mount than the item
    TRASH_FULL = 3,           // the trash has no room for the item's record
    TRASH_MOUNTS_UNKNOWN = 4, // which mount holds the item or the trash cannot be told
};

const size_t TRASH_ROOT_CHARS = 1024;

// What the checks keep from one item to the next: where the trash is (found
// once per run, from the Unix environment the program was started with),
// and the facts of the folder whose items come now (made again at each new
// folder: which mounts hold it and the trash, the room in the trash).
struct WineTrash {
    int located;                        // 0 not yet, 1 found, -1 cannot be found
    wchar_t root[TRASH_ROOT_CHARS];     // the trash folder, as a \\?\unix path
    size_t root_length;
    wchar_t folder[PATH_TEXT_LIMIT];    // the folder whose facts are kept
    size_t folder_length;               // 0: none kept
    int folder_verdict;                 // what holds for every item of that folder
    int trash_verdict;                  // what holds of the trash itself; -1: not told yet
    int trash_mount;                    // the mount that holds it, once told
    uint64_t free_bytes;                // room in the trash when the folder came
    uint64_t taken_bytes;               // what this folder's items took of it since
};

void wine_trash_init(WineTrash* trash);

// Tells whether the item (a full path, its folder before the last separator)
// can go to the trash now. make: make the trash when it is missing, and see
// that it can be written (a real run; a preview makes and writes nothing,
// and a missing trash is then no refusal, since the real run makes it).
int wine_trash_check(WineTrash* trash, const wchar_t* full, int make);

// The trash's Unix path as text, for messages; empty when it was not found.
const wchar_t* wine_trash_shown(const WineTrash* trash);

// Where Wine's shell puts its trash, by the freedesktop rules it follows:
// $XDG_DATA_HOME/Trash when that value is an absolute path, else
// $HOME/.local/share/Trash (a relative or empty XDG_DATA_HOME does not
// count). data_home and home are the variables' bytes (null: not set).
// Writes the path's bytes into out (capacity bytes, NUL-terminated) and
// gives its length; 0 when there is none or it does not fit.
size_t trash_unix_path(const char* data_home, const char* home, char* out, size_t capacity);
