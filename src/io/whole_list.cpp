// Lists read whole, and the UTF-8 test that decides how their bytes are read.
#include "io/whole_list.h"

#include <cstdlib>

enum : size_t {
    WHOLE_LIST_FIRST_BLOCK = 65536,
};

int read_whole_list(FILE* stream, unsigned char** bytes, size_t* length) {
    *bytes = nullptr;
    *length = 0;
    size_t capacity = WHOLE_LIST_FIRST_BLOCK;
    unsigned char* block = static_cast<unsigned char*>(malloc(capacity));
    if (block == nullptr) {
        return -1;
    }
    size_t used = 0;
    for (;;) {
        if (used == capacity) {
            // The block doubles; a size that would wrap is no memory.
            if (capacity > static_cast<size_t>(-1) / 2) {
                free(block);
                return -1;
            }
            unsigned char* larger = static_cast<unsigned char*>(realloc(block, capacity * 2));
            if (larger == nullptr) {
                free(block);
                return -1;
            }
            block = larger;
            capacity *= 2;
        }
        size_t got = fread(block + used, 1, capacity - used, stream);
        used += got;
        if (got == 0 || used < capacity) {
            if (ferror(stream)) {
                free(block);
                return -1;
            }
            if (feof(stream)) {
                break;
            }
        }
    }
    clearerr(stream);
    *bytes = block;
    *length = used;
    return 0;
}

int is_utf8_text(const unsigned char* bytes, size_t length) {
    int high = 0;
    size_t at = 0;
    while (at < length) {
        unsigned lead = bytes[at];
        if (lead < 0x80) {
            ++at;
            continue;
        }
        high = 1;
        size_t trail;
        unsigned low = 0x80;
        unsigned top = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            trail = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trail = 2;
            // E0 would be overlong below A0; ED above 9F encodes a surrogate.
            if (lead == 0xE0) {
                low = 0xA0;
            } else if (lead == 0xED) {
                top = 0x9F;
            }
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trail = 3;
            // F0 would be overlong below 90; F4 above 8F is past U+10FFFF.
            if (lead == 0xF0) {
                low = 0x90;
            } else if (lead == 0xF4) {
                top = 0x8F;
            }
        } else {
            return 0;
        }
        if (length - at - 1 < trail) {
            return 0;
        }
        unsigned second = bytes[at + 1];
        if (second < low || second > top) {
            return 0;
        }
        for (size_t i = 2; i <= trail; ++i) {
            if ((bytes[at + i] & 0xC0) != 0x80) {
                return 0;
            }
        }
        at += trail + 1;
    }
    return high;
}
