// Reading a run record back (its form: record/run_record.h).
#pragma once

#include <cstdint>

// One item of a record read back.
struct RecordItem {
    int folder;
    uint64_t when;
    int known;         // size and written are recorded (form 2, read before it went)
    uint64_t size;
    uint64_t written;  // its last-write time, a FILETIME
    wchar_t* path; // in the record's block
};

// A whole record read back.
struct RecordRead {
    int form;               // 1 or 2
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

// Reads the record at path. 0 when it is whole and of form 1 or 2; 1 when it
// cannot be read, is not whole, or holds a line of another form (nothing is
// kept then). Releases nothing of an earlier read.
int run_record_read(const wchar_t* path, RecordRead* record);

// Releases what run_record_read gave.
void run_record_release(RecordRead* record);
