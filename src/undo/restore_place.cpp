// The checks before an item comes back from the bin: its way, and its name
// taken exclusively.
#include "undo/restore_place.h"

#include <cwchar>

#include "base/path_limits.h"
#include "base/scoped_handles.h"
#include "base/wine_host.h"
#include "fs/full_path.h"
#include "fs/mount_points.h"

// 1 when two full paths name the same entry by their text: under Wine
// exactly (a Linux name is case-sensitive), on Windows without regard to
// case, as its file systems compare names.
static int same_path(const wchar_t* a, const wchar_t* b) {
    if (runs_under_wine()) {
        return wcscmp(a, b) == 0;
    }
    return CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL;
}

// The final path of a handle's entry, without the \\?\ that it starts with,
// compared with path: 1 the same, 0 another, -1 cannot be read.
static int final_path_is(const wchar_t* final_path, size_t length, const wchar_t* path) {
    if (length == 0) {
        return -1;
    }
    const wchar_t* shown = final_path;
    if (wcsncmp(shown, L"\\\\?\\", 4) == 0) {
        shown += 4;
    }
    return same_path(shown, path);
}

// The state of one folder on the way.
static int way_folder(const wchar_t* folder, const MountScope* scope) {
    DWORD attributes = GetFileAttributesW(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PLACE_WAY_CHANGED
                                                                              : PLACE_UNKNOWN;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return PLACE_WAY_CHANGED;
    }
    // Under Wine a mounted folder is a plain folder to every call; on
    // Windows it is a reparse point, seen above (the scope is empty there).
    int mounted = mount_scope_test(scope, folder, MOUNT_TEST_AT);
    return mounted == 0 ? PLACE_FREE : mounted > 0 ? PLACE_WAY_CHANGED : PLACE_UNKNOWN;
}

int restore_place_check(const wchar_t* path) {
    size_t length = wcslen(path);
    // A drive path: "X:\" and at least one name.
    if (length < 4 || length >= PATH_CHARS || path[1] != L':' || path[2] != L'\\' ||
        path[length - 1] == L'\\') {
        return PLACE_UNKNOWN;
    }
    wchar_t folder[PATH_CHARS];
    wmemcpy(folder, path, length + 1);
    MountScope scope;
    mount_scope_init(&scope);
    folder[3] = L'\0';
    int state = mount_scope_open(&scope, folder) == MOUNT_SCOPE_UNKNOWN ? PLACE_UNKNOWN
                                                                       : PLACE_FREE;
    wmemcpy(folder, path, length + 1);
    size_t last = 2;
    for (size_t i = 3; i < length && state == PLACE_FREE; ++i) {
        if (path[i] != L'\\') {
            continue;
        }
        folder[i] = L'\0';
        state = way_folder(folder, &scope);
        folder[i] = L'\\';
        last = i;
    }
    mount_scope_release(&scope);
    if (state != PLACE_FREE) {
        return state;
    }
    if (last > 2) {
        folder[last] = L'\0';
        wchar_t final_path[PATH_CHARS + 8];
        size_t final_length = final_path_name(folder, 0, final_path, PATH_CHARS + 8);
        int same = final_path_is(final_path, final_length, folder);
        if (same <= 0) {
            return same == 0 ? PLACE_WAY_CHANGED : PLACE_UNKNOWN;
        }
    }
    if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) {
        return PLACE_TAKEN;
    }
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PLACE_FREE
                                                                          : PLACE_UNKNOWN;
}

int restore_place_take(const wchar_t* path, HANDLE* placeholder) {
    *placeholder = INVALID_HANDLE_VALUE;
    ScopedHandle made(CreateFileW(path, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!made.is_open()) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
            return PLACE_TAKEN;
        }
        return error == ERROR_PATH_NOT_FOUND ? PLACE_WAY_CHANGED : PLACE_UNKNOWN;
    }
    wchar_t final_path[PATH_CHARS + 8];
    DWORD length = GetFinalPathNameByHandleW(made.handle, final_path, PATH_CHARS + 8,
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    int same = final_path_is(final_path, length < PATH_CHARS + 8 ? length : 0, path);
    if (same <= 0) {
        return same == 0 ? PLACE_WAY_CHANGED : PLACE_UNKNOWN;
    }
    *placeholder = made.release();
    return PLACE_FREE;
}

void restore_place_release(HANDLE placeholder) {
    if (placeholder != INVALID_HANDLE_VALUE) {
        CloseHandle(placeholder);
    }
}

int restore_place_probe(const wchar_t* path) {
    size_t length = wcslen(path);
    if (length >= PATH_CHARS) {
        return PLACE_UNKNOWN;
    }
    wchar_t folder[PATH_CHARS];
    wmemcpy(folder, path, length + 1);
    wchar_t* last = wcsrchr(folder, L'\\');
    if (last == nullptr || last - folder < 2) {
        return PLACE_UNKNOWN;
    }
    // The root of a drive keeps its backslash.
    last[last - folder == 2 ? 1 : 0] = L'\0';
    ScopedHandle parent(CreateFileW(folder, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    FILETIME written;
    if (!parent.is_open() || !GetFileTime(parent.handle, nullptr, nullptr, &written)) {
        return PLACE_UNKNOWN;
    }
    HANDLE placeholder = INVALID_HANDLE_VALUE;
    int state = restore_place_take(path, &placeholder);
    restore_place_release(placeholder);
    if (state == PLACE_FREE) {
        (void)SetFileTime(parent.handle, nullptr, nullptr, &written);
    }
    return state;
}
