// @ list files: every non-empty line is one file specification, never an
// option and never another list file.
#include "delete/list_file.h"

#include <cstdio>
#include <cwchar>

#include "delete/remove_pattern.h"
#include "delete/run_plan.h"
#include "base/own_process.h"
#include "fs/full_path.h"
#include "io/stream_mode.h"
#include "io/stream_table.h"
#include "io/text_input.h"
#include "io/formatted_output.h"
#include "res/messages.h"

// Removes one double quote at the start and, then, one at the end, in place.
static void strip_quotes(wchar_t* line) {
    if (line[0] != L'"') {
        return;
    }
    size_t length = wcslen(line);
    wmemmove(line, line + 1, length);
    length -= 1;
    if (length > 0 && line[length - 1] == L'"') {
        line[length - 1] = L'\0';
    }
}

// The word of a plan's list record for an open list file: "file" for a disk
// file, else what else it is.
static const char* list_kind(FILE* stream) {
    if (stream_is_console(stream)) {
        return "console";
    }
    if (is_character_device(stream)) {
        return "device";
    }
    HANDLE handle = stream_handle(stream);
    DWORD type = handle != nullptr ? GetFileType(handle) : FILE_TYPE_UNKNOWN;
    return type == FILE_TYPE_DISK ? "file" : (type == FILE_TYPE_PIPE ? "pipe" : "device");
}

uint32_t remove_list_file(const wchar_t* name, const RunSettings* settings, RunState* state) {
    // Under Wine, /dev/stdin and /dev/fd/N name the program's own standard
    // input or descriptor to a Linux user, but Wine's server opens every
    // file and would find its own there: they are opened through the
    // program's own process instead.
    wchar_t own_descriptor[80];
    const wchar_t* opened_name =
        own_descriptor_path(name, own_descriptor, sizeof own_descriptor / sizeof own_descriptor[0]) != 0
            ? own_descriptor
            : name;
    FILE* stream = open_stream(opened_name, L"r");
    if (stream == nullptr) {
        ++state->tally.lists_unopened;
        // CON and its kind are devices whether or not they open now.
        run_plan_list(state->plan, names_device(name) ? "device" : "missing", name);
        print_stream(stderr, L"%s - \"%s\"\n", message_text(MSG_LIST_FILE_ERROR), name);
        return 0;
    }
    // The run reads each list once, whatever it is, and its plan says what
    // the list was.
    if (state->plan != nullptr) {
        run_plan_list(state->plan, list_kind(stream), name);
    }
    // The file is read as bytes: FF FE makes it UTF-16, EF BB BF UTF-8, and
    // anything else is ANSI text. The console (@CON) is read as it always was.
    if (select_list_encoding(stream) < 0) {
        close_stream(stream);
        print_stream(stderr, L"%s - \"%s\" (%d)\n", message_text(MSG_LIST_FILE_ERROR), name, 1);
        state->list_file_error = 1;
        return 0;
    }

    wchar_t line[LIST_LINE_CHARS];
    int line_number = 0;
    uint32_t sum = 0;
    // After Ctrl+C the file is still read to its end; every line then returns
    // at once, and the run loop reports the abort afterwards.
    int invalid = 0;
    while (read_checked_line(line, LIST_LINE_CHARS, stream, CP_ACP, &invalid) != nullptr) {
        ++line_number;
        wchar_t* line_feed = wcschr(line, L'\n');
        if (line_feed != nullptr) {
            *line_feed = L'\0';
        }
        // A line is taken only as it was written: one that held a NUL, a
        // Ctrl-Z or bytes that form no character would otherwise reach the
        // deletion as a shorter name, or with "?", which is a wildcard.
        if (invalid || (line_feed == nullptr && !stream_at_eof(stream))) {
            // The line could not be read as written, did not fit, or the
            // read failed before the end.
            print_stream(stderr, L"%s - \"%s\" (%d)\n", message_text(MSG_LIST_FILE_ERROR), name,
                         line_number);
            state->list_file_error = 1;
            break;
        }
        if (line[0] == L'\0') {
            continue;
        }
        strip_quotes(line);
        sum += remove_file_spec(line, settings, state);
    }
    close_stream(stream);
    return sum;
}
