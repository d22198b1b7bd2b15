// spawn_shown: starts a command line the way the desktop starts a program,
// with a show-window request in its start-up information, waits for it and
// returns its exit status. The child inherits this process's console and
// standard handles, so a test can start it inside a terminal and redirect
// its streams from the shell that starts this helper.
//
// Usage: spawn_shown [-show:N | -noshow] COMMAND LINE...
//   Without an option the child gets STARTF_USESHOWWINDOW with SW_SHOWNORMAL.
//   -show:N asks for the show state N instead (0 is SW_HIDE); -noshow passes
//   no show-window request at all.
//   Everything after the helper's own words is handed to CreateProcessW as
//   it stands in this process's command line, so the child sees the same
//   quoting.
// Exit status: the child's exit status, or 254 when the child could not be
// started (a line with the error goes to standard error) and 253 for a usage
// error.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

enum : int {
    SPAWN_USAGE = 253,
    SPAWN_FAILED = 254,
};

// Skips one word of a command line under the rules the runtime uses for
// argv: a quoted stretch may hold spaces, and the word ends at the first
// blank outside quotes. Returns the position of the next word, past blanks.
static const wchar_t* skip_word(const wchar_t* line) {
    int quoted = 0;
    while (*line != L'\0') {
        if (*line == L'"') {
            quoted = !quoted;
        } else if (!quoted && (*line == L' ' || *line == L'\t')) {
            break;
        }
        ++line;
    }
    while (*line == L' ' || *line == L'\t') {
        ++line;
    }
    return line;
}

// Reads the helper's own option, if the first word is one. Returns 1 when an
// option was consumed, 0 when the first word belongs to the child, -1 for a
// malformed option.
static int read_show_option(const wchar_t* word, int* use_flag, WORD* show) {
    if (wcscmp(word, L"-noshow") == 0) {
        *use_flag = 0;
        return 1;
    }
    if (wcsncmp(word, L"-show:", 6) == 0) {
        wchar_t* end = nullptr;
        long value = wcstol(word + 6, &end, 10);
        if (end == word + 6 || *end != L'\0' || value < 0 || value > 0xFFFF) {
            return -1;
        }
        *use_flag = 1;
        *show = static_cast<WORD>(value);
        return 1;
    }
    return 0;
}

int wmain(int argc, wchar_t** argv) {
    int use_flag = 1;
    WORD show = SW_SHOWNORMAL;
    const wchar_t* rest = skip_word(GetCommandLineW());
    if (argc > 1) {
        int option = read_show_option(argv[1], &use_flag, &show);
        if (option < 0) {
            fwprintf(stderr, L"spawn_shown: bad option %ls\n", argv[1]);
            return SPAWN_USAGE;
        }
        if (option > 0) {
            rest = skip_word(rest);
        }
    }
    if (*rest == L'\0') {
        fputs("usage: spawn_shown [-show:N | -noshow] COMMAND LINE...\n", stderr);
        return SPAWN_USAGE;
    }

    // CreateProcessW may write into the command line, so it gets a copy.
    size_t length = wcslen(rest);
    wchar_t* command = static_cast<wchar_t*>(malloc((length + 1) * sizeof(wchar_t)));
    if (command == nullptr) {
        fputs("spawn_shown: out of memory\n", stderr);
        return SPAWN_FAILED;
    }
    wmemcpy(command, rest, length + 1);

    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof(startup));
    startup.cb = sizeof(startup);
    if (use_flag) {
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = show;
    }
    PROCESS_INFORMATION process;
    ZeroMemory(&process, sizeof(process));

    // Anything this helper printed must be out before the child writes to
    // the same console or file.
    fflush(stdout);
    fflush(stderr);
    BOOL started = CreateProcessW(nullptr, command, nullptr, nullptr, TRUE, 0, nullptr,
                                  nullptr, &startup, &process);
    if (!started) {
        DWORD error = GetLastError();
        fwprintf(stderr, L"spawn_shown: cannot start %ls (error %lu)\n", command, error);
        free(command);
        return SPAWN_FAILED;
    }
    free(command);
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = SPAWN_FAILED;
    if (!GetExitCodeProcess(process.hProcess, &status)) {
        status = SPAWN_FAILED;
    }
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}
