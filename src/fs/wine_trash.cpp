// The trash under Wine: where it is, making it, and what one item needs of it.
#include "fs/wine_trash.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "base/argument_bytes.h"
#include "base/own_process.h"
#include "base/scoped_handles.h"
#include "base/wine_host.h"
#include "fs/mount_points.h"

// What a trashed item adds to the trash's file system besides itself, which
// a rename moves without copying: its record in info/, one block.
static const uint64_t TRASH_RECORD_BYTES = 4096;

void wine_trash_init(WineTrash* trash) {
    trash->located = 0;
    trash->root[0] = L'\0';
    trash->root_length = 0;
    trash->folder[0] = L'\0';
    trash->folder_length = 0;
    trash->folder_verdict = TRASH_READY;
    trash->trash_verdict = -1;
    trash->trash_mount = -1;
    trash->free_bytes = 0;
    trash->taken_bytes = 0;
}

size_t trash_unix_path(const char* data_home, const char* home, char* out, size_t capacity) {
    static const char DATA_BELOW_HOME[] = "/.local/share";
    static const char TRASH[] = "/Trash";
    const char* base = nullptr;
    const char* below = "";
    if (data_home != nullptr && data_home[0] == '/') {
        base = data_home;
    } else if (home != nullptr && home[0] == '/') {
        base = home;
        below = DATA_BELOW_HOME;
    } else {
        return 0;
    }
    size_t base_length = strlen(base);
    // "/home/me/" and "/home/me" are one folder.
    while (base_length > 1 && base[base_length - 1] == '/') {
        --base_length;
    }
    if (base_length == 1) {
        base_length = 0;
    }
    size_t below_length = strlen(below);
    size_t length = base_length + below_length + sizeof TRASH - 1;
    if (length + 1 > capacity) {
        return 0;
    }
    // The last copy brings the NUL.
    memcpy(out, base, base_length); // NOLINT(bugprone-not-null-terminated-result)
    memcpy(out + base_length, below, below_length); // NOLINT(bugprone-not-null-terminated-result)
    memcpy(out + base_length + below_length, TRASH, sizeof TRASH);
    return length;
}

// Finds the trash once: its \\?\unix path, made only when Wine turns that
// text back into the very bytes of the Unix path, so that it names the
// folder Wine's shell uses in every locale.
static int locate(WineTrash* trash) {
    if (trash->located != 0) {
        return trash->located;
    }
    trash->located = -1;
    int data_home_found = 0;
    int home_found = 0;
    char* data_home = own_unix_variable("XDG_DATA_HOME", &data_home_found);
    char* home = own_unix_variable("HOME", &home_found);
    char unix_path[TRASH_ROOT_CHARS];
    size_t length = 0;
    if (data_home_found >= 0 && home_found >= 0) {
        length = trash_unix_path(data_home, home, unix_path, sizeof unix_path);
    }
    free(data_home);
    free(home);
    static const wchar_t PREFIX[] = L"\\\\?\\unix";
    const size_t prefix_length = sizeof PREFIX / sizeof PREFIX[0] - 1;
    if (length == 0) {
        return trash->located;
    }
    int units = wine_unix_text(unix_path, static_cast<int>(length) + 1, trash->root + prefix_length,
                               static_cast<int>(TRASH_ROOT_CHARS - prefix_length));
    if (units <= 1) {
        return trash->located;
    }
    wmemcpy(trash->root, PREFIX, prefix_length);
    trash->root_length = prefix_length + static_cast<size_t>(units) - 1;
    for (size_t i = prefix_length; i < trash->root_length; ++i) {
        if (trash->root[i] == L'\\') {
            // A backslash inside a Unix name would split it in two here.
            return trash->located;
        }
        if (trash->root[i] == L'/') {
            trash->root[i] = L'\\';
        }
    }
    // Wine turns the text of a \\?\unix path back into bytes in the same
    // character set, without looking anything up (the trash and its data
    // folder may not exist yet).
    char again[TRASH_ROOT_CHARS * 4];
    trash->root[trash->root_length] = L'\0';
    int written = wine_text_to_unix_bytes(trash->root + prefix_length, again,
                                          static_cast<int>(sizeof again));
    for (int i = 0; i < written; ++i) {
        if (again[i] == '\\') {
            again[i] = '/';
        }
    }
    if (written <= 0 || strcmp(again, unix_path) != 0) {
        trash->root_length = 0;
        trash->root[0] = L'\0';
        return trash->located;
    }
    trash->located = 1;
    return trash->located;
}

static int is_folder(const wchar_t* path) {
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The trash's folder and one of its two parts ("files", "info"), or the
// trash itself for an empty part, into path (room for TRASH_ROOT_CHARS + 8).
static void part_path(const WineTrash* trash, const wchar_t* part, wchar_t* path) {
    wmemcpy(path, trash->root, trash->root_length + 1);
    if (part[0] != L'\0') {
        path[trash->root_length] = L'\\';
        wcscpy(path + trash->root_length + 1, part);
    }
}

// 1 when both parts of the trash are folders now.
static int trash_is_whole(const WineTrash* trash) {
    wchar_t path[TRASH_ROOT_CHARS + 8];
    part_path(trash, L"files", path);
    if (!is_folder(path)) {
        return 0;
    }
    part_path(trash, L"info", path);
    return is_folder(path);
}

// The folders of the trash's path one by one: from the first below the Unix
// root down to the trash itself (TRASH_FOLDER_ON_THE_WAY), then its two parts
// (TRASH_FOLDER_PART). Writes the index-th into path (room for
// TRASH_ROOT_CHARS + 8) and tells which it is; 0 past the last.
enum : int {
    TRASH_FOLDER_ON_THE_WAY = 1,
    TRASH_FOLDER_PART = 2,
};

static int trash_folder(const WineTrash* trash, size_t index, wchar_t* path) {
    // After "\\?\unix\".
    static const size_t FIRST = 9;
    size_t seen = 0;
    for (size_t i = FIRST; i <= trash->root_length; ++i) {
        if (trash->root[i] == L'\\' || i == trash->root_length) {
            if (seen++ == index) {
                wmemcpy(path, trash->root, i);
                path[i] = L'\0';
                return TRASH_FOLDER_ON_THE_WAY;
            }
        }
    }
    static const wchar_t* const PARTS[] = {L"files", L"info"};
    size_t part = index - seen;
    if (part >= sizeof PARTS / sizeof PARTS[0]) {
        return 0;
    }
    part_path(trash, PARTS[part], path);
    return TRASH_FOLDER_PART;
}

// Makes every missing folder of the trash's path, the data folder too (Wine
// removes an item for good when that one is missing). 0 when the trash is
// whole afterwards.
static int make_trash(const WineTrash* trash) {
    wchar_t path[TRASH_ROOT_CHARS + 8];
    for (size_t i = 0; trash_folder(trash, i, path) != 0; ++i) {
        if (!is_folder(path) && !CreateDirectoryW(path, nullptr) &&
            GetLastError() != ERROR_ALREADY_EXISTS) {
            return 1;
        }
    }
    return trash_is_whole(trash) ? 0 : 1;
}

// 1 when a new file can be made in the part of the trash: a file made there
// and gone again when its handle closes. Wine renames the item into files/
// and writes its record into info/; when either fails it removes the item
// for good.
static int part_is_writable(const WineTrash* trash, const wchar_t* part) {
    wchar_t path[TRASH_ROOT_CHARS + 64];
    part_path(trash, part, path);
    size_t length = wcslen(path);
    _snwprintf(path + length, 48, L"\\.varnek-check-%lu-%lu",
               static_cast<unsigned long>(GetCurrentProcessId()),
               static_cast<unsigned long>(GetTickCount()));
    path[TRASH_ROOT_CHARS + 63] = L'\0';
    ScopedHandle probe(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    return probe.is_open() ? 1 : 0;
}

// 1 when the missing folders of the trash's path can be made: every part of
// it that exists is a folder. Nothing is made.
static int trash_could_be_made(const WineTrash* trash) {
    wchar_t path[TRASH_ROOT_CHARS + 8];
    int kind = 0;
    for (size_t i = 0; (kind = trash_folder(trash, i, path)) != 0; ++i) {
        DWORD attributes = GetFileAttributesW(path);
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            // Below a missing folder of the way everything can be made.
            if (kind == TRASH_FOLDER_ON_THE_WAY) {
                return 1;
            }
        } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            return 0;
        }
    }
    return 1;
}

// What holds of the trash itself: told once, and again whenever it has to
// be made anew. Each part must take a new file, and the mount that holds it
// is the one an item must share.
static int trash_facts(WineTrash* trash) {
    if (trash->trash_verdict >= 0) {
        return trash->trash_verdict;
    }
    wchar_t files[TRASH_ROOT_CHARS + 8];
    part_path(trash, L"files", files);
    trash->trash_mount = -1;
    if (!part_is_writable(trash, L"files") || !part_is_writable(trash, L"info")) {
        trash->trash_verdict = TRASH_MISSING;
    } else {
        trash->trash_mount = mount_holding(files);
        trash->trash_verdict = trash->trash_mount < 0 ? TRASH_MOUNTS_UNKNOWN : TRASH_READY;
    }
    return trash->trash_verdict;
}

// The facts of a new folder's items: what holds for each of them.
static int folder_facts(WineTrash* trash, int make) {
    if (!trash_is_whole(trash)) {
        if (!make) {
            // A preview makes nothing: the real run makes the trash first,
            // and so tells where that cannot be.
            trash->free_bytes = UINT64_MAX;
            return trash_could_be_made(trash) ? TRASH_READY : TRASH_MISSING;
        }
        trash->trash_verdict = -1;
        if (make_trash(trash) != 0) {
            return TRASH_MISSING;
        }
    }
    wchar_t files[TRASH_ROOT_CHARS + 8];
    part_path(trash, L"files", files);
    int trash_mount = -1;
    if (make) {
        int verdict = trash_facts(trash);
        if (verdict != TRASH_READY) {
            return verdict;
        }
        trash_mount = trash->trash_mount;
    } else {
        // A preview writes nothing, not even the trial file.
        trash_mount = mount_holding(files);
    }
    int folder_mount = mount_holding(trash->folder);
    if (trash_mount < 0 || folder_mount < 0) {
        return TRASH_MOUNTS_UNKNOWN;
    }
    if (trash_mount != folder_mount) {
        return TRASH_ELSEWHERE;
    }
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExW(files, &available, nullptr, nullptr)) {
        return TRASH_FULL;
    }
    trash->free_bytes = available.QuadPart;
    return TRASH_READY;
}

int wine_trash_check(WineTrash* trash, const wchar_t* full, int make) {
    if (locate(trash) != 1) {
        return TRASH_MISSING;
    }
    const wchar_t* name = full != nullptr ? wcsrchr(full, L'\\') : nullptr;
    if (name == nullptr) {
        return TRASH_MOUNTS_UNKNOWN;
    }
    // The folder's path, with its separator only for a drive's root.
    size_t folder_length = static_cast<size_t>(name - full);
    if (folder_length == 0 || folder_length + 2 >= PATH_TEXT_LIMIT) {
        return TRASH_MOUNTS_UNKNOWN;
    }
    if (full[folder_length - 1] == L':') {
        ++folder_length;
    }
    int same_folder = trash->folder_length == folder_length &&
                      wmemcmp(trash->folder, full, folder_length) == 0;
    // The trash may have been emptied of its folders since the last item:
    // then its facts are made again.
    if (!same_folder || (make && !trash_is_whole(trash))) {
        wmemcpy(trash->folder, full, folder_length);
        trash->folder[folder_length] = L'\0';
        trash->folder_length = folder_length;
        trash->taken_bytes = 0;
        trash->folder_verdict = folder_facts(trash, make);
    }
    if (trash->folder_verdict != TRASH_READY) {
        return trash->folder_verdict;
    }
    if (trash->free_bytes < TRASH_RECORD_BYTES ||
        trash->taken_bytes > trash->free_bytes - TRASH_RECORD_BYTES) {
        return TRASH_FULL;
    }
    trash->taken_bytes += TRASH_RECORD_BYTES;
    return TRASH_READY;
}

const wchar_t* wine_trash_shown(const WineTrash* trash) {
    static wchar_t shown[TRASH_ROOT_CHARS];
    static const size_t PREFIX_LENGTH = 8; // \\?\unix
    if (trash->located != 1 || trash->root_length <= PREFIX_LENGTH) {
        return L"";
    }
    size_t length = trash->root_length - PREFIX_LENGTH;
    wmemcpy(shown, trash->root + PREFIX_LENGTH, length);
    shown[length] = L'\0';
    for (size_t i = 0; i < length; ++i) {
        if (shown[i] == L'\\') {
            shown[i] = L'/';
        }
    }
    return shown;
}
