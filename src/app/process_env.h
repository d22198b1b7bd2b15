// The process frame: start-up, exit handler, argument vectors, the per-thread
// scratch record, the process-wide lock and the shared string copies.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

// Per-thread record with five owned text slots. The message lookup keeps its
// copy of the last looked-up text in slots[1]; the others stay null.
struct ThreadScratch {
    wchar_t* slots[5];
};

enum : size_t {
    DUP_MEASURE = static_cast<size_t>(-1),  // length argument: measure the text
    DUP_NO_LIMIT = static_cast<size_t>(-1), // limit argument: no limit
};

// (major << 8) + (minor & 0xFF) from GetVersionExW; Windows 7 gives 0x601.
extern uint32_t os_version;
// Guards the one-time loading of the natural comparison routine.
extern CRITICAL_SECTION logical_compare_lock;
// The arguments in the ANSI code page, argc + 1 entries, the last null.
extern char** ansi_argv;

// The wide main entry: sets up the environment, runs the command line and
// returns the exit status (255 when start-up fails).
int program_main(int argc, wchar_t** argv);

// Start-up steps in order; returns 0 on success, 1 on the first failure.
// Keeps argc/argv as the wide argument vector.
int init_environment(int argc, wchar_t** argv);

// The wide argument at index, or null when there is no vector or the index,
// taken as unsigned, is greater than argc (index argc gives the final null).
wchar_t* wide_arg(int index);

// Writes the bytes of text to the standard error handle, bypassing stdio.
// Returns 255.
int write_stderr_raw(const char* text);

// The calling thread's record, or null.
ThreadScratch* thread_scratch();

// Heap copies; the caller frees each result with free(). Null on failure.
// dup_text: length DUP_MEASURE measures the text; a length not below limit
// gives null; the block has room for length + extra + 1 characters.
wchar_t* dup_text(const wchar_t* text, size_t length, size_t limit, size_t extra);
wchar_t* dup_string(const wchar_t* text);
wchar_t* dup_prefix(const wchar_t* text, size_t n);
wchar_t* dup_with_room(const wchar_t* text, size_t limit, size_t extra);
// Converts to the code page; sets errno to EILSEQ when a character had to be
// replaced by the code page's default character.
char* wide_to_ansi_dup(const wchar_t* text, size_t length, size_t limit, size_t extra,
                       unsigned code_page);

// Exit handler: the close pause, then the release of what start-up made.
void cleanup_at_exit();
// Asks for a key press when started with a show-window request and both
// output streams are consoles.
void pause_before_close();
int started_with_show_window();
// Waits for the next key-down record on a console standard input.
void wait_key_down();
