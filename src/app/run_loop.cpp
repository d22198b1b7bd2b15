// The run loop: every option is read first, wherever it stands, then the
// command line is judged, then every name is deleted in command-line order.
#include "app/run_loop.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "app/option_pass.h"
#include "app/process_env.h"
#include "app/run_options.h"
#include "app/usage_screen.h"
#include "delete/list_file.h"
#include "delete/remove_pattern.h"
#include "delete/taken_items.h"
#include "io/stream_mode.h"
#include "io/text_output.h"
#include "parse/ascii_chars.h"
#include "res/messages.h"

volatile sig_atomic_t abort_requested = 0;

void init_run_options(RunOptions* options, FilterLimits* limits, RunErrors* errors) {
    options->folders = 0;
    options->hidden = 0;
    options->read_only = 0;
    options->recurse = 0;
    options->permanent = 0;
    options->quiet = 0;
    options->no_summary = 0;
    options->preview = 0;
    options->max_depth = 0;
    options->limits = nullptr;
    options->errors = errors;
    options->taken = nullptr;
    limits->latest_write = UINT64_MAX;
    limits->earliest_write = 0;
    limits->max_size = INT64_MAX;
    limits->min_size = 0;
    errors->memory_error = 0;
    errors->list_file_error = 0;
}

void on_interrupt(int signal_number) {
    // The runtime resets the handler before each delivery.
    signal(signal_number, on_interrupt);
    abort_requested = 1;
}

void show_date_examples(wchar_t prefix, const wchar_t* keyword) {
    print_stream(stderr, L"%s", message_text(MSG_DATE_FORMAT_HINT));
    print_stream(stderr, L"     \"%c%s:2000-12-21,14:30\", \"%c%s:2000-12-21\", \"%c%s:14:30\"\n",
                 prefix, keyword, prefix, keyword, prefix, keyword);
    print_stream(stderr, L"     \"%c%s:1monthsago\", \"%c%s:30daysago\", \"%c%s:24hoursago\"\n",
                 prefix, keyword, prefix, keyword, prefix, keyword);
}

static int run_deletion_pass(int argc, RunOptions* options_record, RunErrors* errors_record);

int run_command_line(int argc) {
    RunOptions options;
    FilterLimits limits;
    RunErrors errors;
    init_run_options(&options, &limits, &errors);
    OptionPass pass = {0, 0, 0, 0};

    for (int i = 1; i < argc; ++i) {
        const wchar_t* argument = wide_arg(i);
        int verdict = read_option(argument, &options, &limits, &pass);
        if (verdict == OPTION_INVALID) {
            pass.last_invalid = i;
        } else if (verdict == OPTION_BAD_DATE) {
            // A bad date ends the run at once, before the output set-up, so
            // a redirected standard error gets these lines as code-page text.
            print_stream(stderr, L"%s: %s\n", message_text(MSG_INVALID_PARAMETER), argument);
            show_date_examples(argument[0], ascii_lower(argument[1]) == L'a' ? L"after"
                                                                             : L"before");
            return 1;
        }
    }

    select_stream_encoding(stdout, pass.wide_output ? 1 : -1);
    select_stream_encoding(stderr, pass.wide_output ? 1 : -1);

    if (pass.usage_requested || argc < 2) {
        show_usage();
        return 1;
    }
    if (pass.last_invalid != 0) {
        print_stream(stderr, L"%s: %s\n", message_text(MSG_INVALID_PARAMETER),
                     wide_arg(pass.last_invalid));
        return 1;
    }
    if (!pass.name_seen) {
        print_stream(stderr, L"%s\n", message_text(MSG_FILE_NOT_SPECIFIED));
        return 1;
    }
    if (options.limits != nullptr && options.folders) {
        print_stream(stderr, L"%s: %s\n", message_text(MSG_CONFLICTING_PARAMETERS), L"-d");
        return 1;
    }

    if (options.preview) {
        options.taken = taken_items_new();
        if (options.taken == nullptr) {
            print_stream(stderr, L"- %s\n", message_text(MSG_UNKNOWN_ERROR));
            return 1;
        }
    }
    int status = run_deletion_pass(argc, &options, &errors);
    taken_items_release(options.taken);
    return status;
}

// The deletion pass and the ending of a run whose options are complete.
static int run_deletion_pass(int argc, RunOptions* options_record, RunErrors* errors_record) {
    RunOptions& options = *options_record;
    RunErrors& errors = *errors_record;
    // Only now does Ctrl+C stop the program cleanly instead of ending it.
    signal(SIGINT, on_interrupt);
    uint32_t total = 0;
    for (int i = 1; i < argc; ++i) {
        if (abort_requested || errors.memory_error) {
            break;
        }
        if (errors.list_file_error) {
            return 1;
        }
        const wchar_t* argument = wide_arg(i);
        if (is_option_argument(argument)) {
            continue;
        }
        if (argument[0] == L'@') {
            total += remove_list_file(argument + 1, &options);
        } else {
            total += remove_file_spec(argument, &options);
        }
    }

    if (errors.list_file_error) {
        return 1;
    }
    if (abort_requested) {
        print_stream(stderr, L"- %s\n", message_text(MSG_ABORTED));
        return 1;
    }
    if (errors.memory_error) {
        print_stream(stderr, L"- %s\n", message_text(MSG_UNKNOWN_ERROR));
        return 1;
    }
    // Every deletion has been done; a line that could not be written to a
    // redirected output (full disk, closed pipe) still fails the run.
    if (options.quiet || options.no_summary) {
        return output_write_failed() ? 1 : 0;
    }
    int shown = static_cast<int>(total);
    if (options.preview) {
        // The summary of a preview comes from the catalogue, with its count.
        unsigned id = options.folders ? (total == 1 ? MSG_FILE_FOLDER_SELECTED
                                                    : MSG_FILES_FOLDERS_SELECTED)
                                      : (total == 1 ? MSG_FILE_SELECTED : MSG_FILES_SELECTED);
        const wchar_t* text = message_text(id);
        const wchar_t* count_at = wcsstr(text, L"%d");
        if (count_at != nullptr) {
            print_stdout(L"%.*s%d%s\n", static_cast<int>(count_at - text), text, shown,
                         count_at + 2);
        }
        return output_write_failed() ? 1 : 0;
    }
    if (options.folders) {
        print_narrow_stdout("%d %s/%s deleted.\n", shown, total == 1 ? "file" : "files",
                            total == 1 ? "folder" : "folders");
    } else {
        print_narrow_stdout("%d %s deleted.\n", shown, total == 1 ? "file" : "files");
    }
    return output_write_failed() ? 1 : 0;
}
