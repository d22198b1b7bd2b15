// The item lines.
#include "delete/item_echo.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "base/path_limits.h"
#include "io/formatted_output.h"
#include "io/stream_table.h"
#include "io/text_output.h"
#include "res/messages.h"

// On a console, each console call costs a round trip to the console under
// Wine (milliseconds, several times the deletion of a small file), so the
// lines of items that go quickly are held and written together, at least
// every HOLD_MS and at the end; the progress text goes out only for an item
// that has been in the shell's hands for PROGRESS_DELAY_MS, and the result
// line then overwrites it as it always did. The screen ends up as it would
// with every line written at once. A thread of its own watches the time: it
// writes the progress text and the held lines, and only while it holds the
// console's guard, as every other console write does.
static const ULONGLONG PROGRESS_DELAY_MS = 50;
static const long HOLD_MS = 50;
static const DWORD WATCH_STEP_MS = 10;
// A result line of more units is written at once, as it always was.
static const size_t HELD_LINE_UNITS = 1024;
// The watching thread needs little stack.
static const SIZE_T WATCH_STACK_BYTES = 0x10000;

struct ConsoleWatch {
    int tried;              // the watch was set up (or could not be)
    int running;            // its thread runs
    int item_active;        // an item is in the shell's hands
    int progress_shown;     // and its progress text is on the console
    ULONGLONG item_since;   // since when
    const wchar_t* name;    // its name as the line shows it
};

static ConsoleWatch watch = {};

static void show_progress(const wchar_t* name) {
    write_console_fitted(L"Deleting  ", stdout);
    write_console_fitted(name, stdout);
}

static DWORD WINAPI watch_console(void* unused) {
    (void)unused;
    for (;;) {
        Sleep(WATCH_STEP_MS);
        console_lock();
        if (watch.item_active && !watch.progress_shown &&
            GetTickCount64() - watch.item_since >= PROGRESS_DELAY_MS) {
            // The held lines go out first (the fitted write does that).
            show_progress(watch.name);
            watch.progress_shown = 1;
        } else if (console_held_age() >= HOLD_MS) {
            (void)console_release();
        }
        console_unlock();
    }
}

// 1 when the console's lines are held and watched; set up at the first item
// on a console. Without its thread every line goes out at once.
static int console_watched() {
    if (!watch.tried) {
        watch.tried = 1;
        if (!stream_is_console(stdout)) {
            return 0;
        }
        console_hold_start();
        HANDLE thread = CreateThread(nullptr, WATCH_STACK_BYTES, watch_console, nullptr,
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (thread != nullptr) {
            CloseHandle(thread);
            watch.running = 1;
        }
    }
    return watch.running;
}

void echo_start(const wchar_t* name, const RunSettings* settings) {
    if (settings->quiet) {
        return;
    }
    // Only a console shows the progress text; a redirected output gets the
    // result lines alone.
    if (!console_watched()) {
        show_progress(name);
        return;
    }
    console_lock();
    watch.name = name;
    watch.item_since = GetTickCount64();
    watch.progress_shown = 0;
    watch.item_active = 1;
    if (console_held_age() >= HOLD_MS) {
        (void)console_release();
    }
    console_unlock();
}

// The result line of an item, first then second then third: held when the
// console's lines are watched and no progress text of the item is on the
// console (the "\r" is kept too, so the console gets the very text it always
// got, less the progress text); else written at once after a "\r" that
// brings the cursor back over the progress text.
static void result_line(const wchar_t* first, const wchar_t* second, const wchar_t* third) {
    if (watch.running) {
        console_lock();
        int shown = watch.progress_shown;
        watch.item_active = 0;
        watch.progress_shown = 0;
        if (!shown) {
            wchar_t line[HELD_LINE_UNITS];
            int length = _snwprintf(line, HELD_LINE_UNITS, L"\r%s%s%s\n", first, second, third);
            if (length > 0 && static_cast<size_t>(length) < HELD_LINE_UNITS &&
                console_hold(line, static_cast<size_t>(length)) == 0) {
                console_unlock();
                return;
            }
        }
        write_console_fitted(L"\r", stdout);
        print_stdout(L"%s%s%s\n", first, second, third);
        console_unlock();
        return;
    }
    write_console_fitted(L"\r", stdout);
    print_stdout(L"%s%s%s\n", first, second, third);
}

void echo_done(const wchar_t* name, const RunSettings* settings) {
    if (settings->quiet) {
        return;
    }
    // "Deleted   " is as wide as "Deleting  ", so the line overwrites the progress.
    result_line(L"Deleted   ", name, L"");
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
    result_line(name, L" - ", message_text(MSG_ACCESS_DENIED));
}
