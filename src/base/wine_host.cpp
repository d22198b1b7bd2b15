// The test for Wine.
#include "base/wine_host.h"

#include <windows.h>

int runs_under_wine() {
    static int known = -1;
    if (known < 0) {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        known = ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr ? 1 : 0;
    }
    return known;
}
