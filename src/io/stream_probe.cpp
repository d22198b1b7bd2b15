// The probes of a stream's first bytes: the UTF-16 byte-order mark of any
// stream, and the mark of a list file.
#include "io/stream_probe.h"

#include <cstdint>
#include <cstring>

#include "base/scoped_handles.h"
#include "io/file_identity.h"
#include "io/seek_handle.h"
#include "io/stream_table.h"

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

// Reads the first two bytes of the file behind the handle without moving
// the handle's position. Gives the number of bytes read (0, 1 or 2), or -1
// when the content cannot be read at all.
static int read_file_start(HANDLE handle, unsigned char bytes[2]) {
    // A duplicate with read access shares the position, which is put back
    // afterwards. Windows grants it only when the handle itself may read;
    // Wine refuses it for a descriptor opened write-only.
    int read_count = -1;
    int64_t saved = seek_handle(handle, 0, FILE_CURRENT);
    if (saved != -1) {
        HANDLE process = GetCurrentProcess();
        ScopedHandle duplicate(nullptr);
        if (DuplicateHandle(process, handle, process, &duplicate.handle, GENERIC_READ, FALSE,
                            0)) {
            if (seek_handle(duplicate.handle, 0, FILE_BEGIN) != -1) {
                DWORD read = 0;
                if (ReadFile(duplicate.handle, bytes, 2, &read, nullptr)) {
                    read_count = static_cast<int>(read);
                }
            }
            seek_handle(duplicate.handle, saved, FILE_BEGIN);
        }
    }
    if (read_count >= 0) {
        return read_count;
    }
    ScopedHandle reader(open_same_file(handle, GENERIC_READ));
    if (!reader.is_open()) {
        return -1;
    }
    DWORD read = 0;
    if (ReadFile(reader.handle, bytes, 2, &read, nullptr)) {
        read_count = static_cast<int>(read);
    }
    return read_count;
}

// Output to standard output or standard error that goes into a file already
// holding text follows that text's encoding. What the file holds is judged
// by its size and its first bytes, never by the handle's position: a handle
// that appends (a POSIX shell's ">>", or one opened with FILE_APPEND_DATA
// alone) reports position 0 until its first write, and writes at the end
// wherever it stands.
//
// When the file holds text that no handle can read (a file whose sharing
// refuses a second handle; under Wine, a POSIX shell's descriptor when
// /proc cannot be reached or the file found there cannot be shown to be the
// program's own), the program assumes nothing about that text: the
// request decides, as for a new file, but no byte-order mark is written into
// the middle of a file (see write_utf16 in io/text_output). Guessing UTF-16
// would garble the far more common code-page logs, and the request is what
// the user asked.
static int probe_write_only(FILE* stream, HANDLE handle) {
    if (stream != stdout && stream != stderr) {
        return -1;
    }
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        return -1;
    }
    if (handle_file_size(handle) <= 0) {
        return -1;
    }
    unsigned char bytes[2] = {0, 0};
    int read = read_file_start(handle, bytes);
    if (read <= 0) {
        return -1;
    }
    return read == 2 && bytes[0] == 0xFF && bytes[1] == 0xFE ? 1 : 0;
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

// The mark that the first bytes of a text give. incomplete is set when they
// are fewer than a mark and could still grow into one.
static int text_mark(const unsigned char* bytes, DWORD count, int* incomplete) {
    static const unsigned char UTF16_MARK[2] = {0xFF, 0xFE};
    static const unsigned char UTF8_MARK[3] = {0xEF, 0xBB, 0xBF};
    *incomplete = 0;
    if (count >= 2 && memcmp(bytes, UTF16_MARK, 2) == 0) {
        return TEXT_MARK_UTF16;
    }
    if (count >= 3 && memcmp(bytes, UTF8_MARK, 3) == 0) {
        return TEXT_MARK_UTF8;
    }
    if ((count < 2 && memcmp(bytes, UTF16_MARK, count) == 0) ||
        (count < 3 && memcmp(bytes, UTF8_MARK, count) == 0)) {
        *incomplete = 1;
    }
    return TEXT_MARK_NONE;
}

// A pipe is looked at without taking bytes out of it. While it is empty the
// probe waits for its writer to write something or go away. While what it
// holds is the start of a mark, it waits for the rest, but only for about
// two seconds without a new byte (the peek cannot tell whether the writer
// has finished while bytes are left), and then takes what is there for a
// text without a mark.
static int probe_mark_pipe(HANDLE handle) {
    DWORD seen = 0;
    int patience = 20;
    for (;;) {
        unsigned char bytes[3] = {0, 0, 0};
        DWORD read = 0;
        if (!PeekNamedPipe(handle, bytes, 3, &read, nullptr, nullptr)) {
            return TEXT_MARK_NONE;
        }
        int incomplete = 0;
        int mark = text_mark(bytes, read, &incomplete);
        if (read != 0 && !incomplete) {
            return mark;
        }
        if (read > seen) {
            seen = read;
            patience = 20;
        } else if (read != 0 && --patience == 0) {
            return TEXT_MARK_NONE;
        }
        Sleep(100);
    }
}

int probe_text_mark(HANDLE handle) {
    DWORD type = GetFileType(handle);
    if (type == FILE_TYPE_PIPE) {
        return probe_mark_pipe(handle);
    }
    if (type != FILE_TYPE_DISK || seek_handle(handle, 0, FILE_CURRENT) != 0) {
        return TEXT_MARK_NONE;
    }
    unsigned char bytes[3] = {0, 0, 0};
    DWORD read = 0;
    if (!ReadFile(handle, bytes, 3, &read, nullptr)) {
        read = 0;
    }
    seek_handle(handle, 0, FILE_BEGIN);
    int incomplete = 0;
    return text_mark(bytes, read, &incomplete);
}
