// The run loop: every option is read first, wherever it stands, then the
// command line is judged, then every name is deleted in command-line order.
#include "app/run_loop.h"

#include <windows.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "app/option_pass.h"
#include "app/process_env.h"
#include "app/usage_screen.h"
#include "delete/list_file.h"
#include "delete/remove_pattern.h"
#include "delete/run_plan.h"
#include "record/run_record.h"
#include "delete/run_settings.h"
#include "delete/run_state.h"
#include "undo/undo_run.h"
#include "io/stream_mode.h"
#include "io/formatted_output.h"
#include "io/text_output.h"
#include "parse/calendar.h"
#include "base/argument_bytes.h"
#include "base/ascii_chars.h"
#include "base/own_process.h"
#include "base/wine_host.h"
#include "res/messages.h"

void on_interrupt(int signal_number) {
    // The runtime resets the handler before each delivery. Should the new
    // handler not take, the next Ctrl+C ends the program as it would before
    // the deletion pass.
    (void)signal(signal_number, on_interrupt);
    abort_requested = 1;
}

void show_date_examples(wchar_t prefix, const wchar_t* keyword) {
    print_stream(stderr, L"%s", message_text(MSG_DATE_FORMAT_HINT));
    print_stream(stderr, L"     \"%c%s:2000-12-21,14:30\", \"%c%s:2000-12-21\", \"%c%s:14:30\"\n",
                 prefix, keyword, prefix, keyword, prefix, keyword);
    print_stream(stderr, L"     \"%c%s:1monthsago\", \"%c%s:30daysago\", \"%c%s:24hoursago\"\n",
                 prefix, keyword, prefix, keyword, prefix, keyword);
}

static int run_deletion_pass(int argc, int options_end, const RunSettings* settings,
                             RunState* state);
static int run_undo(const OptionPass* pass, const RunSettings* settings, int argc);
static int ending_status(const RunSettings* settings, const RunTally& tally);

// A summary line of the catalogue with its one count.
static void print_summary(unsigned id, uint32_t total) {
    const wchar_t* text = message_text(id);
    const wchar_t* count_at = wcsstr(text, L"%d");
    if (count_at != nullptr) {
        print_stdout(L"%.*s%d%s\n", static_cast<int>(count_at - text), text,
                     static_cast<int>(total), count_at + 2);
    }
}

// The summary of a preview: its catalogue line for the count and for what
// the items may be (folders: -d).
static void print_selected_summary(int folders, uint32_t total) {
    print_summary(folders ? (total == 1 ? MSG_FILE_FOLDER_SELECTED : MSG_FILES_FOLDERS_SELECTED)
                          : (total == 1 ? MSG_FILE_SELECTED : MSG_FILES_SELECTED),
                  total);
}

static uint64_t time_now() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return filetime_value(&now);
}

// 1 when an argument of the command line is a list file (@FILE): an undo
// takes names, but no list file.
static int names_list_file(int argc) {
    for (int i = 1; i < argc; ++i) {
        const wchar_t* argument = wide_arg(i);
        if (!is_option_argument(argument) && argument[0] == L'@') {
            return 1;
        }
    }
    return 0;
}

// 1 when the options of an undo come with what only a deletion takes: a
// list file, a depth of -s, or an option that chooses what is deleted or
// how.
static int undo_conflicts(const OptionPass& pass, const RunSettings& settings, int argc) {
    return (pass.name_seen && names_list_file(argc)) || settings.folders || settings.hidden ||
           settings.read_only || settings.permanent || settings.limits != nullptr ||
           settings.max_depth != 0;
}

// 1 when the command line asks for a preview besides the -l:FILE of its
// plan: a plain -l, or a second -l:FILE, which counts as one.
static int previews_itself(const OptionPass* pass) {
    return pass->plain_previews > 0 || pass->plan_files > 1;
}

// The plan of a command line that stops at its verdict, before any item:
// what it would do, each argument that is no valid option (invalid holds
// their indexes, up to the last), and why it stops. Nothing more is said
// when the plan file cannot be written: the verdict's own message is what
// the run reports.
static void plan_stopped_run(const OptionPass* pass, const RunSettings* settings, RunStop why,
                             const int* invalid, int invalid_count) {
    if (pass->plan_file == nullptr) {
        return;
    }
    RunPlan* plan = run_plan_start(pass->plan_file, previews_itself(pass), settings->permanent,
                                   settings->folders);
    if (plan == nullptr) {
        return;
    }
    for (int i = 0; i < invalid_count; ++i) {
        run_plan_invalid(plan, wide_arg(invalid[i]));
    }
    run_plan_stopped(plan, why);
    (void)run_plan_close(plan);
}

// Under Wine: 0 when every argument is the text of the bytes it was given
// as; otherwise the run is refused with one line on standard error, before
// any option is read (a byte that Wine read as "-" or "*" would otherwise be
// an option or a wildcard), and 1. On Windows the arguments come as text.
static int refuse_changed_arguments(int argc) {
    if (!runs_under_wine()) {
        return 0;
    }
    size_t length = 0;
    char* block = read_own_proc_file(L"cmdline", &length);
    const wchar_t** arguments =
        argc > 0 ? static_cast<const wchar_t**>(malloc(static_cast<size_t>(argc) *
                                                       sizeof(const wchar_t*)))
                 : nullptr;
    int found = ARGUMENT_BYTES_UNMATCHED;
    if (block != nullptr && arguments != nullptr) {
        for (int i = 0; i < argc; ++i) {
            arguments[i] = wide_arg(i);
        }
        found = compare_argument_bytes(block, length, argc, arguments, wine_text_to_unix_bytes,
                                       wine_unix_text);
    }
    free(block);
    free(arguments);
    if (found == ARGUMENT_BYTES_SAME) {
        return 0;
    }
    if (found > 0) {
        const wchar_t* text = message_text(MSG_ARGUMENT_NOT_TEXT);
        const wchar_t* count_at = wcsstr(text, L"%d");
        if (count_at != nullptr) {
            print_stream(stderr, L"%.*s%d%s\n", static_cast<int>(count_at - text), text, found,
                         count_at + 2);
        }
    } else {
        print_stream(stderr, L"%s\n", message_text(MSG_ARGUMENTS_UNREAD));
    }
    return 1;
}

// read_option for argument i, after the -- that ends the options: the
// first -- is taken as that end, and every argument after it is a name.
static int read_argument(int i, RunSettings* settings, FilterLimits* limits, OptionPass* pass) {
    const wchar_t* argument = wide_arg(i);
    if (pass->options_end == 0 && is_options_end(argument)) {
        pass->options_end = i;
        return OPTION_TAKEN;
    }
    if (pass->options_end != 0) {
        pass->name_seen = 1;
        return OPTION_NAME;
    }
    return read_option(argument, settings, limits, pass);
}

// The encoding of redirected output: UTF-16 with -w, which wins over
// -utf8; UTF-8 without a byte-order mark and with LF line ends with -utf8;
// else code-page text. A console keeps its wide interface whatever is asked.
static void select_output_encodings(const OptionPass* pass) {
    int request = pass->wide_output ? ENCODING_UTF16
                                    : (pass->utf8_output ? ENCODING_UTF8 : ENCODING_CODE_PAGE);
    select_stream_encoding(stdout, request);
    select_stream_encoding(stderr, request);
}

int run_command_line(int argc) {
    if (refuse_changed_arguments(argc) != 0) {
        return 1;
    }
    RunSettings settings;
    FilterLimits limits;
    init_run_settings(&settings, &limits);
    OptionPass pass = {};
    // The indexes of the invalid arguments, for a plan; without room for
    // them a plan names none.
    int* invalid = argc > 0 ? static_cast<int*>(malloc(static_cast<size_t>(argc) * sizeof(int)))
                            : nullptr;
    int invalid_count = 0;

    for (int i = 1; i < argc; ++i) {
        const wchar_t* argument = wide_arg(i);
        int verdict = read_argument(i, &settings, &limits, &pass);
        if (verdict == OPTION_INVALID) {
            pass.last_invalid = i;
            if (invalid != nullptr) {
                invalid[invalid_count++] = i;
            }
        } else if (verdict == OPTION_BAD_DATE) {
            // A bad date ends the run at once, before the output set-up, so
            // a redirected standard error gets these lines as code-page text.
            print_stream(stderr, L"%s: %s\n", message_text(MSG_INVALID_PARAMETER), argument);
            show_date_examples(argument[0], ascii_lower(argument[1]) == L'a' ? L"after"
                                                                             : L"before");
            if (invalid != nullptr) {
                invalid[invalid_count++] = i;
            }
            plan_stopped_run(&pass, &settings, STOP_BAD_DATE, invalid, invalid_count);
            free(invalid);
            return 1;
        }
    }

    select_output_encodings(&pass);

    RunStop stop = STOP_NONE;
    if (pass.usage_requested || argc < 2) {
        show_usage();
        stop = STOP_USAGE;
    } else if (pass.last_invalid != 0) {
        print_stream(stderr, L"%s: %s\n", message_text(MSG_INVALID_PARAMETER),
                     wide_arg(pass.last_invalid));
        stop = STOP_INVALID_PARAMETER;
    } else if (pass.undo && undo_conflicts(pass, settings, argc)) {
        print_stream(stderr, L"%s: %s\n", message_text(MSG_CONFLICTING_PARAMETERS), L"-undo");
        stop = STOP_CONFLICT;
    } else if (!pass.undo && !pass.name_seen) {
        print_stream(stderr, L"%s\n", message_text(MSG_FILE_NOT_SPECIFIED));
        stop = STOP_NO_NAME;
    } else if (settings.limits != nullptr && settings.folders) {
        print_stream(stderr, L"%s: %s\n", message_text(MSG_CONFLICTING_PARAMETERS), L"-d");
        stop = STOP_CONFLICT;
    }
    if (stop != STOP_NONE) {
        plan_stopped_run(&pass, &settings, stop, invalid, invalid_count);
        free(invalid);
        return 1;
    }
    free(invalid);
    if (pass.undo) {
        return run_undo(&pass, &settings, argc);
    }

    RunState state;
    int opened = run_state_open(&state, &settings, pass.plan_file, previews_itself(&pass));
    if (opened == RUN_STATE_NO_MEMORY) {
        print_stream(stderr, L"- %s\n", message_text(MSG_UNKNOWN_ERROR));
        return 1;
    }
    if (opened == RUN_STATE_NO_PLAN) {
        print_stream(stderr, L"%s - \"%s\"\n", message_text(MSG_PLAN_FILE_ERROR), pass.plan_file);
        return 1;
    }
    // A real run keeps the record of what it sends away, for -undo.
    RunRecord record;
    if (!settings.preview) {
        run_record_init(&record, nullptr, settings.permanent, settings.folders, time_now());
        state.record = &record;
    }
    int status = run_deletion_pass(argc, pass.options_end, &settings, &state);
    if (state.record != nullptr) {
        // A record that cannot be written never fails the run: it says so.
        if (run_record_finish(&record, run_state_stop(&state), time_now()) != 0) {
            print_stream(stderr, L"%s\n", message_text(MSG_RECORD_NOT_WRITTEN));
        }
        state.record = nullptr;
    }
    if (run_state_close(&state) != 0) {
        print_stream(stderr, L"%s - \"%s\"\n", message_text(MSG_PLAN_FILE_ERROR), pass.plan_file);
        status = 1;
    }
    return status;
}

// The status of a run that ends normally: 1 when a line could not be
// written to a redirected output; with -e, 2 when an item was refused or a
// list file could not be opened, 3 when nothing was refused but a name or a
// list line matched nothing; else 0.
static int ending_status(const RunSettings* settings, const RunTally& tally) {
    if (output_write_failed()) {
        return 1;
    }
    if (!settings->exit_detail) {
        return 0;
    }
    if (tally.refused != 0 || tally.lists_unopened != 0) {
        return 2;
    }
    return tally.unmatched != 0 ? 3 : 0;
}

// The deletion pass and the ending of a run whose settings are complete.
static int run_deletion_pass(int argc, int options_end, const RunSettings* settings,
                             RunState* state) {
    // Only now does Ctrl+C stop the program cleanly instead of ending it
    // (without the handler it still ends it, as before).
    (void)signal(SIGINT, on_interrupt);
    uint32_t total = 0;
    for (int i = 1; i < argc; ++i) {
        if (abort_requested || state->memory_error) {
            break;
        }
        if (state->list_file_error) {
            return 1;
        }
        const wchar_t* argument = wide_arg(i);
        if (i == options_end || ((options_end == 0 || i < options_end) &&
                                 is_option_argument(argument))) {
            continue;
        }
        if (argument[0] == L'@') {
            total += remove_list_file(argument + 1, settings, state);
        } else {
            total += remove_file_spec(argument, settings, state);
        }
    }

    if (state->list_file_error) {
        return 1;
    }
    if (abort_requested) {
        print_stream(stderr, L"- %s\n", message_text(MSG_ABORTED));
        return 1;
    }
    if (state->memory_error) {
        print_stream(stderr, L"- %s\n", message_text(MSG_UNKNOWN_ERROR));
        return 1;
    }
    // Every deletion has been done; a line that could not be written to a
    // redirected output (full disk, closed pipe) still fails the run.
    if (settings->quiet || settings->no_summary) {
        return ending_status(settings, state->tally);
    }
    int shown = static_cast<int>(total);
    if (settings->preview) {
        print_selected_summary(settings->folders, total);
        return ending_status(settings, state->tally);
    }
    if (settings->folders) {
        print_narrow_stdout("%d %s/%s deleted.\n", shown, total == 1 ? "file" : "files",
                            total == 1 ? "folder" : "folders");
    } else {
        print_narrow_stdout("%d %s deleted.\n", shown, total == 1 ? "file" : "files");
    }
    return ending_status(settings, state->tally);
}

// The names of an undo's command line (its arguments that are no option),
// into a block the caller frees; *count of them. Null when memory ran out.
static const wchar_t** undo_names(int argc, int options_end, int* count) {
    *count = 0;
    const wchar_t** names = static_cast<const wchar_t**>(
        malloc(static_cast<size_t>(argc > 0 ? argc : 1) * sizeof(const wchar_t*)));
    for (int i = 1; i < argc && names != nullptr; ++i) {
        // After the -- that ends the options, every argument is a name.
        int after_end = options_end != 0 && i > options_end;
        if (i != options_end && (after_end || !is_option_argument(wide_arg(i)))) {
            names[(*count)++] = wide_arg(i);
        }
    }
    return names;
}

// A command line with -undo: the plan, when one is asked for, says that the
// run undoes (stopped undo: it hands nothing to the shell's deletion) and
// holds a record for each chosen item (item: it would come back; refused:
// why not); then the run's chosen items are put back
// (with -l, listed), and the summary and the exit status follow as for a
// deletion.
static int run_undo(const OptionPass* pass, const RunSettings* settings, int argc) {
    UndoChoice choice = {};
    choice.run = pass->undo_run != 0 ? pass->undo_run : 1u;
    choice.recurse = settings->recurse;
    const wchar_t** names = undo_names(argc, pass->options_end, &choice.name_count);
    if (names == nullptr) {
        print_stream(stderr, L"- %s\n", message_text(MSG_UNKNOWN_ERROR));
        return 1;
    }
    choice.names = names;
    if (pass->plan_file != nullptr) {
        choice.plan = run_plan_start(pass->plan_file, previews_itself(pass), 0, 0);
        if (choice.plan == nullptr) {
            print_stream(stderr, L"%s - \"%s\"\n", message_text(MSG_PLAN_FILE_ERROR),
                         pass->plan_file);
            free(names);
            return 1;
        }
        // The word of an undo stands first: what follows comes back from the
        // bin, and nothing is handed to the shell's deletion.
        run_plan_stopped(choice.plan, STOP_UNDO);
    }
    (void)signal(SIGINT, on_interrupt);
    RunTally tally = {};
    UndoResult result = undo_run(settings, &tally, nullptr, &choice);
    free(names);
    if (choice.plan != nullptr) {
        if (run_plan_close(choice.plan) != 0) {
            print_stream(stderr, L"%s - \"%s\"\n", message_text(MSG_PLAN_FILE_ERROR),
                         pass->plan_file);
            return 1;
        }
    }
    if (result.outcome == UNDO_NO_RUN) {
        print_stream(stderr, L"%s\n", message_text(MSG_NO_RUN_TO_UNDO));
        // Nothing matched: with -e, status 3.
        ++tally.unmatched;
        return ending_status(settings, tally);
    }
    if (result.outcome == UNDO_FAILED) {
        return 1;
    }
    if (result.outcome == UNDO_ABORTED) {
        print_stream(stderr, L"- %s\n", message_text(MSG_ABORTED));
        return 1;
    }
    if (!settings->quiet && !settings->no_summary) {
        uint32_t total = result.restored;
        if (settings->preview) {
            print_selected_summary(result.folders, total);
        } else {
            print_summary(result.folders ? (total == 1 ? MSG_FILE_FOLDER_RESTORED
                                                       : MSG_FILES_FOLDERS_RESTORED)
                                         : (total == 1 ? MSG_FILE_RESTORED : MSG_FILES_RESTORED),
                          total);
        }
    }
    return ending_status(settings, tally);
}
