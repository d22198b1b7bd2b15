// The preview's record of taken paths: an open-addressing hash set of heap
// copies, doubled whenever it is half full.
#include "delete/taken_items.h"

#include <cstdint>
#include <cstdlib>
#include <cwchar>

#include "parse/ascii_chars.h"

struct TakenItems {
    wchar_t** slots; // null for a free slot
    size_t capacity; // a power of two
    size_t used;
};

static const size_t TAKEN_FIRST_CAPACITY = 64;

static uint64_t hash_of(const wchar_t* text, size_t length) {
    uint64_t hash = 1469598103934665603ULL;
    for (size_t i = 0; i < length; ++i) {
        hash = (hash ^ static_cast<uint64_t>(ascii_lower(text[i]))) * 1099511628211ULL;
    }
    return hash;
}

static int same(const wchar_t* stored, const wchar_t* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (stored[i] == L'\0' || ascii_lower(stored[i]) != ascii_lower(text[i])) {
            return 0;
        }
    }
    return stored[length] == L'\0';
}

// The slot that holds the text, or the free slot where it would go.
static size_t slot_for(wchar_t* const* slots, size_t capacity, const wchar_t* text,
                       size_t length) {
    size_t mask = capacity - 1;
    size_t slot = static_cast<size_t>(hash_of(text, length)) & mask;
    while (slots[slot] != nullptr && !same(slots[slot], text, length)) {
        slot = (slot + 1) & mask;
    }
    return slot;
}

TakenItems* taken_items_new() {
    TakenItems* items = static_cast<TakenItems*>(malloc(sizeof(TakenItems)));
    if (items == nullptr) {
        return nullptr;
    }
    items->slots = static_cast<wchar_t**>(calloc(TAKEN_FIRST_CAPACITY, sizeof(wchar_t*)));
    if (items->slots == nullptr) {
        free(items);
        return nullptr;
    }
    items->capacity = TAKEN_FIRST_CAPACITY;
    items->used = 0;
    return items;
}

static int grow(TakenItems* items) {
    size_t capacity = items->capacity * 2;
    wchar_t** slots = static_cast<wchar_t**>(calloc(capacity, sizeof(wchar_t*)));
    if (slots == nullptr) {
        return 1;
    }
    for (size_t i = 0; i < items->capacity; ++i) {
        wchar_t* stored = items->slots[i];
        if (stored != nullptr) {
            slots[slot_for(slots, capacity, stored, wcslen(stored))] = stored;
        }
    }
    free(items->slots);
    items->slots = slots;
    items->capacity = capacity;
    return 0;
}

int taken_items_add(TakenItems* items, const wchar_t* full, size_t length) {
    if (items == nullptr) {
        return 1;
    }
    if ((items->used + 1) * 2 > items->capacity && grow(items) != 0) {
        return 1;
    }
    size_t slot = slot_for(items->slots, items->capacity, full, length);
    if (items->slots[slot] != nullptr) {
        return 0;
    }
    wchar_t* copy = static_cast<wchar_t*>(malloc((length + 1) * sizeof(wchar_t)));
    if (copy == nullptr) {
        return 1;
    }
    wmemcpy(copy, full, length);
    copy[length] = L'\0';
    items->slots[slot] = copy;
    ++items->used;
    return 0;
}

int taken_items_cover(const TakenItems* items, const wchar_t* full, size_t length) {
    if (items == nullptr || items->used == 0) {
        return 0;
    }
    // The path itself, and each folder above it: every part that ends
    // before a backslash.
    for (size_t end = 1; end <= length; ++end) {
        if (end == length || full[end] == L'\\') {
            size_t slot = slot_for(items->slots, items->capacity, full, end);
            if (items->slots[slot] != nullptr) {
                return 1;
            }
        }
    }
    return 0;
}

void taken_items_release(TakenItems* items) {
    if (items == nullptr) {
        return;
    }
    for (size_t i = 0; i < items->capacity; ++i) {
        free(items->slots[i]);
    }
    free(items->slots);
    free(items);
}
