// The hostile-input drivers: many generated inputs per routine in one
// process, each routine held to properties. Every case draws its input from a
// generator seeded by the run's seed, the routine and the case index alone,
// so that one failing case can be replayed by itself (--case) and turned into
// a unit test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "random_cases.h"

// What a case knows about itself: the input as printable lines (so that a
// failure can show it) and the first property it broke.
struct CaseReport {
    std::string input;
    std::string failure;
    const char* known_fault; // set by known_fault()
};

// One routine's driver. run_case builds one input from rng, feeds it to the
// routine and returns 0 when every property held; otherwise it fills
// report->failure. setup runs once before the first case (0 on success).
struct Driver {
    const char* name;
    const char* about;
    int (*setup)();
    int (*run_case)(Rng* rng, CaseReport* report);
    void (*teardown)();
};

// The drivers of each file; each list ends with a driver without a name.
extern const Driver OPTION_DRIVERS[];
extern const Driver DATE_DRIVERS[];
extern const Driver LIST_LINE_DRIVERS[];
extern const Driver PATH_DRIVERS[];
extern const Driver NATURAL_ORDER_DRIVERS[];
extern const Driver RECORD_DRIVERS[];

// Records a broken property; always returns 1, so that a case can end with
// `return fail(report, ...)`. printf-style format.
int fail(CaseReport* report, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// A case that meets a fault already known and reported, which the program
// still has: named, counted and shown at the end of the run instead of
// failing it (unless the run is --strict). Returns 0, or 1 under --strict.
int known_fault(CaseReport* report, const char* name);

// Appends "label: value" to the report's input, the value written as a C++
// literal that a unit test can take over unchanged.
void note_text(CaseReport* report, const char* label, const wchar_t* text);
void note_text(CaseReport* report, const char* label, const std::wstring& text);
void note_bytes(CaseReport* report, const char* label, const std::string& bytes);
void note_value(CaseReport* report, const char* label, long long value);

// The same escapes for a message.
std::string escaped_text(const wchar_t* text);
std::string escaped_text(const std::wstring& text);
std::string escaped_bytes(const std::string& bytes);

// Writes the bytes into the file at path, made anew; false when that fails.
bool write_file_bytes(const std::wstring& path, const std::string& bytes);

// Small generator helpers.
inline bool one_in(Rng* rng, uint32_t n) {
    return next_below(rng, n) == 0;
}

template <size_t N>
inline wchar_t pick(Rng* rng, const wchar_t (&alphabet)[N]) {
    return alphabet[next_below(rng, static_cast<uint32_t>(N - 1))];
}

template <typename T, size_t N>
inline const T& pick_item(Rng* rng, const T (&items)[N]) {
    return items[next_below(rng, static_cast<uint32_t>(N))];
}

// Random mutation of a valid input: up to `edits` characters replaced,
// inserted or removed, the new ones drawn from alphabet (NUL-terminated).
std::wstring mutate_text(Rng* rng, const std::wstring& text, const wchar_t* alphabet,
                         uint32_t edits);

// A buffer with guard canaries on both sides of its capacity; intact() tells
// whether anything was written outside.
struct GuardedBuffer {
    static const size_t GUARD = 16;
    static const wchar_t CANARY = static_cast<wchar_t>(0xCA5E);
    std::wstring storage;
    size_t capacity;

    explicit GuardedBuffer(size_t characters)
        : storage(characters + 2 * GUARD, CANARY), capacity(characters) {}
    wchar_t* data() { return &storage[GUARD]; }
    // Fills the usable part, so that a missing terminator shows.
    void fill(wchar_t c) {
        for (size_t i = 0; i < capacity; ++i) {
            storage[GUARD + i] = c;
        }
    }
    bool intact() const {
        for (size_t i = 0; i < GUARD; ++i) {
            if (storage[i] != CANARY || storage[GUARD + capacity + i] != CANARY) {
                return false;
            }
        }
        return true;
    }
    // Length up to the first NUL within the capacity, or capacity when none.
    size_t terminated_length() const {
        for (size_t i = 0; i < capacity; ++i) {
            if (storage[GUARD + i] == L'\0') {
                return i;
            }
        }
        return capacity;
    }
};

int sign_of(long long value);
