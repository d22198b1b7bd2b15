// The process-wide lock.
#include "base/process_lock.h"

// The flag set after a successful init lets release delete the lock once and do nothing if init
// failed.
CRITICAL_SECTION logical_compare_lock;
static int lock_ready = 0;

int process_lock_init() {
    if (!InitializeCriticalSectionAndSpinCount(&logical_compare_lock, 4000)) {
        return 1;
    }
    lock_ready = 1;
    return 0;
}

void process_lock_release() {
    if (lock_ready) {
        DeleteCriticalSection(&logical_compare_lock);
        lock_ready = 0;
    }
}
