// The record of a run: what a deletion run sent to the Recycle Bin (or, with
// -u, removed for good), kept so that a later run with -undo can put it back.
//
// Where: the folder VARNEK\Runs of the per-user local application-data
// folder (CSIDL_LOCAL_APPDATA: %LOCALAPPDATA%, under Wine inside the prefix,
// drive_c\users\USER\AppData\Local). The local one, not the roaming one: a
// record names paths of this machine and items in this machine's Recycle
// Bin, and means nothing on another machine that a roaming profile reaches.
// This folder and the plan of -l:FILE are the only files the program writes
// of its own.
//
// Each run that sent at least one item away writes one file, once the run
// ends (also after Ctrl+C, a list-file error or running out of memory):
// while the run goes, its records collect in NAME.partial, which becomes
// STAMP-PID.run when the run ends (STAMP: the end time as 16 hexadecimal
// digits of its FILETIME, PID: the process id as 8), so that file names sort
// by the order in which runs ended. An undo renames the record it undid to
// STAMP-PID.undone, and the next undo takes the newest .run left. The
// newest RECORD_RUNS_KEPT records (.run and .undone) are kept, at most
// RECORD_BYTES_KEPT bytes of them in all; each record holds at most
// RECORD_BYTES_LIMIT bytes, and the items that do not fit are only counted.
//
// The file is UTF-8 text, one record a line ending in LF, without a
// byte-order mark, in the style of the plan: a fixed word and its fields,
// one tab between them. Each record and each fixed field is a word of
// record/file_words.h, named here by its enum:
//
//   LINE_RUN_HEAD   2                    the first line: the form, version 2
//   LINE_STARTED    TIME                 when the run began
//   LINE_ACTION     ACTION_*             to the Recycle Bin, or for good (-u)
//   LINE_TAKE       TAKE_*               what the items may be (-d)
//   LINE_ITEM       KIND_*  TIME  SIZE  WRITTEN  PATH
//                                        an item that went: its kind, the time
//                                        the shell call for it returned, its
//                                        size in bytes and last-write time as
//                                        they were just before the call (each
//                                        "-" when they could not be read), its
//                                        full Windows path
//   LINE_UNRECORDED COUNT                items that went but did not fit into
//                                        the record
//   LINE_STOPPED    STOP_*               the run stopped early, on the way
//                                        (a list file's error, Ctrl+C, memory)
//   LINE_ENDED      TIME                 when the run ended
//   LINE_END        COUNT                the last line: the number of item
//                                        records; a record without it is not
//                                        whole
//
// The size and the last-write time tell the item apart from any other item
// of the same path in the bin (see undo/undo_run.h). A record of version 1
// has items of three fields, without them: it is read still, and its items
// are matched by their path and deletion time alone.
//
// TIME is UTC with seven decimals, 2026-12-21T14:30:15.1234567Z (the
// 100-ns ticks of a FILETIME). PATH is escaped as the plan's PATH is: "%",
// bytes below 0x20 and 0x7F as "%" and two upper-case hexadecimal digits,
// a lone UTF-16 surrogate as the escaped bytes of its three-byte form.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "record/file_words.h"
#include "record/line_writer.h"
#include "record/record_folder.h"

// The record that a deletion run writes, a plain record owned by the run
// loop. Nothing is written, and nothing allocated, before the first item;
// the buffer and the file are made on the way.
struct RunRecord {
    const wchar_t* folder; // the records' folder; null: the per-user one
    uint64_t byte_limit;   // RECORD_BYTES_LIMIT, smaller in tests
    uint64_t started;      // FILETIME of the run's start
    int permanent;         // -u
    int folders;           // -d
    uint32_t pid;
    LineWriter writer;     // its buffer made at the first item, the .partial file
                           // at the first write
    uint32_t items;
    uint32_t unrecorded;
    wchar_t* partial;      // the .partial file's path, once made
    wchar_t* place;        // the folder as resolved
};

// Sets up the record of a run that starts now (started, a FILETIME).
// folder null means the per-user folder.
void run_record_init(RunRecord* record, const wchar_t* folder, int permanent, int folders,
                     uint64_t started);

// What tells an item apart from others of its path: its size and
// last-write time (a FILETIME) before it went. known 0: they could not be
// read.
struct ItemFacts {
    int known;
    uint64_t size;
    uint64_t written;
};

// The facts of the item at path, read just before it goes; known is 0 when
// they cannot be read.
ItemFacts item_facts(const wchar_t* path);

// An item that the shell took and that is gone: its kind, full path, the
// time (FILETIME) right after the shell call, and its facts (null: none).
// Null record: nothing.
void run_record_item(RunRecord* record, int folder, const wchar_t* full_path, uint64_t when,
                     const ItemFacts* facts);

struct RecordRead;

// Writes the record at path again (form 2) with only the items whose keep
// flag is set, for an undo that put the others back or found them gone: the
// file keeps its name, so the run keeps its place among the runs. The new
// text is written beside it and then takes its place. 0 on success.
int run_record_rewrite(const wchar_t* path, const RecordRead* record,
                       const unsigned char* keep);

// Ends the record: writes what is left, names the file as a whole record,
// and keeps the newest records within the bounds. stopped is why the run
// stopped early, or STOP_NONE. 0 when the record was written or there was
// nothing to write (no item); 1 when it could not be written whole (what
// was made of it is removed). Releases what the record holds.
int run_record_finish(RunRecord* record, RunStop stopped, uint64_t ended);
