// The program's own Unix process under Wine, found through /proc.
#include "base/own_process.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "base/scoped_handles.h"
#include "base/wine_host.h"

char* read_whole_file(const wchar_t* path, size_t* length) {
    ScopedHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.is_open()) {
        return nullptr;
    }
    size_t capacity = 16384;
    size_t used = 0;
    char* text = static_cast<char*>(malloc(capacity));
    while (text != nullptr) {
        if (capacity - used < 4096) {
            char* grown = capacity < (static_cast<size_t>(1) << 26)
                              ? static_cast<char*>(realloc(text, capacity * 2))
                              : nullptr;
            if (grown == nullptr) {
                free(text);
                text = nullptr;
                break;
            }
            text = grown;
            capacity *= 2;
        }
        DWORD read = 0;
        if (!ReadFile(file.handle, text + used, static_cast<DWORD>(capacity - used - 1), &read,
                      nullptr)) {
            free(text);
            text = nullptr;
            break;
        }
        if (read == 0) {
            text[used] = '\0';
            *length = used;
            break;
        }
        used += read;
    }
    return text;
}

enum : int {
    PROCESS_NAME_CHARS = 11,
};

// Wine tells no Unix process id, and its server opens every file: a handle
// opened for /proc/self leads to the server's process (its final path names
// the server's id, and /proc/self/stat read through it is the server's). An
// attribute read, by contrast, runs in the program's own process, where
// /proc/self/task holds one entry for each of the program's threads. The one
// process listed in /proc that is also a thread of the program is the
// program itself, so the listing is walked with one attribute read an entry
// until it is found; no other process's files are looked at.
const wchar_t* own_unix_process() {
    static wchar_t process[PROCESS_NAME_CHARS] = L"";
    static int looked = 0;
    if (looked) {
        return process;
    }
    looked = 1;
    if (!runs_under_wine()) {
        return process;
    }
    WIN32_FIND_DATAW entry;
    ScopedFind search(FindFirstFileW(L"\\\\?\\unix\\proc\\*", &entry));
    if (!search.is_open()) {
        return process;
    }
    do {
        const wchar_t* name = entry.cFileName;
        size_t length = wcslen(name);
        if (length == 0 || length >= PROCESS_NAME_CHARS || wcsspn(name, L"0123456789") != length) {
            continue;
        }
        wchar_t path[64];
        _snwprintf(path, 64, L"\\\\?\\unix\\proc\\self\\task\\%s", name);
        path[63] = L'\0';
        DWORD attributes = GetFileAttributesW(path);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            memcpy(process, name, (length + 1) * sizeof(wchar_t));
            break;
        }
    } while (FindNextFileW(search.handle, &entry));
    return process;
}

char* read_own_proc_file(const wchar_t* name, size_t* length) {
    const wchar_t* process = own_unix_process();
    if (process[0] == L'\0' || name == nullptr) {
        return nullptr;
    }
    wchar_t path[96];
    int written = _snwprintf(path, 96, L"\\\\?\\unix\\proc\\%s\\%s", process, name);
    if (written <= 0 || written >= 96) {
        return nullptr;
    }
    path[95] = L'\0';
    return read_whole_file(path, length);
}

char* own_unix_variable(const char* name, int* found) {
    *found = -1;
    static char* environment = nullptr;
    static size_t environment_length = 0;
    static int read_once = 0;
    if (!read_once) {
        read_once = 1;
        environment = read_own_proc_file(L"environ", &environment_length);
    }
    if (environment == nullptr || name == nullptr) {
        return nullptr;
    }
    *found = 0;
    size_t name_length = strlen(name);
    // NAME=VALUE entries, each ended by a NUL.
    for (size_t at = 0; at < environment_length;) {
        const char* entry = environment + at;
        size_t entry_length = strlen(entry);
        if (entry_length > name_length && memcmp(entry, name, name_length) == 0 &&
            entry[name_length] == '=') {
            size_t value_length = entry_length - name_length - 1;
            char* value = static_cast<char*>(malloc(value_length + 1));
            if (value == nullptr) {
                *found = -1;
                return nullptr;
            }
            memcpy(value, entry + name_length + 1, value_length + 1);
            *found = 1;
            return value;
        }
        at += entry_length + 1;
    }
    return nullptr;
}

// The descriptor number that a Unix path names among the calling process's
// own, or -1: /dev/stdin, /dev/fd/N, /proc/self/fd/N, /proc/thread-self/fd/N.
static long descriptor_of(const char* unix_path) {
    static const char* const PREFIXES[] = {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/"};
    if (strcmp(unix_path, "/dev/stdin") == 0) {
        return 0;
    }
    for (const char* prefix : PREFIXES) {
        size_t length = strlen(prefix);
        if (strncmp(unix_path, prefix, length) == 0) {
            const char* digits = unix_path + length;
            size_t count = strspn(digits, "0123456789");
            if (count == 0 || count > 6 || digits[count] != '\0') {
                return -1;
            }
            return strtol(digits, nullptr, 10);
        }
    }
    return -1;
}

size_t own_descriptor_path(const wchar_t* path, wchar_t* out, size_t capacity) {
    if (!runs_under_wine() || path == nullptr || out == nullptr || capacity == 0) {
        return 0;
    }
    char* unix_path = wine_unix_path(path);
    if (unix_path == nullptr) {
        return 0;
    }
    long descriptor = descriptor_of(unix_path);
    wine_free(unix_path);
    const wchar_t* process = own_unix_process();
    if (descriptor < 0 || process[0] == L'\0') {
        return 0;
    }
    int written = _snwprintf(out, capacity, L"\\\\?\\unix\\proc\\%s\\fd\\%ld", process, descriptor);
    if (written <= 0 || static_cast<size_t>(written) >= capacity) {
        out[0] = L'\0';
        return 0;
    }
    return static_cast<size_t>(written);
}
