// program_tables: the program's own tables, for the end-to-end tests, which
// take the options, their limits and the words of the plan and the record
// from here instead of keeping copies of them.
//
// Usage: program_tables
//   One line per entry, fields separated by a tab, in ASCII:
//     option WORD MATCH VALUE START   every option in the order read_option
//                                     tries them: WORD after the - or /,
//                                     MATCH "word" or "letter", VALUE the
//                                     form of what may follow (none, depth,
//                                     plan-file, undo-run, size, date),
//                                     START "any" (- or /) or "dash" (- only)
//     limit NAME NUMBER               depth-most (the largest N of -s:N),
//                                     undo-run-most, undo-run-digits
//     words KIND WORD...              each kind of the plan's and the
//                                     record's words, in the order of its enum
// Exit status: 0, or 2 when an argument is given.
#include <cstdio>

#include "app/option_pass.h"
#include "record/file_words.h"

static const char* match_name(int match) {
    return match == OPTION_MATCH_WORD ? "word" : "letter";
}

static const char* value_name(int form) {
    switch (form) {
    case OPTION_VALUE_NONE:
        return "none";
    case OPTION_VALUE_DEPTH:
        return "depth";
    case OPTION_VALUE_PLAN_FILE:
        return "plan-file";
    case OPTION_VALUE_UNDO_RUN:
        return "undo-run";
    case OPTION_VALUE_SIZE:
        return "size";
    case OPTION_VALUE_DATE:
        return "date";
    default:
        return "unknown";
    }
}

int wmain(int argc, wchar_t**) {
    if (argc != 1) {
        fprintf(stderr, "usage: program_tables\n");
        return 2;
    }
    for (int index = 0; index < option_spelling_count(); ++index) {
        const OptionSpelling* spelling = option_spelling(index);
        printf("option\t%ls\t%s\t%s\t%s\n", spelling->word, match_name(spelling->match),
               value_name(spelling->value_form), spelling->dash_only != 0 ? "dash" : "any");
    }
    printf("limit\tdepth-most\t%lu\n", static_cast<unsigned long>(OPTION_DEPTH_MOST));
    printf("limit\tundo-run-most\t%u\n", OPTION_UNDO_RUN_MOST);
    printf("limit\tundo-run-digits\t%d\n", OPTION_UNDO_RUN_DIGITS);
    for (int kind = 0; kind < WORD_KINDS; ++kind) {
        WordKind word_kind = static_cast<WordKind>(kind);
        printf("words\t%s", word_kind_name(word_kind));
        for (int word = 0; word < file_word_count(word_kind); ++word) {
            printf("\t%s", file_word(word_kind, word));
        }
        printf("\n");
    }
    return fflush(stdout) == 0 && ferror(stdout) == 0 ? 0 : 1;
}
