// The settings' first values and the run's state.
#include "delete/run_state.h"

#include <cstdlib>

#include "delete/run_plan.h"
#include "delete/shell_delete.h"
#include "delete/taken_items.h"
#include "fs/wine_trash.h"

// Supplies the defaults that option parsing starts from, then builds, queries and tears down the
// state that one run carries. Opening reads the finished settings to decide which helpers to make;
// one that is not needed stays null, which closing accepts. The stop reason is worked out on
// demand from two flags in the state and the global interrupt flag, and closing hands it to the
// plan.
volatile sig_atomic_t abort_requested = 0;

void init_run_settings(RunSettings* settings, FilterLimits* limits) {
    settings->folders = 0;
    settings->hidden = 0;
    settings->read_only = 0;
    settings->recurse = 0;
    settings->permanent = 0;
    settings->quiet = 0;
    settings->no_summary = 0;
    settings->preview = 0;
    settings->exit_detail = 0;
    settings->nul_lists = 0;
    settings->max_depth = 0;
    settings->limits = nullptr;
    limits->latest_write = UINT64_MAX;
    limits->earliest_write = 0;
    limits->max_size = INT64_MAX;
    limits->min_size = 0;
}

int run_state_open(RunState* state, const RunSettings* settings, const wchar_t* plan_file,
                   int preview_itself) {
    state->memory_error = 0;
    state->list_file_error = 0;
    state->tally = {};
    // Every pointer is null before the first step that can fail, so each failure path may free
    // them without asking which were made.
    state->taken = nullptr;
    state->plan = nullptr;
    state->record = nullptr;
    state->trash = nullptr;
    state->trash_said = 0;
    if (!settings->permanent && shell_follows_links()) {
        // Wine's shell removes for good what its trash cannot take.
        state->trash = static_cast<WineTrash*>(malloc(sizeof(WineTrash)));
        if (state->trash == nullptr) {
            return RUN_STATE_NO_MEMORY;
        }
        wine_trash_init(state->trash);
    }
    if (settings->preview) {
        state->taken = taken_items_new();
        if (state->taken == nullptr) {
            free(state->trash);
            state->trash = nullptr;
            return RUN_STATE_NO_MEMORY;
        }
    }
    // The plan comes last, so running out of memory above returns before run_plan_start is called.
    if (plan_file != nullptr) {
        state->plan = run_plan_start(plan_file, preview_itself, settings->permanent,
                                     settings->folders);
        if (state->plan == nullptr) {
            taken_items_release(state->taken);
            state->taken = nullptr;
            free(state->trash);
            state->trash = nullptr;
            return RUN_STATE_NO_PLAN;
        }
    }
    return RUN_STATE_READY;
}

RunStop run_state_stop(const RunState* state) {
    // The first match wins: with abort_requested and memory_error both set, the answer is
    // STOP_ABORTED.
    return state->list_file_error ? STOP_LIST_FILE_ERROR
           : abort_requested      ? STOP_ABORTED
           : state->memory_error  ? STOP_OUT_OF_MEMORY
                                  : STOP_NONE;
}

int run_state_close(RunState* state) {
    int failed = 0;
    if (state->plan != nullptr) {
        // Read once, because Ctrl+C may change the answer between the test and the call.
        RunStop stop = run_state_stop(state);
        if (stop != STOP_NONE) {
            run_plan_stopped(state->plan, stop);
        }
        // A plan of a run that stopped is whole as far as it goes: its end
        // record follows the stop.
        failed = run_plan_close(state->plan);
        state->plan = nullptr;
    }
    // The record stays untouched, being the caller's. With the pointers nulled, a second close
    // does nothing and returns 0.
    taken_items_release(state->taken);
    state->taken = nullptr;
    free(state->trash);
    state->trash = nullptr;
    return failed;
}
