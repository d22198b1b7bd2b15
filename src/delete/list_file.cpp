// @ list files: every non-empty line is one file specification, never an
// option and never another list file; with -0 every run of bytes between
// NULs is one. @- reads the list from standard input.
#include "delete/list_file.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "delete/remove_pattern.h"
#include "delete/run_plan.h"
#include "base/own_process.h"
#include "fs/full_path.h"
#include "io/stream_mode.h"
#include "io/stream_table.h"
#include "io/text_input.h"
#include "io/whole_list.h"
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

// What an open list file is, for the plan's list record: a file on disk, or
// what else it is.
static ListKind list_kind(FILE* stream) {
    if (stream == stdin) {
        return LIST_KIND_STDIN;
    }
    if (stream_is_console(stream)) {
        return LIST_KIND_CONSOLE;
    }
    if (is_character_device(stream)) {
        return LIST_KIND_DEVICE;
    }
    HANDLE handle = stream_handle(stream);
    DWORD type = handle != nullptr ? GetFileType(handle) : FILE_TYPE_UNKNOWN;
    return type == FILE_TYPE_DISK   ? LIST_KIND_FILE
           : type == FILE_TYPE_PIPE ? LIST_KIND_PIPE
                                    : LIST_KIND_DEVICE;
}

// The name of standard input as a list file: @-.
static int names_standard_input(const wchar_t* name) {
    return name[0] == L'-' && name[1] == L'\0';
}

static void report_list_error(const wchar_t* name, int number, RunState* state) {
    print_stream(stderr, L"%s - \"%s\" (%d)\n", message_text(MSG_LIST_FILE_ERROR), name, number);
    state->list_file_error = 1;
}

// The lines of a list set up by select_list_encoding, one name each.
static uint32_t remove_list_lines(FILE* stream, const wchar_t* name, const RunSettings* settings,
                                  RunState* state) {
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
            report_list_error(name, line_number, state);
            break;
        }
        if (line[0] == L'\0') {
            continue;
        }
        strip_quotes(line);
        sum += remove_file_spec(line, settings, state);
    }
    return sum;
}

// One name of a NUL-separated list: the bytes (or, for UTF-16, the units)
// converted strictly into buffer (LIST_LINE_CHARS). 0 when they are no text
// in the encoding, hold a U+FEFF, or do not fit; else the length.
static int nul_list_name(const unsigned char* bytes, size_t length, int utf16, unsigned code_page,
                         wchar_t* buffer) {
    int count = 0;
    if (utf16) {
        size_t units = length / 2;
        if (units > LIST_LINE_LIMIT) {
            return 0;
        }
        for (size_t i = 0; i < units; ++i) {
            buffer[i] = static_cast<wchar_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        }
        count = static_cast<int>(units);
        // A lone half of a surrogate pair is no character.
        for (int i = 0; i < count; ++i) {
            wchar_t unit = buffer[i];
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                if (i + 1 >= count || buffer[i + 1] < 0xDC00 || buffer[i + 1] > 0xDFFF) {
                    return 0;
                }
                ++i;
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                return 0;
            }
        }
    } else {
        if (length > static_cast<size_t>(LIST_LINE_LIMIT) * 4) {
            return 0;
        }
        count = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS,
                                    reinterpret_cast<const char*>(bytes), static_cast<int>(length),
                                    buffer, LIST_LINE_LIMIT);
        if (count <= 0) {
            return 0;
        }
    }
    buffer[count] = L'\0';
    for (int i = 0; i < count; ++i) {
        if (buffer[i] == 0xFEFF) {
            return 0;
        }
    }
    return count;
}

// A NUL-separated list (-0), read whole: every run of bytes between NULs
// (of units between U+0000 in UTF-16) is one name exactly as it stands, with
// no line ends, no Ctrl-Z rule and no quotes taken off; empty runs are
// skipped. FF FE makes it UTF-16, EF BB BF UTF-8, bytes that are UTF-8 with
// a character above ASCII UTF-8, anything else ANSI text. A name that is no
// text in that encoding stops the reading with its number.
static uint32_t remove_nul_list(const unsigned char* bytes, size_t length, const wchar_t* name,
                                const RunSettings* settings, RunState* state) {
    int utf16 = 0;
    unsigned code_page = CP_ACP;
    size_t at = 0;
    if (length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        utf16 = 1;
        at = 2;
        if (length % 2 != 0) {
            // A lone byte at the end is half a unit.
            report_list_error(name, 1, state);
            return 0;
        }
    } else if (length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        code_page = CP_UTF8;
        at = 3;
    } else if (is_utf8_text(bytes, length)) {
        code_page = CP_UTF8;
    }
    size_t step = utf16 ? 2 : 1;
    wchar_t buffer[LIST_LINE_CHARS];
    int number = 0;
    uint32_t sum = 0;
    while (at < length) {
        size_t end = at;
        while (end < length && !(bytes[end] == 0 && (!utf16 || bytes[end + 1] == 0))) {
            end += step;
        }
        if (end > at) {
            ++number;
            if (nul_list_name(bytes + at, end - at, utf16, code_page, buffer) == 0) {
                report_list_error(name, number, state);
                return sum;
            }
            sum += remove_file_spec(buffer, settings, state);
        }
        at = end + step;
    }
    return sum;
}

uint32_t remove_list_file(const wchar_t* name, const RunSettings* settings, RunState* state) {
    int standard_input = names_standard_input(name);
    // Under Wine, /dev/stdin and /dev/fd/N name the program's own standard
    // input or descriptor to a Linux user, but Wine's server opens every
    // file and would find its own there: they are opened through the
    // program's own process instead.
    wchar_t own_descriptor[80];
    const wchar_t* opened_name =
        !standard_input && own_descriptor_path(name, own_descriptor,
                                               sizeof own_descriptor / sizeof own_descriptor[0]) != 0
            ? own_descriptor
            : name;
    FILE* stream = standard_input ? stdin : open_stream(opened_name, L"r");
    if (stream == nullptr) {
        ++state->tally.lists_unopened;
        // CON and its kind are devices whether or not they open now.
        run_plan_list(state->plan, names_device(name) ? LIST_KIND_DEVICE : LIST_KIND_MISSING, name);
        print_stream(stderr, L"%s - \"%s\"\n", message_text(MSG_LIST_FILE_ERROR), name);
        return 0;
    }
    // The run reads each list once, whatever it is, and its plan says what
    // the list was.
    if (state->plan != nullptr) {
        run_plan_list(state->plan, list_kind(stream), name);
    }
    // The file is read as bytes: FF FE makes it UTF-16, EF BB BF UTF-8, and
    // anything else is read whole first, then as UTF-8 when all of it is
    // UTF-8 with a character above ASCII, else as ANSI text. The console
    // (@CON, or @- on a console) is read as it always was.
    int encoding = select_list_encoding(stream);
    unsigned char* bytes = nullptr;
    size_t length = 0;
    int whole = encoding >= 0 && encoding != LIST_DEVICE &&
                (settings->nul_lists || encoding == LIST_CODE_PAGE);
    if (encoding < 0 || (whole && read_whole_list(stream, &bytes, &length) != 0)) {
        if (!standard_input) {
            close_stream(stream);
        }
        report_list_error(name, 1, state);
        return 0;
    }
    uint32_t sum = 0;
    if (settings->nul_lists && whole) {
        sum = remove_nul_list(bytes, length, name, settings, state);
    } else {
        if (whole) {
            if (is_utf8_text(bytes, length)) {
                stream_set_bits(stream, STREAM_UTF8);
            }
            read_list_from_memory(stream, bytes, length);
        }
        sum = remove_list_lines(stream, name, settings, state);
        read_list_from_memory(nullptr, nullptr, 0);
    }
    free(bytes);
    if (!standard_input) {
        close_stream(stream);
    }
    return sum;
}
