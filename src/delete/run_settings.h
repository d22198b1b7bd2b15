// The settings of a run: what the option pass makes of the command line,
// complete before the first name is deleted and only read after that.
#pragma once

#include <cstdint>

// Four inclusive bounds. Times are FILETIME values (100-ns ticks since
// 1601-01-01 UTC) compared unsigned; sizes are byte counts.
struct FilterLimits {
    uint64_t latest_write;   // -before:, initially all bits set
    uint64_t earliest_write; // -after:, initially 0
    int64_t max_size;        // -max:, initially INT64_MAX
    int64_t min_size;        // -min:, initially 0
};

struct RunSettings {
    int32_t folders;     // -d
    int32_t hidden;      // -h
    int32_t read_only;   // -r
    int32_t recurse;     // -s, -s:N
    int32_t permanent;   // -u
    int32_t quiet;       // -n
    int32_t no_summary;  // -z
    int32_t preview;     // -l: list what would be deleted, delete nothing
    int32_t exit_detail; // -e: the exit status tells refusals and names without a match
    int32_t nul_lists;   // -0: list files hold names separated by NULs, not lines
    uint32_t max_depth;  // -s:N; 0 means no limit
    const FilterLimits* limits; // null: no size or date filter in force
};

// The values a run starts with: no option set, no limit in force; limits
// gets the bounds that let every file pass (the settings point to it only
// once a size or date option is read).
void init_run_settings(RunSettings* settings, FilterLimits* limits);
