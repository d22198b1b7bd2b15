// Start-up, the exit handler, the argument vectors, the per-thread record and
// the shared string copies.
#include "app/process_env.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <io.h>

#include "io/key_prompt.h"
#include "io/stream_mode.h"

uint32_t os_version = 0;
CRITICAL_SECTION logical_compare_lock;
char** ansi_argv = nullptr;

static int wide_argc = 0;
static wchar_t** wide_argv = nullptr;

static const DWORD NO_TLS_SLOT = TLS_OUT_OF_INDEXES;
static DWORD scratch_slot = NO_TLS_SLOT;
static int lock_ready = 0;
static int scratch_stored = 0;

static void free_scratch_record() {
    ThreadScratch* scratch = static_cast<ThreadScratch*>(TlsGetValue(scratch_slot));
    if (scratch == nullptr) {
        return;
    }
    for (wchar_t*& slot : scratch->slots) {
        free(slot);
        slot = nullptr;
    }
    free(scratch);
    TlsSetValue(scratch_slot, nullptr);
}

int init_environment(int argc, wchar_t** argv) {
    wide_argc = argc;
    wide_argv = argv;

    if (atexit(cleanup_at_exit) != 0) {
        return 1;
    }

    // The size is that of OSVERSIONINFOW (276 bytes); nothing else is asked for.
    OSVERSIONINFOW version;
    memset(&version, 0, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExW(&version)) {
        return 1;
    }
    os_version = (version.dwMajorVersion << 8) + (version.dwMinorVersion & 0xFF);

    if (!InitializeCriticalSectionAndSpinCount(&logical_compare_lock, 4000)) {
        return 1;
    }
    lock_ready = 1;

    scratch_slot = TlsAlloc();
    if (scratch_slot == TLS_OUT_OF_INDEXES) {
        return 1;
    }

    // A failed allocation stores null: message lookups then give empty texts,
    // and nothing else changes.
    ThreadScratch* scratch = static_cast<ThreadScratch*>(calloc(1, sizeof(ThreadScratch)));
    if (!TlsSetValue(scratch_slot, scratch)) {
        free(scratch);
        return 1;
    }
    scratch_stored = 1;

    if (argc < 0) {
        return 1;
    }
    char** copy = static_cast<char**>(calloc(static_cast<size_t>(argc) + 1, sizeof(char*)));
    if (copy == nullptr) {
        return 1;
    }
    for (int i = 0; i <= argc; ++i) {
        if (argv == nullptr || argv[i] == nullptr) {
            continue;
        }
        copy[i] = wide_to_ansi_dup(argv[i], DUP_MEASURE, DUP_NO_LIMIT, 0, CP_ACP);
        if (copy[i] == nullptr) {
            return 1;
        }
    }
    // Owned by the process for its whole life, never freed.
    ansi_argv = copy;
    return 0;
}

wchar_t* wide_arg(int index) {
    if (wide_argv == nullptr) {
        return nullptr;
    }
    if (static_cast<unsigned>(index) > static_cast<unsigned>(wide_argc)) {
        return nullptr;
    }
    return wide_argv[index];
}

int write_stderr_raw(const char* text) {
    HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    WriteFile(handle, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
    return 255;
}

ThreadScratch* thread_scratch() {
    if (scratch_slot == NO_TLS_SLOT) {
        return nullptr;
    }
    return static_cast<ThreadScratch*>(TlsGetValue(scratch_slot));
}

wchar_t* dup_text(const wchar_t* text, size_t length, size_t limit, size_t extra) {
    if (text == nullptr) {
        return nullptr;
    }
    if (length == DUP_MEASURE) {
        length = wcslen(text);
    }
    if (length >= limit) {
        return nullptr;
    }
    // Refuse a size that would wrap around instead of allocating too little.
    size_t characters = length + extra + 1;
    if (characters < length || characters > SIZE_MAX / sizeof(wchar_t)) {
        return nullptr;
    }
    wchar_t* copy = static_cast<wchar_t*>(malloc(characters * sizeof(wchar_t)));
    if (copy == nullptr) {
        return nullptr;
    }
    memcpy(copy, text, length * sizeof(wchar_t));
    copy[length] = L'\0';
    return copy;
}

wchar_t* dup_string(const wchar_t* text) {
    return dup_text(text, DUP_MEASURE, DUP_NO_LIMIT, 0);
}

wchar_t* dup_prefix(const wchar_t* text, size_t n) {
    return dup_text(text, n, DUP_NO_LIMIT, 0);
}

wchar_t* dup_with_room(const wchar_t* text, size_t limit, size_t extra) {
    return dup_text(text, DUP_MEASURE, limit, extra);
}

char* wide_to_ansi_dup(const wchar_t* text, size_t length, size_t limit, size_t extra,
                       unsigned code_page) {
    if (text == nullptr) {
        return nullptr;
    }
    if (length == DUP_MEASURE) {
        length = wcslen(text);
    }
    if (length > 0x7FFFFFFF) {
        return nullptr;
    }
    if (extra > SIZE_MAX / 2) {
        return nullptr;
    }
    if (length == 0) {
        if (limit == 0) {
            return nullptr;
        }
        char* empty = static_cast<char*>(malloc(extra + 1));
        if (empty != nullptr) {
            empty[0] = '\0';
        }
        return empty;
    }
    int n = WideCharToMultiByte(code_page, 0, text, static_cast<int>(length), nullptr, 0,
                                nullptr, nullptr);
    if (n <= 0 || static_cast<size_t>(n) >= limit) {
        return nullptr;
    }
    char* bytes = static_cast<char*>(malloc(extra + static_cast<size_t>(n) + 1));
    if (bytes == nullptr) {
        return nullptr;
    }
    // UTF-8 and UTF-7 refuse the used-default flag; every other code page reports
    // through it whether a character had to be replaced.
    BOOL used_default = FALSE;
    BOOL* used_default_out = (code_page == CP_UTF8 || code_page == CP_UTF7) ? nullptr
                                                                            : &used_default;
    int converted = WideCharToMultiByte(code_page, 0, text, static_cast<int>(length), bytes, n,
                                        nullptr, used_default_out);
    if (converted <= 0) {
        free(bytes);
        return nullptr;
    }
    bytes[converted] = '\0';
    if (used_default) {
        errno = EILSEQ;
    }
    return bytes;
}

int started_with_show_window() {
    STARTUPINFOW info;
    memset(&info, 0, sizeof info);
    info.cb = sizeof info;
    GetStartupInfoW(&info);
    return (info.dwFlags & STARTF_USESHOWWINDOW) != 0 && info.wShowWindow != SW_HIDE;
}

void wait_key_down() {
    HANDLE input = stream_handle(stdin);
    DWORD mode = 0;
    if (input == nullptr || !GetConsoleMode(input, &mode)) {
        return;
    }
    FlushConsoleInputBuffer(input);
    // Any key that goes down ends the wait, and so does a failed read.
    read_key_event(input, nullptr, nullptr);
}

void pause_before_close() {
    if (!started_with_show_window()) {
        return;
    }
    // Only a console window can close on the user: the null device is a
    // character device too, but output there is no reason to wait. This is
    // the test the usage screen's pause makes.
    if (!is_console_stream(stdout) || !is_console_stream(stderr)) {
        return;
    }
    // The exit handler runs before the runtime's own final flush, so the
    // program's output is pushed out first and the prompt comes after it.
    fflush(nullptr);
    write_stderr_raw("Press any key to close...");
    wait_key_down();
}

void cleanup_at_exit() {
    pause_before_close();
    if (scratch_stored) {
        free_scratch_record();
        scratch_stored = 0;
    }
    if (scratch_slot != NO_TLS_SLOT) {
        TlsFree(scratch_slot);
        scratch_slot = NO_TLS_SLOT;
    }
    if (lock_ready) {
        DeleteCriticalSection(&logical_compare_lock);
        lock_ready = 0;
    }
}
