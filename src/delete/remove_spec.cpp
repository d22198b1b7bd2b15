// Deleting one file specification: device guard, stored form, walk with the
// filter, per-item checks, one shell call per item, progress echo.
#include "delete/remove_spec.h"

#include <cstdlib>

#include "app/process_env.h"
#include "delete/shell_delete.h"
#include "fs/directory_walker.h"
#include "fs/full_path.h"
#include "fs/name_list.h"
#include "fs/path_names.h"
#include "io/text_output.h"
#include "parse/calendar.h"
#include "res/messages.h"

// Paths the program handles stay below the classic MAX_PATH.
static const size_t PATH_CHARS = 260;
// Room behind a directory prefix for any entry name.
static const size_t ENTRY_ROOM = 260;
static const size_t PREFIX_LIMIT = 0x8000;

static uint32_t walk_flags_for(const RunOptions* options) {
    uint32_t flags = WALK_FILES | WALK_SORT;
    if (options->folders) {
        flags |= WALK_DIRS;
    }
    if (options->hidden) {
        flags |= WALK_HIDDEN | WALK_RECURSE_HIDDEN;
    }
    if (options->recurse) {
        flags |= WALK_RECURSE;
    }
    return flags;
}

int filter_entry(const wchar_t* pattern, const WIN32_FIND_DATAW* entry, uint32_t depth,
                 void* caller_data) {
    (void)pattern;
    const RunOptions* options = static_cast<const RunOptions*>(caller_data);
    // The depth test comes first and on every call, so a directory below the
    // limit is neither searched nor entered.
    if (options->max_depth != 0 && depth > options->max_depth) {
        return -1;
    }
    if (entry == nullptr || options->limits == nullptr) {
        return 0;
    }
    const FilterLimits* limits = options->limits;
    int64_t size = static_cast<int64_t>((static_cast<uint64_t>(entry->nFileSizeHigh) << 32) |
                                        entry->nFileSizeLow);
    FILETIME latest = filetime_struct(limits->latest_write);
    FILETIME earliest = filetime_struct(limits->earliest_write);
    if (CompareFileTime(&entry->ftLastWriteTime, &latest) > 0) {
        return 1;
    }
    if (CompareFileTime(&entry->ftLastWriteTime, &earliest) < 0) {
        return 1;
    }
    if (size > limits->max_size || size < limits->min_size) {
        return 1;
    }
    return 0;
}

void echo_start(const wchar_t* name, const RunOptions* options) {
    if (options->quiet) {
        return;
    }
    // Only a console shows the progress text; a redirected output gets the
    // result lines alone.
    write_console_fitted(L"Deleting  ", stdout);
    write_console_fitted(name, stdout);
}

void echo_done(const wchar_t* name, const RunOptions* options) {
    if (options->quiet) {
        return;
    }
    // "Deleted   " is as wide as "Deleting  ", so the line overwrites the progress.
    write_console_fitted(L"\r", stdout);
    print_stdout(L"Deleted   %s\n", name);
}

void echo_denied(const wchar_t* name, const RunOptions* options) {
    if (options->quiet) {
        return;
    }
    write_console_fitted(L"\r", stdout);
    print_stdout(L"%s - %s\n", name, message_text(MSG_ACCESS_DENIED));
}

uint32_t remove_file_spec(const wchar_t* spec, const RunOptions* options) {
    if (abort_requested) {
        return 0;
    }
    uint32_t flags = walk_flags_for(options);

    // A name that opens as a character device (CON, NUL, a printer port) is
    // never handed to the shell.
    if (check_file_access(spec, ACCESS_KIND_DEVICE | ACCESS_ANY) == 1) {
        return 0;
    }

    wchar_t resolved[PATH_CHARS];
    if (resolve_on_disk_path(spec, resolved, PATH_CHARS) == 0) {
        echo_denied(spec, options);
        return 0;
    }

    NameListHandle* list = walk_directory(resolved, flags, &abort_requested, filter_entry,
                                          const_cast<RunOptions*>(options));
    if (list == nullptr || list == WALK_FAILED) {
        return 0;
    }

    wchar_t* prefix = nullptr;
    // One full path, its NUL and the second NUL that ends the shell's list.
    wchar_t deletion[PATH_CHARS + 1];
    uint32_t count = 0;
    for (const wchar_t* entry = name_list_first(list); entry != nullptr && !abort_requested;
         entry = name_list_next(list)) {
        if (file_name_part(entry) == nullptr) {
            // A directory header: the names that follow live in it.
            free(prefix);
            prefix = dup_with_room(entry, PREFIX_LIMIT, ENTRY_ROOM);
            if (prefix == nullptr) {
                options->errors->memory_error = 1;
                break;
            }
            continue;
        }
        const wchar_t* path = entry;
        if (prefix != nullptr) {
            replace_file_name_part(prefix, entry);
            path = prefix;
        }

        // An item inside a folder deleted earlier in this list is gone now.
        DWORD attributes = GetFileAttributesW(path);
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            continue;
        }
        if (!options->folders && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            continue;
        }
        if (!options->read_only && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
            echo_denied(path, options);
            continue;
        }
        size_t length = join_full_path(nullptr, path, deletion, PATH_CHARS);
        if (length == 0) {
            echo_denied(path, options);
            continue;
        }
        deletion[length + 1] = L'\0';

        echo_start(path, options);
        unsigned mode = options->permanent ? static_cast<unsigned>(SHELL_REMOVE_PERMANENT) : 0u;
        if (shell_remove(nullptr, deletion, mode) == 0) {
            echo_done(path, options);
            ++count;
        } else {
            echo_denied(path, options);
        }
    }
    free(prefix);
    name_list_release(list);
    return count;
}
