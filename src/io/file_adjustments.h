// The changes the stream layer makes to the end of a file before it adds text
// to it. Each works on a stream open for writing or update whose handle is a
// disk file, and leaves any other stream alone; each puts the handle's
// position back, moved only where the end it stood beyond has changed.
#pragma once

#include <cstdio>

// Before UTF-16 text follows: a file of odd length ends in half a code unit,
// and that byte is replaced by U+FFFD (FD FF), so that every unit written
// after it starts on an even offset. A position beyond the old end moves to
// the new end, and an odd one down to the even offset before it.
void pad_utf16_file_end(FILE* stream);

// One Ctrl-Z byte at the very end of the file (the old editors' end-of-file
// mark) is cut off, since text added after it would be hidden from readers
// that stop there. A position beyond the new end moves to it.
void strip_trailing_ctrl_z(FILE* stream);
