// ASCII character classes and case folds, for reading options, numbers, dates
// and paths. They are tested by hand rather than with iswalpha and the like:
// the C runtime's classes follow its locale, and the program must read its
// command line the same way whatever the user's language, so only ASCII
// characters count.
#pragma once

inline int is_ascii_letter(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

inline int is_ascii_digit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

// The white space that the C runtime's number parsers skip in the "C" locale.
inline int is_ascii_space(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\v' || c == L'\f' || c == L'\r';
}

// The ASCII capitals as small letters; every other code unit, accented Latin
// letters included, stays as it is.
inline wchar_t ascii_lower(wchar_t c) {
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// The ASCII small letters as capitals; every other code unit stays.
inline wchar_t ascii_upper(wchar_t c) {
    return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}
