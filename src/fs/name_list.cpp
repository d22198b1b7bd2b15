// The name list: appending, reading, marks, sorting a section, releasing.
#include "fs/name_list.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "fs/natural_order.h"

// Below this capacity the buffer grows fourfold; from it on, by this step.
static constexpr uint64_t NAME_LIST_FIRST_CAPACITY = 1024;
static constexpr uint64_t NAME_LIST_GROWTH_STEP = 0x100000;

// The walker's failed outcome.
static NameListHandle walk_failed_handle = {nullptr, 1};
NameListHandle* const WALK_FAILED = &walk_failed_handle;

// Frees a handle's record and its buffer; the handle then has no list.
static void free_record(NameListHandle* handle) {
    if (handle->list != nullptr) {
        free(handle->list->buffer);
        free(handle->list);
        handle->list = nullptr;
    }
}

// The record goes and the handle stays behind in the failed state, so that
// every later append on it is refused and reading it yields nothing.
static void fail_handle(NameListHandle* handle) {
    free_record(handle);
    handle->failed = 1;
}

// The next capacity in the growth rule: fourfold up to 1,048,576 characters,
// then steps of 1,048,576 characters, which keeps appends amortised without
// doubling very large lists.
static uint64_t grown_capacity(uint64_t capacity) {
    if (capacity == 0) {
        return NAME_LIST_FIRST_CAPACITY;
    }
    if (capacity < NAME_LIST_GROWTH_STEP) {
        return capacity * 4;
    }
    return capacity + NAME_LIST_GROWTH_STEP;
}

NameListHandle* name_list_new() {
    NameListHandle* handle = static_cast<NameListHandle*>(malloc(sizeof(NameListHandle)));
    if (handle == nullptr) {
        return nullptr;
    }
    handle->list = nullptr;
    handle->failed = 0;
    return handle;
}

int name_list_append(NameListHandle* handle, const wchar_t* name) {
    if (handle == nullptr || handle->failed || name == nullptr) {
        return 1;
    }
    uint64_t length = wcslen(name);
    if (length == 0) {
        return 1;
    }
    if (handle->list == nullptr) {
        NameList* list = static_cast<NameList*>(calloc(1, sizeof(NameList)));
        if (list == nullptr) {
            handle->failed = 1;
            return 1;
        }
        list->buffer = nullptr;
        handle->list = list;
    }
    NameList* list = handle->list;

    // The name, its NUL and the list's closing NUL must all fit.
    uint64_t needed = list->write_pos + length + 2;
    if (list->capacity < needed) {
        uint64_t capacity = list->capacity;
        while (capacity < needed) {
            capacity = grown_capacity(capacity);
        }
        if (capacity > SIZE_MAX / sizeof(wchar_t)) {
            fail_handle(handle);
            return 1;
        }
        wchar_t* buffer = static_cast<wchar_t*>(
            realloc(list->buffer, static_cast<size_t>(capacity) * sizeof(wchar_t)));
        if (buffer == nullptr) {
            fail_handle(handle);
            return 1;
        }
        list->buffer = buffer;
        list->capacity = capacity;
    }

    // A new list has capacity 0 (calloc), so the buffer was grown above
    // before its first copy; the analyser does not follow calloc's zeros.
    // NOLINTNEXTLINE(clang-analyzer-unix.cstring.NullArg)
    memcpy(list->buffer + list->write_pos, name, (length + 1) * sizeof(wchar_t));
    list->write_pos += length + 1;
    list->buffer[list->write_pos] = L'\0';
    list->count += 1;
    return 0;
}

// The list of a handle that can be read, or null for no handle, no list yet
// or the failed state.
static NameList* readable_list(NameListHandle* handle) {
    if (handle == nullptr || handle->failed || handle->list == nullptr ||
        handle->list->buffer == nullptr) {
        return nullptr;
    }
    return handle->list;
}

const wchar_t* name_list_first(NameListHandle* handle) {
    NameList* list = readable_list(handle);
    if (list == nullptr) {
        return nullptr;
    }
    list->read_pos = 0;
    if (list->buffer[0] == L'\0') {
        return nullptr;
    }
    return list->buffer;
}

const wchar_t* name_list_next(NameListHandle* handle) {
    NameList* list = readable_list(handle);
    if (list == nullptr) {
        return nullptr;
    }
    // The cursor never moves past the closing empty name, so reading on after
    // the end keeps answering null.
    const wchar_t* current = list->buffer + list->read_pos;
    if (*current == L'\0') {
        return nullptr;
    }
    list->read_pos += wcslen(current) + 1;
    const wchar_t* next = list->buffer + list->read_pos;
    if (*next == L'\0') {
        return nullptr;
    }
    return next;
}

void name_list_release(NameListHandle* handle) {
    // The walker's failed outcome is a shared static handle, never freed.
    if (handle == nullptr || handle == WALK_FAILED) {
        return;
    }
    free_record(handle);
    free(handle);
}

ListMark name_list_mark(const NameListHandle* handle) {
    ListMark mark = {};
    if (handle != nullptr && handle->list != nullptr) {
        mark.offset = handle->list->write_pos;
        mark.count = handle->list->count;
    }
    return mark;
}

// Adapters for qsort, whose entries are pointers to the names. A name that
// begins with the mark of a name no path can hold (U+0001, which no file
// name holds) is ordered by the name after the mark, among the others.
static const wchar_t* ordered_name(const void* entry) {
    const wchar_t* name = *static_cast<const wchar_t* const*>(entry);
    return name[0] == L'\x0001' ? name + 1 : name;
}

static int compare_entries_natural(const void* x, const void* y) {
    return compare_names_natural(ordered_name(x), ordered_name(y));
}

static int compare_entries_locale(const void* x, const void* y) {
    return compare_names_locale(ordered_name(x), ordered_name(y));
}

static int compare_entries_code_units(const void* x, const void* y) {
    return wcscmp(ordered_name(x), ordered_name(y));
}

int name_list_sort(NameListHandle* handle, ListMark mark, unsigned mode) {
    if (handle == nullptr || (handle->list == nullptr && !handle->failed)) {
        return 0;
    }
    if (handle->failed) {
        return 1;
    }
    NameList* list = handle->list;
    if (mark.offset > list->write_pos || mark.count > list->count) {
        return 1;
    }
    uint64_t n = list->count - mark.count;
    if (n <= 1) {
        return 0;
    }
    if (n > SIZE_MAX / sizeof(wchar_t*)) {
        return 1;
    }

    // Only pointers move during the sort; the section is rebuilt once after.
    const wchar_t** index =
        static_cast<const wchar_t**>(malloc(static_cast<size_t>(n) * sizeof(wchar_t*)));
    if (index == nullptr) {
        return 1;
    }
    const wchar_t* section = list->buffer + mark.offset;
    const wchar_t* end = list->buffer + list->write_pos;
    const wchar_t* name = section;
    uint64_t found = 0;
    while (found < n && name < end) {
        index[found] = name;
        found += 1;
        name += wcslen(name) + 1;
    }
    // A mark whose count does not agree with its offset cannot be sorted.
    if (found != n) {
        free(index);
        return 1;
    }

    int (*compare)(const void*, const void*) = compare_entries_code_units;
    if (mode & ORDER_NATURAL) {
        compare = compare_entries_natural;
    } else if (mode & ORDER_LOCALE) {
        compare = compare_entries_locale;
    }
    qsort(index, static_cast<size_t>(n), sizeof(wchar_t*), compare);

    size_t section_length = static_cast<size_t>(list->write_pos - mark.offset);
    wchar_t* rebuilt = static_cast<wchar_t*>(malloc(section_length * sizeof(wchar_t)));
    if (rebuilt == nullptr) {
        free(index);
        return 1;
    }
    size_t position = 0;
    for (uint64_t k = 0; k < n; ++k) {
        const wchar_t* next = (mode & ORDER_REVERSE) ? index[n - 1 - k] : index[k];
        size_t size = wcslen(next) + 1;
        memcpy(rebuilt + position, next, size * sizeof(wchar_t));
        position += size;
    }
    memcpy(list->buffer + mark.offset, rebuilt, section_length * sizeof(wchar_t));
    free(rebuilt);
    free(index);
    return 0;
}
