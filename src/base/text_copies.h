// Heap copies of text: wide copies with a length limit and spare room, and
// conversions into a code page. The caller frees each result with free().
#pragma once

#include <cstddef>

enum : size_t {
    DUP_MEASURE = static_cast<size_t>(-1),  // length argument: measure the text
    DUP_NO_LIMIT = static_cast<size_t>(-1), // limit argument: no limit
};

// Null on failure. dup_text: length DUP_MEASURE measures the text; a length
// not below limit gives null; the block has room for length + extra + 1
// characters.
wchar_t* dup_text(const wchar_t* text, size_t length, size_t limit, size_t extra);
wchar_t* dup_string(const wchar_t* text);
wchar_t* dup_prefix(const wchar_t* text, size_t n);
wchar_t* dup_with_room(const wchar_t* text, size_t limit, size_t extra);
// The WideCharToMultiByte flags that convert text exactly into the code page
// (CP_ACP and CP_OEMCP stand for the system's): a character that the code
// page cannot hold becomes its default character ('?' in 1252 and 932)
// instead of a look-alike, so that converted text never spells another name.
unsigned long exact_conversion_flags(unsigned code_page);
// Converts to the code page exactly (see exact_conversion_flags); sets errno
// to EILSEQ when a character had to be replaced by the code page's default
// character.
char* wide_to_ansi_dup(const wchar_t* text, size_t length, size_t limit, size_t extra,
                       unsigned code_page);
