// What a preview (-l) has taken so far in its run: the full paths of the
// items it listed, so that it can leave out what a real run would find gone,
// an item named twice or one inside a folder taken whole.
#pragma once

#include <cstddef>

struct TakenItems;

// A new, empty record, or null when memory runs out.
TakenItems* taken_items_new();

// Adds a full path of length characters. 0, or 1 when memory runs out.
int taken_items_add(TakenItems* items, const wchar_t* full, size_t length);

// 1 when the full path, or a folder it lies in, was taken. Letters A to Z are
// the same in either case, as in the file system.
int taken_items_cover(const TakenItems* items, const wchar_t* full, size_t length);

// Releases the record; null does nothing.
void taken_items_release(TakenItems* items);
