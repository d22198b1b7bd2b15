// A fixed-seed generator (xorshift64) for the tests that draw many cases, so
// that every run sees the same ones.
#pragma once

#include <cstdint>

struct Rng {
    uint64_t state;
};

inline uint64_t next_value(Rng* rng) {
    rng->state ^= rng->state << 13;
    rng->state ^= rng->state >> 7;
    rng->state ^= rng->state << 17;
    return rng->state;
}

// A value from 0 to bound - 1.
inline uint32_t next_below(Rng* rng, uint32_t bound) {
    return static_cast<uint32_t>(next_value(rng) % bound);
}

// A value from low to high, both included.
inline int next_between(Rng* rng, int low, int high) {
    return low + static_cast<int>(next_below(rng, static_cast<uint32_t>(high - low + 1)));
}
