// @ list files: one file specification per line.
#pragma once

#include <cstdint>

#include "app/run_options.h"

// Deletes what the lines of the list file name names. Returns the total count.
// Reports on standard error a file that cannot be opened, and a line that does
// not fit or is not exactly what was written; the latter two set
// list_file_error and end the reading.
uint32_t remove_list_file(const wchar_t* name, const RunOptions* options);
