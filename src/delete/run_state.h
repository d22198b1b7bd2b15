// The state of a run while it deletes: what it has met so far and what it
// keeps for later. Made and released here, written only by the deletion.
#pragma once

#include <csignal>
#include <cstdint>

#include "delete/run_settings.h"
#include "record/file_words.h"

struct TakenItems;
struct RunPlan;
struct RunRecord;
struct WineTrash;

// What a run met that its exit status tells with -e: items refused (an
// "Access denied" line, shown or not), list files that could not be opened,
// and names or list lines that matched nothing (nothing taken, nothing
// refused).
struct RunTally {
    uint32_t refused;
    uint32_t lists_unopened;
    uint32_t unmatched;
};

struct RunState {
    int32_t memory_error;    // out of memory while reading a name list; ends the run
    int32_t list_file_error; // a list file could not be read to its end; ends the run
    RunTally tally;
    TakenItems* taken;       // -l: what the preview has listed so far; null otherwise
    RunPlan* plan;           // -l:FILE: the plan being written; null otherwise
    RunRecord* record;       // what a real run sends away, for -undo; null: none kept
    WineTrash* trash;        // under Wine, a run to the Recycle Bin: the trash and its
                             // checks; null otherwise
    uint32_t trash_said;     // the trash's refusals already explained on standard error,
                             // a bit for each
};

// Set to 1 by the Ctrl+C handler (possibly on another thread), never cleared.
extern volatile sig_atomic_t abort_requested;

// What run_state_open gives.
enum : int {
    RUN_STATE_READY = 0,
    RUN_STATE_NO_MEMORY = 1,    // the preview's record could not be made
    RUN_STATE_NO_PLAN = 2,      // the plan file could not be opened for writing
};

// Makes the state of a run with these settings: the preview's record for a
// preview, the plan (with its first records) when plan_file is given, and
// under Wine for a run to the Recycle Bin the record of its trash.
// The run's record is the caller's to set (none is kept at first).
// On failure nothing is left to release. preview_itself: the command line
// asks for a preview besides the -l:FILE of the plan.
int run_state_open(RunState* state, const RunSettings* settings, const wchar_t* plan_file,
                   int preview_itself);

// Why the run stopped before its last name (a list file's error, Ctrl+C,
// memory), or STOP_NONE when it did not.
RunStop run_state_stop(const RunState* state);

// The plan's last records (why the run stopped, if it did, and its end),
// and the release of everything the state holds. 0, or 1 when the plan
// could not be written whole.
int run_state_close(RunState* state);
