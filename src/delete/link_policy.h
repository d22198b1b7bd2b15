// Links and the deletion: which items the shell would reach through a link.
// Windows' shell removes a link itself; Wine's follows every link, also one
// inside a folder that it deletes whole (see shell_follows_links), so where
// the shell follows links an item that is a link or holds one is refused.
#pragma once

#include <cstddef>

// 1 when deleting the item would reach through a link: the item is a linked
// folder (a junction or a symbolic link; Wine lists a link to a folder so),
// or a folder that holds one at any depth (also when a part of it cannot be
// searched). Wine lists a link to a file as a plain file, and no call tells
// it apart. full: the item's full path, length characters, which may end in
// a separator; it is changed during the call and given back as it was.
// attributes: the item's file attributes.
int links_at_risk(wchar_t* full, size_t length, unsigned long attributes);

// 1 when the folder, searched to any depth without entering linked folders,
// holds a linked folder (an entry with FILE_ATTRIBUTE_REPARSE_POINT), or when
// a part of it cannot be searched; 0 when it holds none. folder is a full
// path without a separator at its end.
int directory_holds_link(const wchar_t* folder);
