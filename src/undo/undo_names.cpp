// Choosing the items of an undo by the names of its command line.
#include "undo/undo_names.h"

#include <windows.h>

#include <cstdlib>
#include <cwchar>

#include "base/path_limits.h"
#include "fs/full_path.h"

// Compares single UTF-16 units, so a character stored as a surrogate pair counts as two and needs
// two ? to match.
static int same_unit(wchar_t a, wchar_t b) {
    return a == b || CompareStringOrdinal(&a, 1, &b, 1, TRUE) == CSTR_EQUAL;
}

static int plain_match(const wchar_t* pattern, const wchar_t* text);

int undo_pattern_matches(const wchar_t* pattern, const wchar_t* text) {
    if (plain_match(pattern, text)) {
        return 1;
    }
    // As Windows matches a name: a pattern that ends in ".*" also matches
    // the name without that end ("*.*" every name, "a.*" also "a").
    size_t length = wcslen(pattern);
    // The stem without ".*" must leave room for its terminator: 259 units fit in the buffer, and a
    // longer one stays unmatched.
    if (length < 2 || pattern[length - 2] != L'.' || pattern[length - 1] != L'*' ||
        length - 2 >= 260) {
        return 0;
    }
    wchar_t shorter[260];
    wmemcpy(shorter, pattern, length - 2);
    shorter[length - 2] = L'\0';
    return plain_match(shorter, text);
}

static int plain_match(const wchar_t* pattern, const wchar_t* text) {
    // The last * seen and where the text stood then: a mismatch after it
    // lets that * take one more character.
    const wchar_t* star = nullptr;
    const wchar_t* resume = nullptr;
    // Only the last * needs retrying. With "a*bc" and "abbc", the * first takes nothing, b
    // matches, then c meets the second b; the * takes one b and "bc" matches the rest.
    while (*text != L'\0') {
        if (*pattern == L'*') {
            star = pattern++;
            resume = text;
        } else if (*pattern != L'\0' && (*pattern == L'?' || same_unit(*pattern, *text))) {
            ++pattern;
            ++text;
        } else if (star != nullptr) {
            pattern = star + 1;
            text = ++resume;
        } else {
            return 0;
        }
    }
    // The text is used up, so only stars, which may match nothing, can remain in a matching
    // pattern.
    while (*pattern == L'*') {
        ++pattern;
    }
    return *pattern == L'\0';
}

int undo_names_make(UndoNames* names, const wchar_t* const* given, int count, int recurse) {
    names->names = nullptr;
    names->count = 0;
    names->recurse = recurse;
    if (count <= 0) {
        return 0;
    }
    // Zeroed memory starts each matched at 0, which undo_names_choose only ever sets.
    names->names = static_cast<UndoName*>(calloc(static_cast<size_t>(count), sizeof(UndoName)));
    if (names->names == nullptr) {
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        UndoName* name = &names->names[i];
        // Borrowed, not copied: the given strings must outlive names.
        name->given = given[i];
        wchar_t full[PATH_CHARS];
        size_t length = join_full_path(nullptr, given[i], full, PATH_CHARS);
        // A name that ends in a backslash names its folder.
        while (length > 3 && full[length - 1] == L'\\') {
            full[--length] = L'\0';
        }
        const wchar_t* last = length != 0 ? wcsrchr(full, L'\\') : nullptr;
        // A bare root such as "C:\" keeps its backslash above and so has no last part; it fails
        // here.
        if (last == nullptr || last[1] == L'\0') {
            // Release walks count entries, so count covers just the names whose folder block is
            // already made.
            names->count = i;
            undo_names_release(names);
            return 1;
        }
        // One block holds two strings, each with its terminator: "C:\a\b.txt" has 10 units and
        // needs 12, "C:\a\" and "b.txt" with a null after each.
        name->folder = static_cast<wchar_t*>(malloc((length + 2) * sizeof(wchar_t)));
        if (name->folder == nullptr) {
            names->count = i;
            undo_names_release(names);
            return 1;
        }
        size_t folder_length = static_cast<size_t>(last - full) + 1;
        wmemcpy(name->folder, full, folder_length);
        name->folder[folder_length] = L'\0';
        wmemcpy(name->folder + folder_length + 1, last + 1, length - folder_length + 1);
        name->folder_length = folder_length;
        name->pattern = name->folder + folder_length + 1;
    }
    names->count = count;
    return 0;
}

int undo_names_choose(UndoNames* names, const wchar_t* path) {
    if (names->count == 0) {
        return 1;
    }
    const wchar_t* last = wcsrchr(path, L'\\');
    if (last == nullptr) {
        return 0;
    }
    size_t folder_length = static_cast<size_t>(last - path) + 1;
    int chosen = 0;
    for (int i = 0; i < names->count; ++i) {
        UndoName* name = &names->names[i];
        // The length test also keeps the prefix comparison inside path. As folder ends in a
        // backslash, "C:\a\" does not take in "C:\ab\".
        int in_folder =
            folder_length == name->folder_length ||
            (names->recurse && folder_length > name->folder_length);
        if (!in_folder ||
            CompareStringOrdinal(path, static_cast<int>(name->folder_length), name->folder,
                                 static_cast<int>(name->folder_length), TRUE) != CSTR_EQUAL ||
            !undo_pattern_matches(name->pattern, last + 1)) {
            continue;
        }
        // The loop goes on after a match, so that every name that fits is marked, not just the
        // first.
        name->matched = 1;
        chosen = 1;
    }
    return chosen;
}

// Freeing folder frees pattern too. Afterwards count is 0, which undo_names_choose reads as every
// item chosen.
void undo_names_release(UndoNames* names) {
    for (int i = 0; i < names->count; ++i) {
        free(names->names[i].folder);
    }
    free(names->names);
    names->names = nullptr;
    names->count = 0;
}
