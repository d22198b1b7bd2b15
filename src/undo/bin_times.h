// The deletion times of the Recycle Bin's items (undo/recycle_bin.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "undo/recycle_bin.h"

// 1 when the item was deleted between low and high (UTC FILETIMEs, both
// inclusive), as far as the bin tells its time (to the second, or to the
// minute), with that time in *when (the start of its second or minute); 0
// when it was not, or its time cannot be read.
int recycle_bin_deleted_between(const BinItem* item, uint64_t low, uint64_t high, uint64_t* when);

// The text that the bin shows for a deletion time (ticks, a UTC FILETIME)
// where it shows it to the minute: the local date and time as the user's
// locale writes them, without seconds. Into out (capacity units); its length
// or 0.
size_t recycle_bin_minute_text(uint64_t ticks, wchar_t* out, size_t capacity);
