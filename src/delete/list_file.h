// @ list files: one file specification per line.
#pragma once

#include <cstdint>

#include "app/run_options.h"

// Deletes what the lines of the list file name names. Returns the total count.
// Reports an unopenable file and a line that does not fit on standard error;
// the latter sets list_file_error.
uint32_t remove_list_file(const wchar_t* name, const RunOptions* options);

// Removes one double quote at the start and, then, one at the end, in place.
void strip_quotes(wchar_t* line);
