// Option keywords and size numbers.
#pragma once

#include <cstddef>
#include <cstdint>

// 0 when text begins with keyword, ASCII letters compared without case;
// otherwise 1 or -1 by the first difference. Always sets *length to the
// keyword's length.
int match_keyword_prefix(const wchar_t* text, const wchar_t* keyword, size_t* length);

// Compares at most count characters with ASCII case folding: -1, 0 or 1.
int compare_keyword_chars(const wchar_t* a, const wchar_t* b, size_t count);

// Reads a signed 64-bit integer in radix (0: from the text, or 2 to 36),
// ignoring the characters of separators among the digits. value and end are
// optional. 0 on success, 1 on failure (overflow clamps to INT64_MAX/MIN).
int parse_integer(int64_t* value, const wchar_t* text, const wchar_t** end, int radix,
                  const wchar_t* separators);
