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

#include "base/system_routine.h"
#include "base/wine_host.h"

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
    // The C runtime hands the handle out as an integer.
    return reinterpret_cast<HANDLE>(handle); // NOLINT(performance-no-int-to-ptr)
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

// FILE_INFORMATION_CLASS values and the call that reads them; the call is
// looked up at run time, so that the program needs no import library for it.
enum : ULONG {
    FILE_INTERNAL_INFORMATION_CLASS = 6,
};

struct FileStatusBlock {
    union {
        LONG status;
        void* pointer;
    };
    ULONG_PTR information;
};

typedef LONG(WINAPI* QueryFileInformation)(HANDLE, FileStatusBlock*, void*, ULONG, ULONG);
typedef BOOL(WINAPI* CompareHandles)(HANDLE, HANDLE);

static SystemRoutine query_information_file = {L"ntdll.dll", "NtQueryInformationFile", 0,
                                                nullptr};
static SystemRoutine compare_object_handles = {L"kernelbase.dll", "CompareObjectHandles", 0,
                                               nullptr};

// The file system's number of the file behind a handle (the NTFS file
// reference; Wine gives the Unix inode, also for a pipe). It needs no access
// right, so it also answers for a handle that may only write.
static int file_index(HANDLE handle, uint64_t* index) {
    QueryFileInformation query =
        routine_as<QueryFileInformation>(system_routine(&query_information_file));
    if (query == nullptr) {
        return 0;
    }
    FileStatusBlock status;
    LARGE_INTEGER number;
    number.QuadPart = 0;
    if (query(handle, &status, &number, sizeof number, FILE_INTERNAL_INFORMATION_CLASS) != 0) {
        return 0;
    }
    *index = static_cast<uint64_t>(number.QuadPart);
    return 1;
}

static int64_t file_size(HANDLE handle) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle, &size)) {
        return -1;
    }
    return size.QuadPart;
}

int64_t stream_file_size(FILE* stream) {
    HANDLE handle = stream_handle(stream);
    if (handle == nullptr || GetFileType(handle) != FILE_TYPE_DISK) {
        return -1;
    }
    return file_size(handle);
}

// FILE_INFO_BY_HANDLE_CLASS's FileIdInfo and its record (Windows 8 and
// later; the headers declare them only for that version).
enum : int {
    FILE_ID_INFO_CLASS = 18,
};

struct FileIdRecord {
    ULONGLONG volume_serial;
    BYTE file_id[16];
};

// What tells one file from another: the serial number of its volume (0
// when the platform gives none), its number on that volume, and its size
// (-1 for a pipe).
struct FileIdentity {
    uint64_t volume;
    unsigned char id[16];
    int64_t size;
};

// The identity of the file behind a handle. FileIdInfo gives a 64-bit
// serial and a 128-bit number (ReFS needs all of it); Windows 7 has only
// the 32-bit serial and 64-bit index of GetFileInformationByHandle. Under
// Wine, FileIdInfo gives the Unix inode as the number and a serial that
// belongs to a drive letter, not to a file system: one file reads 0x43000000
// through C: and 0x5A000000 through Z:, a file on a file system that no
// drive's root lies on (a tmpfs below Z:) reads 0, and so does every handle
// without a name (a POSIX shell's redirection), also on the root file
// system. Where neither call answers, the index alone is known.
static int read_identity(HANDLE handle, FileIdentity* identity) {
    memset(identity, 0, sizeof(*identity));
    FileIdRecord record;
    BY_HANDLE_FILE_INFORMATION information;
    uint64_t index = 0;
    if (GetFileInformationByHandleEx(handle,
                                     static_cast<FILE_INFO_BY_HANDLE_CLASS>(FILE_ID_INFO_CLASS),
                                     &record, sizeof record)) {
        identity->volume = record.volume_serial;
        memcpy(identity->id, record.file_id, sizeof identity->id);
    } else {
        if (GetFileInformationByHandle(handle, &information)) {
            identity->volume = information.dwVolumeSerialNumber;
            index = (static_cast<uint64_t>(information.nFileIndexHigh) << 32) |
                    information.nFileIndexLow;
        } else if (!file_index(handle, &index)) {
            return 0;
        }
        // A 64-bit index is the low half of the 128-bit number, as NTFS and
        // Wine fill FileIdInfo.
        for (int i = 0; i < 8; ++i) {
            identity->id[i] = static_cast<unsigned char>((index >> (8 * i)) & 0xFF);
        }
    }
    identity->size = file_size(handle);
    return 1;
}

static int same_file_time(const FILETIME& a, const FILETIME& b) {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// Whether a change made through the first handle shows through the second:
// its last-access time is moved by two days through the first handle, read
// back through both, and put back. Only the first handle's file is ever
// changed, so a second handle to another file (one of another process, on
// another file system, with the same number and size) is left as it was.
// Gives 0 when the change cannot be made: the first handle lacks
// FILE_WRITE_ATTRIBUTES, or (on Linux) the file belongs to another user, who
// alone may set its times.
static int change_shows_through(HANDLE changed, HANDLE other) {
    FILETIME before;
    FILETIME seen;
    if (!GetFileTime(changed, nullptr, &before, nullptr) ||
        !GetFileTime(other, nullptr, &seen, nullptr) || !same_file_time(before, seen)) {
        return 0;
    }
    // Two days, so that a file system that keeps the access date alone (FAT)
    // still shows the change; never 0 or all ones, which SetFileTime reads
    // as "leave it".
    static const uint64_t TWO_DAYS = 2ULL * 24 * 60 * 60 * 10000000;
    uint64_t value = (static_cast<uint64_t>(before.dwHighDateTime) << 32) | before.dwLowDateTime;
    value = value > TWO_DAYS ? value - TWO_DAYS : value + TWO_DAYS;
    FILETIME moved;
    moved.dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFF);
    moved.dwHighDateTime = static_cast<DWORD>(value >> 32);
    if (!SetFileTime(changed, nullptr, &moved, nullptr)) {
        return 0;
    }
    FILETIME changed_now;
    FILETIME other_now;
    int shown = GetFileTime(changed, nullptr, &changed_now, nullptr) &&
                GetFileTime(other, nullptr, &other_now, nullptr) &&
                !same_file_time(changed_now, before) && same_file_time(other_now, changed_now);
    // Wine keeps times in units of 100 ns, so a Linux time put back loses
    // its last two digits of nanoseconds.
    (void)SetFileTime(changed, nullptr, &before, nullptr);
    return shown;
}

// 1 when the two handles lead to one disk file, 0 when they do not or when
// that cannot be shown. Number and size must agree, and the volume serials
// where both are known. Where one is not known (every handle without a name
// under Wine), a change made through the first handle must show through the
// second.
static int same_disk_file(HANDLE first, HANDLE second) {
    FileIdentity a;
    FileIdentity b;
    if (!read_identity(first, &a) || !read_identity(second, &b)) {
        return 0;
    }
    if (memcmp(a.id, b.id, sizeof a.id) != 0 || a.size < 0 || a.size != b.size) {
        return 0;
    }
    if (a.volume != 0 && b.volume != 0) {
        return a.volume == b.volume;
    }
    return change_shows_through(first, second);
}

int same_stream_target(FILE* first, FILE* second) {
    HANDLE a = stream_handle(first);
    HANDLE b = stream_handle(second);
    if (a == nullptr || b == nullptr) {
        return 0;
    }
    if (a == b) {
        return 1;
    }
    DWORD type = GetFileType(a);
    if (type != GetFileType(b) || (type != FILE_TYPE_DISK && type != FILE_TYPE_PIPE)) {
        return 0;
    }
    // Windows 10 tells whether two handles name one object; cmd's "2>&1"
    // gives such a pair. Wine makes two objects of the two descriptors a
    // POSIX shell passes for "2>&1", but reports the same inode for both.
    CompareHandles compare = routine_as<CompareHandles>(system_routine(&compare_object_handles));
    if (compare != nullptr && compare(a, b)) {
        return 1;
    }
    if (type == FILE_TYPE_DISK) {
        return same_disk_file(a, b);
    }
    // Pipes lie on no volume and have no size or times to compare; Wine
    // numbers them with the inodes of the kernel's one pipe file system.
    uint64_t index_a = 0;
    uint64_t index_b = 0;
    return file_index(a, &index_a) && file_index(b, &index_b) && index_a == index_b;
}

// A second handle to the file behind the handle, with the access asked for
// and full sharing, so that the layer can read a file that its stream may
// only write, and write at a chosen offset of a file that its stream only
// appends to. Null when no such handle can be had.
static HANDLE open_same_file(HANDLE handle, DWORD access);

// Reads the first two bytes of the file behind the handle without moving
// the handle's position. Gives the number of bytes read (0, 1 or 2), or -1
// when the content cannot be read at all.
static int read_file_start(HANDLE handle, unsigned char bytes[2]) {
    // A duplicate with read access shares the position, which is put back
    // afterwards. Windows grants it only when the handle itself may read;
    // Wine refuses it for a descriptor opened write-only.
    HANDLE process = GetCurrentProcess();
    HANDLE reader = nullptr;
    int read_count = -1;
    int64_t saved = seek_handle(handle, 0, FILE_CURRENT);
    if (saved != -1 &&
        DuplicateHandle(process, handle, process, &reader, GENERIC_READ, FALSE, 0)) {
        if (seek_handle(reader, 0, FILE_BEGIN) != -1) {
            DWORD read = 0;
            if (ReadFile(reader, bytes, 2, &read, nullptr)) {
                read_count = static_cast<int>(read);
            }
        }
        seek_handle(reader, saved, FILE_BEGIN);
        CloseHandle(reader);
    }
    if (read_count >= 0) {
        return read_count;
    }
    reader = open_same_file(handle, GENERIC_READ);
    if (reader == nullptr) {
        return -1;
    }
    DWORD read = 0;
    if (ReadFile(reader, bytes, 2, &read, nullptr)) {
        read_count = static_cast<int>(read);
    }
    CloseHandle(reader);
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
// the middle of a file (see write_utf16). Guessing UTF-16 would garble the
// far more common code-page logs, and the request is what the user asked.
static int probe_write_only(FILE* stream, HANDLE handle) {
    if (stream != stdout && stream != stderr) {
        return -1;
    }
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        return -1;
    }
    if (file_size(handle) <= 0) {
        return -1;
    }
    unsigned char bytes[2] = {0, 0};
    int read = read_file_start(handle, bytes);
    if (read <= 0) {
        return -1;
    }
    return read == 2 && bytes[0] == 0xFF && bytes[1] == 0xFE ? 1 : 0;
}

static const DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A handle opened by name stands in for the original only when it leads to
// the same file (see same_disk_file). It is opened with the right to read
// attributes too, which the comparison needs.
static HANDLE checked_open(const wchar_t* path, DWORD access, HANDLE original) {
    HANDLE opened = CreateFileW(path, access | FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    if (GetFileType(opened) != FILE_TYPE_DISK || !same_disk_file(original, opened)) {
        CloseHandle(opened);
        return nullptr;
    }
    return opened;
}

// The size that the attributes of a name give (the target's, for a link such
// as /proc/PID/fd/N), without opening it; -1 for a directory or a device.
static int64_t listed_size(const wchar_t* path) {
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &attributes) ||
        (attributes.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        return -1;
    }
    return static_cast<int64_t>((static_cast<uint64_t>(attributes.nFileSizeHigh) << 32) |
                                attributes.nFileSizeLow);
}

enum : int {
    PROCESS_NAME_CHARS = 11,
};

// The program's own Unix process id as text, or an empty text when it
// cannot be found; looked for once per run. Wine tells no Unix process id,
// and its server opens every file: a handle opened for /proc/self leads to
// the server's process (its final path names the server's id, and
// /proc/self/stat read through it is the server's). An attribute read, by
// contrast, runs in the program's own process, where /proc/self/task holds
// one entry for each of the program's threads. The one process listed in
// /proc that is also a thread of the program is the program itself, so the
// listing is walked with one attribute read an entry until it is found; no
// other process's files are looked at.
static const wchar_t* own_unix_process() {
    static wchar_t process[PROCESS_NAME_CHARS] = L"";
    static int looked = 0;
    if (looked) {
        return process;
    }
    looked = 1;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(L"\\\\?\\Z:\\proc\\*", &entry);
    if (search == INVALID_HANDLE_VALUE) {
        return process;
    }
    do {
        const wchar_t* name = entry.cFileName;
        size_t length = wcslen(name);
        if (length == 0 || length >= PROCESS_NAME_CHARS || wcsspn(name, L"0123456789") != length) {
            continue;
        }
        wchar_t path[64];
        _snwprintf(path, 64, L"\\\\?\\Z:\\proc\\self\\task\\%s", name);
        path[63] = L'\0';
        DWORD attributes = GetFileAttributesW(path);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            memcpy(process, name, (length + 1) * sizeof(wchar_t));
            break;
        }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return process;
}

// Wine only. A descriptor that a POSIX shell passed to the program becomes a
// handle without a name, so neither ReOpenFile nor the final path name
// answer for it. The program's Unix process keeps the shell's descriptors 1
// and 2, which /proc/PID/fd/N names, and Wine's server opens the file
// behind them through that name. Nothing is opened unless the name's
// attributes show a regular file of the very size of the program's file (so
// no device, pipe or socket is ever opened), and the handle opened counts
// only as same_disk_file finds it: Wine gives a handle without a name no
// volume serial, so a change made through the program's own handle must
// show through the new one.
static HANDLE open_through_unix_descriptor(HANDLE handle, DWORD access) {
    if (!runs_under_wine()) {
        return nullptr;
    }
    int descriptor;
    if (handle == GetStdHandle(STD_OUTPUT_HANDLE)) {
        descriptor = 1;
    } else if (handle == GetStdHandle(STD_ERROR_HANDLE)) {
        descriptor = 2;
    } else {
        return nullptr;
    }
    int64_t size = file_size(handle);
    if (size <= 0) {
        return nullptr;
    }
    const wchar_t* process = own_unix_process();
    if (process[0] == L'\0') {
        return nullptr;
    }
    wchar_t path[64];
    _snwprintf(path, 64, L"\\\\?\\Z:\\proc\\%s\\fd\\%d", process, descriptor);
    path[63] = L'\0';
    if (listed_size(path) != size) {
        return nullptr;
    }
    return checked_open(path, access, handle);
}

static HANDLE open_same_file(HANDLE handle, DWORD access) {
    HANDLE opened = ReOpenFile(handle, access, SHARE_ALL, 0);
    if (opened != INVALID_HANDLE_VALUE && opened != nullptr) {
        return opened;
    }
    wchar_t path[MAX_PATH + 8];
    DWORD length = GetFinalPathNameByHandleW(handle, path, MAX_PATH + 8, FILE_NAME_NORMALIZED);
    if (length > 0 && length < MAX_PATH + 8) {
        opened = checked_open(path, access, handle);
        if (opened != nullptr) {
            return opened;
        }
    }
    return open_through_unix_descriptor(handle, access);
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
    HANDLE writer = open_same_file(handle, GENERIC_WRITE);
    if (writer != nullptr) {
        int placed = write_at(writer, last, replacement, 2);
        CloseHandle(writer);
        return placed ? 1 : 0;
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
    int64_t size = file_size(handle);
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

// The encoding that the first bytes of a list file give. incomplete is set
// when they are fewer than a mark and could still grow into one.
static int list_mark(const unsigned char* bytes, DWORD count, int* incomplete) {
    static const unsigned char UTF16_MARK[2] = {0xFF, 0xFE};
    static const unsigned char UTF8_MARK[3] = {0xEF, 0xBB, 0xBF};
    *incomplete = 0;
    if (count >= 2 && memcmp(bytes, UTF16_MARK, 2) == 0) {
        return LIST_UTF16;
    }
    if (count >= 3 && memcmp(bytes, UTF8_MARK, 3) == 0) {
        return LIST_UTF8;
    }
    if ((count < 2 && memcmp(bytes, UTF16_MARK, count) == 0) ||
        (count < 3 && memcmp(bytes, UTF8_MARK, count) == 0)) {
        *incomplete = 1;
    }
    return LIST_CODE_PAGE;
}

// A pipe is looked at without taking bytes out of it. While it is empty the
// probe waits for its writer to write something or go away. While what it
// holds is the start of a mark, it waits for the rest, but only for about
// two seconds without a new byte (the peek cannot tell whether the writer
// has finished while bytes are left), and then takes what is there as
// code-page text.
static int probe_list_pipe(HANDLE handle) {
    DWORD seen = 0;
    int patience = 20;
    for (;;) {
        unsigned char bytes[3] = {0, 0, 0};
        DWORD read = 0;
        if (!PeekNamedPipe(handle, bytes, 3, &read, nullptr, nullptr)) {
            return LIST_CODE_PAGE;
        }
        int incomplete = 0;
        int mark = list_mark(bytes, read, &incomplete);
        if (read != 0 && !incomplete) {
            return mark;
        }
        if (read > seen) {
            seen = read;
            patience = 20;
        } else if (read != 0 && --patience == 0) {
            return LIST_CODE_PAGE;
        }
        Sleep(100);
    }
}

// The encoding of a list file from its first bytes. A disk file is read from
// its start and put back there; a file whose bytes cannot be looked at is
// code-page text, as a file without a mark.
static int probe_list_mark(HANDLE handle) {
    DWORD type = GetFileType(handle);
    if (type == FILE_TYPE_PIPE) {
        return probe_list_pipe(handle);
    }
    if (type != FILE_TYPE_DISK || seek_handle(handle, 0, FILE_CURRENT) != 0) {
        return LIST_CODE_PAGE;
    }
    unsigned char bytes[3] = {0, 0, 0};
    DWORD read = 0;
    if (!ReadFile(handle, bytes, 3, &read, nullptr)) {
        read = 0;
    }
    seek_handle(handle, 0, FILE_BEGIN);
    int incomplete = 0;
    return list_mark(bytes, read, &incomplete);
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
    int mark = probe_list_mark(handle);
    // In text mode the runtime ends the data at a Ctrl-Z byte, on Windows as
    // under Wine, and a name such as report<1A>.old would be read as report;
    // so the bytes are read as they stand and the line reader does the rest.
    if (_setmode(_fileno(stream), _O_BINARY) == -1) {
        return -1;
    }
    uint32_t bits = STREAM_DECIDED | STREAM_LIST_TEXT;
    if (mark == LIST_UTF16) {
        // The byte-order mark stays in the data: the line reader drops a
        // U+FEFF at the start of a line of UTF-16 text.
        bits |= STREAM_UTF16 | STREAM_OWN_TEXT;
    } else if (mark == LIST_UTF8) {
        bits |= STREAM_UTF8 | STREAM_MARK_DUE;
    }
    stream_set_bits(stream, bits);
    return mark;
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
