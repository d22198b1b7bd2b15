// Deletion through the shell's file operation, and the test of what a name
// opens as, which keeps device names away from deletion.
#include "delete/shell_delete.h"

#include <shellapi.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "base/text_copies.h"
#include "base/wine_host.h"
#include "fs/path_names.h"

enum : uint32_t {
    ACCESS_KINDS = ACCESS_KIND_FILE | ACCESS_KIND_FOLDER | ACCESS_KIND_DEVICE,
    ACCESS_MODES = ACCESS_ANY | ACCESS_READ | ACCESS_WRITE | ACCESS_ANY_OR_CREATE,
};

enum : DWORD {
    // A file that a probe creates is gone again as soon as its handle closes.
    PROBE_CREATE_ATTRIBUTES = FILE_FLAG_DELETE_ON_CLOSE | FILE_ATTRIBUTE_TEMPORARY,
    PROBE_SHARE = FILE_SHARE_READ | FILE_SHARE_WRITE,
};

int shell_follows_links() {
    return runs_under_wine();
}

// wine_get_unix_file_name of Wine's kernel32: the Unix path of a DOS path, in
// UTF-8, on the process heap; null when there is none.
typedef char*(CDECL* UnixFileName)(const wchar_t* dos_name);

static UnixFileName unix_file_name_routine() {
    static int resolved = 0;
    static UnixFileName routine = nullptr;
    if (!resolved) {
        resolved = 1;
        HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        if (kernel != nullptr) {
            routine = reinterpret_cast<UnixFileName>(
                reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")));
        }
    }
    return routine;
}

size_t unix_item_path(const wchar_t* full, wchar_t* buffer, size_t capacity) {
    UnixFileName routine = unix_file_name_routine();
    if (routine == nullptr || full == nullptr) {
        return 0;
    }
    char* unix_name = routine(full);
    if (unix_name == nullptr) {
        return 0;
    }
    static const wchar_t PREFIX[] = L"\\\\?\\unix";
    const size_t prefix_length = sizeof PREFIX / sizeof PREFIX[0] - 1;
    size_t length = 0;
    // A Unix name that is no valid UTF-8 cannot be written as a Windows path.
    int units = unix_name[0] == '/' ? MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS,
                                                          unix_name, -1, nullptr, 0)
                                    : 0;
    if (units > 1 && prefix_length + static_cast<size_t>(units) <= capacity) {
        wmemcpy(buffer, PREFIX, prefix_length);
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, unix_name, -1, buffer + prefix_length,
                            units);
        length = prefix_length + static_cast<size_t>(units) - 1;
        for (size_t i = prefix_length; i < length; ++i) {
            if (buffer[i] == L'/') {
                buffer[i] = L'\\';
            }
        }
    }
    HeapFree(GetProcessHeap(), 0, unix_name);
    return length;
}

int shell_remove(HWND window, const wchar_t* list, unsigned mode) {
    return shell_remove_with(window, list, mode, SHFileOperationW);
}

int shell_remove_with(HWND window, const wchar_t* list, unsigned mode,
                      ShellFileOperation operation) {
    if (list == nullptr || operation == nullptr) {
        return 1;
    }
    // Silent, without confirmation and without an error box: the program
    // reports every failure on its own output line instead.
    unsigned flags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    if ((mode & SHELL_REMOVE_PERMANENT) == 0) {
        flags |= FOF_ALLOWUNDO;
    }
    SHFILEOPSTRUCTW request;
    memset(&request, 0, sizeof request);
    request.hwnd = window;
    request.wFunc = FO_DELETE;
    request.pFrom = list;
    request.pTo = nullptr;
    request.fFlags = static_cast<FILEOP_FLAGS>(flags);
    request.fAnyOperationsAborted = FALSE;
    request.hNameMappings = nullptr;
    request.lpszProgressTitle = nullptr;
    // The shell's error codes are its own private values, not Win32 error
    // numbers, so only success or failure is kept.
    int status = operation(&request);
    return (status == 0 && !request.fAnyOperationsAborted) ? 0 : 1;
}

int probe_file_type(const wchar_t* name, DWORD access, DWORD disposition) {
    if (name == nullptr) {
        return -1;
    }
    DWORD attributes =
        disposition == CREATE_NEW ? static_cast<DWORD>(PROBE_CREATE_ATTRIBUTES)
                                  : static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL);
    DWORD share = PROBE_SHARE;
    wchar_t* base_name = nullptr;
    HANDLE base = INVALID_HANDLE_VALUE;
    if (disposition == CREATE_NEW && stream_suffix(name) != nullptr) {
        // Creating a stream would also create the file that carries it, and
        // that file would stay behind. Creating the base file first with
        // delete-on-close makes the system remove it with the probe. When
        // the base file exists already this open fails and nothing is held.
        base_name = dup_string(name);
        if (base_name == nullptr) {
            return -1;
        }
        set_stream_suffix(base_name, nullptr);
        if (file_name_part(base_name) == nullptr) {
            free(base_name);
            return -1;
        }
        base = CreateFileW(base_name, 0, PROBE_SHARE, nullptr, CREATE_NEW, PROBE_CREATE_ATTRIBUTES,
                           nullptr);
        // The stream's own open has to tolerate the delete-on-close handle.
        share |= FILE_SHARE_DELETE;
    }
    int type = -1;
    HANDLE handle = CreateFileW(name, access, share, nullptr, disposition, attributes, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        type = static_cast<int>(GetFileType(handle));
        CloseHandle(handle);
    }
    if (base != INVALID_HANDLE_VALUE) {
        CloseHandle(base);
    }
    free(base_name);
    return type;
}

static int is_device_type(int type) {
    return type == FILE_TYPE_CHAR || type == FILE_TYPE_UNKNOWN;
}

// A name counts as a device when it opens, for reading or else for writing,
// as a character device or as a handle the system cannot classify. A name
// that does not open at all is no device.
static int device_test(const wchar_t* name, uint32_t modes) {
    if ((modes & (ACCESS_ANY | ACCESS_READ | ACCESS_ANY_OR_CREATE)) != 0 &&
        is_device_type(probe_file_type(name, GENERIC_READ, OPEN_EXISTING))) {
        return 1;
    }
    if ((modes & (ACCESS_ANY | ACCESS_WRITE | ACCESS_ANY_OR_CREATE)) != 0 &&
        is_device_type(probe_file_type(name, GENERIC_WRITE, OPEN_EXISTING))) {
        return 1;
    }
    return 0;
}

static int opens_as_disk_file(const wchar_t* name, DWORD access) {
    return probe_file_type(name, access, OPEN_EXISTING) == FILE_TYPE_DISK;
}

int check_file_access(const wchar_t* name, uint32_t flags) {
    if (name == nullptr) {
        return 0;
    }
    uint32_t kinds = flags & ACCESS_KINDS;
    if (kinds == 0) {
        kinds = ACCESS_KINDS;
    }
    uint32_t modes = flags & ACCESS_MODES;
    if (modes == 0) {
        modes = ACCESS_ANY;
    }

    DWORD attributes = GetFileAttributesW(name);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // A name that does not exist may still be one that could be created
        // as a disk file; device names often have no attributes at all.
        if ((kinds & (ACCESS_KIND_FILE | ACCESS_KIND_FOLDER)) != 0 &&
            (modes & (ACCESS_WRITE | ACCESS_ANY_OR_CREATE)) != 0 &&
            probe_file_type(name, GENERIC_READ, CREATE_NEW) == FILE_TYPE_DISK) {
            return 1;
        }
        if ((kinds & ACCESS_KIND_DEVICE) == 0) {
            return 0;
        }
        return device_test(name, modes);
    }

    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        // A folder is never taken for a device, and its write access is only
        // what its read-only attribute says.
        if ((kinds & ACCESS_KIND_FOLDER) == 0) {
            return 0;
        }
        if ((modes & (ACCESS_ANY | ACCESS_READ | ACCESS_ANY_OR_CREATE)) != 0) {
            return 1;
        }
        return (modes & ACCESS_WRITE) != 0 && (attributes & FILE_ATTRIBUTE_READONLY) == 0;
    }

    if ((kinds & ACCESS_KIND_FILE) != 0) {
        if ((modes & (ACCESS_ANY | ACCESS_ANY_OR_CREATE)) != 0 && opens_as_disk_file(name, 0)) {
            return 1;
        }
        if ((modes & ACCESS_READ) != 0 && opens_as_disk_file(name, GENERIC_READ)) {
            return 1;
        }
        if ((modes & ACCESS_WRITE) != 0 && opens_as_disk_file(name, GENERIC_WRITE)) {
            return 1;
        }
    }
    if ((kinds & ACCESS_KIND_DEVICE) == 0) {
        return 0;
    }
    return device_test(name, modes);
}
