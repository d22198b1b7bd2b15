// The process frame: start-up, the exit handler with the close pause, and
// the argument vectors.
#include "app/process_env.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <io.h>

#include "base/os_version.h"
#include "base/process_lock.h"
#include "base/text_copies.h"
#include "base/thread_scratch.h"
#include "fs/mount_points.h"
#include "io/key_prompt.h"
#include "io/stream_table.h"

char** ansi_argv = nullptr;

static int wide_argc = 0;
static wchar_t** wide_argv = nullptr;

int init_environment(int argc, wchar_t** argv) {
    wide_argc = argc;
    wide_argv = argv;

    if (atexit(cleanup_at_exit) != 0) {
        return 1;
    }

    if (os_version_init() != 0 || process_lock_init() != 0 || thread_scratch_init() != 0) {
        return 1;
    }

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
        // Nothing reads this copy for a name or an option: the option pass
        // and the names take the wide arguments.
        copy[i] = wide_to_ansi_dup(argv[i], DUP_MEASURE, DUP_NO_LIMIT, 0, CP_ACP);
        if (copy[i] == nullptr) {
            for (int k = 0; k < i; ++k) {
                free(copy[k]);
            }
            free(copy);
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
    // program's output is pushed out first and the prompt comes after it. A
    // stream that fails to flush keeps its error, which no one reads any more.
    (void)fflush(nullptr);
    write_stderr_raw("Press any key to close...");
    wait_key_down();
}

void cleanup_at_exit() {
    pause_before_close();
    mount_table_release();
    thread_scratch_release();
    process_lock_release();
}
