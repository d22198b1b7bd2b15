// console_probe: reports what a program started in a given way sees of its
// console, standard handles, start-up information and code pages, and can
// wait for a key or end with a chosen status. The end-to-end tests use it to
// check their own harness (terminal runner, spawning helper, redirections)
// before they rely on it.
//
// Usage: console_probe [WORD...], the words done in order (default: info):
//   info      one line per fact, "name=value", on standard output:
//             stdin/stdout/stderr = console | disk | char | pipe | unknown |
//             none; startup_flags and show_window from GetStartupInfoW;
//             width (console buffer width of standard output, 0 if none);
//             acp, oemcp, console_output_cp; ui_language.
//   key       waits for one key-down event on the console input and prints
//             "key vk=0xNN char=0xNNNN"; prints "key none" when standard
//             input is not a console.
//   say:TEXT  writes TEXT and a line feed to standard output, through the
//             console's wide interface when it is a console.
//   exit:N    ends at once with exit status N.
// Exit status: 0, or N of exit:N, or 2 for an unknown word.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

// Names what a standard handle leads to. A console is told apart from other
// character devices (such as the null device) by GetConsoleMode.
static const char* handle_kind(DWORD which) {
    HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return "none";
    }
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        return "console";
    }
    switch (GetFileType(handle)) {
    case FILE_TYPE_DISK:
        return "disk";
    case FILE_TYPE_CHAR:
        return "char";
    case FILE_TYPE_PIPE:
        return "pipe";
    default:
        return "unknown";
    }
}

static void print_info() {
    printf("stdin=%s\n", handle_kind(STD_INPUT_HANDLE));
    printf("stdout=%s\n", handle_kind(STD_OUTPUT_HANDLE));
    printf("stderr=%s\n", handle_kind(STD_ERROR_HANDLE));
    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof(startup));
    startup.cb = sizeof(startup);
    GetStartupInfoW(&startup);
    printf("startup_flags=0x%lX\n", static_cast<unsigned long>(startup.dwFlags));
    printf("show_window=%u\n", static_cast<unsigned>(startup.wShowWindow));
    CONSOLE_SCREEN_BUFFER_INFO screen;
    int width = 0;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &screen)) {
        width = screen.dwSize.X;
    }
    printf("width=%d\n", width);
    printf("acp=%u\n", GetACP());
    printf("oemcp=%u\n", GetOEMCP());
    printf("console_output_cp=%u\n", GetConsoleOutputCP());
    printf("ui_language=0x%04X\n", static_cast<unsigned>(GetUserDefaultUILanguage()));
    fflush(stdout);
}

// Waits for the first key-down record; key-up and other records are passed
// over, as a program waiting for "any key" would do.
static void wait_for_key() {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(input, &mode)) {
        printf("key none\n");
        fflush(stdout);
        return;
    }
    for (;;) {
        INPUT_RECORD record;
        DWORD read = 0;
        if (!ReadConsoleInputW(input, &record, 1, &read) || read == 0) {
            printf("key failed\n");
            break;
        }
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) {
            printf("key vk=0x%02X char=0x%04X\n",
                   static_cast<unsigned>(record.Event.KeyEvent.wVirtualKeyCode),
                   static_cast<unsigned>(record.Event.KeyEvent.uChar.UnicodeChar));
            break;
        }
    }
    fflush(stdout);
}

// A console gets the text through its wide interface so that every
// character shows; anything else gets it in the ANSI code page.
static void say(const wchar_t* text) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    fflush(stdout);
    if (GetConsoleMode(output, &mode)) {
        DWORD written = 0;
        WriteConsoleW(output, text, static_cast<DWORD>(wcslen(text)), &written, nullptr);
        WriteConsoleW(output, L"\n", 1, &written, nullptr);
        return;
    }
    int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        return;
    }
    char* bytes = static_cast<char*>(malloc(static_cast<size_t>(size)));
    if (bytes == nullptr) {
        return;
    }
    WideCharToMultiByte(CP_ACP, 0, text, -1, bytes, size, nullptr, nullptr);
    printf("%s\n", bytes);
    fflush(stdout);
    free(bytes);
}

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        print_info();
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        const wchar_t* word = argv[i];
        if (wcscmp(word, L"info") == 0) {
            print_info();
        } else if (wcscmp(word, L"key") == 0) {
            wait_for_key();
        } else if (wcsncmp(word, L"say:", 4) == 0) {
            say(word + 4);
        } else if (wcsncmp(word, L"exit:", 5) == 0) {
            fflush(stdout);
            return static_cast<int>(wcstol(word + 5, nullptr, 10));
        } else {
            fwprintf(stderr, L"console_probe: unknown word %ls\n", word);
            return 2;
        }
    }
    return 0;
}
