// The option pass: one table of the options (the words, the single-letter
// switches, -s:N, -l:FILE, the size and date keywords), read in its order.
#include "app/option_pass.h"

#include <cstddef>
#include <cstdint>

#include "base/ascii_chars.h"
#include "parse/date_expr.h"
#include "parse/option_values.h"

// Only a real - or / starts an option. The test is made on the wide argument:
// the ANSI copy is converted with best-fit mapping, which turns look-alike
// dashes and slashes (U+FF0D, U+2212, U+2010, U+2011; U+FF0F, U+2215,
// U+2044) into - and /, and would make a file name a switch.
int is_option_argument(const wchar_t* argument) {
    return argument[0] == L'-' || argument[0] == L'/';
}

int is_options_end(const wchar_t* argument) {
    return argument[0] == L'-' && argument[1] == L'-' && argument[2] == L'\0';
}

// -s and -s:N, N in ASCII decimal digits up to OPTION_DEPTH_MOST.
static int read_depth_option(const wchar_t* argument, RunSettings* settings) {
    settings->recurse = 1;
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
        if (depth > OPTION_DEPTH_MOST) {
            return 1;
        }
    }
    if (*digit != L'\0') {
        return 1;
    }
    settings->max_depth = static_cast<uint32_t>(depth);
    // -s:0 turns recursion off again, and with it the depth limit.
    if (depth == 0) {
        settings->recurse = 0;
    }
    return 0;
}

// -max:NUM and -min:NUM, once the keyword has matched; value is what follows
// it.
static int read_size_value(const wchar_t* value, int64_t* target) {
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

// Every option, in the order read_option tries them, with what it sets: a
// flag of the run's settings or of what the pass learns, or the limit that
// its value fills. The words come first, so that -undo is told from the
// letter u before the letters are read: -u alone and -u with anything else
// after it (-ux, -und, -undox) stay what they were.
struct OptionEntry {
    OptionSpelling spelling;
    int32_t RunSettings::*option;
    int OptionPass::*pass;
    uint64_t FilterLimits::*date;
    int64_t FilterLimits::*size;
};

static const OptionEntry OPTIONS[] = {
    {{L"undo", OPTION_MATCH_WORD, OPTION_VALUE_UNDO_RUN, 0}, nullptr, &OptionPass::undo,
     nullptr, nullptr},
    // --help shows the usage screen, as -? does; -h stays what it is.
    {{L"-help", OPTION_MATCH_WORD, OPTION_VALUE_NONE, 1}, nullptr, &OptionPass::usage_requested,
     nullptr, nullptr},
    {{L"utf8", OPTION_MATCH_WORD, OPTION_VALUE_NONE, 0}, nullptr, &OptionPass::utf8_output,
     nullptr, nullptr},
    {{L"0", OPTION_MATCH_WORD, OPTION_VALUE_NONE, 0}, &RunSettings::nul_lists, nullptr, nullptr,
     nullptr},
    {{L"?", OPTION_MATCH_LETTER, OPTION_VALUE_NONE, 0}, nullptr, &OptionPass::usage_requested,
     nullptr, nullptr},
    {{L"d", OPTION_MATCH_LETTER, OPTION_VALUE_NONE, 0}, &RunSettings::folders, nullptr, nullptr,
     nullptr},
    {{L"h", OPTION_MATCH_LETTER, OPTION_VALUE_NONE, 0}, &RunSettings::hidden, nullptr, nullptr,
     nullptr},
    {{L"r", OPTION_MATCH_LETTER, OPTION_VALUE_NONE, 0}, &RunSettings::read_only, nullptr, nullptr,
     nullptr},
    {{L"u", OPTION_MATCH_LETTER, OPTION_VALUE_NONE, 0}, &RunSettings::permanent, nullptr, nullptr,
     nullptr},
    {{L"n", OPTION_MATCH_LETTER, OPTION_VALUE_NONE, 0}, &RunSettings::quiet, nullptr, nullptr,
     nullptr},
    {{L"z", OPTION_MATCH_LETTER, OPTION_VALUE_NONE, 0}, &RunSettings::no_summary, nullptr,
     nullptr, nullptr},
    {{L"e", OPTION_MATCH_LETTER, OPTION_VALUE_NONE, 0}, &RunSettings::exit_detail, nullptr,
     nullptr, nullptr},
    {{L"w", OPTION_MATCH_LETTER, OPTION_VALUE_NONE, 0}, nullptr, &OptionPass::wide_output,
     nullptr, nullptr},
    {{L"s", OPTION_MATCH_LETTER, OPTION_VALUE_DEPTH, 0}, &RunSettings::recurse, nullptr, nullptr,
     nullptr},
    {{L"l", OPTION_MATCH_LETTER, OPTION_VALUE_PLAN_FILE, 0}, &RunSettings::preview, nullptr,
     nullptr, nullptr},
    {{L"after", OPTION_MATCH_LETTER, OPTION_VALUE_DATE, 0}, nullptr, nullptr,
     &FilterLimits::earliest_write, nullptr},
    {{L"before", OPTION_MATCH_LETTER, OPTION_VALUE_DATE, 0}, nullptr, nullptr,
     &FilterLimits::latest_write, nullptr},
    {{L"max", OPTION_MATCH_LETTER, OPTION_VALUE_SIZE, 0}, nullptr, nullptr, nullptr,
     &FilterLimits::max_size},
    {{L"min", OPTION_MATCH_LETTER, OPTION_VALUE_SIZE, 0}, nullptr, nullptr, nullptr,
     &FilterLimits::min_size},
};

static const int OPTION_COUNT = static_cast<int>(sizeof OPTIONS / sizeof OPTIONS[0]);

int option_spelling_count() {
    return OPTION_COUNT;
}

const OptionSpelling* option_spelling(int index) {
    return index >= 0 && index < OPTION_COUNT ? &OPTIONS[index].spelling : nullptr;
}

// -after:EXPR and -before:EXPR, once the keyword has matched; rest is what
// follows it.
static int read_date_value(const wchar_t* rest, const OptionEntry& entry, FilterLimits* limits) {
    int after = entry.date == &FilterLimits::earliest_write;
    // A time left out counts from the start of the day for -after: and to
    // its end for -before:.
    if (rest[0] != L':' || parse_date_limit(rest + 1, &(limits->*entry.date), after ? 0 : 1) != 0) {
        return OPTION_BAD_DATE;
    }
    return OPTION_TAKEN;
}

// The N of -undo:N: decimal digits, 1 to 9999 (no more runs are ever kept).
static int read_undo_run(const wchar_t* digits, OptionPass* pass) {
    unsigned run = 0;
    size_t count = 0;
    for (; is_ascii_digit(digits[count]); ++count) {
        if (count == static_cast<size_t>(OPTION_UNDO_RUN_DIGITS)) {
            return OPTION_INVALID;
        }
        run = run * 10 + static_cast<unsigned>(digits[count] - L'0');
    }
    if (count == 0 || digits[count] != L'\0' || run == 0 || run > OPTION_UNDO_RUN_MOST) {
        return OPTION_INVALID;
    }
    pass->undo = 1;
    pass->undo_run = run;
    return OPTION_TAKEN;
}

// A word option, when the argument is its word: 1 and the result in *result,
// or 0 when the argument is not this option.
static int read_word(const wchar_t* argument, const OptionEntry& entry, RunSettings* settings,
                     OptionPass* pass, int* result) {
    const OptionSpelling& spelling = entry.spelling;
    size_t length = 0;
    if ((spelling.dash_only != 0 && argument[0] != L'-') ||
        match_keyword_prefix(argument + 1, spelling.word, &length) != 0) {
        return 0;
    }
    const wchar_t* rest = argument + 1 + length;
    if (rest[0] == L'\0') {
        if (entry.option != nullptr) {
            settings->*entry.option = 1;
        } else {
            pass->*entry.pass = 1;
        }
        *result = OPTION_TAKEN;
        return 1;
    }
    if (rest[0] == L':' && spelling.value_form == OPTION_VALUE_UNDO_RUN) {
        *result = read_undo_run(rest + 1, pass);
        return 1;
    }
    return 0;
}

// An option picked by its letter: 1 and the result in *result, or 0 when the
// argument is not this one (a keyword of the same letter that does not match).
static int read_lettered(const wchar_t* argument, const OptionEntry& entry, RunSettings* settings,
                         FilterLimits* limits, OptionPass* pass, int* result) {
    size_t length = 0;
    switch (entry.spelling.value_form) {
    case OPTION_VALUE_DEPTH:
        *result = read_depth_option(argument, settings) == 0 ? OPTION_TAKEN : OPTION_INVALID;
        return 1;
    case OPTION_VALUE_PLAN_FILE:
        // -l, and -l:FILE, which also writes the plan to FILE. The first
        // -l:FILE names the file, so that a command line with a plan file
        // put in front keeps the plan of what follows; a later one is
        // taken as -l.
        settings->preview = 1;
        if (argument[2] == L'\0') {
            ++pass->plain_previews;
            *result = OPTION_TAKEN;
        } else if (argument[2] != L':' || argument[3] == L'\0') {
            *result = OPTION_INVALID;
        } else {
            if (pass->plan_files++ == 0) {
                pass->plan_file = argument + 3;
            }
            *result = OPTION_TAKEN;
        }
        return 1;
    case OPTION_VALUE_DATE:
        // The keyword must stand whole.
        if (match_keyword_prefix(argument + 1, entry.spelling.word, &length) != 0) {
            return 0;
        }
        settings->limits = limits;
        *result = read_date_value(argument + 1 + length, entry, limits);
        return 1;
    case OPTION_VALUE_SIZE:
        if (match_keyword_prefix(argument + 1, entry.spelling.word, &length) != 0) {
            return 0;
        }
        settings->limits = limits;
        *result = read_size_value(argument + 1 + length, &(limits->*entry.size)) == 0
                      ? OPTION_TAKEN
                      : OPTION_INVALID;
        return 1;
    default:
        // A letter and nothing after it; -?x still shows the usage screen,
        // which wins over the error.
        if (entry.option != nullptr) {
            settings->*entry.option = 1;
        } else {
            pass->*entry.pass = 1;
        }
        *result = argument[2] == L'\0' ? OPTION_TAKEN : OPTION_INVALID;
        return 1;
    }
}

int read_option(const wchar_t* argument, RunSettings* settings, FilterLimits* limits,
                OptionPass* pass) {
    if (!is_option_argument(argument)) {
        pass->name_seen = 1;
        return OPTION_NAME;
    }
    int result = OPTION_INVALID;
    for (const OptionEntry& entry : OPTIONS) {
        if (entry.spelling.match == OPTION_MATCH_WORD &&
            read_word(argument, entry, settings, pass, &result)) {
            return result;
        }
    }
    wchar_t letter = ascii_lower(argument[1]);
    for (const OptionEntry& entry : OPTIONS) {
        if (entry.spelling.match == OPTION_MATCH_LETTER && entry.spelling.word[0] == letter &&
            read_lettered(argument, entry, settings, limits, pass, &result)) {
            return result;
        }
    }
    return OPTION_INVALID;
}
