// Line input. A console is read through its wide-character interface, a
// stream in UTF-16 mode two bytes a code unit, and any other stream as
// code-page bytes converted one character at a time.
#include "io/text_input.h"

#include <io.h>

#include "io/stream_mode.h"

int console_pending_char = -1;

// The universal C runtime exports byte routines that skip the stream lock.
// The older msvcrt has only the locked ones (its _nolock names are macros
// that reach into the FILE record), so there the locked ones are used.
#if defined(_UCRT) || defined(_MSC_VER)
static int get_byte(FILE* stream) {
    return _fgetc_nolock(stream);
}
static int unget_byte(int byte, FILE* stream) {
    return _ungetc_nolock(byte, stream);
}
#else
static int get_byte(FILE* stream) {
    return fgetc(stream);
}
static int unget_byte(int byte, FILE* stream) {
    return ungetc(byte, stream);
}
#endif

int read_console_char(HANDLE handle) {
    wchar_t unit = 0;
    DWORD read = 0;
    if (!ReadConsoleW(handle, &unit, 1, &read, nullptr) || read == 0) {
        return -1;
    }
    return static_cast<int>(static_cast<unsigned>(unit) & 0xFFFF);
}

int get_utf16_unit(FILE* stream) {
    int low = get_byte(stream);
    if (low == EOF) {
        return -1;
    }
    int high = get_byte(stream);
    if (high == EOF) {
        return -1;
    }
    return low + 256 * high;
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

static int read_utf16(FILE* stream, int own_text) {
    int unit = get_utf16_unit(stream);
    if (!own_text || unit != L'\r') {
        return unit;
    }
    // The runtime no longer folds line ends on this stream, so CR LF becomes
    // LF here; a CR before anything else stays and the unit after it is put
    // back for the next read.
    int next = get_utf16_unit(stream);
    if (next == L'\n') {
        return L'\n';
    }
    if (next < 0) {
        return L'\r';
    }
    if (unget_utf16_unit(next, stream) < 0) {
        return next;
    }
    return L'\r';
}

static int is_ascii_control(int byte) {
    return byte < 0x20 || byte == 0x7F;
}

static int read_code_page(FILE* stream, unsigned code_page) {
    int first = get_byte(stream);
    if (first == EOF) {
        return -1;
    }
    if (first < 0x80) {
        return first;
    }
    char bytes[2] = {static_cast<char>(first), 0};
    int length = 1;
    if (IsDBCSLeadByteEx(code_page, static_cast<BYTE>(first))) {
        int second = get_byte(stream);
        if (second == EOF) {
            return -1;
        }
        // A lead byte right before a line end is dropped, so that the line
        // end is never taken into a double-byte character.
        if (is_ascii_control(second)) {
            return second;
        }
        bytes[1] = static_cast<char>(second);
        length = 2;
    }
    wchar_t unit = 0;
    if (MultiByteToWideChar(code_page, 0, bytes, length, &unit, 1) == 0) {
        return L'?';
    }
    return static_cast<int>(static_cast<unsigned>(unit) & 0xFFFF);
}

int read_char(FILE* stream, int utf16, int own_text, unsigned code_page) {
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
        return read_utf16(stream, own_text);
    }
    return read_code_page(stream, code_page);
}

int read_line_raw(wchar_t* buffer, int capacity, wchar_t terminator, FILE* stream) {
    stream_set_bits(stream, STREAM_USED);
    uint32_t bits = stream_bits(stream);
    int utf16 = (bits & STREAM_UTF16) != 0;
    int own_text = utf16 && (bits & STREAM_OWN_TEXT) != 0;
    int device = is_character_device(stream);
    // Bytes typed on a console come in the console's input code page.
    unsigned code_page = CP_ACP;
    if (device) {
        UINT input = GetConsoleCP();
        if (input != GetACP()) {
            code_page = input;
        }
    }
    int stored = 0;
    int at_start = 1;
    while (stored < capacity - 1) {
        int c = read_char(stream, utf16, own_text, code_page);
        if (c < 0) {
            break;
        }
        // A surrogate pair is never split: its second half is taken even when
        // the first one reached the limit.
        if (c >= 0xD800 && c <= 0xDBFF) {
            buffer[stored++] = static_cast<wchar_t>(c);
            at_start = 0;
            c = read_char(stream, utf16, own_text, code_page);
            if (c < 0) {
                break;
            }
        }
        // Ctrl-Z at the start of a line typed on a device ends the input; the
        // rest of that line is discarded.
        if (c == 0x1A && at_start && device) {
            do {
                c = read_char(stream, utf16, own_text, code_page);
            } while (c >= 0 && c != L'\n');
            stream_set_eof(stream);
            break;
        }
        if (own_text && (c == 0 || c == 0xFEFF)) {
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
