// The search for links in an item that the shell would follow.
#include "delete/link_policy.h"

#include <windows.h>

#include <cstdlib>
#include <cwchar>

#include "base/path_limits.h"
#include "base/scoped_handles.h"
#include "base/system_routine.h"
#include "base/wine_host.h"
#include "delete/shell_delete.h"
#include "fs/folder_search.h"
#include "fs/full_path.h"
#include "fs/path_names.h"

static int is_dot_entry(const wchar_t* name) {
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

// 1 when the handle of the file at path reaches another file than the entry
// name (name_length characters) of the folder whose handle's final path is
// folder_final (final_length characters, 0 when it could not be made), or
// when that cannot be told. reached is room for the file's final path
// (capacity characters; a path that does not fit is not the one looked for
// when the room holds the folder's final path and a name).
static int reaches_another_file(const wchar_t* path, const wchar_t* folder_final,
                                size_t final_length, const wchar_t* name, size_t name_length,
                                wchar_t* reached, size_t capacity) {
    if (final_length == 0) {
        return 1;
    }
    size_t length = final_path_name(path, 0, reached, capacity);
    size_t separator = folder_final[final_length - 1] == L'\\' ? 0 : 1;
    return length == 0 || length != final_length + separator + name_length ||
           wmemcmp(reached, folder_final, final_length) != 0 ||
           (separator != 0 && reached[final_length] != L'\\') ||
           wmemcmp(reached + final_length + separator, name, name_length) != 0;
}

// The name that the system gives an open handle (NtQueryObject with
// ObjectNameInformation): under Wine the server's name of the file the
// open reached, with every link on its way resolved, as \??\Z:\... .
// Its length, or 0 when there is none or it does not fit in capacity.
static size_t handle_object_name(HANDLE handle, wchar_t* buffer, size_t capacity) {
    typedef LONG(WINAPI * QueryObject)(HANDLE, int, void*, ULONG, ULONG*);
    static SystemRoutine query = {L"ntdll.dll", "NtQueryObject", 0, nullptr};
    QueryObject routine = routine_as<QueryObject>(system_routine(&query));
    if (routine == nullptr) {
        return 0;
    }
    const int OBJECT_NAME_INFORMATION_CLASS = 1;
    // The answer: a counted string whose text follows it.
    struct NameAnswer {
        USHORT length;  // in bytes
        USHORT maximum;
        wchar_t* text;
    };
    ULONGLONG room[(sizeof(NameAnswer) + 2 * (FOLDER_FINAL_CHARS + PATH_CHARS + 2)) /
                   sizeof(ULONGLONG) + 1];
    ULONG used = 0;
    if (routine(handle, OBJECT_NAME_INFORMATION_CLASS, room, sizeof room, &used) != 0) {
        return 0;
    }
    const NameAnswer* answer = reinterpret_cast<const NameAnswer*>(room);
    size_t length = answer->length / sizeof(wchar_t);
    if (answer->text == nullptr || length == 0 || length >= capacity) {
        return 0;
    }
    wmemcpy(buffer, answer->text, length);
    buffer[length] = L'\0';
    return length;
}

// Opens path without asking for any access, as the final path's open does,
// and gives the name of the handle (see handle_object_name), or 0.
static size_t object_name_of(const wchar_t* path, wchar_t* buffer, size_t capacity) {
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    ScopedHandle handle(CreateFileW(path, 0, share, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle.is_open()) {
        return 0;
    }
    return handle_object_name(handle.handle, buffer, capacity);
}

// The facts of a folder that the cheaper test needs: its path behind
// \\?\unix and the name of its open handle; each length 0 when it cannot
// be had.
static void folder_object_facts(const wchar_t* folder, wchar_t* unix_path, size_t* unix_length,
                                wchar_t* object_name, size_t* object_length) {
    *object_length = 0;
    *unix_length = unix_item_path(folder, unix_path, FOLDER_FINAL_CHARS);
    if (*unix_length != 0) {
        *object_length = object_name_of(unix_path, object_name, FOLDER_FINAL_CHARS);
    }
}

// 1 when the entry name (name_length characters) of the folder is the file
// itself: opened through the folder's Unix path, its handle's name is the
// name of the folder's handle and the entry's name, exactly. 0 when this
// cannot tell (a link, or a name that this way could reach another entry
// than the Windows path does); the final path then decides.
static int entry_is_itself(const wchar_t* unix_path, size_t unix_length,
                           const wchar_t* object_name, size_t object_length,
                           const wchar_t* name, size_t name_length) {
    // A Windows path drops a dot or a space at the end of a name, a Unix
    // path keeps it: the two would reach different entries.
    if (unix_length == 0 || object_length == 0 || !is_windows_file_name(name) ||
        ends_in_dot_or_space(name)) {
        return 0;
    }
    wchar_t path[FOLDER_FINAL_CHARS + PATH_CHARS + 2];
    if (unix_length + 1 + name_length >= sizeof path / sizeof path[0]) {
        return 0;
    }
    wmemcpy(path, unix_path, unix_length);
    size_t at = unix_length;
    if (path[at - 1] != L'\\') {
        path[at++] = L'\\';
    }
    wmemcpy(path + at, name, name_length);
    path[at + name_length] = L'\0';
    wchar_t reached[FOLDER_FINAL_CHARS + PATH_CHARS + 2];
    size_t length = object_name_of(path, reached, sizeof reached / sizeof reached[0]);
    size_t separator = object_name[object_length - 1] == L'\\' ? 0 : 1;
    return length != 0 && length == object_length + separator + name_length &&
           wmemcmp(reached, object_name, object_length) == 0 &&
           (separator == 0 || reached[object_length] == L'\\') &&
           wmemcmp(reached + object_length + separator, name, name_length) == 0;
}

int file_is_link(const wchar_t* full, FolderFinalPath* kept) {
#if defined(VARNEK_BENCH_SWITCHES)
    // Benchmark builds only: with VARNEK_BENCH_NO_LINK_TEST set, the
    // benchmark measures the run without this test, to tell what it costs.
    static int skipped = -1;
    if (skipped < 0) {
        wchar_t value[4];
        skipped = GetEnvironmentVariableW(L"VARNEK_BENCH_NO_LINK_TEST", value, 4) != 0 ? 1 : 0;
    }
    if (skipped) {
        return 0;
    }
#endif
    const wchar_t* name = wcsrchr(full, L'\\');
    if (name == nullptr) {
        return 1;
    }
    ++name;
    // The folder's path, with its separator only for a drive's root.
    size_t folder_length = static_cast<size_t>(name - full);
    if (folder_length > 1 && full[folder_length - 2] != L':') {
        --folder_length;
    }
    if (folder_length >= PATH_CHARS) {
        return 1;
    }
    if (kept->folder_length != folder_length || wmemcmp(kept->folder, full, folder_length) != 0) {
        wmemcpy(kept->folder, full, folder_length);
        kept->folder[folder_length] = L'\0';
        kept->folder_length = folder_length;
        // The final path is made only for a file that the cheaper test
        // cannot tell.
        kept->final_length = 0;
        kept->final_made = 0;
        folder_object_facts(kept->folder, kept->unix_path, &kept->unix_length,
                            kept->object_name, &kept->object_length);
    }
    size_t name_length = wcslen(name);
    if (entry_is_itself(kept->unix_path, kept->unix_length, kept->object_name,
                        kept->object_length, name, name_length)) {
        return 0;
    }
    if (!kept->final_made) {
        kept->final_length =
            final_path_name(kept->folder, 0, kept->final_path, FOLDER_FINAL_CHARS);
        kept->final_made = 1;
    }
    wchar_t reached[FOLDER_FINAL_CHARS + PATH_CHARS];
    return reaches_another_file(full, kept->final_path, kept->final_length, name, name_length,
                                reached, FOLDER_FINAL_CHARS + PATH_CHARS);
}

static int holds_link_below(wchar_t* path, size_t length);

// What the visit of one folder's entries shares with holds_link_below: the
// path (the folder's, length characters, with room behind it), and the final
// path of this folder, room for the final path of a file, and the folder's
// facts for the cheaper test (its Unix path and its handle's name, made at
// its first file), in one block.
struct LinkSearch {
    wchar_t* path;
    size_t length;
    int found;
    wchar_t* folder_final;
    size_t final_length;
    int final_made;
    size_t unix_length;
    size_t object_length;
};

// One entry of a folder: sets found and stops the search when the entry is
// a link, holds one, or cannot be told.
static int visit_link_entry(void* entry, void* caller_data) {
    const WIN32_FIND_DATAW& data = *static_cast<const WIN32_FIND_DATAW*>(entry);
    LinkSearch* search = static_cast<LinkSearch*>(caller_data);
    wchar_t* path = search->path;
    size_t length = search->length;
    if (is_dot_entry(data.cFileName)) {
        return 0;
    }
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        search->found = 1;
        return 1;
    }
    // A Linux name that no Windows path can hold ("a\b", "..\x") or that
    // ends in a dot or a space would have the shell, as it deletes the
    // folder entry by entry, reach another item than this one: a file named
    // "..\x" is the x beside the folder, and a folder named so would have
    // the search look elsewhere too.
    if (!is_windows_file_name(data.cFileName) || ends_in_dot_or_space(data.cFileName)) {
        search->found = 1;
        return 1;
    }
    size_t name_length = wcslen(data.cFileName);
    if (length + 1 + name_length >= PATH_TEXT_LIMIT) {
        search->found = 1;
        return 1;
    }
    int folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!folder && !shell_follows_links()) {
        return 0;
    }
    path[length] = L'\\';
    wmemcpy(path + length + 1, data.cFileName, name_length + 1);
    if (folder) {
        search->found = holds_link_below(path, length + 1 + name_length);
        return search->found;
    }
    // Under Wine a link to a file lists as the file; the shell would delete
    // what it points to.
    if (search->folder_final == nullptr) {
        search->folder_final = static_cast<wchar_t*>(
            malloc((2 * PATH_TEXT_LIMIT + 2 * FOLDER_FINAL_CHARS) * sizeof(wchar_t)));
        if (search->folder_final == nullptr) {
            search->found = 1;
            return 1;
        }
        path[length] = L'\0';
        folder_object_facts(path, search->folder_final + 2 * PATH_TEXT_LIMIT,
                            &search->unix_length,
                            search->folder_final + 2 * PATH_TEXT_LIMIT + FOLDER_FINAL_CHARS,
                            &search->object_length);
        path[length] = L'\\';
    }
    wchar_t* folder_final = search->folder_final;
    if (entry_is_itself(folder_final + 2 * PATH_TEXT_LIMIT, search->unix_length,
                        folder_final + 2 * PATH_TEXT_LIMIT + FOLDER_FINAL_CHARS,
                        search->object_length, data.cFileName, name_length)) {
        return 0;
    }
    // The folder's final path, made at the first file that the cheaper test
    // cannot tell.
    if (!search->final_made) {
        path[length] = L'\0';
        search->final_length = final_path_name(path, 0, folder_final, PATH_TEXT_LIMIT);
        path[length] = L'\\';
        search->final_made = 1;
    }
    search->found = reaches_another_file(path, folder_final, search->final_length,
                                         data.cFileName, name_length,
                                         folder_final + PATH_TEXT_LIMIT, PATH_TEXT_LIMIT);
    return search->found;
}

// Searches path (a buffer of PATH_TEXT_LIMIT characters holding length
// characters, the folder to search) one level and then each subfolder; the
// path is given back as it came. Each level's search stays open while the
// levels below it are searched. A folder that cannot be searched, or whose
// search breaks off before its last entry, may hold anything: 1.
static int holds_link_below(wchar_t* path, size_t length) {
    if (length + 3 >= PATH_TEXT_LIMIT) {
        return 1;
    }
    wcscpy(path + length, L"\\*");
    WIN32_FIND_DATAW data;
    ScopedFind found(
        FindFirstFileExW(path, FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
    if (!found.is_open()) {
        // An empty folder still lists "." and "..".
        path[length] = L'\0';
        return 1;
    }
    LinkSearch search = {};
    search.path = path;
    search.length = length;
    if (file_search(found.handle, &data, visit_link_entry, &search) == FOLDER_SEARCH_BROKEN) {
        search.found = 1;
    }
    free(search.folder_final);
    path[length] = L'\0';
    return search.found;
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
