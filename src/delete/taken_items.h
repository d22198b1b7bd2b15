// What a preview (-l) has taken so far in its run, so that it can leave out
// what a real run would find gone by then: an item named twice, or one
// inside a folder taken whole. Items are told apart by the object that their
// path leads to, not by the text of the path: two names that differ only in
// letter case are two items on a case-sensitive folder, and one item reached
// by two spellings (through a linked folder, a \\?\ path, another letter
// case on a case-insensitive folder) is one.
//
// Only a preview keeps this record; a real run never opens anything for it.
#pragma once

#include <cstddef>

struct TakenItems;

// A new, empty record, or null when memory runs out.
TakenItems* taken_items_new();

// The items are given by their full paths: the folder, spelled in any way,
// a backslash, and the item's name exactly as the folder listed it.

// 1 when a real run would find the item at the full path (length
// characters) gone by now: it was taken itself, or a folder it lies in was,
// or a folder or link that its path passes through. Opens the item's folder
// when it is not the one of the item before, without any access right, and
// in some cases each folder of its path as well.
int taken_items_cover(TakenItems* items, const wchar_t* full, size_t length);

// Takes the item at the full path of length characters. 0, or 1 when memory
// runs out.
int taken_items_add(TakenItems* items, const wchar_t* full, size_t length);

// Releases the record; null does nothing.
void taken_items_release(TakenItems* items);
