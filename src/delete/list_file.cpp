// @ list files: every non-empty line is one file specification, never an
// option and never another list file.
#include "delete/list_file.h"

#include <cstdio>
#include <cwchar>

#include "delete/remove_pattern.h"
#include "delete/run_plan.h"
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
    if (state->plan != nullptr && names_device(name)) {
        // CON and its kind are devices whether or not they open now: the
        // run that the plan is for may have a console to read.
        ++state->tally.lists_unopened;
        run_plan_list(state->plan, "device", name);
        print_stream(stderr, L"%s - \"%s\"\n", message_text(MSG_LIST_FILE_ERROR), name);
        return 0;
    }
    FILE* stream = open_stream(name, L"r");
    if (stream == nullptr) {
        ++state->tally.lists_unopened;
        run_plan_list(state->plan, "missing", name);
        print_stream(stderr, L"%s - \"%s\"\n", message_text(MSG_LIST_FILE_ERROR), name);
        return 0;
    }
    if (state->plan != nullptr) {
        // A plan is made of list files on disk only. The names of the
        // console, a pipe or a device could not be read a second time by
        // the run that the plan is for, so they are not read at all: the
        // plan says what the list file is, and the line reports it as a
        // list file that cannot be read.
        const char* kind = list_kind(stream);
        run_plan_list(state->plan, kind, name);
        if (kind[0] != 'f') {
            ++state->tally.lists_unopened;
            close_stream(stream);
            print_stream(stderr, L"%s - \"%s\"\n", message_text(MSG_LIST_FILE_ERROR), name);
            return 0;
        }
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
