// @ list files: one file specification per line.
#pragma once

#include <cstdint>

#include "delete/run_settings.h"
#include "delete/run_state.h"

// The buffer a list-file line is read into, in characters. read_checked_line
// stores at most LIST_LINE_CHARS - 2 characters, the line feed included, so
// a line holds at most LIST_LINE_LIMIT characters besides its line feed.
const int LIST_LINE_CHARS = 520;
const int LIST_LINE_LIMIT = LIST_LINE_CHARS - 3;

// Deletes what the lines of the list file name names. Returns the total count.
// Reports on standard error a file that cannot be opened, and a line that does
// not fit or is not exactly what was written; the latter two set
// state->list_file_error and end the reading.
uint32_t remove_list_file(const wchar_t* name, const RunSettings* settings, RunState* state);
