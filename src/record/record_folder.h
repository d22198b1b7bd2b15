// The folder of the run records (the form of a record and of the folder's
// file names: record/run_record.h).
#pragma once

#include <cstddef>
#include <cstdint>

// How much the folder keeps: the newest RECORD_RUNS_KEPT records, at most
// RECORD_BYTES_KEPT bytes of them in all; and how much one record holds.
const unsigned RECORD_RUNS_KEPT = 10;
const uint64_t RECORD_BYTES_LIMIT = 16u << 20;
const uint64_t RECORD_BYTES_KEPT = 32u << 20;

// The kinds of file that the folder holds: STAMP-PID.run, .undone, .partial.
enum : int {
    RECORD_FILE_RUN = 1,
    RECORD_FILE_UNDONE = 2,
    RECORD_FILE_PARTIAL = 3,
};

// The per-user folder of the records, into buffer (capacity characters);
// with create, the folders are made when missing. Its length, or 0.
size_t run_record_folder(wchar_t* buffer, size_t capacity, int create);

// The path of a file of the folder: STAMP (16 hexadecimal digits), PID (8)
// and the extension of its kind, into out (capacity characters). Its length,
// or 0 when it does not fit.
size_t record_file_name(const wchar_t* folder, uint64_t stamp, uint32_t pid, int kind,
                        wchar_t* out, size_t capacity);

// The path of the newest record not yet undone (.run) in folder (null: the
// per-user one), into path (capacity characters). 0 when there is one, 1
// when there is none, -1 when the folder cannot be read.
int run_record_newest(const wchar_t* folder, wchar_t* path, size_t capacity);

// The same for the run-th newest (1: the newest) record not yet undone.
int run_record_nth(const wchar_t* folder, unsigned run, wchar_t* path, size_t capacity);

// Marks the record at path undone (.run becomes .undone). 0 on success.
int run_record_mark_undone(const wchar_t* path);

// Deletes the oldest records of folder until at most runs_kept remain and
// they hold at most bytes_kept bytes in all (the newest is always kept), and
// the .partial files left by runs that ended without finishing theirs. 0
// when the folder could be listed.
int run_record_trim(const wchar_t* folder, unsigned runs_kept, uint64_t bytes_kept);
