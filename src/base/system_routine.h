// Routines of system libraries that are looked up by name at run time,
// because not every Windows version (or Wine alone) has them.
#pragma once

#include <windows.h>

// A routine's address before it is given its own type: a function without
// parameters, which any function pointer type can be cast to and back.
typedef void (*SystemFunction)(void);

// The address of the routine that the module exports under name, or null.
SystemFunction module_routine(HMODULE module, const char* name);

// A routine of a library that every process has loaded (kernel32.dll,
// kernelbase.dll, ntdll.dll), looked up at the first call and remembered.
// Declare one record per routine, with static storage:
//   static SystemRoutine query = {L"ntdll.dll", "NtQueryInformationFile", 0, nullptr};
// The program looks these up on its one thread.
struct SystemRoutine {
    const wchar_t* module;
    const char* name;
    int looked_up;
    SystemFunction address;
};

// The routine's address, or null when its library does not export it.
SystemFunction system_routine(SystemRoutine* routine);

// An address as the function type the caller declares for the routine.
template <typename Function>
Function routine_as(SystemFunction address) {
    return reinterpret_cast<Function>(address);
}
