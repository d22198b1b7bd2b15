// Deletion through the shell's file operation, and the test of what a name
// opens as, which keeps device names away from deletion.
#include "delete/shell_delete.h"

#include <shellapi.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "base/path_limits.h"
#include "base/scoped_handles.h"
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

ShellFileOperation shell_file_operation() {
    return SHFileOperationW;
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
    ScopedHandle handle(CreateFileW(name, access, share, nullptr, disposition, attributes, nullptr));
    if (handle.is_open()) {
        type = static_cast<int>(GetFileType(handle.handle));
    }
    // The probe goes first, then the base file that it may have needed.
    handle.close();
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
