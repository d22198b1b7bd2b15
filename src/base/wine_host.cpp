// The test for Wine and Wine's own path routines.
#include "base/wine_host.h"

#include <windows.h>

int runs_under_wine() {
    static int known = -1;
    if (known < 0) {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        known = ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr ? 1 : 0;
    }
    return known;
}

// kernel32's wine_get_unix_file_name and wine_get_dos_file_name. Both give a
// block on the process heap.
typedef char*(CDECL* UnixFileName)(const wchar_t* dos_name);
typedef wchar_t*(CDECL* DosFileName)(const char* unix_name);

static FARPROC kernel32_routine(const char* name) {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    return kernel != nullptr ? GetProcAddress(kernel, name) : nullptr;
}

char* wine_unix_path(const wchar_t* windows_path) {
    static int resolved = 0;
    static UnixFileName routine = nullptr;
    if (!resolved) {
        resolved = 1;
        routine = reinterpret_cast<UnixFileName>(
            reinterpret_cast<void*>(kernel32_routine("wine_get_unix_file_name")));
    }
    if (routine == nullptr || windows_path == nullptr) {
        return nullptr;
    }
    return routine(windows_path);
}

wchar_t* wine_windows_path(const char* unix_path) {
    static int resolved = 0;
    static DosFileName routine = nullptr;
    if (!resolved) {
        resolved = 1;
        routine = reinterpret_cast<DosFileName>(
            reinterpret_cast<void*>(kernel32_routine("wine_get_dos_file_name")));
    }
    if (routine == nullptr || unix_path == nullptr) {
        return nullptr;
    }
    return routine(unix_path);
}

void wine_free(void* block) {
    if (block != nullptr) {
        HeapFree(GetProcessHeap(), 0, block);
    }
}

// Wine's own code page number for the character set of its locale. It turns
// Unix names into text with it, and text back into Unix names: under a
// Latin-1 locale the bytes C3 A9 are the two characters "Ã©", not "é".
static const UINT WINE_UNIX_CODE_PAGE = 65010;

int wine_unix_text(const char* bytes, int length, wchar_t* buffer, int capacity) {
    if (!runs_under_wine() || bytes == nullptr || length <= 0 || capacity <= 0) {
        return 0;
    }
    return MultiByteToWideChar(WINE_UNIX_CODE_PAGE, MB_ERR_INVALID_CHARS, bytes, length, buffer,
                               capacity);
}
