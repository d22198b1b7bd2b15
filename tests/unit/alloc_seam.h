// A seam in the heap calls for the allocation-failure tests. Their programs
// are linked with --wrap for malloc, realloc, calloc and free, so every call
// the program's code makes to one of them lands in the __wrap_ functions
// below, which pass it on to the C runtime (the __real_ names).
//
// While the seam is armed it counts allocations (malloc, calloc, and realloc
// to a non-zero size) and makes the n-th one fail with a null result; a
// failed realloc leaves its block as it was, as the runtime's does. It also
// keeps the blocks allocated while armed until they are freed, armed or not,
// so that a test can check after the call and the release of its result that
// nothing was leaked. Arm it only around the call under test: GoogleTest and
// the test's own containers allocate too.
//
// The wrappers are definitions: include this header in one file of a program
// only (each *_alloc_test.cpp is a program of its own).
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
void* __real_malloc(size_t size);
void* __real_realloc(void* block, size_t size);
void* __real_calloc(size_t count, size_t size);
void __real_free(void* block);
}

enum : size_t {
    ALLOC_SEAM_TRACKED = 4096, // blocks allocated while armed that can be watched
};

struct AllocSeam {
    int armed;
    uint64_t fail_at;     // the allocation, counted from 1, that fails; 0 for none
    uint64_t allocations; // allocations counted since arming
    int failure_hit;      // the failing allocation was reached
    void* live[ALLOC_SEAM_TRACKED];
    size_t live_count;
    int overflowed;       // more blocks were live than could be watched
};

inline AllocSeam alloc_seam;

inline void seam_watch(void* block) {
    if (block == nullptr) {
        return;
    }
    if (alloc_seam.live_count == ALLOC_SEAM_TRACKED) {
        alloc_seam.overflowed = 1;
        return;
    }
    alloc_seam.live[alloc_seam.live_count++] = block;
}

// Stops watching block; returns 1 when it was watched.
inline int seam_forget(void* block) {
    for (size_t k = 0; k < alloc_seam.live_count; ++k) {
        if (alloc_seam.live[k] == block) {
            alloc_seam.live[k] = alloc_seam.live[--alloc_seam.live_count];
            return 1;
        }
    }
    return 0;
}

// Counts one allocation; returns 1 when this one is to fail.
inline int seam_should_fail() {
    if (!alloc_seam.armed) {
        return 0;
    }
    alloc_seam.allocations += 1;
    if (alloc_seam.fail_at != 0 && alloc_seam.allocations == alloc_seam.fail_at) {
        alloc_seam.failure_hit = 1;
        return 1;
    }
    return 0;
}

extern "C" void* __wrap_malloc(size_t size) {
    if (seam_should_fail()) {
        return nullptr;
    }
    void* block = __real_malloc(size);
    if (alloc_seam.armed) {
        seam_watch(block);
    }
    return block;
}

extern "C" void* __wrap_calloc(size_t count, size_t size) {
    if (seam_should_fail()) {
        return nullptr;
    }
    void* block = __real_calloc(count, size);
    if (alloc_seam.armed) {
        seam_watch(block);
    }
    return block;
}

extern "C" void* __wrap_realloc(void* block, size_t size) {
    // A resize to nothing frees the block; it is no allocation.
    if (size == 0) {
        seam_forget(block);
        return __real_realloc(block, size);
    }
    if (seam_should_fail()) {
        return nullptr;
    }
    void* moved = __real_realloc(block, size);
    if (moved != nullptr) {
        // A watched block stays watched where it moved to; a new block made
        // while armed is watched from now on. A block from before arming
        // belongs to someone else and is left alone.
        if (block == nullptr) {
            if (alloc_seam.armed) {
                seam_watch(moved);
            }
        } else if (seam_forget(block)) {
            seam_watch(moved);
        }
    }
    return moved;
}

extern "C" void __wrap_free(void* block) {
    if (block != nullptr) {
        seam_forget(block);
    }
    __real_free(block);
}

// Arms the seam so that allocation number fail_at (from 1) fails; 0 only
// counts. Watching starts afresh.
inline void alloc_seam_arm(uint64_t fail_at) {
    alloc_seam.fail_at = fail_at;
    alloc_seam.allocations = 0;
    alloc_seam.failure_hit = 0;
    alloc_seam.live_count = 0;
    alloc_seam.overflowed = 0;
    alloc_seam.armed = 1;
}

inline void alloc_seam_disarm() {
    alloc_seam.armed = 0;
}

// Blocks allocated while the seam was last armed that are still not freed,
// not counting kept (a block the program keeps on purpose, or null).
inline size_t alloc_seam_live_blocks(const void* kept) {
    size_t live = 0;
    for (size_t k = 0; k < alloc_seam.live_count; ++k) {
        if (alloc_seam.live[k] != kept) {
            live += 1;
        }
    }
    return live;
}

// The failure points a test walks through: 1, 2, 3, ... until a run comes
// through without reaching the failing allocation, but never beyond this.
enum : uint64_t {
    ALLOC_SEAM_MAX_POINTS = 2000,
};
