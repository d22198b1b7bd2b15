// The process frame: start-up, the exit handler with the close pause, and the
// argument vectors. What the layers below share (string copies, the
// per-thread record, the OS version, the process-wide lock) is in base/.
#pragma once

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

// Exit handler: the close pause, then the release of what start-up made.
void cleanup_at_exit();
// Asks for a key press when started with a show-window request and both
// output streams are consoles.
void pause_before_close();
int started_with_show_window();
// Waits for the next key-down record on a console standard input.
void wait_key_down();
