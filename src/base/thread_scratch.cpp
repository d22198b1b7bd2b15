// The per-thread record in a thread-local storage slot.
#include "base/thread_scratch.h"

#include <windows.h>

#include <cstdlib>

// Keeps one zero-filled record in a TLS slot for the thread that calls init; other threads read
// null there. Release must run on that same thread, because it finds the record through the slot.
static const DWORD NO_TLS_SLOT = TLS_OUT_OF_INDEXES;
static DWORD scratch_slot = NO_TLS_SLOT;
static int scratch_stored = 0;

int thread_scratch_init() {
    scratch_slot = TlsAlloc();
    if (scratch_slot == TLS_OUT_OF_INDEXES) {
        return 1;
    }
    ThreadScratch* scratch = static_cast<ThreadScratch*>(calloc(1, sizeof(ThreadScratch)));
    // A null from calloc is stored too and counts as success; freeing later skips it.
    if (!TlsSetValue(scratch_slot, scratch)) {
        free(scratch);
        return 1;
    }
    scratch_stored = 1;
    return 0;
}

ThreadScratch* thread_scratch() {
    if (scratch_slot == NO_TLS_SLOT) {
        return nullptr;
    }
    return static_cast<ThreadScratch*>(TlsGetValue(scratch_slot));
}

static void free_scratch_record() {
    ThreadScratch* scratch = static_cast<ThreadScratch*>(TlsGetValue(scratch_slot));
    if (scratch == nullptr) {
        return;
    }
    for (wchar_t*& slot : scratch->slots) {
        free(slot);
        slot = nullptr;
    }
    free(scratch);
    TlsSetValue(scratch_slot, nullptr);
}

void thread_scratch_release() {
    if (scratch_stored) {
        free_scratch_record();
        scratch_stored = 0;
    }
    // Tested apart from the record, since a failed TlsSetValue leaves the slot allocated with
    // nothing stored.
    if (scratch_slot != NO_TLS_SLOT) {
        TlsFree(scratch_slot);
        scratch_slot = NO_TLS_SLOT;
    }
}
