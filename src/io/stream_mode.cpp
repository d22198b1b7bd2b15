// Per-stream encoding state: the state bits, the byte-order-mark probe, the
// decision between code-page text and UTF-16, the file adjustments made when
// UTF-16 is appended or a file is opened for update, the open routine and a
// 64-bit seek on an OS handle.
#include "io/stream_mode.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>

#include <cerrno>
#include <cstring>
#include <cwchar>

namespace {

enum : int {
    STREAM_TABLE_SIZE = 64,
    ABILITY_READ = 0x1,
    ABILITY_WRITE = 0x2,
    MODE_TAIL_LIMIT = 127,
};

// The runtime's FILE offers no portable spare bits, so the layer keeps what it
// knows about a stream in a small table of its own, keyed by the stream.
struct StreamEntry {
    FILE* stream;
    uint32_t bits;
    int abilities;
    int error;
    int eof;
    // Set once a console call has failed on the stream's character device:
    // a device that is not a console (the null device, a port) stays one.
    int not_console;
};

} // namespace

static StreamEntry stream_table[STREAM_TABLE_SIZE];

// The read/write ability of a stream the layer did not open itself. The
// standard streams have fixed directions; any other stream (one made with
// _fdopen, say) is treated as open for update, because its mode cannot be
// asked of the runtime.
static int default_abilities(FILE* stream) {
    if (stream == stdin) {
        return ABILITY_READ;
    }
    if (stream == stdout || stream == stderr) {
        return ABILITY_WRITE;
    }
    return ABILITY_READ | ABILITY_WRITE;
}

static StreamEntry* find_entry(FILE* stream) {
    if (stream == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < STREAM_TABLE_SIZE; ++i) {
        if (stream_table[i].stream == stream) {
            return &stream_table[i];
        }
    }
    return nullptr;
}

// Gives the stream a fresh entry with all bits and indicators clear, reusing
// its old entry when there is one. Null when the table is full.
static StreamEntry* add_entry(FILE* stream, int abilities) {
    StreamEntry* entry = find_entry(stream);
    if (entry == nullptr) {
        for (int i = 0; i < STREAM_TABLE_SIZE; ++i) {
            if (stream_table[i].stream == nullptr) {
                entry = &stream_table[i];
                break;
            }
        }
    }
    if (entry == nullptr) {
        return nullptr;
    }
    entry->stream = stream;
    entry->bits = 0;
    entry->abilities = abilities;
    entry->error = 0;
    entry->eof = 0;
    entry->not_console = 0;
    return entry;
}

// The entry of a stream, made on first use for a stream opened elsewhere.
static StreamEntry* entry_for_update(FILE* stream) {
    if (stream == nullptr) {
        return nullptr;
    }
    StreamEntry* entry = find_entry(stream);
    if (entry == nullptr) {
        entry = add_entry(stream, default_abilities(stream));
    }
    return entry;
}

static void drop_entry(FILE* stream) {
    StreamEntry* entry = find_entry(stream);
    if (entry != nullptr) {
        memset(entry, 0, sizeof(*entry));
    }
}

HANDLE stream_handle(FILE* stream) {
    int descriptor = _fileno(stream);
    if (descriptor < 0) {
        return nullptr;
    }
    intptr_t handle = _get_osfhandle(descriptor);
    if (handle == -1 || handle == -2 || handle == 0) {
        return nullptr;
    }
    return reinterpret_cast<HANDLE>(handle);
}

int is_character_device(FILE* stream) {
    int descriptor = _fileno(stream);
    return descriptor >= 0 && _isatty(descriptor) != 0;
}

int stream_is_console(FILE* stream) {
    if (stream == nullptr || !is_character_device(stream)) {
        return 0;
    }
    HANDLE handle = stream_handle(stream);
    if (handle == nullptr) {
        return 0;
    }
    StreamEntry* entry = entry_for_update(stream);
    if (entry != nullptr && entry->not_console) {
        return 0;
    }
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        return 1;
    }
    if (entry != nullptr) {
        entry->not_console = 1;
    }
    return 0;
}

uint32_t stream_bits(FILE* stream) {
    const StreamEntry* entry = find_entry(stream);
    return entry != nullptr ? entry->bits : 0;
}

void stream_set_bits(FILE* stream, uint32_t bits) {
    StreamEntry* entry = entry_for_update(stream);
    if (entry != nullptr) {
        entry->bits |= bits;
    }
}

void stream_clear_bits(FILE* stream, uint32_t bits) {
    StreamEntry* entry = find_entry(stream);
    if (entry != nullptr) {
        entry->bits &= ~bits;
    }
}

static int stream_abilities(FILE* stream) {
    const StreamEntry* entry = find_entry(stream);
    return entry != nullptr ? entry->abilities : default_abilities(stream);
}

int stream_can_read(FILE* stream) {
    return (stream_abilities(stream) & ABILITY_READ) != 0;
}

int stream_can_write(FILE* stream) {
    return (stream_abilities(stream) & ABILITY_WRITE) != 0;
}

void stream_set_error(FILE* stream) {
    StreamEntry* entry = entry_for_update(stream);
    if (entry != nullptr) {
        entry->error = 1;
    }
}

void stream_set_eof(FILE* stream) {
    StreamEntry* entry = entry_for_update(stream);
    if (entry != nullptr) {
        entry->eof = 1;
    }
}

int stream_has_error(FILE* stream) {
    if (ferror(stream)) {
        return 1;
    }
    const StreamEntry* entry = find_entry(stream);
    return entry != nullptr && entry->error;
}

int stream_at_eof(FILE* stream) {
    if (feof(stream)) {
        return 1;
    }
    const StreamEntry* entry = find_entry(stream);
    return entry != nullptr && entry->eof;
}

int64_t seek_handle(HANDLE handle, int64_t distance, DWORD method) {
    LONG high = static_cast<LONG>(static_cast<uint64_t>(distance) >> 32);
    LONG low = static_cast<LONG>(static_cast<uint32_t>(distance & 0xFFFFFFFF));
    // A low part of 0xFFFFFFFF is also a valid position, so only the error
    // code tells a failure; clear it first so that an old one cannot count.
    SetLastError(NO_ERROR);
    DWORD result = SetFilePointer(handle, low, &high, method);
    if (result == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) {
        return -1;
    }
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) |
                                result);
}

// Reads up to two bytes from the handle's current position and tells whether
// they are the byte-order mark: 1 for FF FE, 0 for one byte or two others,
// -1 for no byte at all or a failed read.
static int read_bom_bytes(HANDLE handle) {
    unsigned char bytes[2] = {0, 0};
    DWORD read = 0;
    if (!ReadFile(handle, bytes, 2, &read, nullptr) || read == 0) {
        return -1;
    }
    if (read == 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        return 1;
    }
    return 0;
}

// A pipe is looked at without taking bytes out of it. While it is empty the
// probe waits for its writer to write something or go away.
static int probe_pipe(HANDLE handle) {
    for (;;) {
        unsigned char bytes[2] = {0, 0};
        DWORD read = 0;
        if (!PeekNamedPipe(handle, bytes, 2, &read, nullptr, nullptr)) {
            return -1;
        }
        if (read == 2) {
            return bytes[0] == 0xFF && bytes[1] == 0xFE ? 1 : 0;
        }
        if (read != 0) {
            return 0;
        }
        Sleep(100);
    }
}

static int probe_readable(HANDLE handle) {
    DWORD type = GetFileType(handle);
    if (type == FILE_TYPE_PIPE) {
        return probe_pipe(handle);
    }
    if (type != FILE_TYPE_DISK) {
        return -1;
    }
    if (seek_handle(handle, 0, FILE_CURRENT) != 0) {
        return -1;
    }
    int result = read_bom_bytes(handle);
    seek_handle(handle, 0, FILE_BEGIN);
    return result;
}

// Output that goes to a file already holding text can follow that text's
// encoding. The stream's own handle may lack read access, so the first bytes
// are read through a duplicate with read access; the duplicate shares the
// file position, which is put back afterwards.
static int probe_write_only(FILE* stream, HANDLE handle) {
    if (stream != stdout && stream != stderr) {
        return -1;
    }
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        return -1;
    }
    int64_t saved = seek_handle(handle, 0, FILE_CURRENT);
    if (saved <= 0) {
        return -1;
    }
    HANDLE process = GetCurrentProcess();
    HANDLE reader = nullptr;
    if (!DuplicateHandle(process, handle, process, &reader, GENERIC_READ, FALSE, 0)) {
        return -1;
    }
    int result = -1;
    if (seek_handle(reader, 0, FILE_BEGIN) != -1) {
        result = read_bom_bytes(reader);
        seek_handle(reader, saved, FILE_BEGIN);
    }
    CloseHandle(reader);
    return result;
}

int probe_stream_bom(FILE* stream) {
    uint32_t probe_bits = stream_bits(stream) & (STREAM_PROBE_BOM | STREAM_PROBE_NO_BOM);
    if (probe_bits == STREAM_PROBE_BOM) {
        return 1;
    }
    if (probe_bits == STREAM_PROBE_NO_BOM) {
        return 0;
    }
    if (probe_bits != 0) {
        return -1;
    }
    HANDLE handle = stream_handle(stream);
    if (handle == nullptr) {
        return -1;
    }
    int result;
    if (stream_can_read(stream)) {
        result = probe_readable(handle);
    } else {
        result = probe_write_only(stream, handle);
    }
    if (result == 1) {
        stream_set_bits(stream, STREAM_PROBE_BOM);
    } else if (result == 0) {
        stream_set_bits(stream, STREAM_PROBE_NO_BOM);
    } else {
        stream_set_bits(stream, STREAM_PROBE_BOM | STREAM_PROBE_NO_BOM);
    }
    return result;
}

// The handle of a stream that may be changed on disk: one open for writing or
// update whose handle is a disk file; null otherwise.
static HANDLE adjustable_file(FILE* stream) {
    if (!stream_can_write(stream)) {
        return nullptr;
    }
    HANDLE handle = stream_handle(stream);
    if (handle == nullptr || GetFileType(handle) != FILE_TYPE_DISK) {
        return nullptr;
    }
    return handle;
}

void pad_utf16_file_end(FILE* stream) {
    HANDLE handle = adjustable_file(stream);
    if (handle == nullptr) {
        return;
    }
    int64_t position = seek_handle(handle, 0, FILE_CURRENT);
    if (position == -1) {
        return;
    }
    // A file of odd length ends in half a code unit. That byte is replaced by
    // the replacement character U+FFFD, so that every unit written after it
    // starts on an even offset.
    int64_t last = seek_handle(handle, -1, FILE_END);
    if (last != -1 && last % 2 == 0) {
        static const unsigned char replacement[2] = {0xFD, 0xFF};
        DWORD written = 0;
        if (!WriteFile(handle, replacement, 2, &written, nullptr)) {
            written = 0;
        }
        if (position > last) {
            position = last + written;
        }
    }
    if (position % 2 != 0) {
        --position;
    }
    seek_handle(handle, position, FILE_BEGIN);
}

void strip_trailing_ctrl_z(FILE* stream) {
    HANDLE handle = adjustable_file(stream);
    if (handle == nullptr) {
        return;
    }
    int64_t position = seek_handle(handle, 0, FILE_CURRENT);
    if (position == -1) {
        return;
    }
    int64_t last = seek_handle(handle, -1, FILE_END);
    if (last == -1) {
        return;
    }
    // Old editors ended text files with one Ctrl-Z byte. Text appended after
    // it would be hidden from readers that stop there, so it is cut off.
    unsigned char byte = 0;
    DWORD read = 0;
    if (ReadFile(handle, &byte, 1, &read, nullptr) && read == 1 && byte == 0x1A) {
        if (seek_handle(handle, last, FILE_BEGIN) != -1 && SetEndOfFile(handle)) {
            if (position > last) {
                position = last;
            }
        }
    }
    seek_handle(handle, position, FILE_BEGIN);
}

int set_stream_utf16(FILE* stream, int want) {
    // A console never enters UTF-16 mode: its text always goes through the
    // console's wide-character interface.
    if (is_character_device(stream)) {
        return 1;
    }
    uint32_t bits = stream_bits(stream);
    if ((bits & (STREAM_USED | STREAM_DECIDED)) != 0) {
        return (bits & STREAM_UTF16) != 0;
    }
    // What the stream already holds wins over the request.
    int decision;
    int probe = probe_stream_bom(stream);
    if (probe == 1 || probe == 0) {
        decision = probe;
    } else if (want < 0) {
        return (bits & STREAM_UTF16) != 0;
    } else {
        decision = want != 0;
    }
    stream_set_bits(stream, STREAM_DECIDED);
    int current = (bits & STREAM_UTF16) != 0;
    if (decision == current) {
        return current;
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
    return (stream_bits(stream) & STREAM_UTF16) != 0;
}

int select_stream_encoding(FILE* stream, int request) {
    int want = request > 0 ? 1 : (request < 0 ? 0 : -1);
    return set_stream_utf16(stream, want) != 0 ? 1 : -1;
}

static int mode_abilities(const wchar_t* mode) {
    int abilities = 0;
    if (mode[0] == L'r') {
        abilities = ABILITY_READ;
    } else if (mode[0] == L'w' || mode[0] == L'a') {
        abilities = ABILITY_WRITE;
    }
    if (wcschr(mode, L'+') != nullptr) {
        abilities = ABILITY_READ | ABILITY_WRITE;
    }
    return abilities;
}

// Registers a stream just opened, with all bits clear. A stream the table
// has no room for is closed again, so that no stream goes without its bits.
static FILE* register_stream(FILE* stream, int abilities) {
    if (add_entry(stream, abilities) == nullptr) {
        fclose(stream);
        errno = EMFILE;
        return nullptr;
    }
    return stream;
}

FILE* open_stream_shared(const wchar_t* name, const wchar_t* mode, int share) {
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
    if (register_stream(stream, ABILITY_READ | ABILITY_WRITE) == nullptr) {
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
    drop_entry(stream);
    return fclose(stream);
}
