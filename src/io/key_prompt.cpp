// Key prompt on standard error, key waits on the console, line erase.
#include "io/key_prompt.h"

#include <io.h>

#include "io/stream_mode.h"
#include "io/text_output.h"

static const wchar_t KEY_CHAR_CTRL_C = 0x03;
static const wchar_t KEY_CHAR_ENTER = 0x0D;
static const wchar_t KEY_CHAR_ESC = 0x1B;

static const DWORD KEY_CONTROL_STATE_MASK = 0x1F;

enum : int {
    KEY_WAIT_GOES_ON = 2, // the key does not end the wait
};

static const int ERASE_BLOCK_CELLS = 256;

// Modifier and lock keys: pressed alone they must not answer a prompt, so
// their codes are reported as 0, the same as a key the wait knows nothing of.
static int is_ignored_key_code(WORD code) {
    switch (code) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
        return 1;
    default:
        return 0;
    }
}

// Reads input records until a key goes down. Returns 0 with the key, or 1
// when a read fails or delivers nothing; the key is then all zeros, so the
// caller can tell a dead console from a key without a character.
static int read_key_down(HANDLE console_input, KeyPress* key) {
    key->character = 0;
    key->key_code = 0;
    key->control_state = 0;
    for (;;) {
        INPUT_RECORD record;
        DWORD read = 0;
        if (!ReadConsoleInputW(console_input, &record, 1, &read) || read == 0) {
            return 1;
        }
        if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) {
            continue;
        }
        const KEY_EVENT_RECORD& event = record.Event.KeyEvent;
        key->character = event.uChar.UnicodeChar;
        if (!is_ignored_key_code(event.wVirtualKeyCode)) {
            key->key_code = event.wVirtualKeyCode;
        }
        key->control_state = event.dwControlKeyState & KEY_CONTROL_STATE_MASK;
        return 0;
    }
}

static int console_key_source(void* context, KeyPress* key) {
    return read_key_down(static_cast<HANDLE>(context), key);
}

// Kinds 0 and 1 take any key that has a character or a known key code, so a
// lone Shift, Ctrl, Alt or lock key leaves the prompt waiting. An unknown
// kind is treated as kind 0 rather than leaving the user without any key
// that ends the wait.
static int key_answer(int kind, const KeyPress* key) {
    wchar_t c = key->character;
    // Windows gives Esc its character 0x1B, but Wine's console on a terminal
    // reports it with the Esc key code and no character; both count as Esc.
    if (c == 0 && key->key_code == VK_ESCAPE) {
        c = KEY_CHAR_ESC;
    }
    switch (kind) {
    case KEY_WAIT_YES_NO_CANCEL:
        if (c == L'Y' || c == L'y' || c == KEY_CHAR_ENTER) {
            return 0;
        }
        if (c == L'N' || c == L'n') {
            return 1;
        }
        if (c == KEY_CHAR_ESC || c == KEY_CHAR_CTRL_C) {
            return -1;
        }
        return KEY_WAIT_GOES_ON;
    case KEY_WAIT_YES_NO:
        if (c == L'Y' || c == L'y' || c == KEY_CHAR_ENTER) {
            return 0;
        }
        if (c == L'N' || c == L'n' || c == KEY_CHAR_ESC || c == KEY_CHAR_CTRL_C) {
            return 1;
        }
        return KEY_WAIT_GOES_ON;
    case KEY_WAIT_ANY_ESC:
        if (c == KEY_CHAR_ESC) {
            return 1;
        }
        break;
    default:
        break;
    }
    if (c == KEY_CHAR_CTRL_C) {
        return 1;
    }
    if (c != 0 || key->key_code != 0) {
        return 0;
    }
    return KEY_WAIT_GOES_ON;
}

int wait_for_key_from(int kind, KeySource source, void* context) {
    for (;;) {
        KeyPress key;
        if (source(context, &key) != 0) {
            return 0;
        }
        int answer = key_answer(kind, &key);
        if (answer != KEY_WAIT_GOES_ON) {
            return answer;
        }
    }
}

int wait_for_key(int kind) {
    HANDLE input = stream_handle(stdin);
    DWORD saved_mode = 0;
    if (input == nullptr || !GetConsoleMode(input, &saved_mode)) {
        return 0;
    }
    // Keys typed before the prompt appeared must not answer it. Mode 0 turns
    // off line input, echo and processed input, so Ctrl+C arrives as the
    // character 3 instead of raising an interrupt.
    FlushConsoleInputBuffer(input);
    SetConsoleMode(input, 0);

    int answer = wait_for_key_from(kind, console_key_source, input);

    // The key-up of the answering key and anything typed meanwhile belong to
    // no one; the caller's console mode comes back whatever the answer.
    FlushConsoleInputBuffer(input);
    SetConsoleMode(input, saved_mode);
    return answer;
}

int prompt_for_key(const wchar_t* text, int kind) {
    if (text == nullptr || text[0] == L'\0') {
        return wait_for_key(kind);
    }
    if (_isatty(_fileno(stdout))) {
        fflush(stdout);
    }
    fflush(stderr);
    write_string(text, stderr);
    fflush(stderr);

    int answer = wait_for_key(kind);

    // The prompt is wiped and the cursor left at the start of the empty line,
    // where the next output begins.
    erase_console_line(1);
    return answer;
}

wchar_t read_key_event(HANDLE console_input, WORD* key_code, DWORD* control_state) {
    if (key_code != nullptr) {
        *key_code = 0;
    }
    if (control_state != nullptr) {
        *control_state = 0;
    }
    KeyPress key;
    if (read_key_down(console_input, &key) != 0) {
        return 0;
    }
    if (key_code != nullptr) {
        *key_code = key.key_code;
    }
    if (control_state != nullptr) {
        *control_state = key.control_state;
    }
    return key.character;
}

int erase_console_line(int to_column_zero) {
    // Standard error carries the prompt, so its console is asked first.
    FILE* const candidates[2] = {stderr, stdout};
    HANDLE console = nullptr;
    CONSOLE_SCREEN_BUFFER_INFO info;
    for (FILE* stream : candidates) {
        HANDLE handle = stream_handle(stream);
        if (handle != nullptr && GetConsoleScreenBufferInfo(handle, &info)) {
            console = handle;
            break;
        }
    }
    if (console == nullptr) {
        return 1;
    }

    SHORT row = info.dwCursorPosition.Y;
    int start = info.dwCursorPosition.X;
    if (to_column_zero) {
        COORD line_start;
        line_start.X = 0;
        line_start.Y = row;
        SetConsoleCursorPosition(console, line_start);
        start = 0;
    }

    CHAR_INFO blanks[ERASE_BLOCK_CELLS];
    for (CHAR_INFO& cell : blanks) {
        cell.Char.UnicodeChar = L' ';
        cell.Attributes = info.wAttributes;
    }

    int width = info.dwSize.X;
    int remaining = width - start;
    if (remaining <= 0) {
        return 0;
    }
    COORD block_size;
    block_size.X = static_cast<SHORT>(ERASE_BLOCK_CELLS);
    block_size.Y = 1;
    COORD block_origin;
    block_origin.X = 0;
    block_origin.Y = 0;
    // Each write covers the rest of the line; the console takes at most the
    // block's 256 cells of it, so a wide line needs several writes.
    while (remaining > 0) {
        SMALL_RECT target;
        target.Left = static_cast<SHORT>(width - remaining);
        target.Top = row;
        target.Right = static_cast<SHORT>(width - 1);
        target.Bottom = row;
        WriteConsoleOutputW(console, blanks, block_size, block_origin, &target);
        remaining -= ERASE_BLOCK_CELLS;
    }
    return 0;
}

int is_console_stream(FILE* stream) {
    return stream_is_console(stream);
}
