// The search for links in an item that the shell would follow.
#include "delete/link_policy.h"

#include <windows.h>

#include <cstdlib>
#include <cwchar>

#include "base/path_limits.h"
#include "base/scoped_handles.h"
#include "fs/path_names.h"

static int is_dot_entry(const wchar_t* name) {
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

// Searches path (a buffer of PATH_TEXT_LIMIT characters holding length
// characters, the folder to search) one level and then each subfolder; the
// path is given back as it came. Each level's search stays open while the
// levels below it are searched.
static int holds_link_below(wchar_t* path, size_t length) {
    if (length + 3 >= PATH_TEXT_LIMIT) {
        return 1;
    }
    wcscpy(path + length, L"\\*");
    WIN32_FIND_DATAW data;
    ScopedFind search(
        FindFirstFileExW(path, FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
    if (!search.is_open()) {
        // An empty folder still lists "." and ".."; a folder that cannot be
        // searched may hold anything.
        path[length] = L'\0';
        return 1;
    }
    int found = 0;
    do {
        if (is_dot_entry(data.cFileName)) {
            continue;
        }
        if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            found = 1;
            break;
        }
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // A Linux name that no Windows path can hold ("a\b", "x\..")
            // or that ends in a dot or a space would have the search look in
            // another folder than this one: what it holds cannot be told.
            if (!is_windows_file_name(data.cFileName) || ends_in_dot_or_space(data.cFileName)) {
                found = 1;
                break;
            }
            size_t name_length = wcslen(data.cFileName);
            if (length + 1 + name_length >= PATH_TEXT_LIMIT) {
                found = 1;
                break;
            }
            path[length] = L'\\';
            wmemcpy(path + length + 1, data.cFileName, name_length + 1);
            if (holds_link_below(path, length + 1 + name_length)) {
                found = 1;
                break;
            }
        }
    } while (FindNextFileW(search.handle, &data));
    path[length] = L'\0';
    return found;
}

int directory_holds_link(const wchar_t* folder) {
    if (folder == nullptr) {
        return 1;
    }
    size_t length = wcslen(folder);
    // The search goes below the classic path limit, so a plain drive path
    // gets the \\?\ prefix that lifts it.
    const wchar_t* prefix = (length >= 3 && folder[1] == L':' && folder[2] == L'\\') ? L"\\\\?\\"
                                                                                : L"";
    size_t prefix_length = wcslen(prefix);
    if (prefix_length + length + 3 >= PATH_TEXT_LIMIT) {
        return 1;
    }
    wchar_t* path = static_cast<wchar_t*>(malloc(PATH_TEXT_LIMIT * sizeof(wchar_t)));
    if (path == nullptr) {
        return 1;
    }
    // The folder's copy right after it brings the NUL.
    wmemcpy(path, prefix, prefix_length); // NOLINT(bugprone-not-null-terminated-result)
    wmemcpy(path + prefix_length, folder, length + 1);
    int found = holds_link_below(path, prefix_length + length);
    free(path);
    return found;
}

int links_at_risk(wchar_t* full, size_t length, unsigned long attributes) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        return 1;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return 0;
    }
    // The search takes the folder without a separator at its end.
    wchar_t last = full[length - 1];
    if (last == L'\\') {
        full[length - 1] = L'\0';
    }
    int found = directory_holds_link(full);
    full[length - 1] = last;
    return found;
}
