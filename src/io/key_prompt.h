// Key prompt on standard error, key waits on the console, line erase.
#pragma once

#include <windows.h>

#include <cstdio>

enum : int {
    KEY_WAIT_ANY = 0,           // Ctrl+C: 1, any other key: 0
    KEY_WAIT_ANY_ESC = 1,       // Ctrl+C or Esc: 1, any other key: 0
    KEY_WAIT_YES_NO_CANCEL = 3, // Y/y/Enter: 0, N/n: 1, Esc/Ctrl+C: -1
    KEY_WAIT_YES_NO = 4,        // Y/y/Enter: 0, N/n/Esc/Ctrl+C: 1
};

// One key-down event as a wait sees it.
struct KeyPress {
    wchar_t character; // 0 for a key without one
    WORD key_code;     // 0 for an ignored modifier or lock key
    DWORD control_state;
};

// Where a wait reads its keys from: returns 0 with a key, nonzero when no
// key can be read (the wait then ends with 0).
typedef int (*KeySource)(void* context, KeyPress* key);

int prompt_for_key(const wchar_t* text, int kind);
int wait_for_key(int kind);
// The decision of a wait over any key source.
int wait_for_key_from(int kind, KeySource source, void* context);
wchar_t read_key_event(HANDLE console_input, WORD* key_code, DWORD* control_state);
int erase_console_line(int to_column_zero);
int is_console_stream(FILE* stream);
