// The option pass: what one command-line argument sets. Every option is read
// before any name is deleted, wherever it stands on the line.
#pragma once

#include <cstdint>

#include "delete/run_settings.h"

// What the option pass learns besides the RunSettings.
struct OptionPass {
    int usage_requested; // -?
    int wide_output;     // -w
    int name_seen;
    int last_invalid;    // index of the last invalid argument; 0: none
    int plain_previews;  // how many -l
    int plan_files;      // how many -l:FILE
    const wchar_t* plan_file; // the FILE of the first -l:FILE; null: none
    int undo;            // -undo
    int utf8_output;     // -utf8
    int options_end;     // index of the -- that ends the options; 0: none
    unsigned undo_run;   // N of -undo:N; 0: the newest run (-undo)
};

// What read_option makes of an argument.
enum : int {
    OPTION_NAME = 0,     // not an option: a name or @list file
    OPTION_TAKEN = 1,    // an option, and its settings are made
    OPTION_INVALID = 2,  // an option that is not valid; the pass goes on
    OPTION_BAD_DATE = 3, // -after: or -before: with a value that is no date;
                         // the run ends at once
};

// What may follow an option's word: nothing, or a colon and a value of a
// form of its own.
enum OptionValueForm : int {
    OPTION_VALUE_NONE,      // -d: nothing
    OPTION_VALUE_DEPTH,     // -s, -s:N: decimal digits, 0 to OPTION_DEPTH_MOST
    OPTION_VALUE_PLAN_FILE, // -l, -l:FILE: a FILE of at least one character
    OPTION_VALUE_UNDO_RUN,  // -undo, -undo:N: 1 to OPTION_UNDO_RUN_DIGITS digits,
                            // 1 to OPTION_UNDO_RUN_MOST
    OPTION_VALUE_SIZE,      // -max:NUM: the value must follow
    OPTION_VALUE_DATE,      // -after:DATE: the value must follow
};

// How an argument is matched to an option's word.
enum OptionMatch : int {
    OPTION_MATCH_WORD,    // the whole word, then the end or a colon: -undo, -utf8
    OPTION_MATCH_LETTER,  // the word's first letter picks the option, and what
                          // follows it must be the rest of the word and its value:
                          // -dx, -s:x, -aft:1 are this option, and invalid
};

// The largest N of -s:N; the most runs -undo:N can name, in how many digits.
const uint32_t OPTION_DEPTH_MOST = 0xFFFFFFFFu;
const unsigned OPTION_UNDO_RUN_MOST = 9999;
const int OPTION_UNDO_RUN_DIGITS = 4;

// One option as the command line spells it: its word after the - or /
// (lower case; letters are read in either case), how an argument is
// matched to it, and what may follow.
struct OptionSpelling {
    const wchar_t* word;
    int match;       // OptionMatch
    int value_form;  // OptionValueForm
    int dash_only;   // 1: only - starts it (--help; /-help is no option)
};

// The options that read_option takes, in the order it tries them: index 0 up
// to option_spelling_count() less one; null outside.
int option_spelling_count();
const OptionSpelling* option_spelling(int index);

// 1 when the argument is an option: its first character is a real - or /.
int is_option_argument(const wchar_t* argument);

// 1 when the argument is --, which ends the options: every argument after
// it is a name or @list file, also one that starts with - or /.
int is_options_end(const wchar_t* argument);

// Reads one wide argument into the records: a name sets name_seen, an option
// its setting. The keyword options point settings->limits at limits. Letters
// may be upper or lower case; only ASCII counts.
int read_option(const wchar_t* argument, RunSettings* settings, FilterLimits* limits,
                OptionPass* pass);
