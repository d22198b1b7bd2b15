// Undoing a run (-undo): puts back, each to its original path, what the
// newest recorded run sent to the Recycle Bin, the last item first.
//
// An item of the record is matched to an item of the bin by its original
// path (under Wine: the Unix path Wine makes of it, exactly, or where it
// makes none, the text exactly; on Windows without regard to case, as its
// file systems compare names) and a deletion
// time between the time recorded for the item before it (or the run's
// start) and its own, as far as the bin tells the time; of several, the
// newest, and none when the newest cannot be told from another. Nothing is
// ever replaced: an item whose original path is taken again stays in the
// bin. With -l nothing changes: the items that would come back are listed.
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

// Undoes the newest run recorded in folder (null: the per-user folder of
// the records), printing a line per item (unless settings->quiet; with
// settings->preview nothing changes). Refused items and items gone from the
// bin are counted in tally (null: not kept). An undo
// that ends (not with Ctrl+C, nor with -l) marks the record undone, so that
// the next one takes the run before it.
UndoResult undo_last_run(const RunSettings* settings, RunTally* tally, const wchar_t* folder);
