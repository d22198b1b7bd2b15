// The natural order and the locale order of names.
#include "fs/natural_order.h"

#include <windows.h>

#include <atomic>

#include "base/process_lock.h"
#include "base/system_routine.h"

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
// character of a shared start (bench/README.md, the single calls), so folders
// of names with a long common prefix (logs, exports, numbered scans) made the
// sort dearer than the deletion.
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
