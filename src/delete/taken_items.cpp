// The preview's record of taken items: an open-addressing hash set of their
// keys, heap copies, doubled whenever it is half full.
//
// An item's key is the final path name of a handle opened on its folder
// (GetFinalPathNameByHandleW, normalized, with the drive's DOS name), a
// backslash and the item's name as the folder listed it, compared exactly,
// code unit for code unit. Why this key:
// - It names the object. The file system writes every component of the
//   folder with its stored name and resolves every link on the way to it,
//   so the spellings that reach one item (another letter case or a short
//   8.3 name on a case-insensitive folder, a \\?\ path, a path through a
//   linked folder; under Wine also a drive and the Z: path of the folder it
//   maps) give one text, and the parts of that text that end before a
//   backslash are the folders that the item really lies in. The listed name
//   is the stored name too.
// - Exactly, because the text holds the stored names: on a case-sensitive
//   folder (every Linux folder under Wine, a case-sensitive folder on
//   Windows) a.txt and A.txt are two files and the real run deletes both;
//   on a case-insensitive one every spelling already gives the one stored
//   name.
// - Not the volume serial number and file index. Two hard links of one file
//   are two entries, and the real run deletes each name on its own (the file
//   goes with the last); by folder and name they stay two items. Under Wine
//   the serial number also belongs to the drive letter, not to the file
//   system (C:\x and the same folder through Z: differ), and a pipe reads as
//   file index 0.
// - The item's own name is not resolved: Windows' shell removes a link and
//   not what it points to, so the link itself is the item. This is the
//   final path of a handle on the item opened with
//   FILE_FLAG_OPEN_REPARSE_POINT, with one open per folder instead of one
//   per item (under Wine an open costs about as much as a real run's whole
//   check of an item). Wine 8 ignores that flag, and a link to a file, which
//   no Win32 call there tells from a file, would give what it points to:
//   such a link named beside its target is listed twice, and the real run,
//   whose shell follows it, finds the target gone the second time.
// No access right is asked for, so the open changes nothing and meets no
// sharing conflict; FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened.
//
// A path through a link that the real run has removed by then leads
// nowhere, although what it reached is still there: on Windows, after
// "-d lnk" the link is gone, and with it lnk\x.txt, while real\x.txt stays.
// So when a folder's key is not its path as spelled (a link, a short name or
// another letter case lies on the way), each folder of the spelled path is
// opened on its own, the link itself, and one that was taken or lies in a
// taken folder makes the items there gone too. Under Wine the folders
// resolve as the item's folder does, and this adds nothing but the time.
//
// A folder that cannot be opened, or whose final path cannot be read, is
// keyed by its full path in the same \\?\ form, compared exactly, and the
// folders of its spelling are looked at one by one as above. Exact text
// never makes two items one (two items that are there at once have two full
// paths), so the preview does not leave out anything that the real run
// would delete; it lists such an item twice only when it is named in two
// spellings, and the real run then finds it gone the second time. That
// errs on the side that hides nothing.
#include "delete/taken_items.h"

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cwchar>

#include "base/path_limits.h"
#include "fs/full_path.h"
#include "fs/path_names.h"

// Room for the final path of any handle, or the long form of any path, with
// the "\\?\UNC\" prefix; an item's key that would not fit, which no path
// can be, is kept by the item's text instead.
static const size_t KEY_CHARS = PATH_TEXT_LIMIT + 8;

struct TakenItems {
    wchar_t** slots; // null for a free slot
    size_t capacity; // a power of two
    size_t used;
    // The folder of the item last asked about as spelled, with the
    // backslash that ends it (0: none), and what is known of it.
    size_t folder_length;
    size_t folder_key_length; // the part of key that is the folder's key
    int folder_resolved;      // its key is its final path, and reads as its spelling
    int folder_verdict;       // -1 not yet known, else spelled_folder_taken's answer
    // The key of the item last asked about (its folder's key, a backslash,
    // its name) and its length (0: none).
    size_t key_length;
    wchar_t folder[PATH_TEXT_LIMIT];
    wchar_t key[KEY_CHARS];
    wchar_t probe[KEY_CHARS]; // a folder's key, or a spelling's long form
};

static const size_t TAKEN_FIRST_CAPACITY = 64;

static uint64_t hash_of(const wchar_t* text, size_t length) {
    uint64_t hash = 1469598103934665603ULL;
    for (size_t i = 0; i < length; ++i) {
        hash = (hash ^ static_cast<uint64_t>(text[i])) * 1099511628211ULL;
    }
    return hash;
}

static int same(const wchar_t* stored, const wchar_t* text, size_t length) {
    return wcslen(stored) == length && wmemcmp(stored, text, length) == 0;
}

// The slot that holds the text, or the free slot where it would go.
static size_t slot_for(wchar_t* const* slots, size_t capacity, const wchar_t* text,
                       size_t length) {
    size_t mask = capacity - 1;
    size_t slot = static_cast<size_t>(hash_of(text, length)) & mask;
    while (slots[slot] != nullptr && !same(slots[slot], text, length)) {
        slot = (slot + 1) & mask;
    }
    return slot;
}

TakenItems* taken_items_new() {
    TakenItems* items = static_cast<TakenItems*>(malloc(sizeof(TakenItems)));
    if (items == nullptr) {
        return nullptr;
    }
    items->slots = static_cast<wchar_t**>(calloc(TAKEN_FIRST_CAPACITY, sizeof(wchar_t*)));
    if (items->slots == nullptr) {
        free(items);
        return nullptr;
    }
    items->capacity = TAKEN_FIRST_CAPACITY;
    items->used = 0;
    items->folder_length = 0;
    items->folder_key_length = 0;
    items->folder_resolved = 0;
    items->folder_verdict = -1;
    items->key_length = 0;
    return items;
}

static int grow(TakenItems* items) {
    size_t capacity = items->capacity * 2;
    wchar_t** slots = static_cast<wchar_t**>(calloc(capacity, sizeof(wchar_t*)));
    if (slots == nullptr) {
        return 1;
    }
    for (size_t i = 0; i < items->capacity; ++i) {
        wchar_t* stored = items->slots[i];
        if (stored != nullptr) {
            slots[slot_for(slots, capacity, stored, wcslen(stored))] = stored;
        }
    }
    free(items->slots);
    items->slots = slots;
    items->capacity = capacity;
    return 0;
}

// Adds a key of length characters. 0, or 1 when memory runs out.
static int insert(TakenItems* items, const wchar_t* key, size_t length) {
    if ((items->used + 1) * 2 > items->capacity && grow(items) != 0) {
        return 1;
    }
    size_t slot = slot_for(items->slots, items->capacity, key, length);
    if (items->slots[slot] != nullptr) {
        return 0;
    }
    wchar_t* copy = static_cast<wchar_t*>(malloc((length + 1) * sizeof(wchar_t)));
    if (copy == nullptr) {
        return 1;
    }
    wmemcpy(copy, key, length);
    copy[length] = L'\0';
    items->slots[slot] = copy;
    ++items->used;
    return 0;
}

// 1 when the key, or a folder it lies in (each part that ends before a
// backslash), was taken.
static int covered(const TakenItems* items, const wchar_t* key, size_t length) {
    for (size_t end = 1; end <= length; ++end) {
        if (end == length || key[end] == L'\\') {
            if (items->slots[slot_for(items->slots, items->capacity, key, end)] != nullptr) {
                return 1;
            }
        }
    }
    return 0;
}

// The final path of what path leads to into buffer of KEY_CHARS, without a
// backslash at its end; its length, or 0 when it cannot be opened or its
// path not read. flags may add FILE_FLAG_OPEN_REPARSE_POINT, for the entry
// itself rather than what its link points to. A drive's root loses its
// backslash too ("\\?\C:"), and so lies above every key on the drive as any
// folder lies above its items.
static size_t final_path_of(const wchar_t* path, DWORD flags, wchar_t* buffer) {
    size_t length = final_path_name(path, flags, buffer, KEY_CHARS);
    if (length == 0) {
        return 0;
    }
    if (buffer[length - 1] == L'\\') {
        buffer[--length] = L'\0';
    }
    return length;
}

// The full path in the form that final paths take, into buffer of
// KEY_CHARS: "\\?\" before a drive, "\\?\UNC\" for "\\server\share";
// a \\?\ or \\.\ path, and any other form, as it is. No backslash at its end.
static size_t long_form(const wchar_t* full, size_t length, wchar_t* buffer) {
    const wchar_t* head = L"";
    size_t skip = 0;
    int prefixed = length >= 4 && full[0] == L'\\' && full[1] == L'\\' &&
                   (full[2] == L'?' || full[2] == L'.') && full[3] == L'\\';
    if (!prefixed && length >= 2 && full[1] == L':') {
        head = L"\\\\?\\";
    } else if (!prefixed && length >= 2 && full[0] == L'\\' && full[1] == L'\\') {
        head = L"\\\\?\\UNC\\";
        skip = 2;
    }
    size_t head_length = wcslen(head);
    size_t used = head_length + length - skip;
    wmemcpy(buffer, head, head_length);
    wmemcpy(buffer + head_length, full + skip, length - skip);
    if (used > 0 && buffer[used - 1] == L'\\') {
        --used;
    }
    buffer[used] = L'\0';
    return used;
}

// Takes the folder (length characters, its closing backslash included) as
// the one whose items come next: its key, the final path of the folder with
// every link resolved, or its spelling's long form when it cannot be opened.
static void enter_folder(TakenItems* items, const wchar_t* folder, size_t length) {
    wmemcpy(items->folder, folder, length);
    items->folder[length] = L'\0';
    items->folder_length = length;
    items->folder_verdict = -1;
    size_t key_length = final_path_of(items->folder, 0, items->key);
    if (key_length == 0) {
        items->folder_resolved = 0;
        items->folder_key_length = long_form(items->folder, length, items->key);
        return;
    }
    items->folder_key_length = key_length;
    size_t spelled = long_form(items->folder, length, items->probe);
    items->folder_resolved =
        spelled == key_length && wmemcmp(items->probe, items->key, spelled) == 0;
}

// Makes the key of the full path of length characters: its folder's key, a
// backslash and its name. 0, or 1 when it has no folder or does not fit.
static int key_for(TakenItems* items, const wchar_t* full, size_t length) {
    items->key_length = 0;
    size_t name_at = length;
    while (name_at > 0 && full[name_at - 1] != L'\\') {
        --name_at;
    }
    if (name_at == 0 || name_at == length || length >= PATH_TEXT_LIMIT) {
        return 1;
    }
    if (items->folder_length != name_at || wmemcmp(items->folder, full, name_at) != 0) {
        enter_folder(items, full, name_at);
    }
    size_t name_length = length - name_at;
    size_t key_length = items->folder_key_length + 1 + name_length;
    if (key_length >= KEY_CHARS) {
        return 1;
    }
    items->key[items->folder_key_length] = L'\\';
    wmemcpy(items->key + items->folder_key_length + 1, full + name_at, name_length);
    items->key[key_length] = L'\0';
    items->key_length = key_length;
    return 0;
}

// 1 when the current folder, or one it is spelled through, opened on its own
// (a link not followed), was taken or lies in a taken folder.
static int spelled_folder_taken(TakenItems* items) {
    wchar_t* folder = items->folder;
    const wchar_t* root = skip_path_components(folder, 0);
    if (root == nullptr) {
        return 0;
    }
    for (size_t end = static_cast<size_t>(root - folder); end < items->folder_length; ++end) {
        if (folder[end] != L'\\') {
            continue;
        }
        folder[end] = L'\0';
        size_t length = final_path_of(folder, FILE_FLAG_OPEN_REPARSE_POINT, items->probe);
        folder[end] = L'\\';
        if (length != 0 && covered(items, items->probe, length)) {
            return 1;
        }
    }
    return 0;
}

int taken_items_cover(TakenItems* items, const wchar_t* full, size_t length) {
    if (items == nullptr || items->used == 0) {
        return 0;
    }
    if (key_for(items, full, length) != 0) {
        // No folder part, or longer than any path: by its text alone.
        return covered(items, full, length);
    }
    if (covered(items, items->key, items->key_length)) {
        return 1;
    }
    if (items->folder_resolved) {
        // No link, short name or other letter case lies on the way: the
        // folders of the spelling are those of the key.
        return 0;
    }
    if (items->folder_verdict < 0) {
        items->folder_verdict = spelled_folder_taken(items);
    }
    return items->folder_verdict;
}

int taken_items_add(TakenItems* items, const wchar_t* full, size_t length) {
    if (items == nullptr) {
        return 1;
    }
    // An item taken in the current folder lies inside it, not on the way to
    // it, so what is known of the folder stays; only links that lead from
    // inside a folder back to a folder above it could make it so, and then
    // the preview lists an item that the real run finds gone.
    if (key_for(items, full, length) != 0) {
        return length != 0 ? insert(items, full, length) : 0;
    }
    return insert(items, items->key, items->key_length);
}

void taken_items_release(TakenItems* items) {
    if (items == nullptr) {
        return;
    }
    for (size_t i = 0; i < items->capacity; ++i) {
        free(items->slots[i]);
    }
    free(items->slots);
    free(items);
}
