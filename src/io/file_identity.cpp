// The file behind a stream or a handle: its number, size and volume serial,
// the comparison of two streams' targets, and a second handle to a file,
// opened again or by name (under Wine also through /proc).
#include "io/file_identity.h"

#include <cstring>
#include <cwchar>

#include "base/own_process.h"
#include "base/scoped_handles.h"
#include "base/system_routine.h"
#include "base/wine_host.h"
#include "io/stream_table.h"
#include "parse/calendar.h"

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

int64_t handle_file_size(HANDLE handle) {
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
    return handle_file_size(handle);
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
    identity->size = handle_file_size(handle);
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
    uint64_t value = filetime_value(&before);
    value = value > TWO_DAYS ? value - TWO_DAYS : value + TWO_DAYS;
    FILETIME moved = filetime_struct(value);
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

static const DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A handle opened by name stands in for the original only when it leads to
// the same file (see same_disk_file). It is opened with the right to read
// attributes too, which the comparison needs.
static HANDLE checked_open(const wchar_t* path, DWORD access, HANDLE original) {
    ScopedHandle opened(CreateFileW(path, access | FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!opened.is_open() || GetFileType(opened.handle) != FILE_TYPE_DISK ||
        !same_disk_file(original, opened.handle)) {
        return nullptr;
    }
    return opened.release();
}

// Wine only: standard output or standard error that a POSIX shell redirected
// into a file. Wine makes the shell's descriptor a handle without a name, so
// neither ReOpenFile nor the final path name answer for it. The program's
// Unix process keeps the shell's descriptors 1 and 2, which /proc/PID/fd/N
// names, and Wine's server opens the file behind them through that name.
// What the program looks at for it, and nothing else:
// - the names of the entries of /proc and, for each one that is a number, the
//   attributes of /proc/self/task/NUMBER, to find its own Unix process id;
// - the attributes of /proc/PID/fd/1 or /proc/PID/fd/2 of that one process.
// It opens that name only when those attributes show a regular file of the
// very size of the program's file (so no device, pipe or socket is ever
// opened), and keeps the handle only when checked_open shows it to be the
// program's own file.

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

// Wine only: a second handle to the file behind standard output or standard
// error through /proc/PID/fd/1 or 2 (see above); null on Windows, for any
// other handle, and whenever the file found there is not shown to be the
// same. Wine gives a handle without a name no volume serial, so it counts
// only when a change made through the program's own handle shows through
// the new one (same_disk_file).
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
    int64_t size = handle_file_size(handle);
    if (size <= 0) {
        return nullptr;
    }
    const wchar_t* process = own_unix_process();
    if (process[0] == L'\0') {
        return nullptr;
    }
    wchar_t path[64];
    _snwprintf(path, 64, L"\\\\?\\unix\\proc\\%s\\fd\\%d", process, descriptor);
    path[63] = L'\0';
    if (listed_size(path) != size) {
        return nullptr;
    }
    return checked_open(path, access, handle);
}

HANDLE open_same_file(HANDLE handle, DWORD access) {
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
