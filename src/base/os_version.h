// The version of Windows the program runs on.
#pragma once

#include <cstdint>

// (major << 8) + (minor & 0xFF) from GetVersionExW; Windows 7 gives 0x601.
// 0 until os_version_init.
extern uint32_t os_version;

// Reads the version. 0, or 1 when the system does not tell it.
int os_version_init();
