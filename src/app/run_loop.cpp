// The run loop: every option is read first, wherever it stands, then the
// command line is judged, then every name is deleted in command-line order.
#include "app/run_loop.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "app/run_options.h"
#include "app/usage_screen.h"
#include "delete/list_file.h"
#include "delete/remove_spec.h"
#include "app/process_env.h"
#include "io/stream_mode.h"
#include "io/text_output.h"
#include "parse/ascii_chars.h"
#include "parse/date_expr.h"
#include "parse/option_values.h"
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
    options->max_depth = 0;
    options->limits = nullptr;
    options->errors = errors;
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

static wchar_t ascii_lower(wchar_t c) {
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// What the option pass learns besides the RunOptions.
struct OptionPass {
    int usage_requested;
    int wide_output;
    int name_seen;
    int last_invalid; // 0: none
};

// Only a real - or / starts an option. The test is made on the wide argument:
// the ANSI copy is converted with best-fit mapping, which turns look-alike
// dashes and slashes (U+FF0D, U+2212, U+2010, U+2011; U+FF0F, U+2215,
// U+2044) into - and /, and would make a file name a switch.
int is_option_argument(const wchar_t* argument) {
    return argument[0] == L'-' || argument[0] == L'/';
}

// -s and -s:N, N in ASCII decimal digits up to 4294967295.
int read_depth_option(const wchar_t* argument, RunOptions* options) {
    options->recurse = 1;
    if (argument[2] == L'\0') {
        return 0;
    }
    if (argument[2] != L':' || !is_ascii_digit(argument[3])) {
        return 1;
    }
    uint64_t depth = 0;
    const wchar_t* digit = argument + 3;
    for (; is_ascii_digit(*digit); ++digit) {
        depth = depth * 10 + static_cast<uint64_t>(*digit - L'0');
        if (depth > 0xFFFFFFFFULL) {
            return 1;
        }
    }
    if (*digit != L'\0') {
        return 1;
    }
    options->max_depth = static_cast<uint32_t>(depth);
    // -s:0 turns recursion off again, and with it the depth limit.
    if (depth == 0) {
        options->recurse = 0;
    }
    return 0;
}

// -max:NUM and -min:NUM; text is the argument after its switch character.
int read_size_option(const wchar_t* text, FilterLimits* limits) {
    size_t length = 0;
    int64_t* target = nullptr;
    if (match_keyword_prefix(text, L"max", &length) == 0) {
        target = &limits->max_size;
    } else if (match_keyword_prefix(text, L"min", &length) == 0) {
        target = &limits->min_size;
    } else {
        return -1;
    }
    const wchar_t* value = text + length;
    if (value[0] != L':' || !is_ascii_digit(value[1])) {
        return 1;
    }
    int64_t number = 0;
    const wchar_t* end = nullptr;
    if (parse_integer(&number, value + 1, &end, 0, L",") != 0 || *end != L'\0') {
        return 1;
    }
    *target = number;
    return 0;
}

// The switches that are one letter and nothing after it, and the flag each
// one sets; null for any other letter.
static int* letter_switch(wchar_t letter, RunOptions* options, OptionPass* pass) {
    switch (letter) {
    case L'?':
        return &pass->usage_requested;
    case L'd':
        return &options->folders;
    case L'h':
        return &options->hidden;
    case L'r':
        return &options->read_only;
    case L'u':
        return &options->permanent;
    case L'n':
        return &options->quiet;
    case L'z':
        return &options->no_summary;
    case L'w':
        return &pass->wide_output;
    default:
        return nullptr;
    }
}

int run_command_line(int argc) {
    RunOptions options;
    FilterLimits limits;
    RunErrors errors;
    init_run_options(&options, &limits, &errors);
    OptionPass pass = {0, 0, 0, 0};

    for (int i = 1; i < argc; ++i) {
        const wchar_t* argument = wide_arg(i);
        if (!is_option_argument(argument)) {
            pass.name_seen = 1;
            continue;
        }
        int invalid = 0;
        wchar_t letter = ascii_lower(argument[1]);
        int* flag = letter_switch(letter, &options, &pass);
        if (flag != nullptr) {
            // -?x still shows the usage screen, which wins over the error.
            *flag = 1;
            invalid = argument[2] != L'\0';
        } else if (letter == L's') {
            invalid = read_depth_option(argument, &options);
        } else if (letter == L'a' || letter == L'b') {
            const wchar_t* keyword = letter == L'a' ? L"after" : L"before";
            size_t length = 0;
            if (match_keyword_prefix(argument + 1, keyword, &length) != 0) {
                invalid = 1;
            } else {
                options.limits = &limits;
                const wchar_t* rest = argument + 1 + length;
                int after = letter == L'a';
                uint64_t* target = after ? &limits.earliest_write : &limits.latest_write;
                if (rest[0] != L':' || parse_date_limit(rest + 1, target, after ? 0 : 1) != 0) {
                    // A bad date ends the run at once, before the output
                    // set-up, so a redirected standard error gets these lines
                    // as code-page text.
                    print_stream(stderr, L"%s: %s\n", message_text(MSG_INVALID_PARAMETER),
                                 argument);
                    show_date_examples(argument[0], keyword);
                    return 1;
                }
            }
        } else if (letter == L'm') {
            int result = read_size_option(argument + 1, &limits);
            if (result >= 0) {
                options.limits = &limits;
            }
            invalid = result != 0;
        } else {
            invalid = 1;
        }
        if (invalid) {
            pass.last_invalid = i;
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
    if (options.quiet || options.no_summary) {
        return 0;
    }
    int shown = static_cast<int>(total);
    if (options.folders) {
        print_narrow_stdout("%d %s/%s deleted.\n", shown, total == 1 ? "file" : "files",
                            total == 1 ? "folder" : "folders");
    } else {
        print_narrow_stdout("%d %s deleted.\n", shown, total == 1 ? "file" : "files");
    }
    return 0;
}
