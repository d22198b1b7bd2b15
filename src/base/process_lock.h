// The process-wide lock.
#pragma once

#include <windows.h>

// Guards the one-time loading of the natural comparison routine. Ready from
// process_lock_init until process_lock_release.
extern CRITICAL_SECTION logical_compare_lock;

// 0, or 1 when the lock cannot be made.
int process_lock_init();
void process_lock_release();
