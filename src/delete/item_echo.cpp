// The item lines and the record of refusals.
#include "delete/item_echo.h"

#include <cstdio>
#include <cwchar>

#include "base/path_limits.h"
#include "io/formatted_output.h"
#include "res/messages.h"

void echo_start(const wchar_t* name, const RunSettings* settings) {
    if (settings->quiet) {
        return;
    }
    // Only a console shows the progress text; a redirected output gets the
    // result lines alone.
    write_console_fitted(L"Deleting  ", stdout);
    write_console_fitted(name, stdout);
}

void echo_done(const wchar_t* name, const RunSettings* settings) {
    if (settings->quiet) {
        return;
    }
    // "Deleted   " is as wide as "Deleting  ", so the line overwrites the progress.
    write_console_fitted(L"\r", stdout);
    print_stdout(L"Deleted   %s\n", name);
}

// The word, two spaces, the name. Nothing is shown while it is made, so a
// console gets no progress line.
void echo_selected(const wchar_t* name, const RunSettings* settings) {
    if (settings->quiet) {
        return;
    }
    print_stdout(L"%s  %s\n", message_text(MSG_SELECTED), name);
}

void echo_denied(const wchar_t* name, const RunSettings* settings) {
    if (settings->quiet) {
        return;
    }
    write_console_fitted(L"\r", stdout);
    print_stdout(L"%s - %s\n", name, message_text(MSG_ACCESS_DENIED));
}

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
