// The plan of a run (-l:FILE): what a real run of the same command line
// would hand to the shell, item by item, and what it would refuse and why,
// written as a file that a script reads without guessing.
//
// The file is UTF-8 text, one record a line ending in LF, without a
// byte-order mark. A record is a fixed word and its fields, separated by
// one tab each; the words never change with the language of the messages.
// Each record and each fixed field is a word of record/file_words.h, named
// here by its enum:
//
//   LINE_PLAN_HEAD  1                 the first line: the form, version 1
//   LINE_PREVIEW    ANSWER_*          the command line asks for a preview
//                                     itself (besides the -l:FILE of this plan)
//   LINE_ACTION     ACTION_*          to the Recycle Bin, or for good (-u)
//   LINE_TAKE       TAKE_*            what the items may be (-d)
//   LINE_LIST       LIST_KIND_*  NAME a list file, as its argument names it,
//                                     and what its name opened
//   LINE_ITEM       KIND_*  PATH  UNIX
//                                     an item the shell would be handed
//   LINE_REFUSED    PLAN_*  PATH  UNIX
//                                     an item the run would refuse, and why
//   LINE_INVALID    ARGUMENT          an argument that is no valid option
//   LINE_STOPPED    STOP_*            the run would stop here: before any item,
//                                     or on the way; or STOP_UNDO, right after
//                                     the head: the command line undoes a
//                                     recorded run (-undo, -undo:N) and hands
//                                     no item to the shell's deletion; the
//                                     item records that follow would come back
//                                     from the Recycle Bin, the refused ones
//                                     would stay there
//   LINE_END        COUNT             the last line: the number of item
//                                     records; a plan without it is not whole
//
// PATH is the full Windows path that the shell would be handed (for a
// refused item whose full path would name something else, or that has none,
// the name as the item line shows it); UNIX is, under Wine, the Unix path
// that Wine makes of a full PATH, and "-" on Windows or where there is none.
// Both are escaped as record/record_fields.h writes path fields: undoing the
// escapes gives the UTF-8 text of the Windows path, and the very bytes of
// the Unix path.
#pragma once

#include <cstddef>
#include <cstdint>

#include "record/file_words.h"

struct RunPlan;

// Creates (or empties) the plan file and writes the records that say what
// the run would do: its head, whether the command line asks for a preview
// itself, the action and what the items may be. Null when it cannot be
// opened for writing.
RunPlan* run_plan_start(const wchar_t* path, int preview, int permanent, int folders);

// A list file, by the name its argument gives.
void run_plan_list(RunPlan* plan, ListKind kind, const wchar_t* name);

// An item that the shell would be handed: its full path, as handed over.
void run_plan_item(RunPlan* plan, int folder, const wchar_t* full_path);

// An item that would be refused: its full path when there is one that names
// it, else (full null) the name as its line shows it, without a Unix path.
void run_plan_refused(RunPlan* plan, PlanRefusal reason, const wchar_t* shown,
                      const wchar_t* full);

// An argument that the option pass refuses, as it was given.
void run_plan_invalid(RunPlan* plan, const wchar_t* argument);

// The run would stop here.
void run_plan_stopped(RunPlan* plan, RunStop why);

// Writes the end record and closes the file. 0 when every record was
// written, 1 when a write failed or the plan is null. Releases the plan.
int run_plan_close(RunPlan* plan);
