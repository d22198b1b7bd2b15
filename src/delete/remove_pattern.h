// Deleting everything one name (a path or a wildcard pattern) names: the
// device guard, the stored form, the walk with its filter, the checks that
// keep every item to the entry that was listed, one shell call per item, and
// the progress echo.
#pragma once

#include <cstdint>

#include "delete/run_settings.h"
#include "delete/run_state.h"

// Deletes what spec names (a name, or a path whose last component holds * or
// ?), each item by its own shell call, and echoes the progress. Returns the
// number of items deleted (with -l: the number that would be). What the run
// meets goes into state: refusals and names without a match, the preview's
// record and plan, and memory_error when memory runs out.
uint32_t remove_file_spec(const wchar_t* spec, const RunSettings* settings, RunState* state);
