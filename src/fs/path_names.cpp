// Path-name analysis on the text alone. Nothing here touches the disk, so the
// results depend only on the characters of the path.
#include "fs/path_names.h"

#include <cstring>
#include <cwchar>

#include "base/ascii_chars.h"

int is_separator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

static int is_drive_designator(const wchar_t* text) {
    return is_ascii_letter(text[0]) && text[1] == L':';
}

static const wchar_t* skip_separators(const wchar_t* text) {
    while (is_separator(*text)) {
        ++text;
    }
    return text;
}

// Moves past one component (up to the next separator or the end) and the
// separators behind it.
static const wchar_t* skip_component(const wchar_t* text) {
    while (*text != L'\0' && !is_separator(*text)) {
        ++text;
    }
    return skip_separators(text);
}

// The host of a scheme path ("scheme://host/...") belongs to its root, so the
// first counted component is the one after the host.
static const wchar_t* skip_scheme_root(const wchar_t* text) {
    while (*text != L':') {
        ++text;
    }
    return skip_component(skip_separators(text + 1));
}

// Only backslashes make the "\\.\" and "\\?\" prefixes; "//./" is an
// ordinary path that begins with separators.
static int has_device_prefix(const wchar_t* path) {
    return path[0] == L'\\' && path[1] == L'\\' && (path[2] == L'.' || path[2] == L'?') &&
           path[3] == L'\\';
}

// Position after the root of the path: the scheme and host, the UNC server
// and share, a long-path prefix with its drive or its UNC part, a drive
// designator with its separators, or a run of leading separators.
static const wchar_t* skip_path_root(const wchar_t* path) {
    if (has_scheme_prefix(path)) {
        return skip_scheme_root(path);
    }
    const wchar_t* p = path;
    while (is_unc_path(p)) {
        p = skip_separators(p);
        if (*p != L'?') {
            return skip_component(skip_component(p));
        }
        p = skip_separators(p + 1);
        if (!is_drive_designator(p)) {
            // "\\?\UNC\server\share\": the prefix word, server and share.
            return skip_component(skip_component(skip_component(p)));
        }
        p += 2;
        if (has_scheme_prefix(p)) {
            return skip_scheme_root(p);
        }
        // What follows the drive may itself be a UNC form; the loop looks
        // again, and otherwise the ordinary root rules below take over.
    }
    if (is_drive_designator(p)) {
        return skip_separators(p + 2);
    }
    return skip_separators(p);
}

// Position right after the count-th counted separator run from start. A run
// is counted at its last separator, so a run of several separators counts
// once and a trailing run counts as the start of an empty last component.
static const wchar_t* skip_counted_runs(const wchar_t* start, int64_t count) {
    int64_t passed = 0;
    for (const wchar_t* p = start;; ++p) {
        if (passed == count) {
            return p;
        }
        if (*p == L'\0') {
            return nullptr;
        }
        if (is_separator(p[0]) && !is_separator(p[1])) {
            ++passed;
        }
    }
}

wchar_t* file_name_part(const wchar_t* path) {
    if (path == nullptr) {
        return nullptr;
    }
    const wchar_t* rest = path;
    if (has_device_prefix(rest)) {
        rest += 4;
    }
    if (is_drive_designator(rest)) {
        rest += 2;
    }
    if (*rest == L'\0') {
        return nullptr;
    }
    const wchar_t* name = rest;
    for (const wchar_t* p = rest; *p != L'\0'; ++p) {
        if (is_separator(*p)) {
            name = p + 1;
        }
    }
    if (*name == L'\0') {
        return nullptr;
    }
    // The result points into the caller's own string, which the caller may
    // change through it, as with the C library's wcschr.
    return const_cast<wchar_t*>(name);
}

wchar_t* replace_file_name_part(wchar_t* path, const wchar_t* name) {
    if (path == nullptr) {
        return nullptr;
    }
    wchar_t* target = file_name_part(path);
    if (target == nullptr) {
        target = path + wcslen(path);
    }
    if (name == nullptr) {
        *target = L'\0';
    } else {
        // memmove, since a caller may hand in a name that lies in the path.
        memmove(target, name, (wcslen(name) + 1) * sizeof(wchar_t));
    }
    return path;
}

wchar_t* stream_suffix(const wchar_t* path) {
    wchar_t* name = file_name_part(path);
    if (name == nullptr) {
        return nullptr;
    }
    wchar_t* colon = wcschr(name, L':');
    return colon == nullptr ? nullptr : colon + 1;
}

wchar_t* set_stream_suffix(wchar_t* path, const wchar_t* stream) {
    if (path == nullptr) {
        return nullptr;
    }
    wchar_t* suffix = stream_suffix(path);
    if (suffix != nullptr) {
        if (stream == nullptr) {
            suffix[-1] = L'\0';
        } else {
            memmove(suffix, stream, (wcslen(stream) + 1) * sizeof(wchar_t));
        }
    } else if (stream != nullptr) {
        wchar_t* end = path + wcslen(path);
        end[0] = L':';
        memmove(end + 1, stream, (wcslen(stream) + 1) * sizeof(wchar_t));
    }
    return path;
}

int is_absolute_path(const wchar_t* path) {
    if (path == nullptr) {
        return 0;
    }
    if (is_drive_designator(path) && is_separator(path[2])) {
        return 1;
    }
    return is_unc_path(path);
}

int is_unc_path(const wchar_t* path) {
    if (path == nullptr) {
        return 0;
    }
    return path[0] == L'\\' && path[1] == L'\\';
}

int has_scheme_prefix(const wchar_t* path) {
    if (path == nullptr || !is_ascii_letter(path[0])) {
        return 0;
    }
    const wchar_t* p = path + 1;
    while (is_ascii_letter(*p) || is_ascii_digit(*p) || *p == L'+' || *p == L'-' ||
           *p == L'.') {
        ++p;
    }
    // A single letter before the colon is a drive designator, not a scheme.
    return *p == L':' && p - path >= 2;
}

wchar_t* skip_path_components(const wchar_t* path, int32_t count) {
    if (path == nullptr) {
        return nullptr;
    }
    const wchar_t* root = skip_path_root(path);
    int64_t wanted = count;
    if (count < 0) {
        int64_t runs = 0;
        for (const wchar_t* p = root; *p != L'\0'; ++p) {
            if (is_separator(p[0]) && !is_separator(p[1])) {
                ++runs;
            }
        }
        // -1 is the last component, -2 the one before it, and so on; the
        // 64-bit sum cannot overflow for any 32-bit count.
        wanted = wanted + runs + 1;
        if (wanted < 0) {
            return nullptr;
        }
    }
    return const_cast<wchar_t*>(skip_counted_runs(root, wanted));
}

int is_windows_file_name(const wchar_t* name) {
    if (name == nullptr || name[0] == L'\0') {
        return 0;
    }
    for (const wchar_t* p = name; *p != L'\0'; ++p) {
        if (*p < 0x20 || wcschr(L"\\/:*?\"<>|", *p) != nullptr) {
            return 0;
        }
    }
    return 1;
}

int ends_in_dot_or_space(const wchar_t* name) {
    size_t length = name != nullptr ? wcslen(name) : 0;
    return length > 0 && (name[length - 1] == L'.' || name[length - 1] == L' ');
}

wchar_t* find_separator(const wchar_t* text) {
    if (text == nullptr) {
        return nullptr;
    }
    for (const wchar_t* p = text; *p != L'\0'; ++p) {
        if (is_separator(*p)) {
            return const_cast<wchar_t*>(p);
        }
    }
    return nullptr;
}
