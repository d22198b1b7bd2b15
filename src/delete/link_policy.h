// Links and the deletion: which items the shell would reach through a link.
// Windows' shell removes a link itself; Wine's follows every link, also one
// inside a folder that it deletes whole (see shell_follows_links), so where
// the shell follows links an item that is a link or holds one is refused.
#pragma once

#include <windows.h>

#include <cstddef>

#include "base/path_limits.h"

// 1 when deleting the item would reach through a link: the item is a linked
// folder (a junction or a symbolic link; Wine lists a link to a folder so),
// or a folder that holds a link at any depth (see directory_holds_link).
// full: the item's full path, length characters, which may end in a
// separator; it is changed during the call and given back as it was.
// attributes: the item's file attributes.
int links_at_risk(wchar_t* full, size_t length, unsigned long attributes);

// 1 when the folder, searched to any depth without entering linked folders,
// holds a linked folder (an entry with FILE_ATTRIBUTE_REPARSE_POINT), a link
// to a file (see file_is_link), or an entry whose name the shell would read
// as a path to another one (a name that no Windows path can hold, or that
// ends in a dot or a space); also when a part of it cannot be searched, or
// its search breaks off before the last entry (see fs/folder_search), or a
// file in it cannot be told. 0 when it holds none. folder is a full path
// without a separator at its end.
int directory_holds_link(const wchar_t* folder);

// What the check of file items for links keeps from one item to the next:
// the facts of the folder of the last one (the items of a folder come one
// after another). folder_length 0 at first; the rest is made with the
// folder's first item.
const size_t FOLDER_FINAL_CHARS = 4 * PATH_CHARS;
struct FolderFinalPath {
    wchar_t folder[PATH_CHARS];           // the folder's full path
    size_t folder_length;                 // 0: nothing kept yet
    wchar_t final_path[FOLDER_FINAL_CHARS]; // its handle's final path
    size_t final_length;                  // 0: it could not be made
    int final_made;                       // 0: not asked for yet
    wchar_t unix_path[FOLDER_FINAL_CHARS];  // its path behind \\?\unix
    size_t unix_length;                   // 0: there is none
    wchar_t object_name[FOLDER_FINAL_CHARS]; // the name of its open handle
    size_t object_length;                 // 0: it could not be had
};

// Under Wine: 1 when the file at full (a full path) is a link to a file, or
// when that cannot be told; 0 when it is the file itself.
//
// Wine lists a link to a file as the file it points to, with its attributes,
// and its shell deletes what the link points to and leaves the link (on
// Windows the shell removes a link itself). An open follows the link, and
// the handle's final path names the file reached. For a file that is no
// link, that is the final path of its folder (which may lie behind a linked
// folder that the path named: that is the folder that was named) and the
// entry's own name, exactly.
//
// The cheaper test comes first: the file is opened through its folder's Unix
// path (\\?\unix\..., which Wine looks up without its drive mappings)
// and the name that the server gives the handle is compared with the name it
// gives the folder's handle and the entry's name: three server requests (the
// open, the name, the close) and no conversion of the name to a drive path.
// Only where that cannot tell the file from a link is the final path asked.
int file_is_link(const wchar_t* full, FolderFinalPath* kept);

