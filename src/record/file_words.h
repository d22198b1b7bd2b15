// The fixed words of the two files the program writes for scripts: the
// plan of -l:FILE (delete/run_plan.h) and the record of a run
// (record/run_record.h). Each kind of word has one enum and one table here,
// and nothing else in the program spells a word: the writers take it from
// the table and the reader looks it up there. The words never change with
// the language of the messages; the manual's tables list the same words, and
// a test holds the two together.
#pragma once

#include <cstddef>

// The kinds of word: which field of which record they fill.
enum WordKind : int {
    WORDS_LINE,     // the first field of every record: what the record is
    WORDS_ANSWER,   // preview: yes or no
    WORDS_ACTION,   // action: where the items go
    WORDS_TAKE,     // take: what the items may be
    WORDS_LIST,     // list: what a list file's name opened
    WORDS_ITEM,     // item: what the item is
    WORDS_REFUSAL,  // refused: why an item is refused
    WORDS_STOP,     // stopped: why the run stops
    WORD_KINDS      // the number of kinds
};

// The records' own names.
enum FileLine : int {
    LINE_PLAN_HEAD,   // varnek-plan: the plan's first line, with its form
    LINE_RUN_HEAD,    // varnek-run: the record's first line, with its form
    LINE_PREVIEW,
    LINE_STARTED,
    LINE_ACTION,
    LINE_TAKE,
    LINE_LIST,
    LINE_ITEM,
    LINE_REFUSED,
    LINE_INVALID,
    LINE_UNRECORDED,
    LINE_STOPPED,
    LINE_ENDED,
    LINE_END,
};

enum FileAnswer : int { ANSWER_NO, ANSWER_YES };

enum RunAction : int {
    ACTION_TRASH,   // to the Recycle Bin
    ACTION_REMOVE,  // removed for good (-u)
};

enum RunTake : int {
    TAKE_FILES,              // files only
    TAKE_FILES_AND_FOLDERS,  // folders too (-d)
};

// What the name of a list file opened.
enum ListKind : int {
    LIST_KIND_FILE,
    LIST_KIND_CONSOLE,
    LIST_KIND_PIPE,
    LIST_KIND_DEVICE,   // a device but the console, also a device name that does not open
    LIST_KIND_STDIN,    // standard input (@-)
    LIST_KIND_MISSING,  // nothing: the list file cannot be opened
};

enum ItemKind : int { KIND_FILE, KIND_FOLDER };

// Why an item is refused.
enum PlanRefusal : int {
    PLAN_READ_ONLY,          // read-only without -r
    PLAN_NOT_WINDOWS_NAME,   // a name that no Windows path can hold
    PLAN_NOT_LISTED_ENTRY,   // its full path names another entry (a dot or space end;
                             // under Wine, a name its locale reads like another)
    PLAN_PATH_TOO_LONG,      // the full path does not fit
    PLAN_UNRESOLVED,         // the name's stored form cannot be made
    PLAN_DEVICE,             // the name is a device
    PLAN_LINK,               // under Wine, whose shell follows links: a linked folder,
                             // a link to a file, or a file whose link cannot be told
    PLAN_HOLDS_LINK,         // a folder that holds a link, or cannot be searched through
    PLAN_MOUNT_POINT,        // a folder that is or holds a mount point
    PLAN_MOUNTS_UNKNOWN,     // the mount table could not be read, or it cannot tell
                             // which mount holds the item or the trash
    PLAN_TRASH_MISSING,      // under Wine, a run to the Recycle Bin: the trash cannot be
                             // found, made or written, and Wine would remove the item
    PLAN_TRASH_ELSEWHERE,    // the trash lies on another mount than the item, and Wine
                             // would copy it across instead of moving it
    PLAN_TRASH_FULL,         // the trash's file system has no room for the item's record
    PLAN_SEARCH_BROKEN,      // a name whose search broke off before the last entry of a
                             // folder: what it matches cannot be told
    // Why an item of an undo would stay in the Recycle Bin:
    PLAN_NOT_IN_BIN,         // no item of the bin is the recorded item
    PLAN_PATH_TAKEN,         // its original path holds an entry (a link too)
    PLAN_WAY_CHANGED,        // a folder on its way is missing, a link or a mount point
    PLAN_AMBIGUOUS,          // more than one item of the bin fits
    PLAN_REMOVED_FOR_GOOD,   // the run removed it for good (-u)
    PLAN_NOT_RESTORABLE,     // its place cannot be read
};

// Why a run stops.
enum RunStop : int {
    STOP_NONE = -1,            // it does not: no stopped record
    // Before any item, in the plan only:
    STOP_USAGE,                // the usage screen was asked for
    STOP_INVALID_PARAMETER,    // an argument is no valid option
    STOP_BAD_DATE,             // a date limit is no date
    STOP_NO_NAME,              // no name to delete
    STOP_CONFLICT,             // options that cannot go together
    // On the way, in the plan and in the record:
    STOP_LIST_FILE_ERROR,      // a list file could not be read to its end
    STOP_ABORTED,              // Ctrl+C or Ctrl+Break
    STOP_OUT_OF_MEMORY,
    // Right after the plan's head: the run undoes a recorded run.
    STOP_UNDO,
};

// The word of a kind; "unknown" for a number outside its table.
const char* file_word(WordKind kind, int word);

// How many words the kind has: its words are 0 to that less one.
int file_word_count(WordKind kind);

// The number of the word that is exactly the length bytes at text, or -1
// when the kind has no such word.
int file_word_find(WordKind kind, const char* text, size_t length);

// The name of a kind as the manual's tables call it ("line", "refusal", ...).
const char* word_kind_name(WordKind kind);

// The word of a refusal.
inline const char* plan_refusal_word(PlanRefusal reason) {
    return file_word(WORDS_REFUSAL, reason);
}
