// The option pass: what one command-line argument sets. Every option is read
// before any name is deleted, wherever it stands on the line.
#pragma once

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
