// The option pass: single-letter switches, -s:N, the size and date keywords.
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

// The options that are words, not letters: --help (the usage screen, as
// -? shows it; -h stays what it is), -utf8 and -0. 1 when the argument is
// one of them, and its setting is made.
static int read_word_option(const wchar_t* argument, RunSettings* settings, OptionPass* pass) {
    size_t length = 0;
    if (argument[0] == L'-' && argument[1] == L'-' &&
        match_keyword_prefix(argument + 2, L"help", &length) == 0 &&
        argument[2 + length] == L'\0') {
        pass->usage_requested = 1;
        return 1;
    }
    if (match_keyword_prefix(argument + 1, L"utf8", &length) == 0 &&
        argument[1 + length] == L'\0') {
        pass->utf8_output = 1;
        return 1;
    }
    if (argument[1] == L'0' && argument[2] == L'\0') {
        settings->nul_lists = 1;
        return 1;
    }
    return 0;
}

// -s and -s:N, N in ASCII decimal digits up to 4294967295.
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
        if (depth > 0xFFFFFFFFULL) {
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

// -max:NUM and -min:NUM; text is the argument after its switch character.
static int read_size_option(const wchar_t* text, FilterLimits* limits) {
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
// one sets: in the run's settings, or in what the pass learns.
struct LetterSwitch {
    wchar_t letter;
    int32_t RunSettings::*option;
    int OptionPass::*pass;
};

static const LetterSwitch LETTER_SWITCHES[] = {
    {L'?', nullptr, &OptionPass::usage_requested},
    {L'd', &RunSettings::folders, nullptr},
    {L'h', &RunSettings::hidden, nullptr},
    {L'r', &RunSettings::read_only, nullptr},
    {L'u', &RunSettings::permanent, nullptr},
    {L'n', &RunSettings::quiet, nullptr},
    {L'z', &RunSettings::no_summary, nullptr},
    {L'e', &RunSettings::exit_detail, nullptr},
    {L'w', nullptr, &OptionPass::wide_output},
};

// -after:EXPR and -before:EXPR; the keyword must stand whole.
static int read_date_option(const wchar_t* argument, wchar_t letter, RunSettings* settings,
                            FilterLimits* limits) {
    const wchar_t* keyword = letter == L'a' ? L"after" : L"before";
    size_t length = 0;
    if (match_keyword_prefix(argument + 1, keyword, &length) != 0) {
        return OPTION_INVALID;
    }
    settings->limits = limits;
    const wchar_t* rest = argument + 1 + length;
    int after = letter == L'a';
    uint64_t* target = after ? &limits->earliest_write : &limits->latest_write;
    // A time left out counts from the start of the day for -after: and to
    // its end for -before:.
    if (rest[0] != L':' || parse_date_limit(rest + 1, target, after ? 0 : 1) != 0) {
        return OPTION_BAD_DATE;
    }
    return OPTION_TAKEN;
}

// The N of -undo:N: decimal digits, 1 to 9999 (no more runs are ever kept).
static int read_undo_run(const wchar_t* digits, OptionPass* pass) {
    unsigned run = 0;
    size_t count = 0;
    for (; is_ascii_digit(digits[count]); ++count) {
        run = run * 10 + static_cast<unsigned>(digits[count] - L'0');
        if (count == 4) {
            return OPTION_INVALID;
        }
    }
    if (count == 0 || digits[count] != L'\0' || run == 0) {
        return OPTION_INVALID;
    }
    pass->undo = 1;
    pass->undo_run = run;
    return OPTION_TAKEN;
}

int read_option(const wchar_t* argument, RunSettings* settings, FilterLimits* limits,
                OptionPass* pass) {
    if (!is_option_argument(argument)) {
        pass->name_seen = 1;
        return OPTION_NAME;
    }
    // -undo is a word, told from the letter u before the letters are read:
    // -u alone and -u with anything else after it (-ux, -und, -undox) stay
    // what they were.
    size_t word_length = 0;
    if (match_keyword_prefix(argument + 1, L"undo", &word_length) == 0 &&
        argument[1 + word_length] == L'\0') {
        pass->undo = 1;
        return OPTION_TAKEN;
    }
    if (read_word_option(argument, settings, pass)) {
        return OPTION_TAKEN;
    }
    if (match_keyword_prefix(argument + 1, L"undo", &word_length) == 0 &&
        argument[1 + word_length] == L':') {
        return read_undo_run(argument + 2 + word_length, pass);
    }
    wchar_t letter = ascii_lower(argument[1]);
    for (const LetterSwitch& item : LETTER_SWITCHES) {
        if (item.letter == letter) {
            // -?x still shows the usage screen, which wins over the error.
            if (item.option != nullptr) {
                settings->*item.option = 1;
            } else {
                pass->*item.pass = 1;
            }
            return argument[2] == L'\0' ? OPTION_TAKEN : OPTION_INVALID;
        }
    }
    if (letter == L's') {
        return read_depth_option(argument, settings) == 0 ? OPTION_TAKEN : OPTION_INVALID;
    }
    if (letter == L'l') {
        // -l, and -l:FILE, which also writes the plan to FILE. The first
        // -l:FILE names the file, so that a command line with a plan file
        // put in front keeps the plan of what follows; a later one is
        // taken as -l.
        settings->preview = 1;
        if (argument[2] == L'\0') {
            ++pass->plain_previews;
            return OPTION_TAKEN;
        }
        if (argument[2] != L':' || argument[3] == L'\0') {
            return OPTION_INVALID;
        }
        if (pass->plan_files++ == 0) {
            pass->plan_file = argument + 3;
        }
        return OPTION_TAKEN;
    }
    if (letter == L'a' || letter == L'b') {
        return read_date_option(argument, letter, settings, limits);
    }
    if (letter == L'm') {
        int result = read_size_option(argument + 1, limits);
        if (result >= 0) {
            settings->limits = limits;
        }
        return result == 0 ? OPTION_TAKEN : OPTION_INVALID;
    }
    return OPTION_INVALID;
}
