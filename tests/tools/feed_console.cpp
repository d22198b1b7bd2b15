// Test helper: starts a program on this process's console, then types text
// into the console input by writing key events, so that characters a
// terminal cannot deliver (such as Ctrl+Z, or Ctrl+C as character 3) reach
// the program. Waits for the program and returns its exit status.
//
// Usage: feed_console DELAY_MS TEXT PROGRAM [ARGS...]
//   TEXT may hold \r (Enter), \n, \t, \\ and \xHH (a character by its code);
//   each character is written as a key-down and a key-up event after
//   DELAY_MS milliseconds. A control character (below 0x20) is sent with the
//   Ctrl state and the virtual-key code of its letter, as a keyboard would.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "child_command.h"

static std::wstring unescape(const wchar_t* text) {
    std::wstring result;
    for (const wchar_t* p = text; *p != L'\0'; ++p) {
        if (*p != L'\\' || p[1] == L'\0') {
            result.push_back(*p);
            continue;
        }
        ++p;
        switch (*p) {
        case L'r': result.push_back(L'\r'); break;
        case L'n': result.push_back(L'\n'); break;
        case L't': result.push_back(L'\t'); break;
        case L'x': {
            unsigned value = 0;
            int digits = 0;
            while (digits < 4 && iswxdigit(p[1])) {
                ++p;
                ++digits;
                value = value * 16 + (iswdigit(*p) ? *p - L'0' : (towlower(*p) - L'a' + 10));
            }
            result.push_back(static_cast<wchar_t>(value));
            break;
        }
        default: result.push_back(*p); break;
        }
    }
    return result;
}

static INPUT_RECORD key_event(wchar_t c, BOOL down) {
    INPUT_RECORD record;
    ZeroMemory(&record, sizeof record);
    record.EventType = KEY_EVENT;
    KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    key.bKeyDown = down;
    key.wRepeatCount = 1;
    key.uChar.UnicodeChar = c;
    if (c == L'\r') {
        key.wVirtualKeyCode = VK_RETURN;
    } else if (c == 0x1B) {
        key.wVirtualKeyCode = VK_ESCAPE;
    } else if (c >= 1 && c <= 26) {
        key.wVirtualKeyCode = static_cast<WORD>('A' + c - 1);
        key.dwControlKeyState = LEFT_CTRL_PRESSED;
    } else if (c < 0x80) {
        SHORT scan = VkKeyScanW(c);
        key.wVirtualKeyCode = scan == -1 ? 0 : static_cast<WORD>(scan & 0xFF);
    }
    key.wVirtualScanCode = static_cast<WORD>(MapVirtualKeyW(key.wVirtualKeyCode, 0));
    return record;
}

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) {
        fwprintf(stderr, L"usage: feed_console DELAY_MS TEXT PROGRAM [ARGS...]\n");
        return 2;
    }
    DWORD delay = static_cast<DWORD>(_wtoi(argv[1]));
    std::wstring text = unescape(argv[2]);
    std::vector<wchar_t> line = child_command_line(3, argc, argv);

    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
        fwprintf(stderr, L"feed_console: cannot start the program (%lu)\n", GetLastError());
        return 2;
    }
    Sleep(delay);
    HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr);
    if (input == INVALID_HANDLE_VALUE) {
        fwprintf(stderr, L"feed_console: no console input (%lu)\n", GetLastError());
        TerminateProcess(process.hProcess, 3);
        return 2;
    }
    for (wchar_t c : text) {
        INPUT_RECORD records[2] = {key_event(c, TRUE), key_event(c, FALSE)};
        DWORD written = 0;
        WriteConsoleInputW(input, records, 2, &written);
        Sleep(20);
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(input);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}
