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
// byte-order mark, in the style of the plan (delete/run_plan.h): a fixed
// word and its fields, one tab between them.
//
//   varnek-run   1                           the first line: the form, version 1
//   started      TIME                        when the run began
//   action       trash|remove                to the Recycle Bin, or for good (-u)
//   take         files|files-and-folders     what the items may be (-d)
//   item         file|folder  TIME  PATH     an item that went: its kind, the
//                                            time the shell call for it
//                                            returned, its full Windows path
//   unrecorded   COUNT                       items that went but did not fit
//                                            into the record
//   stopped      WHY                         the run stopped early: aborted,
//                                            list-file-error, out-of-memory
//   ended        TIME                        when the run ended
//   end          COUNT                       the last line: the number of item
//                                            records; a record without it is
//                                            not whole
//
// TIME is UTC with seven decimals, 2026-12-21T14:30:15.1234567Z (the
// 100-ns ticks of a FILETIME). PATH is escaped as the plan's PATH is: "%",
// bytes below 0x20 and 0x7F as "%" and two upper-case hexadecimal digits,
// a lone UTF-16 surrogate as the escaped bytes of its three-byte form.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

const unsigned RECORD_RUNS_KEPT = 10;
const uint64_t RECORD_BYTES_LIMIT = 16u << 20;
const uint64_t RECORD_BYTES_KEPT = 32u << 20;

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
    char* buffer;
    size_t used;
    uint64_t bytes;        // written and buffered
    uint32_t items;
    uint32_t unrecorded;
    HANDLE file;           // the .partial file once made, else INVALID_HANDLE_VALUE
    wchar_t* partial;      // its path
    wchar_t* place;        // the folder as resolved
    int failed;            // the record cannot be whole any more
};

// Sets up the record of a run that starts now (started, a FILETIME).
// folder null means the per-user folder.
void run_record_init(RunRecord* record, const wchar_t* folder, int permanent, int folders,
                     uint64_t started);

// An item that the shell took and that is gone: its kind, full path, and
// the time (FILETIME) right after the shell call. Null record: nothing.
void run_record_item(RunRecord* record, int folder, const wchar_t* full_path, uint64_t when);

// Ends the record: writes what is left, names the file as a whole record,
// and keeps the newest records within the bounds. stopped is the fixed word
// of an early stop, or null. 0 when the record was written or there was
// nothing to write (no item); 1 when it could not be written whole (what
// was made of it is removed). Releases what the record holds.
int run_record_finish(RunRecord* record, const char* stopped, uint64_t ended);

// The per-user folder of the records, into buffer (capacity characters);
// with create, the folders are made when missing. Its length, or 0.
size_t run_record_folder(wchar_t* buffer, size_t capacity, int create);

// One item of a record read back.
struct RecordItem {
    int folder;
    uint64_t when;
    wchar_t* path; // in the record's block
};

// A whole record read back.
struct RecordRead {
    uint64_t started;
    uint64_t ended;
    int permanent;
    int folders;
    uint32_t unrecorded;
    int stopped;            // the run stopped early
    uint32_t count;
    RecordItem* items;      // count items, in the order the run took them
    wchar_t* block;         // every path, owned
};

// The path of the newest record not yet undone (.run) in folder (null: the
// per-user one), into path (capacity characters). 0 when there is one, 1
// when there is none, -1 when the folder cannot be read.
int run_record_newest(const wchar_t* folder, wchar_t* path, size_t capacity);

// Reads the record at path. 0 when it is whole and of this form; 1 when it
// cannot be read, is not whole, or holds a line of another form (nothing is
// kept then). Releases nothing of an earlier read.
int run_record_read(const wchar_t* path, RecordRead* record);

// Releases what run_record_read gave.
void run_record_release(RecordRead* record);

// Marks the record at path undone (.run becomes .undone). 0 on success.
int run_record_mark_undone(const wchar_t* path);

// Deletes the oldest records of folder until at most runs_kept remain and
// they hold at most bytes_kept bytes in all (the newest is always kept), and
// the .partial files left by runs that ended without finishing theirs. 0
// when the folder could be listed.
int run_record_trim(const wchar_t* folder, unsigned runs_kept, uint64_t bytes_kept);

// The text of a FILETIME in the record's TIME form into out (at least 29
// bytes; a time past the year 9999 is written as the epoch, 1601-01-01), and
// the FILETIME of such a text (the whole of length bytes): 0 on success, 1
// when it is not of the form.
void record_time_text(uint64_t ticks, char* out);
int record_parse_time(const char* text, size_t length, uint64_t* ticks);

// Undoes the escapes of a path field (length bytes) and decodes its UTF-8
// into out (capacity units, NUL-terminated). The length in units, or 0 when
// it is not a field of the form (a bad escape, bytes that are no UTF-8, a
// NUL) or does not fit.
size_t record_unescape_text(const char* field, size_t length, wchar_t* out, size_t capacity);
