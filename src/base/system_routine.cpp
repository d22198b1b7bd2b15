// Looking up routines of system libraries.
#include "base/system_routine.h"

SystemFunction module_routine(HMODULE module, const char* name) {
    if (module == nullptr || name == nullptr) {
        return nullptr;
    }
    // GetProcAddress gives a FARPROC, whose own type differs between the
    // Windows SDK and MinGW-w64.
    return reinterpret_cast<SystemFunction>(GetProcAddress(module, name));
}

SystemFunction system_routine(SystemRoutine* routine) {
    if (!routine->looked_up) {
        routine->looked_up = 1;
        routine->address = module_routine(GetModuleHandleW(routine->module), routine->name);
    }
    return routine->address;
}
