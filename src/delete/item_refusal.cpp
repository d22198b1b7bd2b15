// What the run keeps of a refused item, and the line it says.
#include "delete/item_refusal.h"

#include <cwchar>

#include "base/path_limits.h"
#include "delete/item_echo.h"
#include "delete/run_plan.h"

void refuse_item(const wchar_t* shown, const wchar_t* full, PlanRefusal reason,
                 const RunSettings* settings, RunState* state) {
    ++state->tally.refused;
    echo_denied(shown, settings);
    run_plan_refused(state->plan, reason, shown, full);
}

void refuse_name(const wchar_t* folder, size_t folder_length, const wchar_t* name,
                 const RunSettings* settings, RunState* state) {
    wchar_t shown[2 * PATH_CHARS + 1];
    size_t used = folder_length < PATH_CHARS ? folder_length : PATH_CHARS;
    if (used > 0) {
        wmemcpy(shown, folder, used);
    }
    size_t name_at = used;
    for (const wchar_t* p = name; *p != L'\0' && used + 1 < sizeof shown / sizeof shown[0]; ++p) {
        shown[used++] = *p;
    }
    shown[used] = L'\0';
    // The plan's escapes keep control characters from breaking its line.
    run_plan_refused(state->plan, PLAN_NOT_WINDOWS_NAME, shown, nullptr);
    ++state->tally.refused;
    for (size_t i = name_at; i < used; ++i) {
        if (shown[i] < 0x20) {
            shown[i] = L'?';
        }
    }
    echo_denied(shown, settings);
}
