// What the run says about one item on standard output: the item lines
// ("Deleting  ", "Deleted   ", "Selected  ", "NAME - Access denied"). What
// the run keeps of a refusal is delete/item_refusal's.
#pragma once

#include <cstddef>

#include "delete/run_settings.h"

// Each line does nothing when quiet (-n) is set.

// The progress line, on a console only; the result line overwrites it.
void echo_start(const wchar_t* name, const RunSettings* settings);
void echo_done(const wchar_t* name, const RunSettings* settings);
// The item line of a preview.
void echo_selected(const wchar_t* name, const RunSettings* settings);
void echo_denied(const wchar_t* name, const RunSettings* settings);
