// Deleting everything one file specification names.
#pragma once

#include <windows.h>

#include <cstdint>

#include "app/run_options.h"

// Deletes what spec names (a name, or a path whose last component holds * or
// ?), each item by its own shell call, and echoes the progress. Returns the
// number of items the shell reported deleted.
uint32_t remove_file_spec(const wchar_t* spec, const RunOptions* options);

// The walker's filter: depth limit for every call, size and last-write limits
// for entries. caller_data is the RunOptions. Negative skips the directory,
// 0 lists the entry, positive leaves it out.
int filter_entry(const wchar_t* pattern, const WIN32_FIND_DATAW* entry, uint32_t depth,
                 void* caller_data);

// Progress steps on standard output; each does nothing when quiet is set.
void echo_start(const wchar_t* name, const RunOptions* options);
void echo_done(const wchar_t* name, const RunOptions* options);
void echo_denied(const wchar_t* name, const RunOptions* options);
