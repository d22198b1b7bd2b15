// The mount table under Wine and the tests of one walk's folders against it.
#include "fs/mount_points.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "base/own_process.h"
#include "base/path_limits.h"
#include "base/scoped_handles.h"
#include "base/wine_host.h"
#include "fs/full_path.h"

// The mount points, each in the form that Wine's Unix path of a Windows path
// takes (a folder inside a drive other than Z: appears through Wine's
// dosdevices folder), so that they compare with the Unix paths of the
// program's own folders byte for byte.
struct MountTable {
    int state; // 0 not read, 1 read
    char** points;
    size_t count;
    size_t capacity;
};

static MountTable mount_table = {};

static int is_octal(char c) {
    return c >= '0' && c <= '7';
}

int read_mount_points(const char* text, size_t length,
                      int (*take)(const char* point, size_t length, void* data), void* data) {
    size_t start = 0;
    char* point = nullptr;
    size_t point_capacity = 0;
    int result = 0;
    while (start < length && result == 0) {
        size_t end = start;
        while (end < length && text[end] != '\n') {
            ++end;
        }
        if (end > start) {
            // Fields are separated by single spaces; the mount point is the
            // fifth: "ID PARENT MAJOR:MINOR ROOT POINT OPTIONS ...".
            size_t field = start;
            for (int skipped = 0; skipped < 4 && field < end; ++field) {
                if (text[field] == ' ') {
                    ++skipped;
                }
            }
            size_t field_end = field;
            while (field_end < end && text[field_end] != ' ') {
                ++field_end;
            }
            if (field >= end || field_end == field) {
                result = 1;
                break;
            }
            if (field_end - field + 1 > point_capacity) {
                point_capacity = field_end - field + 1;
                char* grown = static_cast<char*>(realloc(point, point_capacity));
                if (grown == nullptr) {
                    result = 1;
                    break;
                }
                point = grown;
            }
            // The kernel writes a space, a tab, a line feed and a backslash
            // of a path as a backslash and three octal digits.
            size_t used = 0;
            for (size_t i = field; i < field_end; ++i) {
                if (text[i] == '\\' && field_end - i > 3 && is_octal(text[i + 1]) &&
                    is_octal(text[i + 2]) && is_octal(text[i + 3])) {
                    point[used++] = static_cast<char>(((text[i + 1] - '0') << 6) |
                                                      ((text[i + 2] - '0') << 3) |
                                                      (text[i + 3] - '0'));
                    i += 3;
                } else {
                    point[used++] = text[i];
                }
            }
            point[used] = '\0';
            result = take(point, used, data);
        }
        start = end + 1;
    }
    free(point);
    return result;
}

// Adds one point to the table in the form Wine's Unix paths take: the Unix
// path of the Windows path that Wine gives the point. A point that Wine
// cannot turn into a Windows path and back keeps its own bytes.
static int add_mount_point(const char* point, size_t length, void* data) {
    MountTable* table = static_cast<MountTable*>(data);
    char* as_wine = nullptr;
    wchar_t* windows = wine_windows_path(point);
    if (windows != nullptr) {
        as_wine = wine_unix_path(windows);
        wine_free(windows);
    }
    const char* form = as_wine != nullptr ? as_wine : point;
    size_t form_length = as_wine != nullptr ? strlen(as_wine) : length;
    // A point whose form ends in a separator (the root, "/") is kept
    // without it, so that "below" is always the form and a separator.
    while (form_length > 0 && form[form_length - 1] == '/') {
        --form_length;
    }
    int result = 1;
    if (table->count == table->capacity) {
        size_t capacity = table->capacity == 0 ? 64 : table->capacity * 2;
        char** grown = static_cast<char**>(realloc(table->points, capacity * sizeof(char*)));
        if (grown != nullptr) {
            table->points = grown;
            table->capacity = capacity;
        }
    }
    if (table->count < table->capacity) {
        char* copy = static_cast<char*>(malloc(form_length + 1));
        if (copy != nullptr) {
            memcpy(copy, form, form_length);
            copy[form_length] = '\0';
            table->points[table->count++] = copy;
            result = 0;
        }
    }
    wine_free(as_wine);
    return result;
}

static void drop_table(MountTable* table) {
    for (size_t i = 0; i < table->count; ++i) {
        free(table->points[i]);
    }
    free(table->points);
    table->points = nullptr;
    table->count = 0;
    table->capacity = 0;
}

// Reads the table once; a table that could not be read (for want of memory,
// say) is read again at the next scope. Wine opens files in its server, so the mount table of
// "/proc/self" seen through Wine is the table of the wineserver process, not
// of the program's own Unix process. It is the table that counts: the server
// opens every file and folder that the program reads or deletes. A server
// started in another mount namespace than the program's (a program run
// under unshare -m while the prefix's server runs outside it) sees other
// mounts than the program, and its table is the one whose files are deleted.
static int load_mount_table() {
    if (mount_table.state != 0) {
        return mount_table.state;
    }
    size_t length = 0;
    char* text = read_whole_file(L"\\\\?\\unix\\proc\\self\\mountinfo", &length);
    if (text == nullptr || length == 0 ||
        read_mount_points(text, length, add_mount_point, &mount_table) != 0 ||
        mount_table.count == 0) {
        drop_table(&mount_table);
        free(text);
        return -1;
    }
    mount_table.state = 1;
    free(text);
    return 1;
}

void mount_table_release() {
    drop_table(&mount_table);
    mount_table.state = 0;
}

// 1 when the point counts for the path (of length characters): with
// below_only when it lies below the path (the path, a separator and more);
// otherwise when it is the path, or for MOUNT_TEST_AT_OR_BELOW also when it
// lies below it.
static int point_in(const char* point, const char* path, size_t length, int below_only,
                    int test) {
    if (length > 0 && path[length - 1] == '/') {
        --length;
    }
    if (strncmp(point, path, length) != 0) {
        return 0;
    }
    char next = point[length];
    if (next == '\0') {
        return !below_only;
    }
    if (next != '/' || point[length + 1] == '\0') {
        return 0;
    }
    return below_only || test == MOUNT_TEST_AT_OR_BELOW;
}

// 1 when a mount point of the table is the path (AT) or is it or lies below
// it (AT_OR_BELOW); with below_only, only points strictly below count.
static int table_holds(const char* path, size_t length, int below_only, int test) {
    for (size_t i = 0; i < mount_table.count; ++i) {
        if (point_in(mount_table.points[i], path, length, below_only, test)) {
            return 1;
        }
    }
    return 0;
}

// The Unix path of the item with every link resolved: Wine's Unix path of the
// final path of a handle opened on it, which Wine's server makes from the
// real path of what it opened. The item itself is opened, not what it may
// link to. Null when it cannot be had.
static char* canonical_unix_path(const wchar_t* path) {
    char* result = nullptr;
    wchar_t* final_path = static_cast<wchar_t*>(malloc(PATH_TEXT_LIMIT * sizeof(wchar_t)));
    if (final_path != nullptr) {
        if (final_path_name(path, FILE_FLAG_OPEN_REPARSE_POINT, final_path, PATH_TEXT_LIMIT) != 0) {
            result = wine_unix_path(final_path);
        }
        free(final_path);
    }
    return result;
}

static int is_missing(const wchar_t* path) {
    if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) {
        return 0;
    }
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

void mount_scope_init(MountScope* scope) {
    scope->state = MOUNT_SCOPE_CLOSED;
    scope->root = nullptr;
    scope->root_length = 0;
    scope->canonical = nullptr;
    scope->canonical_length = 0;
}

int mount_scope_open(MountScope* scope, const wchar_t* root) {
    mount_scope_release(scope);
    if (!runs_under_wine()) {
        scope->state = MOUNT_SCOPE_EMPTY;
        return scope->state;
    }
    scope->state = MOUNT_SCOPE_UNKNOWN;
    if (root == nullptr || load_mount_table() < 0) {
        return scope->state;
    }
    scope->root = wine_unix_path(root);
    scope->canonical = scope->root != nullptr ? canonical_unix_path(root) : nullptr;
    if (scope->root == nullptr || scope->canonical == nullptr) {
        mount_scope_release(scope);
        // A root that does not exist lists nothing.
        scope->state = is_missing(root) ? MOUNT_SCOPE_EMPTY : MOUNT_SCOPE_UNKNOWN;
        return scope->state;
    }
    scope->root_length = strlen(scope->root);
    scope->canonical_length = strlen(scope->canonical);
    scope->state = table_holds(scope->canonical, scope->canonical_length, 1, MOUNT_TEST_AT)
                       ? MOUNT_SCOPE_MOUNTS
                       : MOUNT_SCOPE_EMPTY;
    return scope->state;
}

int mount_scope_test(const MountScope* scope, const wchar_t* path, int test) {
    if (scope->state == MOUNT_SCOPE_EMPTY) {
        return 0;
    }
    if (scope->state != MOUNT_SCOPE_MOUNTS || path == nullptr) {
        return -1;
    }
    char* unix_path = wine_unix_path(path);
    if (unix_path == nullptr) {
        return -1;
    }
    int found = -1;
    size_t length = strlen(unix_path);
    const char* rest = unix_path + scope->root_length;
    int inside = length > scope->root_length &&
                 strncmp(unix_path, scope->root, scope->root_length) == 0 &&
                 (rest[0] == '/' || scope->root[scope->root_length - 1] == '/');
    if (inside) {
        // Below the root, Wine's Unix path is the root's and the names that
        // follow it; with the root's links resolved it is the canonical
        // root's and the same names. The walk enters no linked folder, so
        // there is no other link on the way.
        size_t rest_length = length - scope->root_length;
        char* joined = static_cast<char*>(malloc(scope->canonical_length + rest_length + 2));
        if (joined != nullptr) {
            size_t used = scope->canonical_length;
            memcpy(joined, scope->canonical, used);
            if (rest[0] != '/' && (used == 0 || joined[used - 1] != '/')) {
                joined[used++] = '/';
            }
            memcpy(joined + used, rest, rest_length + 1);
            found = table_holds(joined, strlen(joined), 0, test);
            free(joined);
        }
    } else {
        char* canonical = canonical_unix_path(path);
        if (canonical != nullptr) {
            found = table_holds(canonical, strlen(canonical), 0, test);
            wine_free(canonical);
        }
    }
    wine_free(unix_path);
    return found;
}

void mount_scope_release(MountScope* scope) {
    wine_free(scope->root);
    wine_free(scope->canonical);
    mount_scope_init(scope);
}

int mount_holding(const wchar_t* path) {
    if (!runs_under_wine() || path == nullptr || load_mount_table() != 1) {
        return -1;
    }
    char* canonical = canonical_unix_path(path);
    if (canonical == nullptr) {
        return -1;
    }
    // The longest point at or above the path; of two entries for one point
    // the later one, which mounted over the earlier, holds it. The root is
    // kept as an empty text, and holds every path.
    int holding = -1;
    size_t holding_length = 0;
    for (size_t i = 0; i < mount_table.count; ++i) {
        const char* point = mount_table.points[i];
        size_t length = strlen(point);
        int holds = length == 0 || (strncmp(point, canonical, length) == 0 &&
                                    (canonical[length] == '\0' || canonical[length] == '/'));
        if (holds && (holding < 0 || length >= holding_length)) {
            holding = static_cast<int>(i);
            holding_length = length;
        }
    }
    wine_free(canonical);
    return holding;
}
