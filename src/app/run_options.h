// The run's settings, filter bounds and stop flags: filled by the option pass,
// read by the deletion of one file specification and by the list-file reader.
#pragma once

#include <csignal>
#include <cstdint>

// Four inclusive bounds. Times are FILETIME values (100-ns ticks since
// 1601-01-01 UTC) compared unsigned; sizes are byte counts.
struct FilterLimits {
    uint64_t latest_write;   // -before:, initially all bits set
    uint64_t earliest_write; // -after:, initially 0
    int64_t max_size;        // -max:, initially INT64_MAX
    int64_t min_size;        // -min:, initially 0
};

// The two failures that end the run.
struct RunErrors {
    int32_t memory_error;    // out of memory while reading a name list
    int32_t list_file_error; // a list file could not be read to its end
};

struct TakenItems;
struct RunPlan;
struct RunRecord;

// What a run met that its exit status tells with -e: items refused (an
// "Access denied" line, shown or not), list files that could not be opened,
// and names or list lines that matched nothing (nothing taken, nothing
// refused).
struct RunTally {
    uint32_t refused;
    uint32_t lists_unopened;
    uint32_t unmatched;
};

struct RunOptions {
    int32_t folders;     // -d
    int32_t hidden;      // -h
    int32_t read_only;   // -r
    int32_t recurse;     // -s, -s:N
    int32_t permanent;   // -u
    int32_t quiet;       // -n
    int32_t no_summary;  // -z
    int32_t preview;     // -l: list what would be deleted, delete nothing
    int32_t exit_detail; // -e: the exit status tells refusals and names without a match
    uint32_t max_depth;  // -s:N; 0 means no limit
    FilterLimits* limits; // null: no size or date filter in force
    RunErrors* errors;
    TakenItems* taken;   // -l: what the preview listed so far; null otherwise
    RunPlan* plan;       // -l:FILE: the plan being written; null otherwise
    RunTally* tally;     // what the run met, for -e; null: not kept
    RunRecord* record;   // the record of what the run sends away; null: none kept
};

// Set to 1 by the Ctrl+C handler (possibly on another thread), never cleared.
extern volatile sig_atomic_t abort_requested;

// Fills the records with the values a run starts with; options->errors
// points at errors, options->limits stays null.
void init_run_options(RunOptions* options, FilterLimits* limits, RunErrors* errors);
