// Padding the odd end of a file that UTF-16 text is added to, and cutting
// off a trailing Ctrl-Z.
#include "io/file_adjustments.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

#include "base/scoped_handles.h"
#include "io/file_identity.h"
#include "io/seek_handle.h"
#include "io/stream_table.h"

// The handle of a stream that may be changed on disk, one open for writing
// or update whose handle is a disk file, with the position it stands at; null
// otherwise, also when the position cannot be read.
static HANDLE adjustable_file(FILE* stream, int64_t* position) {
    if (!stream_can_write(stream)) {
        return nullptr;
    }
    HANDLE handle = stream_handle(stream);
    if (handle == nullptr || GetFileType(handle) != FILE_TYPE_DISK) {
        return nullptr;
    }
    *position = seek_handle(handle, 0, FILE_CURRENT);
    return *position != -1 ? handle : nullptr;
}

// Writes the bytes at the offset whatever the handle's own position.
static int write_at(HANDLE handle, int64_t offset, const void* bytes, DWORD count) {
    OVERLAPPED where;
    memset(&where, 0, sizeof where);
    where.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFF);
    where.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    DWORD written = 0;
    return WriteFile(handle, bytes, count, &written, &where) && written == count;
}

// Makes an odd-length file even before UTF-16 units follow. Gives the number
// of bytes the file grew by (0 or 1).
static int64_t even_file_end(FILE* stream, HANDLE handle, int64_t last) {
    static const unsigned char replacement[2] = {0xFD, 0xFF};
    if (stream != stdout && stream != stderr) {
        // A stream the layer opened itself writes where its handle stands.
        if (seek_handle(handle, last, FILE_BEGIN) == -1) {
            return 0;
        }
        DWORD written = 0;
        if (!WriteFile(handle, replacement, 2, &written, nullptr)) {
            written = 0;
        }
        return written == 2 ? 1 : 0;
    }
    // A standard stream's handle may append (a POSIX shell's ">>", a handle
    // with FILE_APPEND_DATA alone): whatever it writes lands at the end, so
    // the replacement goes in through a handle of the layer's own.
    ScopedHandle writer(open_same_file(handle, GENERIC_WRITE));
    if (writer.is_open()) {
        return write_at(writer.handle, last, replacement, 2) ? 1 : 0;
    }
    // No handle can write in place, so the replacement is not written. The
    // dangling byte gets a zero high byte at the end instead, which both an
    // appending handle and one at the end put in the same place; the text
    // that follows then still starts on a unit boundary.
    static const unsigned char zero = 0;
    if (seek_handle(handle, 0, FILE_END) == -1) {
        return 0;
    }
    DWORD written = 0;
    if (!WriteFile(handle, &zero, 1, &written, nullptr)) {
        written = 0;
    }
    return written == 1 ? 1 : 0;
}

void pad_utf16_file_end(FILE* stream) {
    int64_t position = 0;
    HANDLE handle = adjustable_file(stream, &position);
    if (handle == nullptr) {
        return;
    }
    // A file of odd length ends in half a code unit. That byte is replaced by
    // the replacement character U+FFFD, so that every unit written after it
    // starts on an even offset.
    int64_t size = handle_file_size(handle);
    if (size > 0 && size % 2 != 0) {
        int64_t last = size - 1;
        int64_t grown = even_file_end(stream, handle, last);
        if (position > last) {
            position = grown != 0 ? size + grown : last;
        }
    }
    if (position % 2 != 0) {
        --position;
    }
    seek_handle(handle, position, FILE_BEGIN);
}

void strip_trailing_ctrl_z(FILE* stream) {
    int64_t position = 0;
    HANDLE handle = adjustable_file(stream, &position);
    if (handle == nullptr) {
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
