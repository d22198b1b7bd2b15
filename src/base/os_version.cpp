// The version of Windows, read once at start-up.
#include "base/os_version.h"

#include <windows.h>

#include <cstring>

uint32_t os_version = 0;

int os_version_init() {
    // The size is that of OSVERSIONINFOW (276 bytes); nothing else is asked for.
    OSVERSIONINFOW version;
    memset(&version, 0, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExW(&version)) {
        return 1;
    }
    os_version = (version.dwMajorVersion << 8) + (version.dwMinorVersion & 0xFF);
    return 0;
}
