// The run loop: option pass, verdict checks, deletion pass and summary.
#pragma once

// Reads the arguments 1 to argc - 1 (wide_arg) and runs them. Returns the
// exit status: 0 or 1, and with -e also 2 or 3.
int run_command_line(int argc);

// SIGINT handler: re-installs itself and sets abort_requested.
void on_interrupt(int signal_number);

// The date-format hint: message 2037 and two example lines on standard error.
// prefix is the first character of the offending argument, keyword "after"
// or "before".
void show_date_examples(wchar_t prefix, const wchar_t* keyword);
