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
// Converts to the code page; sets errno to EILSEQ when a character had to be
// replaced by the code page's default character.
char* wide_to_ansi_dup(const wchar_t* text, size_t length, size_t limit, size_t extra,
                       unsigned code_page);
