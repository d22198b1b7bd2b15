// Full paths through GetFullPathNameW, and the stored form of a path's
// components through one directory search per component.
#include "fs/full_path.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "base/path_limits.h"
#include "base/scoped_handles.h"
#include "base/text_copies.h"
#include "fs/path_names.h"
#include "base/ascii_chars.h"


// Length of the part of base that name builds on: nothing for an absolute
// name, the base's root for a name that starts at a root, and the base's
// directory part otherwise. Returns 0 with *length unset when the base has no
// such part.
static int base_part_length(const wchar_t* base, const wchar_t* name, size_t* length) {
    if (is_absolute_path(name)) {
        *length = 0;
        return 1;
    }
    if (is_separator(name[0])) {
        const wchar_t* root_end = skip_path_components(base, 0);
        if (root_end == nullptr) {
            return 0;
        }
        size_t n = static_cast<size_t>(root_end - base);
        // The name brings its own leading separator.
        if (n > 0 && is_separator(base[n - 1])) {
            --n;
        }
        *length = n;
        return 1;
    }
    const wchar_t* last = skip_path_components(base, -1);
    if (last == nullptr) {
        return 0;
    }
    *length = static_cast<size_t>(last - base);
    return 1;
}

size_t join_full_path(const wchar_t* base, const wchar_t* name, wchar_t* buffer,
                      size_t capacity) {
    if (name == nullptr) {
        return 0;
    }
    size_t room = capacity < PATH_TEXT_LIMIT ? capacity : PATH_TEXT_LIMIT;
    if (buffer == nullptr) {
        room = 0;
    }
    if (base == nullptr) {
        base = L"";
    }
    size_t part = 0;
    if (!base_part_length(base, name, &part)) {
        return 0;
    }
    size_t base_length = wcslen(base);
    size_t name_length = wcslen(name);
    wchar_t* joined =
        static_cast<wchar_t*>(malloc((base_length + name_length + 1) * sizeof(wchar_t)));
    if (joined == nullptr) {
        return 0;
    }
    memcpy(joined, base, part * sizeof(wchar_t));
    memcpy(joined + part, name, (name_length + 1) * sizeof(wchar_t));

    size_t result = 0;
    DWORD needed = GetFullPathNameW(joined, static_cast<DWORD>(room), buffer, nullptr);
    if (needed == 0) {
        result = 0;
    } else if (buffer == nullptr) {
        // Without a buffer the system reports the size with the NUL.
        result = needed - 1;
    } else if (needed < room) {
        // Wine's GetFullPathNameW counts a component of dots alone ("...")
        // and trailing dots or spaces that it drops; the text it wrote is
        // the full path, so its own length is the result. Windows counts
        // what it writes.
        result = wcslen(buffer);
    } else {
        // The buffer was too small and needed is the size the path wants.
        // The second call into a buffer of exactly that size can still come
        // out shorter (the current directory may have changed in between),
        // so its own result decides whether the caller's buffer takes it.
        wchar_t* scratch = static_cast<wchar_t*>(malloc(needed * sizeof(wchar_t)));
        if (scratch != nullptr) {
            DWORD again = GetFullPathNameW(joined, needed, scratch, nullptr);
            if (again != 0 && again < needed && again < room) {
                result = wcslen(scratch);
                memcpy(buffer, scratch, (result + 1) * sizeof(wchar_t));
            }
            free(scratch);
        }
    }
    free(joined);
    return result;
}

// A component is searched for only when it names one entry: wildcards would
// find some other entry's name, and "." and ".." are no stored names.
static int can_look_up(const wchar_t* component) {
    if (wcspbrk(component, L"?*") != nullptr) {
        return 0;
    }
    return wcscmp(component, L".") != 0 && wcscmp(component, L"..") != 0;
}

size_t resolve_on_disk_names(wchar_t* path, wchar_t* buffer, size_t capacity, int short_names) {
    if (path == nullptr) {
        return 0;
    }
    // The components that belong to the root are never searched for: the
    // drive of "C:..." (one component) and the server and share of
    // "\\server\share..." or the "?" and drive of "\\?\C:..." (two). The
    // counter starts below zero by that many.
    int counter = 0;
    if (path[0] != L'\0' && path[1] == L':') {
        counter = -1;
        path[0] = ascii_upper(path[0]);
    } else if (is_separator(path[0]) && is_separator(path[1])) {
        counter = -2;
    }
    if (path[0] == L'\0') {
        return 0;
    }

    size_t out = 0;
    int overflow = 0;
    wchar_t* p = path;
    while (*p != L'\0') {
        if (is_separator(*p)) {
            if (buffer != nullptr) {
                if (out + 1 < capacity) {
                    buffer[out] = *p;
                    buffer[out + 1] = L'\0';
                } else {
                    overflow = 1;
                }
            }
            ++out;
            ++p;
            continue;
        }

        ++counter;
        // The path is cut after this component for the search and mended
        // afterwards, so that no copy is made per component.
        wchar_t* next = find_separator(p);
        if (next != nullptr) {
            *next = L'\0';
        }
        const wchar_t* taken = p;
        WIN32_FIND_DATAW found;
        // Once the result no longer fits it can only be refused, so the rest
        // is not searched for: a long path of many components would otherwise
        // cost one search per component, each over an ever longer path.
        if (counter > 0 && !overflow && can_look_up(p)) {
            ScopedFind search(FindFirstFileW(path, &found));
            if (search.is_open()) {
                search.close();
                taken = found.cFileName;
                if (short_names && found.cAlternateFileName[0] != L'\0') {
                    taken = found.cAlternateFileName;
                }
                // A stored name that no path component can be (under Wine,
                // after \\?\, "\/root" finds the Linux name "/root") would
                // change what the path names; the component stays as written.
                if (!is_windows_file_name(taken)) {
                    taken = p;
                }
            }
        }
        size_t length = wcslen(taken);
        if (buffer != nullptr) {
            if (out + length < capacity) {
                memcpy(buffer + out, taken, (length + 1) * sizeof(wchar_t));
            } else {
                overflow = 1;
            }
        }
        out += length;
        if (next == nullptr) {
            break;
        }
        // The separator that ended the component comes back as a backslash,
        // which is the form the result is written in.
        *next = L'\\';
        p = next;
    }
    return overflow ? 0 : out;
}

size_t resolve_on_disk_path(const wchar_t* path, wchar_t* buffer, size_t capacity) {
    wchar_t* copy = dup_with_room(path, PATH_TEXT_LIMIT, 0);
    if (copy == nullptr) {
        return 0;
    }
    size_t length = resolve_on_disk_names(copy, buffer, capacity, 0);
    free(copy);
    return length;
}

size_t final_path_name(const wchar_t* path, unsigned long open_flags, wchar_t* buffer,
                       size_t capacity) {
    if (path == nullptr || buffer == nullptr || capacity == 0 || capacity > 0x7FFFFFFF) {
        return 0;
    }
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    ScopedHandle handle(CreateFileW(path, 0, share, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | open_flags, nullptr));
    if (!handle.is_open()) {
        return 0;
    }
    DWORD length = GetFinalPathNameByHandleW(handle.handle, buffer, static_cast<DWORD>(capacity),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    // A result that does not fit is the size needed, and nothing is written.
    return length > 0 && length < capacity ? length : 0;
}

int names_device(const wchar_t* name) {
    wchar_t full[PATH_CHARS];
    size_t length = join_full_path(nullptr, name, full, PATH_CHARS);
    if (length <= 4 || wcsncmp(full, L"\\\\.\\", 4) != 0) {
        return 0;
    }
    return wcschr(full + 4, L'\\') == nullptr;
}
