// The encoding decision of a stream and of a list file, and the layer's open
// and close.
#include "io/stream_mode.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>

#include <cerrno>
#include <cstdint>
#include <cwchar>

#include "io/file_adjustments.h"
#include "io/stream_probe.h"
#include "io/stream_table.h"

enum : int {
    MODE_TAIL_LIMIT = 127,
};

int select_stream_encoding(FILE* stream, int request) {
    // A character device never enters UTF-16 mode: a console's text always
    // goes through the console's wide-character interface, and another
    // device's is code-page text.
    if (is_character_device(stream)) {
        return 1;
    }
    uint32_t bits = stream_bits(stream);
    int current = (bits & STREAM_UTF16) != 0;
    if ((bits & (STREAM_USED | STREAM_DECIDED)) != 0) {
        return current ? 1 : -1;
    }
    // What the stream already holds wins over the request.
    int decision;
    int probe = probe_stream_bom(stream);
    if (request == ENCODING_UTF8 && probe != 1) {
        // The runtime must stop translating LF into CR LF: the bytes go out
        // as the layer makes them.
        stream_set_bits(stream, STREAM_DECIDED | STREAM_UTF8);
        (void)_setmode(_fileno(stream), _O_BINARY);
        return -1;
    }
    if (probe == 1 || probe == 0) {
        decision = probe;
    } else if (request == ENCODING_AUTOMATIC) {
        return current ? 1 : -1;
    } else {
        decision = request > 0;
    }
    stream_set_bits(stream, STREAM_DECIDED);
    if (decision == current) {
        return current ? 1 : -1;
    }
    // The only change possible is from code page into UTF-16. The runtime
    // must stop translating bytes; when it was translating text, the layer
    // takes over the line ends and the byte-order mark itself.
    stream_set_bits(stream, STREAM_UTF16);
    int previous = _setmode(_fileno(stream), _O_BINARY);
    if (previous == _O_TEXT) {
        stream_set_bits(stream, STREAM_OWN_TEXT);
    } else {
        stream_clear_bits(stream, STREAM_OWN_TEXT);
    }
    pad_utf16_file_end(stream);
    return (stream_bits(stream) & STREAM_UTF16) != 0 ? 1 : -1;
}

int select_list_encoding(FILE* stream) {
    // The console is read through its own interface, which ends the input at
    // a Ctrl-Z typed at the start of a line; other devices stay with the
    // runtime's text mode, as they always were.
    if (stream == nullptr) {
        return -1;
    }
    if (is_character_device(stream)) {
        return LIST_DEVICE;
    }
    HANDLE handle = stream_handle(stream);
    if (handle == nullptr) {
        return -1;
    }
    int mark = probe_text_mark(handle);
    // In text mode the runtime ends the data at a Ctrl-Z byte, on Windows as
    // under Wine, and a name such as report<1A>.old would be read as report;
    // so the bytes are read as they stand and the line reader does the rest.
    if (_setmode(_fileno(stream), _O_BINARY) == -1) {
        return -1;
    }
    uint32_t bits = STREAM_DECIDED | STREAM_LIST_TEXT;
    int found = LIST_CODE_PAGE;
    if (mark == TEXT_MARK_UTF16) {
        // The byte-order mark stays in the data: the line reader drops a
        // U+FEFF at the start of a line of UTF-16 text.
        bits |= STREAM_UTF16 | STREAM_OWN_TEXT;
        found = LIST_UTF16;
    } else if (mark == TEXT_MARK_UTF8) {
        bits |= STREAM_UTF8 | STREAM_MARK_DUE;
        found = LIST_UTF8;
    }
    stream_set_bits(stream, bits);
    return found;
}

static int mode_abilities(const wchar_t* mode) {
    int abilities = 0;
    if (mode[0] == L'r') {
        abilities = STREAM_ABILITY_READ;
    } else if (mode[0] == L'w' || mode[0] == L'a') {
        abilities = STREAM_ABILITY_WRITE;
    }
    if (wcschr(mode, L'+') != nullptr) {
        abilities = STREAM_ABILITY_READ | STREAM_ABILITY_WRITE;
    }
    return abilities;
}

// Registers a stream just opened, with all bits clear. A stream the table
// has no room for is closed again, so that no stream goes without its bits.
static FILE* register_stream(FILE* stream, int abilities) {
    if (!add_stream_entry(stream, abilities)) {
        // Nothing was written to it: closing it cannot lose output.
        (void)fclose(stream);
        errno = EMFILE;
        return nullptr;
    }
    return stream;
}

static FILE* open_stream_shared(const wchar_t* name, const wchar_t* mode, int share) {
    const wchar_t* start = mode;
    while (*start == L' ') {
        ++start;
    }
    int update = wcschr(start, L'b') == nullptr &&
                 ((start[0] == L'r' && wcschr(start, L'+') != nullptr) || start[0] == L'a');
    if (!update) {
        FILE* stream = _wfsopen(name, mode, share);
        if (stream == nullptr) {
            return nullptr;
        }
        return register_stream(stream, mode_abilities(start));
    }
    // Files opened to append or update are opened in binary mode first, so
    // that the runtime does not touch their end itself; the layer probes the
    // content and removes a trailing Ctrl-Z before text mode is switched on.
    wchar_t new_mode[3 + MODE_TAIL_LIMIT + 1];
    size_t length = 0;
    new_mode[length++] = start[0] == L'r' ? L'r' : L'a';
    new_mode[length++] = L'+';
    new_mode[length++] = L'b';
    for (int i = 1; i <= MODE_TAIL_LIMIT && start[i] != L'\0'; ++i) {
        wchar_t c = start[i];
        if (c != L'+' && c != L'b' && c != L't') {
            new_mode[length++] = c;
        }
    }
    new_mode[length] = L'\0';
    FILE* stream = _wfsopen(name, new_mode, share);
    if (stream == nullptr) {
        return nullptr;
    }
    if (register_stream(stream, STREAM_ABILITY_READ | STREAM_ABILITY_WRITE) == nullptr) {
        return nullptr;
    }
    if (probe_stream_bom(stream) == 0) {
        strip_trailing_ctrl_z(stream);
    }
    _setmode(_fileno(stream), _O_TEXT);
    return stream;
}

FILE* open_stream(const wchar_t* name, const wchar_t* mode) {
    return open_stream_shared(name, mode, _SH_DENYNO);
}

int close_stream(FILE* stream) {
    drop_stream_entry(stream);
    return fclose(stream);
}
