// The plan of a run (-l:FILE): what a real run of the same command line
// would hand to the shell, item by item, and what it would refuse and why,
// written as a file that a script reads without guessing.
//
// The file is UTF-8 text, one record a line ending in LF, without a
// byte-order mark. A record is a fixed word and its fields, separated by
// one tab each; the words never change with the language of the messages.
//
//   varnek-plan  1                        the first line: the form, version 1
//   preview      yes|no                   the command line asks for a preview
//                                         itself (besides the -l:FILE of this
//                                         plan)
//   action       trash|remove             to the Recycle Bin, or for good (-u)
//   take         files|files-and-folders  what the items may be (-d)
//   list         KIND  NAME               a list file, as its argument names
//                                         it; KIND: file, console, pipe,
//                                         device, missing
//   item         file|folder  PATH  UNIX  an item the shell would be handed
//   refused      REASON  PATH  UNIX       an item the run would refuse
//   invalid      ARGUMENT                 an argument that is no valid option
//   stopped      WHY                      the run would stop here: usage,
//                                         invalid-parameter, bad-date, no-name,
//                                         conflict (before any item), or
//                                         list-file-error, aborted,
//                                         out-of-memory; or undo, right after
//                                         the head: the command line undoes a
//                                         recorded run (-undo, -undo:N) and
//                                         hands no item to the shell's
//                                         deletion; the item records that
//                                         follow would come back from the
//                                         Recycle Bin, the refused ones would
//                                         stay there
//   end          COUNT                    the last line: the number of item
//                                         records; a plan without it is not
//                                         whole
//
// PATH is the full Windows path that the shell would be handed (for a
// refused item whose full path would name something else, or that has none,
// the name as the item line shows it); UNIX is, under Wine, the Unix path
// that Wine makes of a full PATH, and "-" on Windows or where there is none. In PATH and UNIX, every byte below 0x20, 0x7F, "%"
// and a byte that is not part of UTF-8 text is written as "%" and two
// upper-case hexadecimal digits; a lone UTF-16 surrogate of a Windows name
// is written as the escaped bytes of its three-byte form. Undoing the
// escapes gives the UTF-8 text of the Windows path, and the very bytes of
// the Unix path.
#pragma once

#include <cstddef>
#include <cstdint>

struct RunPlan;

// Why an item is refused: the fixed word of its plan record.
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
    // Why an item of an undo would stay in the Recycle Bin:
    PLAN_NOT_IN_BIN,         // no item of the bin is the recorded item
    PLAN_PATH_TAKEN,         // its original path holds an entry (a link too)
    PLAN_WAY_CHANGED,        // a folder on its way is missing, a link or a mount point
    PLAN_AMBIGUOUS,          // more than one item of the bin fits
    PLAN_REMOVED_FOR_GOOD,   // the run removed it for good (-u)
    PLAN_NOT_RESTORABLE,     // its place cannot be read
};

// The fixed word of a refusal.
const char* plan_refusal_word(PlanRefusal reason);

// Creates (or empties) the file and writes nothing yet; null when it cannot
// be opened for writing.
RunPlan* run_plan_open(const wchar_t* path);

// The records that say what the run would do; written once, first.
void run_plan_header(RunPlan* plan, int preview, int permanent, int folders);

// A list file, by the name its argument gives; kind is one of the words of
// the list record.
void run_plan_list(RunPlan* plan, const char* kind, const wchar_t* name);

// An item that the shell would be handed: its full path, as handed over.
void run_plan_item(RunPlan* plan, int folder, const wchar_t* full_path);

// An item that would be refused: its full path when there is one that names
// it, else (full null) the name as its line shows it, without a Unix path.
void run_plan_refused(RunPlan* plan, PlanRefusal reason, const wchar_t* shown,
                      const wchar_t* full);

// An argument that the option pass refuses, as it was given.
void run_plan_invalid(RunPlan* plan, const wchar_t* argument);

// The run would stop here; why is a fixed word.
void run_plan_stopped(RunPlan* plan, const char* why);

// Writes the end record and closes the file. 0 when every record was
// written, 1 when a write failed or the plan is null. Releases the plan.
int run_plan_close(RunPlan* plan);

// Releases the plan without an end record (the run stopped before it could
// plan), and leaves what was written.
void run_plan_abandon(RunPlan* plan);
