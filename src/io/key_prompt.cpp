// Key prompt on standard error, key waits on the console, line erase.
#include "io/key_prompt.h"

#include <io.h>

#include "base/text_units.h"
#include "io/formatted_output.h"
#include "io/stream_table.h"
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
    // Mode 0 turns off line input, echo and processed input, so Ctrl+C
    // arrives as the character 3 instead of raising an interrupt. Then keys
    // typed before the prompt appeared are discarded, so they cannot answer
    // it. On Windows the order makes no difference; Wine's console on a
    // terminal drops the next key events when the flush comes first.
    SetConsoleMode(input, 0);
    FlushConsoleInputBuffer(input);

    int answer = wait_for_key_from(kind, console_key_source, input);

    // The key-up of the answering key and anything typed meanwhile belong to
    // no one; the caller's console mode comes back whatever the answer.
    FlushConsoleInputBuffer(input);
    SetConsoleMode(input, saved_mode);
    return answer;
}

// The console screen buffer behind standard error, else behind standard
// output (standard error carries the prompt, so its console is asked first);
// null when neither is one.
static HANDLE find_console_output(CONSOLE_SCREEN_BUFFER_INFO* info) {
    FILE* const candidates[2] = {stderr, stdout};
    for (FILE* stream : candidates) {
        HANDLE handle = stream_handle(stream);
        if (handle != nullptr && GetConsoleScreenBufferInfo(handle, info)) {
            return handle;
        }
    }
    return nullptr;
}

// Blanks the row from the start column to the end of the line, in the
// buffer's current attributes, without moving the cursor.
static void blank_row(HANDLE console, const CONSOLE_SCREEN_BUFFER_INFO& info, SHORT row,
                      int start) {
    CHAR_INFO blanks[ERASE_BLOCK_CELLS];
    for (CHAR_INFO& cell : blanks) {
        cell.Char.UnicodeChar = L' ';
        cell.Attributes = info.wAttributes;
    }
    int width = info.dwSize.X;
    int remaining = width - start;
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
}

// The console cells a prompt takes, estimated as the output layer does.
static int prompt_cells(const wchar_t* text) {
    int cells = 0;
    for (; *text != L'\0'; ++text) {
        int unit_cells = console_cells(*text);
        cells += unit_cells > 0 ? unit_cells : 0;
    }
    return cells;
}

// The first row of a prompt that began at `before` and left the cursor at
// `after`. The rows are exact unless the prompt reached the buffer's last
// row, where the console may have scrolled the rows up; there the number of
// rows the text wrapped onto is estimated from its width, never going above
// the row where it began.
static int prompt_top_row(const CONSOLE_SCREEN_BUFFER_INFO& before,
                          const CONSOLE_SCREEN_BUFFER_INFO& after, const wchar_t* text) {
    int start = before.dwCursorPosition.Y;
    int end = after.dwCursorPosition.Y;
    if (end < after.dwSize.Y - 1 && end >= start) {
        return start;
    }
    int width = after.dwSize.X > 0 ? after.dwSize.X : 1;
    int wrapped = (before.dwCursorPosition.X + prompt_cells(text)) / width;
    int top = end - wrapped;
    if (top > start) {
        top = start;
    }
    return top < 0 ? 0 : top;
}

int prompt_for_key(const wchar_t* text, int kind) {
    if (text == nullptr || text[0] == L'\0') {
        return wait_for_key(kind);
    }
    // A failed flush only costs the order of the lines on the screen; the
    // prompt is shown and answered all the same.
    if (_isatty(_fileno(stdout))) {
        (void)fflush(stdout);
    }
    (void)fflush(stderr);
    CONSOLE_SCREEN_BUFFER_INFO before;
    HANDLE console = find_console_output(&before);
    write_stream_string(text, stderr);
    (void)fflush(stderr);

    int answer = wait_for_key(kind);

    // The prompt is wiped on every row it took, also when it was wider than
    // the console, and the cursor is left at the start of its first row,
    // where the next output begins.
    CONSOLE_SCREEN_BUFFER_INFO after;
    if (console == nullptr || !GetConsoleScreenBufferInfo(console, &after)) {
        erase_console_line(1);
        return answer;
    }
    int top = prompt_top_row(before, after, text);
    for (int row = top; row <= after.dwCursorPosition.Y; ++row) {
        blank_row(console, after, static_cast<SHORT>(row), 0);
    }
    COORD line_start;
    line_start.X = 0;
    line_start.Y = static_cast<SHORT>(top);
    SetConsoleCursorPosition(console, line_start);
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
    CONSOLE_SCREEN_BUFFER_INFO info;
    HANDLE console = find_console_output(&info);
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
    blank_row(console, info, row, start);
    return 0;
}

int is_console_stream(FILE* stream) {
    return stream_is_console(stream);
}
