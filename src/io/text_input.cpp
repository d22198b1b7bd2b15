// Line input. A console is read through its wide-character interface, a
// stream in UTF-16 mode two bytes a code unit, and any other stream as
// code-page bytes converted one character at a time.
#include "io/text_input.h"

#include <io.h>

#include "base/text_units.h"
#include "base/wine_host.h"
#include "io/stream_table.h"

int console_pending_char = -1;

// The universal C runtime exports byte routines that skip the stream lock.
// The older msvcrt has only the locked ones (its _nolock names are macros
// that reach into the FILE record), so there the locked ones are used.
#if defined(_UCRT) || defined(_MSC_VER)
static int get_stream_byte(FILE* stream) {
    return _fgetc_nolock(stream);
}
static int unget_stream_byte(int byte, FILE* stream) {
    return _ungetc_nolock(byte, stream);
}
#else
static int get_stream_byte(FILE* stream) {
    return fgetc(stream);
}
static int unget_stream_byte(int byte, FILE* stream) {
    return ungetc(byte, stream);
}
#endif

// The bytes of a list already read whole (see read_list_from_memory): the
// stream they came from, and where the reader stands in them.
struct MemoryList {
    FILE* stream;
    const unsigned char* bytes;
    size_t length;
    size_t at;
};
static MemoryList memory_list = {};

void read_list_from_memory(FILE* stream, const unsigned char* bytes, size_t length) {
    memory_list.stream = stream;
    memory_list.bytes = bytes;
    memory_list.length = length;
    memory_list.at = 0;
}

static int get_byte(FILE* stream) {
    if (memory_list.stream == nullptr || stream != memory_list.stream) {
        return get_stream_byte(stream);
    }
    if (memory_list.at >= memory_list.length) {
        stream_set_eof(stream);
        return EOF;
    }
    return memory_list.bytes[memory_list.at++];
}

static int unget_byte(int byte, FILE* stream) {
    if (memory_list.stream == nullptr || stream != memory_list.stream) {
        return unget_stream_byte(byte, stream);
    }
    // Only the byte just taken is ever put back.
    if (byte == EOF || memory_list.at == 0) {
        return EOF;
    }
    --memory_list.at;
    return byte;
}

int read_console_char(HANDLE handle) {
    wchar_t unit = 0;
    DWORD read = 0;
    // On Windows the console's line editing waits for Enter, and Ctrl+Z
    // then Enter ends the input, as it always has. Under Wine the console is
    // a Linux terminal, where Ctrl+D ends input at once: the read is asked to
    // wake up at a Ctrl+D, which then arrives as the unit U+0004 without an
    // Enter (see read_line_units).
    CONSOLE_READCONSOLE_CONTROL control;
    control.nLength = sizeof(control);
    control.nInitialChars = 0;
    control.dwCtrlWakeupMask = 1UL << 0x04;
    control.dwControlKeyState = 0;
    CONSOLE_READCONSOLE_CONTROL* wake = runs_under_wine() ? &control : nullptr;
    if (!ReadConsoleW(handle, &unit, 1, &read, wake) || read == 0) {
        return -1;
    }
    return static_cast<int>(static_cast<unsigned>(unit) & 0xFFFF);
}

// A lone last byte sets invalid.
static int get_utf16_unit_checked(FILE* stream, int* invalid) {
    int low = get_byte(stream);
    if (low == EOF) {
        return -1;
    }
    int high = get_byte(stream);
    if (high == EOF) {
        *invalid = 1;
        return -1;
    }
    return low + 256 * high;
}

int get_utf16_unit(FILE* stream) {
    int invalid = 0;
    return get_utf16_unit_checked(stream, &invalid);
}

int unget_utf16_unit(int unit, FILE* stream) {
    // The bytes go back in reverse order, so that the low byte is read first.
    if (unget_byte((unit >> 8) & 0xFF, stream) == EOF) {
        return -1;
    }
    if (unget_byte(unit & 0xFF, stream) == EOF) {
        get_byte(stream);
        return -1;
    }
    return unit;
}

// A console gives CR LF for Enter; the pair becomes one LF. A character that
// follows a lone CR is kept for the next read.
static int read_console(HANDLE console, FILE* stream) {
    if (console_pending_char >= 0) {
        int pending = console_pending_char;
        console_pending_char = -1;
        return pending;
    }
    int c = read_console_char(console);
    if (c < 0) {
        stream_set_error(stream);
        return -1;
    }
    if (c != L'\r') {
        return c;
    }
    int next = read_console_char(console);
    if (next == L'\n') {
        return L'\n';
    }
    if (next < 0) {
        stream_set_error(stream);
    } else {
        console_pending_char = next;
    }
    return L'\r';
}

// A Ctrl-Z unit of list text (U+001A in UTF-16, the byte 0x1A otherwise).
// Old editors ended a text file with one, so one that ends the data is
// dropped; anywhere else it is a character that a name cannot be taken
// with, and the line that holds it is flagged. A read error after it counts
// as its end: the caller sees the error on the stream.
static int utf16_ctrl_z(FILE* stream, int* invalid) {
    int next = get_utf16_unit_checked(stream, invalid);
    if (next < 0) {
        // A lone byte after it has flagged the line already.
        return -1;
    }
    *invalid = 1;
    // Should the unit not go back, the line is refused all the same.
    unget_utf16_unit(next, stream);
    return 0x1A;
}

static int read_utf16(FILE* stream, int own_text, int list_text, int* invalid) {
    int unit = get_utf16_unit_checked(stream, invalid);
    if (unit == 0x1A && list_text) {
        return utf16_ctrl_z(stream, invalid);
    }
    if (!own_text || unit != L'\r') {
        return unit;
    }
    // The runtime no longer folds line ends on this stream, so CR LF becomes
    // LF here; a CR before anything else stays and the unit after it is put
    // back for the next read. In list text a lone CR ends its line as well
    // (old Mac editors end lines so), so it reads as LF.
    wchar_t lone = list_text ? L'\n' : L'\r';
    int next = get_utf16_unit_checked(stream, invalid);
    if (next == L'\n') {
        return L'\n';
    }
    if (next < 0) {
        return lone;
    }
    if (unget_utf16_unit(next, stream) < 0) {
        return next;
    }
    return lone;
}

static int is_ascii_control(int byte) {
    return byte < 0x20 || byte == 0x7F;
}

// The second half of a surrogate pair that one UTF-8 sequence gave, waiting
// for the next read; -1 when none. The line reader always takes it at once,
// since it never splits a pair.
static int code_page_pending_unit = -1;

static int is_utf8_code_page(unsigned code_page) {
    return code_page == CP_UTF8 || (code_page == CP_ACP && GetACP() == CP_UTF8);
}

// The number of bytes that follow a UTF-8 lead byte, or -1 for a byte that
// cannot start a sequence (a continuation byte, C0, C1, F5 to FF).
static int utf8_trail_count(int lead) {
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 1;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 2;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 3;
    }
    return -1;
}

// One character of UTF-8 (code page 65001, which Windows 10 and 11 offer as
// the system's ANSI code page): the whole sequence is converted at once, so
// that a character outside the Basic Multilingual Plane comes out as its
// surrogate pair. A broken sequence gives "?" and is flagged; a byte that
// does not continue it is left for the next character (it may be a line end).
static int read_utf8(FILE* stream, int first, int* invalid) {
    char bytes[4] = {static_cast<char>(first), 0, 0, 0};
    int trail = utf8_trail_count(first);
    if (trail < 0) {
        *invalid = 1;
        return L'?';
    }
    for (int i = 1; i <= trail; ++i) {
        int next = get_byte(stream);
        if (next == EOF) {
            *invalid = 1;
            return -1;
        }
        if ((next & 0xC0) != 0x80) {
            unget_byte(next, stream);
            *invalid = 1;
            return L'?';
        }
        bytes[i] = static_cast<char>(next);
    }
    wchar_t units[2] = {0, 0};
    int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes, trail + 1, units, 2);
    if (count <= 0) {
        // Overlong forms and encoded surrogates are refused by the conversion.
        *invalid = 1;
        return L'?';
    }
    if (count == 2) {
        code_page_pending_unit = static_cast<int>(static_cast<unsigned>(units[1]) & 0xFFFF);
    }
    return static_cast<int>(static_cast<unsigned>(units[0]) & 0xFFFF);
}

// A CR or Ctrl-Z byte of list text, which the runtime's text mode would
// have dealt with: CR LF becomes LF, and a lone CR ends its line too (it
// reads as LF); a Ctrl-Z that ends the data is dropped, and any other one
// flags its line (see utf16_ctrl_z).
static int list_control_byte(FILE* stream, int first, int* invalid) {
    int next = get_byte(stream);
    if (first == '\r') {
        if (next != '\n' && next != EOF) {
            unget_byte(next, stream);
        }
        return '\n';
    }
    if (next == EOF) {
        return -1;
    }
    *invalid = 1;
    unget_byte(next, stream);
    return 0x1A;
}

// invalid is set when the bytes do not form a character of the code page: a
// lead byte at the end of the data or before a control character, or bytes
// the conversion refuses. list_text: the stream is a list file read as
// bytes (see list_control_byte).
static int read_code_page(FILE* stream, unsigned code_page, int list_text, int* invalid) {
    if (code_page_pending_unit >= 0) {
        int pending = code_page_pending_unit;
        code_page_pending_unit = -1;
        return pending;
    }
    int first = get_byte(stream);
    if (first == EOF) {
        return -1;
    }
    if (first < 0x80) {
        if (list_text && (first == '\r' || first == 0x1A)) {
            return list_control_byte(stream, first, invalid);
        }
        return first;
    }
    if (is_utf8_code_page(code_page)) {
        return read_utf8(stream, first, invalid);
    }
    char bytes[2] = {static_cast<char>(first), 0};
    int length = 1;
    if (IsDBCSLeadByteEx(code_page, static_cast<BYTE>(first))) {
        int second = get_byte(stream);
        if (second == EOF) {
            *invalid = 1;
            return -1;
        }
        // A lead byte right before a line end is dropped, so that the line
        // end is never taken into a double-byte character. In list text the
        // control byte is left for the next character, as after a broken
        // UTF-8 sequence, so that CR LF and Ctrl-Z keep their rules.
        if (is_ascii_control(second)) {
            *invalid = 1;
            if (list_text) {
                unget_byte(second, stream);
                return L'?';
            }
            return second;
        }
        bytes[1] = static_cast<char>(second);
        length = 2;
    }
    wchar_t unit = 0;
    if (MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes, length, &unit, 1) == 0) {
        *invalid = 1;
        return L'?';
    }
    return static_cast<int>(static_cast<unsigned>(unit) & 0xFFFF);
}

static int read_char_checked(FILE* stream, int utf16, int own_text, int list_text,
                             unsigned code_page, int* invalid) {
    if (is_character_device(stream)) {
        HANDLE handle = stream_handle(stream);
        if (handle == nullptr) {
            return -1;
        }
        // The console is read in whatever input mode it has.
        if (stream_is_console(stream)) {
            return read_console(handle, stream);
        }
    }
    if (utf16) {
        return read_utf16(stream, own_text, list_text, invalid);
    }
    return read_code_page(stream, code_page, list_text, invalid);
}

int read_char(FILE* stream, int utf16, int own_text, unsigned code_page) {
    int invalid = 0;
    return read_char_checked(stream, utf16, own_text, 0, code_page, &invalid);
}

// The work of read_line_raw. With invalid given, a line that cannot be read
// as the bytes stand is flagged instead of mended: a NUL (in any mode), a
// U+FEFF after the start of the line, and whatever read_char_checked flags.
// code_page is the one for code-page bytes, CP_ACP for the usual choice; a
// list file that starts with the UTF-8 mark is UTF-8 whatever it says.
static int read_line_units(wchar_t* buffer, int capacity, wchar_t terminator, FILE* stream,
                           unsigned code_page, int* invalid) {
    stream_set_bits(stream, STREAM_USED);
    uint32_t bits = stream_bits(stream);
    int utf16 = (bits & STREAM_UTF16) != 0;
    int own_text = utf16 && (bits & STREAM_OWN_TEXT) != 0;
    int list_text = (bits & STREAM_LIST_TEXT) != 0;
    int mark_due = (bits & STREAM_MARK_DUE) != 0;
    if ((bits & STREAM_UTF8) != 0) {
        code_page = CP_UTF8;
    }
    int device = is_character_device(stream);
    int ignored = 0;
    int* flag = invalid != nullptr ? invalid : &ignored;
    // Bytes typed on a console come in the console's input code page.
    if (device && code_page == CP_ACP) {
        UINT input = GetConsoleCP();
        if (input != GetACP()) {
            code_page = input;
        }
    }
    int stored = 0;
    int at_start = 1;
    while (stored < capacity - 1) {
        int c = read_char_checked(stream, utf16, own_text, list_text, code_page, flag);
        if (c < 0) {
            break;
        }
        // The UTF-8 mark is dropped as the first character of the data, and
        // only there: a U+FEFF anywhere else flags its line below.
        if (mark_due) {
            mark_due = 0;
            stream_clear_bits(stream, STREAM_MARK_DUE);
            if (c == 0xFEFF) {
                continue;
            }
        }
        // A surrogate pair is never split: its second half is taken even when
        // the first one reached the limit.
        if (is_high_surrogate(static_cast<unsigned>(c))) {
            buffer[stored++] = static_cast<wchar_t>(c);
            at_start = 0;
            c = read_char_checked(stream, utf16, own_text, list_text, code_page, flag);
            if (c < 0) {
                break;
            }
        }
        // Ctrl-Z at the start of a line typed on a device ends the input; the
        // rest of that line is discarded. That is the Windows console's end
        // of input. Under Wine the console is a Linux terminal, whose end of
        // input is Ctrl+D (and whose Ctrl+Z suspends the program before
        // Wine sees it), so there a Ctrl+D (U+0004) at the start of a line
        // ends the input as well; on Windows it stays a character.
        // A Ctrl+D comes without an Enter, so nothing after it is waited for.
        if ((c == 0x1A || (c == 0x04 && runs_under_wine())) && at_start && device) {
            if (c == 0x1A) {
                do {
                    c = read_char_checked(stream, utf16, own_text, list_text, code_page, flag);
                } while (c >= 0 && c != L'\n');
            }
            stream_set_eof(stream);
            break;
        }
        if (invalid != nullptr) {
            // The byte-order mark reaches the reader as the first unit of
            // the first line; dropped anywhere else, a NUL or U+FEFF would
            // make the name shorter than the line that was written.
            if (c == 0xFEFF && own_text && stored == 0) {
                continue;
            }
            if (c == 0 || c == 0xFEFF) {
                *invalid = 1;
            }
        } else if (own_text && (c == 0 || c == 0xFEFF)) {
            continue;
        }
        buffer[stored++] = static_cast<wchar_t>(c);
        at_start = c == L'\n';
        if (c == terminator) {
            break;
        }
    }
    return stored;
}

int read_line_raw(wchar_t* buffer, int capacity, wchar_t terminator, FILE* stream) {
    return read_line_units(buffer, capacity, terminator, stream, CP_ACP, nullptr);
}

wchar_t* read_line(wchar_t* buffer, int size, FILE* stream) {
    if (size <= 0) {
        return nullptr;
    }
    int stored = read_line_raw(buffer, size - 1, L'\n', stream);
    buffer[stored] = L'\0';
    if (stored == 0 && stream_at_eof(stream)) {
        return nullptr;
    }
    return buffer;
}

wchar_t* read_checked_line(wchar_t* buffer, int size, FILE* stream, unsigned code_page,
                           int* invalid) {
    *invalid = 0;
    if (size <= 0) {
        return nullptr;
    }
    int stored = read_line_units(buffer, size - 1, L'\n', stream, code_page, invalid);
    buffer[stored] = L'\0';
    if (stored == 0 && !*invalid && stream_at_eof(stream)) {
        return nullptr;
    }
    return buffer;
}
