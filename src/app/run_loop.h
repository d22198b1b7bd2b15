// The run loop: option pass, verdict checks, deletion pass and summary.
#pragma once

// Reads the arguments 1 to argc - 1 (wide_arg) and runs them. Returns the
// exit status, 0 or 1.
int run_command_line(int argc);

// 1 when the argument is an option: its first character is a real - or /.
int is_option_argument(const wchar_t* argument);

struct RunOptions;
struct FilterLimits;

// -s and -s:N (argument is the whole argument): sets recurse and max_depth.
// 0 when valid, 1 when not.
int read_depth_option(const wchar_t* argument, RunOptions* options);

// -max:NUM and -min:NUM (text is the argument after its switch character):
// sets the bound. -1 when text names neither keyword, 0 valid, 1 invalid.
int read_size_option(const wchar_t* text, FilterLimits* limits);

// SIGINT handler: re-installs itself and sets abort_requested.
void on_interrupt(int signal_number);

// The date-format hint: message 2037 and two example lines on standard error.
// prefix is the first character of the offending argument, keyword "after"
// or "before".
void show_date_examples(wchar_t prefix, const wchar_t* keyword);
