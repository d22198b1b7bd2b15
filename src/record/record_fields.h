// The text forms of a run record's fields (the record: record/run_record.h).
#pragma once

#include <cstddef>
#include <cstdint>

// The length of a time in the record's TIME form, 2026-12-21T14:30:15.1234567Z.
const size_t RECORD_TIME_CHARS = 28;

// The text of a FILETIME in the TIME form into out (at least
// RECORD_TIME_CHARS + 1 bytes; a time past the year 9999 is written as the epoch, 1601-01-01), and
// the FILETIME of such a text (the whole of length bytes): 0 on success, 1
// when it is not of the form.
void record_time_text(uint64_t ticks, char* out);
int record_parse_time(const char* text, size_t length, uint64_t* ticks);

// Undoes the escapes of a path field (length bytes) and decodes its UTF-8
// into out (capacity units, NUL-terminated). The length in units, or 0 when
// it is not a field of the form (a bad escape, bytes that are no UTF-8, a
// NUL) or does not fit.
size_t record_unescape_text(const char* field, size_t length, wchar_t* out, size_t capacity);

// The escaped form of a path field: UTF-16 text (wide) or bytes into out of
// capacity bytes, NUL-terminated; the length, or 0 when it does not fit.
// Every byte below 0x20, 0x7F, "%" and a byte that is not part of UTF-8 text
// becomes "%" and two upper-case hexadecimal digits; a lone UTF-16 surrogate
// becomes the escaped bytes of its three-byte form.
size_t field_escape_text(const wchar_t* text, char* out, size_t capacity);
size_t field_escape_bytes(const char* bytes, size_t length, char* out, size_t capacity);
