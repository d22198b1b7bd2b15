// The message catalogue: string tables in English (1033) and Japanese (1041)
// in the program's own module, looked up by number.
#pragma once

#include <windows.h>

enum : unsigned {
    MSG_FILE_NOT_SPECIFIED = 2000,
    MSG_ACCESS_DENIED = 2001,
    MSG_INVALID_PARAMETER = 2002,
    MSG_CONFLICTING_PARAMETERS = 2003,
    MSG_ABORTED = 2004,
    MSG_LIST_FILE_ERROR = 2005,
    MSG_UNKNOWN_ERROR = 2006,
    MSG_PRESS_ANY_KEY = 2032,
    MSG_USAGE_TITLE = 2033,
    MSG_USAGE_SYNTAX = 2034,
    MSG_USAGE_OPTIONS = 2035,
    MSG_USAGE_LIST_FILE = 2036,
    MSG_DATE_FORMAT_HINT = 2037,
    MSG_SELECTED = 2038,                 // the word of a -l item line
    MSG_FILE_SELECTED = 2039,            // the -l summaries, each with one %d
    MSG_FILES_SELECTED = 2040,
    MSG_FILE_FOLDER_SELECTED = 2041,
    MSG_FILES_FOLDERS_SELECTED = 2042,
    MSG_PLAN_FILE_ERROR = 2043,          // -l:FILE could not be written
    MSG_RESTORED = 2044,                 // the word of an -undo item line
    MSG_FILE_RESTORED = 2045,            // the -undo summaries, each with one %d
    MSG_FILES_RESTORED = 2046,
    MSG_FILE_FOLDER_RESTORED = 2047,
    MSG_FILES_FOLDERS_RESTORED = 2048,
    MSG_NOT_IN_BIN = 2049,               // why an item of -undo is not restored
    MSG_PATH_TAKEN = 2050,
    MSG_REMOVED_FOR_GOOD = 2051,
    MSG_NOT_RESTORED = 2052,
    MSG_BIN_AMBIGUOUS = 2053,
    MSG_NO_RUN_TO_UNDO = 2054,
    MSG_RUN_RECORD_ERROR = 2055,         // a record of a run could not be read
    MSG_RECORD_NOT_WRITTEN = 2056,       // this run's record could not be written
    MSG_UNRECORDED_ITEMS = 2057,         // with one %d
    MSG_RECYCLE_BIN_ERROR = 2058,        // the Recycle Bin could not be read
    MSG_WAY_CHANGED = 2062,              // why an item of -undo is not restored
    MSG_NOT_IN_RUN = 2063,               // a name of -undo chose no item of the run
    MSG_TRASH_MISSING = 2080,            // under Wine, why items stay: after the trash's path
    MSG_TRASH_ELSEWHERE = 2081,
    MSG_TRASH_FULL = 2082,
    MSG_TRASH_MOUNTS_UNKNOWN = 2083,
    MSG_LEFT_ASIDE = 2084,               // after the name a folder was moved aside to
    MSG_ARGUMENT_NOT_TEXT = 2085,        // with one %d, the argument's position
    MSG_ARGUMENTS_UNREAD = 2086,
};

enum : int {
    LANG_CHOICE_UNDECIDED = -1,
};

// Never null; "" for every failure. Valid until the next call on the thread.
const wchar_t* message_text(unsigned id);
// 0 when found: *text at the first stored unit, *length units (at least 1).
int find_message(unsigned id, const wchar_t** text, unsigned* length);
int load_string_entry(HMODULE module, unsigned id, LANGID language, const wchar_t** text,
                      unsigned* length);
// The languages of the lookup: English (US), the language of every table,
// and the neutral one, with which the resource loader takes the thread's.
const LANGID LANGUAGE_ENGLISH = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
const LANGID LANGUAGE_THREAD = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);

// LANGUAGE_ENGLISH or LANGUAGE_THREAD, chosen once from the console's code
// pages.
LANGID message_language();
