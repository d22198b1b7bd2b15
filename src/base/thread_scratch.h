// The per-thread record: owned text slots that outlive a call, such as the
// message lookup's copy of the last text it looked up.
#pragma once

// Five owned text slots. The message lookup keeps its copy of the last
// looked-up text in slots[1]; the others stay null.
struct ThreadScratch {
    wchar_t* slots[5];
};

// Makes the thread slot and the calling thread's record. 0, or 1 when the
// slot cannot be had. A record that cannot be allocated stays null: message
// lookups then give empty texts, and nothing else changes.
int thread_scratch_init();

// The calling thread's record, or null.
ThreadScratch* thread_scratch();

// Frees the calling thread's record and the slot.
void thread_scratch_release();
