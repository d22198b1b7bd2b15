// The name list and the orderings the walker sorts a directory's names in.
#include "fs/name_list.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "base/process_lock.h"
#include "base/system_routine.h"

// Below this capacity the buffer grows fourfold; from it on, by this step.
static constexpr uint64_t NAME_LIST_FIRST_CAPACITY = 1024;
static constexpr uint64_t NAME_LIST_GROWTH_STEP = 0x100000;

typedef int(WINAPI* logical_compare_fn)(const wchar_t*, const wchar_t*);

// The natural comparison routine of the shell's helper library is resolved at
// most once per process. The library is loaded at run time rather than linked,
// so that the program still starts where it is missing; once the flag is set,
// the function pointer is read without taking the lock.
static HMODULE shlwapi_module = nullptr;
static logical_compare_fn logical_compare = nullptr;
static std::atomic<int> logical_compare_resolved(0);

// The zeros of the Unicode decimal digit blocks that the built-in natural
// order recognises; each block holds ten consecutive digits.
static const wchar_t DIGIT_BLOCK_ZEROS[] = {
    0x0030, 0x0660, 0x06F0, 0x07C0, 0x0966, 0x09E6, 0x0A66, 0x0AE6, 0x0B66,
    0x0BE6, 0x0C66, 0x0CE6, 0x0D66, 0x0DE6, 0x0E50, 0x0ED0, 0x0F20, 0x1040,
    0x17E0, 0x1810, 0x1946, 0x19D0, 0x1A80, 0x1A90, 0x1B50, 0x1BB0, 0x1C40,
    0x1C50, 0xA8D0, 0xA900, 0xA9D0, 0xAA50, 0xABF0, 0xFF10,
};

// The walker's failed outcome.
static NameListHandle walk_failed_handle = {nullptr, 1};
NameListHandle* const WALK_FAILED = &walk_failed_handle;

// Frees a handle's record and its buffer; the handle then has no list.
static void free_record(NameListHandle* handle) {
    if (handle->list != nullptr) {
        free(handle->list->buffer);
        free(handle->list);
        handle->list = nullptr;
    }
}

// The record goes and the handle stays behind in the failed state, so that
// every later append on it is refused and reading it yields nothing.
static void fail_handle(NameListHandle* handle) {
    free_record(handle);
    handle->failed = 1;
}

// The next capacity in the growth rule: fourfold up to 1,048,576 characters,
// then steps of 1,048,576 characters, which keeps appends amortised without
// doubling very large lists.
static uint64_t grown_capacity(uint64_t capacity) {
    if (capacity == 0) {
        return NAME_LIST_FIRST_CAPACITY;
    }
    if (capacity < NAME_LIST_GROWTH_STEP) {
        return capacity * 4;
    }
    return capacity + NAME_LIST_GROWTH_STEP;
}

NameListHandle* name_list_new() {
    NameListHandle* handle = static_cast<NameListHandle*>(malloc(sizeof(NameListHandle)));
    if (handle == nullptr) {
        return nullptr;
    }
    handle->list = nullptr;
    handle->failed = 0;
    return handle;
}

int name_list_append(NameListHandle* handle, const wchar_t* name) {
    if (handle == nullptr || handle->failed || name == nullptr) {
        return 1;
    }
    uint64_t length = wcslen(name);
    if (length == 0) {
        return 1;
    }
    if (handle->list == nullptr) {
        NameList* list = static_cast<NameList*>(calloc(1, sizeof(NameList)));
        if (list == nullptr) {
            handle->failed = 1;
            return 1;
        }
        list->buffer = nullptr;
        handle->list = list;
    }
    NameList* list = handle->list;

    // The name, its NUL and the list's closing NUL must all fit.
    uint64_t needed = list->write_pos + length + 2;
    if (list->capacity < needed) {
        uint64_t capacity = list->capacity;
        while (capacity < needed) {
            capacity = grown_capacity(capacity);
        }
        if (capacity > SIZE_MAX / sizeof(wchar_t)) {
            fail_handle(handle);
            return 1;
        }
        wchar_t* buffer = static_cast<wchar_t*>(
            realloc(list->buffer, static_cast<size_t>(capacity) * sizeof(wchar_t)));
        if (buffer == nullptr) {
            fail_handle(handle);
            return 1;
        }
        list->buffer = buffer;
        list->capacity = capacity;
    }

    // A new list has capacity 0 (calloc), so the buffer was grown above
    // before its first copy; the analyser does not follow calloc's zeros.
    // NOLINTNEXTLINE(clang-analyzer-unix.cstring.NullArg)
    memcpy(list->buffer + list->write_pos, name, (length + 1) * sizeof(wchar_t));
    list->write_pos += length + 1;
    list->buffer[list->write_pos] = L'\0';
    list->count += 1;
    return 0;
}

// The list of a handle that can be read, or null for no handle, no list yet
// or the failed state.
static NameList* readable_list(NameListHandle* handle) {
    if (handle == nullptr || handle->failed || handle->list == nullptr ||
        handle->list->buffer == nullptr) {
        return nullptr;
    }
    return handle->list;
}

const wchar_t* name_list_first(NameListHandle* handle) {
    NameList* list = readable_list(handle);
    if (list == nullptr) {
        return nullptr;
    }
    list->read_pos = 0;
    if (list->buffer[0] == L'\0') {
        return nullptr;
    }
    return list->buffer;
}

const wchar_t* name_list_next(NameListHandle* handle) {
    NameList* list = readable_list(handle);
    if (list == nullptr) {
        return nullptr;
    }
    // The cursor never moves past the closing empty name, so reading on after
    // the end keeps answering null.
    const wchar_t* current = list->buffer + list->read_pos;
    if (*current == L'\0') {
        return nullptr;
    }
    list->read_pos += wcslen(current) + 1;
    const wchar_t* next = list->buffer + list->read_pos;
    if (*next == L'\0') {
        return nullptr;
    }
    return next;
}

void name_list_release(NameListHandle* handle) {
    // The walker's failed outcome is a shared static handle, never freed.
    if (handle == nullptr || handle == WALK_FAILED) {
        return;
    }
    free_record(handle);
    free(handle);
}

ListMark name_list_mark(const NameListHandle* handle) {
    ListMark mark = {0, 0};
    if (handle != nullptr && handle->list != nullptr) {
        mark.offset = handle->list->write_pos;
        mark.count = handle->list->count;
    }
    return mark;
}

// Adapters for qsort, whose entries are pointers to the names. A name that
// begins with the mark of a name no path can hold (U+0001, which no file
// name holds) is ordered by the name after the mark, among the others.
static const wchar_t* ordered_name(const void* entry) {
    const wchar_t* name = *static_cast<const wchar_t* const*>(entry);
    return name[0] == L'\x0001' ? name + 1 : name;
}

static int compare_entries_natural(const void* x, const void* y) {
    return compare_names_natural(ordered_name(x), ordered_name(y));
}

static int compare_entries_locale(const void* x, const void* y) {
    return compare_names_locale(ordered_name(x), ordered_name(y));
}

static int compare_entries_code_units(const void* x, const void* y) {
    return wcscmp(ordered_name(x), ordered_name(y));
}

int name_list_sort(NameListHandle* handle, ListMark mark, unsigned mode) {
    if (handle == nullptr || (handle->list == nullptr && !handle->failed)) {
        return 0;
    }
    if (handle->failed) {
        return 1;
    }
    NameList* list = handle->list;
    if (mark.offset > list->write_pos || mark.count > list->count) {
        return 1;
    }
    uint64_t n = list->count - mark.count;
    if (n <= 1) {
        return 0;
    }
    if (n > SIZE_MAX / sizeof(wchar_t*)) {
        return 1;
    }

    // Only pointers move during the sort; the section is rebuilt once after.
    const wchar_t** index =
        static_cast<const wchar_t**>(malloc(static_cast<size_t>(n) * sizeof(wchar_t*)));
    if (index == nullptr) {
        return 1;
    }
    const wchar_t* section = list->buffer + mark.offset;
    const wchar_t* end = list->buffer + list->write_pos;
    const wchar_t* name = section;
    uint64_t found = 0;
    while (found < n && name < end) {
        index[found] = name;
        found += 1;
        name += wcslen(name) + 1;
    }
    // A mark whose count does not agree with its offset cannot be sorted.
    if (found != n) {
        free(index);
        return 1;
    }

    int (*compare)(const void*, const void*) = compare_entries_code_units;
    if (mode & ORDER_NATURAL) {
        compare = compare_entries_natural;
    } else if (mode & ORDER_LOCALE) {
        compare = compare_entries_locale;
    }
    qsort(index, static_cast<size_t>(n), sizeof(wchar_t*), compare);

    size_t section_length = static_cast<size_t>(list->write_pos - mark.offset);
    wchar_t* rebuilt = static_cast<wchar_t*>(malloc(section_length * sizeof(wchar_t)));
    if (rebuilt == nullptr) {
        free(index);
        return 1;
    }
    size_t position = 0;
    for (uint64_t k = 0; k < n; ++k) {
        const wchar_t* next = (mode & ORDER_REVERSE) ? index[n - 1 - k] : index[k];
        size_t size = wcslen(next) + 1;
        memcpy(rebuilt + position, next, size * sizeof(wchar_t));
        position += size;
    }
    memcpy(list->buffer + mark.offset, rebuilt, section_length * sizeof(wchar_t));
    free(rebuilt);
    free(index);
    return 0;
}

int compare_strings_locale(unsigned long locale, unsigned long flags, const wchar_t* a,
                           int length_a, const wchar_t* b, int length_b) {
    // A comparison that the system refuses counts as equal: the caller has no
    // better order to fall back on.
    int result = CompareStringW(static_cast<LCID>(locale), static_cast<DWORD>(flags), a,
                                length_a, b, length_b);
    if (result == CSTR_LESS_THAN) {
        return -1;
    }
    if (result == CSTR_GREATER_THAN) {
        return 1;
    }
    return 0;
}

int compare_names_locale(const wchar_t* a, const wchar_t* b) {
    return compare_strings_locale(LOCALE_SYSTEM_DEFAULT, 0, a, -1, b, -1);
}

// Loads the system's natural comparison once. Whether or not it is found, the
// attempt is not repeated: without it the built-in order serves for the rest
// of the run, and the library stays loaded until the process ends.
static void resolve_logical_compare() {
    if (logical_compare_resolved.load(std::memory_order_acquire)) {
        return;
    }
    EnterCriticalSection(&logical_compare_lock);
    if (!logical_compare_resolved.load(std::memory_order_relaxed)) {
        if (shlwapi_module == nullptr) {
            shlwapi_module = LoadLibraryW(L"SHLWAPI.DLL");
        }
        if (shlwapi_module != nullptr && logical_compare == nullptr) {
            logical_compare = routine_as<logical_compare_fn>(
                module_routine(shlwapi_module, "StrCmpLogicalW"));
        }
        logical_compare_resolved.store(1, std::memory_order_release);
    }
    LeaveCriticalSection(&logical_compare_lock);
}

// A character after which the natural comparison may start afresh when both
// names hold it at the same place: the space and the ASCII punctuation marks
// with a weight of their own. Left out are the hyphen and the apostrophe,
// which the word sort of CompareString passes over and weighs only after the
// letters, and the plus sign, which could be read as the sign of the number
// behind it. Letters are never a boundary (some locales join two letters
// into one sorting element), nor are digits (a number is compared whole).
static int is_natural_boundary(wchar_t c) {
    if (c == L' ') {
        return 1;
    }
    if (c == L'-' || c == L'\'' || c == L'+') {
        return 0;
    }
    return (c >= L'!' && c <= L'/') || (c >= L':' && c <= L'@') || (c >= L'[' && c <= L'`') ||
           (c >= L'{' && c <= L'~');
}

// A character that can open the rest of a name after a boundary without
// reaching back into what stands before it: the end of the name, and letters,
// digits and signs of blocks without combining marks (Latin up to U+02FF,
// Greek and Cyrillic letters, the CJK ideographs, the kana letters, the Hangul
// syllables). Not among them: combining marks, which sort as part of the
// character before them, and the kana length and iteration marks and the
// halfwidth voicing marks, which take their weight from the kana before them.
static int opens_natural_rest(wchar_t c) {
    return c < 0x0300 || (c >= 0x0370 && c <= 0x0482) || (c >= 0x048A && c <= 0x052F) ||
           (c >= 0x1E00 && c <= 0x1EFF) || (c >= 0x3041 && c <= 0x3096) ||
           (c >= 0x30A1 && c <= 0x30FA) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3);
}

// StrCmpLogicalW costs a character comparison through the locale for every
// character of a shared start (1.6 us for two 16-character names under Wine,
// 32 us for 200 characters), so folders of names with a long common prefix
// (logs, exports, numbered scans) made the sort dearer than the deletion.
// The shared start is passed over up to its last place where the comparison
// of the rest gives what the comparison of the whole names gives: right after
// a boundary character that is not preceded by a digit (so that a number with
// a separator, "1.5", is never cut), with neither rest opening on a character
// that joins the one before it. Up to there both names hold the same code
// units, and no sorting element, number or combining sequence crosses that
// place, so every level of the comparison (letters, accents, case, and the
// hyphens and apostrophes weighed last) finds the same weights on both sides
// in that part; Wine's routine, which walks both names character by character,
// is in step there too.
uint64_t natural_skip_length(const wchar_t* a, const wchar_t* b) {
    uint64_t shared = 0;
    while (a[shared] == b[shared] && a[shared] != L'\0') {
        shared += 1;
    }
    // The place is sought back from the first difference, which is where
    // the last one mostly lies; before it both names hold the same
    // character, at it each side is asked on its own.
    for (uint64_t k = shared; k > 0; --k) {
        if (is_natural_boundary(a[k - 1]) && (k == 1 || digit_zero(a[k - 2]) == 0) &&
            opens_natural_rest(a[k]) && (k < shared || opens_natural_rest(b[k]))) {
            return k;
        }
    }
    return 0;
}

int compare_names_natural(const wchar_t* a, const wchar_t* b) {
    if (a == nullptr || b == nullptr) {
        return 0;
    }
    resolve_logical_compare();
    if (logical_compare != nullptr) {
        uint64_t skip = natural_skip_length(a, b);
        return logical_compare(a + skip, b + skip);
    }
    return natural_compare_fallback(a, b);
}

wchar_t digit_zero(wchar_t c) {
    for (wchar_t zero : DIGIT_BLOCK_ZEROS) {
        if (c >= zero && c <= zero + 9) {
            return zero;
        }
    }
    return 0;
}

// Skips the leading zeros of the digit run at text[*position] and measures
// the rest of the run: the digits of the same block as the first one. The
// position ends up after the run; the run itself starts at *start.
static uint64_t measure_digit_run(const wchar_t* text, uint64_t* position, uint64_t* start,
                                  wchar_t* zero) {
    uint64_t at = *position;
    wchar_t block_zero = digit_zero(text[at]);
    *zero = block_zero;
    if (block_zero == 0) {
        *start = at;
        return 0;
    }
    while (text[at] == block_zero) {
        at += 1;
    }
    *start = at;
    while (text[at] >= block_zero && text[at] <= block_zero + 9) {
        at += 1;
    }
    *position = at;
    return at - *start;
}

int compare_digit_runs(const wchar_t* a, uint64_t* i, const wchar_t* b, uint64_t* j) {
    uint64_t start_a = 0;
    uint64_t start_b = 0;
    wchar_t zero_a = 0;
    wchar_t zero_b = 0;
    uint64_t length_a = measure_digit_run(a, i, &start_a, &zero_a);
    uint64_t length_b = measure_digit_run(b, j, &start_b, &zero_b);

    // Without leading zeros, the longer number is the greater one.
    if (length_a > length_b) {
        return 1;
    }
    if (length_a < length_b) {
        return -1;
    }
    for (uint64_t k = 0; k < length_a; ++k) {
        int digit_a = a[start_a + k] - zero_a;
        int digit_b = b[start_b + k] - zero_b;
        if (digit_a != digit_b) {
            return digit_a < digit_b ? -1 : 1;
        }
    }
    return 0;
}

int natural_compare_fallback(const wchar_t* a, const wchar_t* b) {
    if (a == nullptr || b == nullptr) {
        return 0;
    }
    uint64_t i = 0;
    uint64_t j = 0;
    int numbers_compared = 0;
    for (;;) {
        if (a[i] == L'\0' && b[j] == L'\0') {
            // Names that hold equal numbers written differently (leading
            // zeros, another digit block) still get an order from the whole
            // names; without numbers, equal runs mean equal names.
            if (numbers_compared) {
                return compare_strings_locale(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, a, -1, b,
                                              -1);
            }
            return 0;
        }
        if (digit_zero(a[i]) != 0 && digit_zero(b[j]) != 0) {
            int result = compare_digit_runs(a, &i, b, &j);
            if (result != 0) {
                return result;
            }
            numbers_compared = 1;
            continue;
        }
        if (a[i] == L'\0') {
            return -1;
        }
        if (b[j] == L'\0') {
            return 1;
        }

        // Text runs stop at a digit or the end; the side that stands on a
        // digit has an empty run, which sorts the digit first.
        uint64_t end_a = i;
        while (a[end_a] != L'\0' && digit_zero(a[end_a]) == 0) {
            end_a += 1;
        }
        uint64_t end_b = j;
        while (b[end_b] != L'\0' && digit_zero(b[end_b]) == 0) {
            end_b += 1;
        }
        int result = compare_strings_locale(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, a + i,
                                            static_cast<int>(end_a - i), b + j,
                                            static_cast<int>(end_b - j));
        if (result != 0) {
            return result;
        }
        i = end_a;
        j = end_b;
    }
}
