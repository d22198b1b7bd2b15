// What the run says about one item on standard output, and what it keeps of
// a refusal: the item lines ("Deleting  ", "Deleted   ", "Selected  ",
// "NAME - Access denied"), the count of refusals for -e, and the plan's
// record of why.
#pragma once

#include <cstddef>

#include "delete/run_plan.h"
#include "delete/run_settings.h"
#include "delete/run_state.h"

// Each line does nothing when quiet (-n) is set.

// The progress line, on a console only; the result line overwrites it.
void echo_start(const wchar_t* name, const RunSettings* settings);
void echo_done(const wchar_t* name, const RunSettings* settings);
// The item line of a preview.
void echo_selected(const wchar_t* name, const RunSettings* settings);
void echo_denied(const wchar_t* name, const RunSettings* settings);

// An item refused: its line, the count of refusals, and in a plan the reason
// with its full path (or, without one, the name as the line shows it).
void refuse_item(const wchar_t* shown, const wchar_t* full, PlanRefusal reason,
                 const RunSettings* settings, RunState* state);

// A listed name that no Windows path can hold, behind the folder part of its
// listing (folder_length characters of folder): the plan gets it as it is,
// the line with its control characters shown as "?", so that it cannot move
// the cursor or clear the console.
void refuse_name(const wchar_t* folder, size_t folder_length, const wchar_t* name,
                 const RunSettings* settings, RunState* state);
