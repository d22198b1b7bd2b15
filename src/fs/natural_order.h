// The orders a directory's names are sorted in: the natural order (numbers
// by value, the system's StrCmpLogicalW where it loads, a built-in order
// where it does not) and the locale order; and the pieces the natural order
// is made of, which the tests hold against the system's routine.
#pragma once

#include <cstdint>

// Negative, zero or positive. The natural order loads StrCmpLogicalW at its
// first call (once per process, under the process-wide lock) and compares
// through it, after passing over a shared start (natural_skip_length);
// without it, natural_compare_fallback decides. A null name compares equal.
int compare_names_natural(const wchar_t* a, const wchar_t* b);
// The system locale's order of the whole names (CompareStringW).
int compare_names_locale(const wchar_t* a, const wchar_t* b);

// How many leading code units of a and b the natural comparison passes over
// before it hands the rest to the system: a part that both names share and
// that ends where comparing from the start or from there cannot differ. 0
// when there is no such place.
uint64_t natural_skip_length(const wchar_t* a, const wchar_t* b);

// CompareStringW mapped to -1, 0, 1 (a failure counts as equal).
int compare_strings_locale(unsigned long locale, unsigned long flags, const wchar_t* a,
                           int length_a, const wchar_t* b, int length_b);

// The built-in natural order used when StrCmpLogicalW cannot be loaded.
int natural_compare_fallback(const wchar_t* a, const wchar_t* b);

// The zero of the decimal digit block that c belongs to, or 0.
wchar_t digit_zero(wchar_t c);

// Compares the digit runs at a[*i] and b[*j] by value and moves *i and *j past
// them. Both must stand on digits.
int compare_digit_runs(const wchar_t* a, uint64_t* i, const wchar_t* b, uint64_t* j);
