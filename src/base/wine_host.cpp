// The test for Wine and Wine's own path routines.
#include "base/wine_host.h"

#include <windows.h>

#include <cstring>
#include <cwchar>

#include "base/path_limits.h"
#include "base/system_routine.h"

int runs_under_wine() {
    static SystemRoutine wine_version = {L"ntdll.dll", "wine_get_version", 0, nullptr};
    return system_routine(&wine_version) != nullptr ? 1 : 0;
}

// kernel32's wine_get_unix_file_name and wine_get_dos_file_name. Both give a
// block on the process heap.
typedef char*(CDECL* UnixFileName)(const wchar_t* dos_name);
typedef wchar_t*(CDECL* DosFileName)(const char* unix_name);

char* wine_unix_path(const wchar_t* windows_path) {
    static SystemRoutine unix_name = {L"kernel32.dll", "wine_get_unix_file_name", 0, nullptr};
    UnixFileName routine = routine_as<UnixFileName>(system_routine(&unix_name));
    if (routine == nullptr || windows_path == nullptr) {
        return nullptr;
    }
    return routine(windows_path);
}

wchar_t* wine_windows_path(const char* unix_path) {
    static SystemRoutine dos_name = {L"kernel32.dll", "wine_get_dos_file_name", 0, nullptr};
    DosFileName routine = routine_as<DosFileName>(system_routine(&dos_name));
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

size_t unix_item_path(const wchar_t* full, wchar_t* buffer, size_t capacity) {
    static const wchar_t PREFIX[] = L"\\\\?\\unix";
    const size_t prefix_length = sizeof PREFIX / sizeof PREFIX[0] - 1;
    if (full == nullptr || buffer == nullptr || capacity <= prefix_length + 1) {
        return 0;
    }
    char* unix_name = wine_unix_path(full);
    if (unix_name == nullptr) {
        return 0;
    }
    size_t length = 0;
    size_t bytes = strlen(unix_name);
    if (unix_name[0] == '/' && bytes < PATH_TEXT_LIMIT) {
        // Wine reads the Unix name in the character set of its locale, and
        // turns the text of a \\?\unix path back into bytes the same way.
        int units = wine_unix_text(unix_name, static_cast<int>(bytes) + 1, buffer + prefix_length,
                                   static_cast<int>(capacity - prefix_length));
        if (units > 1) {
            wmemcpy(buffer, PREFIX, prefix_length);
            length = prefix_length + static_cast<size_t>(units) - 1;
            for (size_t i = prefix_length; i < length; ++i) {
                if (buffer[i] == L'/') {
                    buffer[i] = L'\\';
                }
            }
            // The path stands for the item only when Wine makes the very same
            // Unix name of it again. Any text that does not go back into
            // those bytes (a name that is no text of the locale's character
            // set, a backslash inside a Unix name) would name another file,
            // or none; the item is then read by its Windows path.
            char* again = wine_unix_path(buffer);
            if (again == nullptr || strcmp(again, unix_name) != 0) {
                length = 0;
            }
            wine_free(again);
        }
    }
    wine_free(unix_name);
    if (length == 0) {
        buffer[0] = L'\0';
    }
    return length;
}
