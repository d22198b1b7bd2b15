// The lengths of path text that the program works with, in characters.
#pragma once

#include <cstddef>

// The system takes no path text longer than 32767 characters: with its NUL,
// no buffer is ever offered as larger than this, and no longer text is
// copied.
const size_t PATH_TEXT_LIMIT = 0x8000;

// The classic MAX_PATH. A path that the program hands to the shell fits in
// it with its NUL, and so does any name that a directory listing gives.
const size_t PATH_CHARS = 260;
