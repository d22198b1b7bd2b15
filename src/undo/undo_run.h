// Undoing a run (-undo): puts back, each to its original path, what a
// recorded run sent to the Recycle Bin (the newest, or the N-th newest with
// -undo:N; all its items, or those that names choose), the last item first.
//
// An item of the record is matched to an item of the bin by its original
// path (under Wine: the Unix path Wine makes of it, exactly, or where it
// makes none, the text exactly; on Windows without regard to case, as its
// file systems compare names) and a deletion
// time between the time recorded for the item before it (or the run's
// start) and its own, as far as the bin tells the time; of several, the
// newest, and none when the newest cannot be told from another. An item
// recorded with its size and last-write time matches only a bin item that
// shows the same (record/run_record.h); one of another program, or of the
// same path deleted again, is not this run's. Nothing is ever replaced, and
// nothing put back through a folder that is not the one it went from
// (undo/restore_place.h): such an item stays in the bin. With -l nothing
// changes: the items that would come back are listed.
#pragma once

#include <cstdint>

#include "delete/run_settings.h"
#include "delete/run_state.h"

enum : int {
    UNDO_DONE = 0,         // the run is undone as far as it could be (see the lines)
    UNDO_NO_RUN = 1,       // no recorded run is left to undo
    UNDO_FAILED = 2,       // the record or the bin could not be read, or the record
                           // could not be marked undone; the message is given
    UNDO_ABORTED = 3,      // Ctrl+C
};

struct UndoResult {
    int outcome;
    uint32_t restored;     // items restored (with -l: that would be)
    int folders;           // the run took folders too (-d): the summary's words
};

struct RunPlan;

// What an undo takes: which recorded run, and which of its items.
struct UndoChoice {
    unsigned run;                // 1: the newest run not yet undone, 2: the one before
    const wchar_t* const* names; // the names of -undo NAME... (see undo/undo_names.h)
    int name_count;              // 0: every item of the run
    int recurse;                 // -s: the names reach into folders below theirs
    RunPlan* plan;               // -l:FILE: item and refused records; null: none
};

// Undoes the chosen items of the chosen run recorded in folder (null: the
// per-user folder of the records), the last one first, printing a line per
// item (unless settings->quiet; with settings->preview nothing changes) and
// one per name that chose no item. Refused items and items gone from the
// bin are counted in tally (null: not kept). An undo that ends (not with
// Ctrl+C, nor with -l) takes the items that are back, or gone from the bin,
// out of the record, and marks the record undone once none is left, so that
// the run stays to be undone until each of its items is back or gone.
UndoResult undo_run(const RunSettings* settings, RunTally* tally, const wchar_t* folder,
                    const UndoChoice* choice);
