// Under Wine: the program's own Unix process, and the files of /proc that
// tell what it was started with (its argument bytes, its environment). On
// Windows there is no such process: every routine here gives nothing there.
#pragma once

#include <cstddef>

// The whole of a file that does not tell its size beforehand (a /proc file
// reads as empty until it is read), with a NUL after its last byte, in a
// block that free releases; null when it cannot be opened or read to its
// end. *length gets the number of bytes read.
char* read_whole_file(const wchar_t* path, size_t* length);

// The program's own Unix process id as text ("12345"), or an empty text when
// it cannot be found (always on Windows); looked for once per run.
const wchar_t* own_unix_process();

// The bytes of /proc/PID/NAME of the program's own Unix process (name is
// "cmdline" or "environ"), as read_whole_file gives them; null on Windows
// and when they cannot be read.
char* read_own_proc_file(const wchar_t* name, size_t* length);

// The value of a variable of the Unix environment that the program's process
// was started with, exactly as its bytes stand in /proc/PID/environ: a copy
// in a block that free releases. Null when the variable is not set (*found
// 0) or when the environment cannot be read (*found -1). Wine keeps some
// Unix variables (HOME) out of the Windows environment, and turns the bytes
// of the others into text in its locale's character set, so the Windows
// environment cannot tell either.
char* own_unix_variable(const char* name, int* found);

// Under Wine: when the Windows path names one of the program's own Unix
// descriptors the way a Linux shell spells it (/dev/stdin, /dev/fd/N,
// /proc/self/fd/N, as `@/dev/stdin` or a process substitution gives them),
// writes into out (capacity characters) the \\?\unix path of that very
// descriptor of the program's own process, /proc/PID/fd/N, and gives its
// length; 0 for any other path, on Windows, and when it cannot be made.
// Wine's server opens every file, and through those names it would open a
// descriptor of its own, not the program's.
size_t own_descriptor_path(const wchar_t* path, wchar_t* out, size_t capacity);
