// An item that the run refuses: its line on standard output, the count of
// refusals that -e reports, and in a plan the record of why.
#pragma once

#include <cstddef>

#include "delete/run_settings.h"
#include "delete/run_state.h"
#include "record/file_words.h"

// An item refused: its line, the count, and in a plan the reason with its
// full path (or, without one, the name as the line shows it).
void refuse_item(const wchar_t* shown, const wchar_t* full, PlanRefusal reason,
                 const RunSettings* settings, RunState* state);

// A listed name that no Windows path can hold, behind the folder part of its
// listing (folder_length characters of folder): the plan gets it as it is,
// the line with its control characters shown as "?", so that it cannot move
// the cursor or clear the console.
void refuse_name(const wchar_t* folder, size_t folder_length, const wchar_t* name,
                 const RunSettings* settings, RunState* state);
