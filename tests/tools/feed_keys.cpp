// Test helper: starts a program on this process's console and plays a
// script of key events into the shared console input with
// WriteConsoleInputW, so that keys a terminal cannot deliver on their own (a
// lone Shift, Ctrl, Alt or lock key, or Ctrl+C as the character 3) reach the
// program. The script can also wait for the program's key wait to begin and
// for the program to have read every event written so far, and it can meet a
// test at file-system checkpoints, so that a test sees the screen at a known
// point without any timing.
//
// Usage: feed_keys STEPS PROGRAM [ARGS...]
//   STEPS is a comma-separated list, done in order:
//     run        start the program (steps before it act before it exists);
//     waiting    wait until the console input mode is 0, which a key wait
//                sets after discarding pending input (a console never
//                starts in mode 0);
//     read       wait until the console input buffer is empty, that is,
//                the program has read every event written so far;
//     note=PATH  create the file PATH;
//     until=PATH wait until the file PATH exists;
//     a key: shift, ctrl, alt, caps, numlock, scroll, f1, up, esc, enter,
//                space, ctrl-c, or char=X for the character X; each key is
//                written as a key-down and a key-up event in one call.
// After the script the helper waits for the program, then writes the line
// "events left: N" (the input events nobody read) on its standard output at
// the cursor, so a test also sees where the program left the cursor; the
// line is kept shorter than a typical prompt so that it cannot hide one.
// The helper returns the program's exit status. A wait that is not met within 30 s ends the
// program and the helper with status 3; a bad script gives status 2.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "child_command.h"

static const DWORD WAIT_LIMIT_MS = 30000;
static const DWORD POLL_MS = 10;

struct NamedKey {
    const wchar_t* name;
    WORD virtual_key;
    wchar_t character;
    DWORD down_state;
    DWORD up_state;
};

// The control-key state a keyboard reports with each key: a modifier is
// "pressed" in its own key-down event and released in its key-up event.
static const NamedKey KEYS[] = {
    {L"shift", VK_SHIFT, 0, SHIFT_PRESSED, 0},
    {L"ctrl", VK_CONTROL, 0, LEFT_CTRL_PRESSED, 0},
    {L"alt", VK_MENU, 0, LEFT_ALT_PRESSED, 0},
    {L"caps", VK_CAPITAL, 0, CAPSLOCK_ON, CAPSLOCK_ON},
    {L"numlock", VK_NUMLOCK, 0, NUMLOCK_ON | ENHANCED_KEY, NUMLOCK_ON | ENHANCED_KEY},
    {L"scroll", VK_SCROLL, 0, SCROLLLOCK_ON, SCROLLLOCK_ON},
    {L"f1", VK_F1, 0, 0, 0},
    {L"up", VK_UP, 0, ENHANCED_KEY, ENHANCED_KEY},
    {L"esc", VK_ESCAPE, 0x1B, 0, 0},
    {L"enter", VK_RETURN, L'\r', 0, 0},
    {L"space", VK_SPACE, L' ', 0, 0},
    {L"ctrl-c", 'C', 0x03, LEFT_CTRL_PRESSED, LEFT_CTRL_PRESSED},
};

static INPUT_RECORD key_record(WORD virtual_key, wchar_t character, DWORD state, BOOL down) {
    INPUT_RECORD record;
    ZeroMemory(&record, sizeof record);
    record.EventType = KEY_EVENT;
    KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    key.bKeyDown = down;
    key.wRepeatCount = 1;
    key.wVirtualKeyCode = virtual_key;
    key.wVirtualScanCode = static_cast<WORD>(MapVirtualKeyW(virtual_key, 0));
    key.uChar.UnicodeChar = character;
    key.dwControlKeyState = state;
    return record;
}

static int write_key(HANDLE input, const std::wstring& word) {
    WORD virtual_key = 0;
    wchar_t character = 0;
    DWORD down_state = 0;
    DWORD up_state = 0;
    int found = 0;
    if (word.compare(0, 5, L"char=") == 0 && word.size() == 6) {
        character = word[5];
        SHORT scan = VkKeyScanW(character);
        virtual_key = scan == -1 ? 0 : static_cast<WORD>(scan & 0xFF);
        found = 1;
    }
    for (const NamedKey& entry : KEYS) {
        if (found == 0 && word == entry.name) {
            virtual_key = entry.virtual_key;
            character = entry.character;
            down_state = entry.down_state;
            up_state = entry.up_state;
            found = 1;
        }
    }
    if (found == 0) {
        return 1;
    }
    INPUT_RECORD records[2] = {key_record(virtual_key, character, down_state, TRUE),
                               key_record(virtual_key, character, up_state, FALSE)};
    DWORD written = 0;
    WriteConsoleInputW(input, records, 2, &written);
    return written == 2 ? 0 : 1;
}

static int input_mode_is_zero(HANDLE input) {
    DWORD mode = 1;
    return GetConsoleMode(input, &mode) && mode == 0;
}

static int input_is_empty(HANDLE input) {
    DWORD count = 1;
    return GetNumberOfConsoleInputEvents(input, &count) && count == 0;
}

static int file_exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Polls a condition until it holds or the wait limit has passed; returns 0
// when it came true.
static int wait_until(int (*condition)(HANDLE), HANDLE input) {
    DWORD start = GetTickCount();
    while (!condition(input)) {
        if (GetTickCount() - start > WAIT_LIMIT_MS) {
            return 1;
        }
        Sleep(POLL_MS);
    }
    return 0;
}

static int wait_for_file(const std::wstring& path) {
    DWORD start = GetTickCount();
    while (!file_exists(path)) {
        if (GetTickCount() - start > WAIT_LIMIT_MS) {
            return 1;
        }
        Sleep(POLL_MS);
    }
    return 0;
}

static std::vector<std::wstring> split_steps(const wchar_t* text) {
    std::vector<std::wstring> steps;
    std::wstring current;
    for (const wchar_t* p = text;; ++p) {
        if (*p == L',' || *p == L'\0') {
            if (!current.empty()) {
                steps.push_back(current);
            }
            current.clear();
            if (*p == L'\0') {
                break;
            }
        } else {
            current.push_back(*p);
        }
    }
    return steps;
}

static void write_output(const std::wstring& text) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD written = 0;
    DWORD mode = 0;
    if (GetConsoleMode(output, &mode)) {
        WriteConsoleW(output, text.c_str(), static_cast<DWORD>(text.size()), &written, nullptr);
    } else {
        std::string bytes(text.begin(), text.end());
        WriteFile(output, bytes.c_str(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }
}

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        fwprintf(stderr, L"usage: feed_keys STEPS PROGRAM [ARGS...]\n");
        return 2;
    }
    // The script may write Ctrl+C into the console input; it is meant for the
    // program, so this helper never ends on it.
    SetConsoleCtrlHandler(nullptr, TRUE);
    std::vector<std::wstring> steps = split_steps(argv[1]);
    std::vector<wchar_t> line = child_command_line(2, argc, argv);

    HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr);
    if (input == INVALID_HANDLE_VALUE) {
        fwprintf(stderr, L"feed_keys: no console input (%lu)\n", GetLastError());
        return 2;
    }
    PROCESS_INFORMATION process;
    ZeroMemory(&process, sizeof process);
    int started = 0;
    int failure = 0;
    for (const std::wstring& step : steps) {
        if (step == L"run") {
            STARTUPINFOW startup;
            ZeroMemory(&startup, sizeof startup);
            startup.cb = sizeof startup;
            if (started != 0 || !CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0,
                                                nullptr, nullptr, &startup, &process)) {
                fwprintf(stderr, L"feed_keys: cannot start the program (%lu)\n", GetLastError());
                failure = 2;
                break;
            }
            started = 1;
        } else if (step == L"waiting") {
            if (wait_until(input_mode_is_zero, input) != 0) {
                fwprintf(stderr, L"feed_keys: the program never waited for a key\n");
                failure = 3;
                break;
            }
        } else if (step == L"read") {
            if (wait_until(input_is_empty, input) != 0) {
                fwprintf(stderr, L"feed_keys: the program did not read its input\n");
                failure = 3;
                break;
            }
        } else if (step.compare(0, 5, L"note=") == 0) {
            HANDLE file = CreateFileW(step.c_str() + 5, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file == INVALID_HANDLE_VALUE) {
                fwprintf(stderr, L"feed_keys: cannot create %ls\n", step.c_str() + 5);
                failure = 2;
                break;
            }
            CloseHandle(file);
        } else if (step.compare(0, 6, L"until=") == 0) {
            if (wait_for_file(step.substr(6)) != 0) {
                fwprintf(stderr, L"feed_keys: %ls never appeared\n", step.c_str() + 6);
                failure = 3;
                break;
            }
        } else if (write_key(input, step) != 0) {
            fwprintf(stderr, L"feed_keys: unknown or unwritable step %ls\n", step.c_str());
            failure = 2;
            break;
        }
    }
    if (started == 0) {
        CloseHandle(input);
        if (failure == 0) {
            fwprintf(stderr, L"feed_keys: the script has no run step\n");
        }
        return failure != 0 ? failure : 2;
    }
    if (failure != 0) {
        TerminateProcess(process.hProcess, static_cast<UINT>(failure));
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    DWORD left = 0;
    GetNumberOfConsoleInputEvents(input, &left);
    write_output(L"events left: " + std::to_wstring(left) + L"\n");
    CloseHandle(input);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return failure != 0 ? failure : static_cast<int>(status);
}
