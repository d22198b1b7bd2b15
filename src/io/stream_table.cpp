// The stream table: the state bits, abilities and indicators of each stream,
// and the device and console tests.
#include "io/stream_table.h"

#include <io.h>

#include <cstring>

namespace {

enum : int {
    STREAM_TABLE_SIZE = 64,
};

// What the layer knows about one stream; a free entry has a null stream.
struct StreamEntry {
    FILE* stream;
    uint32_t bits;
    int abilities;
    int error;
    int eof;
    // Set once a console call has failed on the stream's character device:
    // a device that is not a console (the null device, a port) stays one.
    int not_console;
};

} // namespace

static StreamEntry stream_table[STREAM_TABLE_SIZE];

// The read/write ability of a stream the layer did not open itself. The
// standard streams have fixed directions; any other stream (one made with
// _fdopen, say) is treated as open for update, because its mode cannot be
// asked of the runtime.
static int default_abilities(FILE* stream) {
    if (stream == stdin) {
        return STREAM_ABILITY_READ;
    }
    if (stream == stdout || stream == stderr) {
        return STREAM_ABILITY_WRITE;
    }
    return STREAM_ABILITY_READ | STREAM_ABILITY_WRITE;
}

static StreamEntry* find_entry(FILE* stream) {
    if (stream == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < STREAM_TABLE_SIZE; ++i) {
        if (stream_table[i].stream == stream) {
            return &stream_table[i];
        }
    }
    return nullptr;
}

// Gives the stream a fresh entry with all bits and indicators clear, reusing
// its old entry when there is one. Null when the table is full.
static StreamEntry* add_entry(FILE* stream, int abilities) {
    StreamEntry* entry = find_entry(stream);
    if (entry == nullptr) {
        for (int i = 0; i < STREAM_TABLE_SIZE; ++i) {
            if (stream_table[i].stream == nullptr) {
                entry = &stream_table[i];
                break;
            }
        }
    }
    if (entry == nullptr) {
        return nullptr;
    }
    entry->stream = stream;
    entry->bits = 0;
    entry->abilities = abilities;
    entry->error = 0;
    entry->eof = 0;
    entry->not_console = 0;
    return entry;
}

// The entry of a stream, made on first use for a stream opened elsewhere.
static StreamEntry* entry_for_update(FILE* stream) {
    if (stream == nullptr) {
        return nullptr;
    }
    StreamEntry* entry = find_entry(stream);
    if (entry == nullptr) {
        entry = add_entry(stream, default_abilities(stream));
    }
    return entry;
}

int add_stream_entry(FILE* stream, int abilities) {
    return add_entry(stream, abilities) != nullptr ? 1 : 0;
}

void drop_stream_entry(FILE* stream) {
    StreamEntry* entry = find_entry(stream);
    if (entry != nullptr) {
        memset(entry, 0, sizeof(*entry));
    }
}

HANDLE stream_handle(FILE* stream) {
    int descriptor = _fileno(stream);
    if (descriptor < 0) {
        return nullptr;
    }
    intptr_t handle = _get_osfhandle(descriptor);
    if (handle == -1 || handle == -2 || handle == 0) {
        return nullptr;
    }
    // The C runtime hands the handle out as an integer.
    return reinterpret_cast<HANDLE>(handle); // NOLINT(performance-no-int-to-ptr)
}

int is_character_device(FILE* stream) {
    int descriptor = _fileno(stream);
    return descriptor >= 0 && _isatty(descriptor) != 0;
}

int stream_is_console(FILE* stream) {
    if (stream == nullptr || !is_character_device(stream)) {
        return 0;
    }
    HANDLE handle = stream_handle(stream);
    if (handle == nullptr) {
        return 0;
    }
    StreamEntry* entry = entry_for_update(stream);
    if (entry != nullptr && entry->not_console) {
        return 0;
    }
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        return 1;
    }
    if (entry != nullptr) {
        entry->not_console = 1;
    }
    return 0;
}

uint32_t stream_bits(FILE* stream) {
    const StreamEntry* entry = find_entry(stream);
    return entry != nullptr ? entry->bits : 0;
}

void stream_set_bits(FILE* stream, uint32_t bits) {
    StreamEntry* entry = entry_for_update(stream);
    if (entry != nullptr) {
        entry->bits |= bits;
    }
}

void stream_clear_bits(FILE* stream, uint32_t bits) {
    StreamEntry* entry = find_entry(stream);
    if (entry != nullptr) {
        entry->bits &= ~bits;
    }
}

static int stream_abilities(FILE* stream) {
    const StreamEntry* entry = find_entry(stream);
    return entry != nullptr ? entry->abilities : default_abilities(stream);
}

int stream_can_read(FILE* stream) {
    return (stream_abilities(stream) & STREAM_ABILITY_READ) != 0;
}

int stream_can_write(FILE* stream) {
    return (stream_abilities(stream) & STREAM_ABILITY_WRITE) != 0;
}

void stream_set_error(FILE* stream) {
    StreamEntry* entry = entry_for_update(stream);
    if (entry != nullptr) {
        entry->error = 1;
    }
}

void stream_set_eof(FILE* stream) {
    StreamEntry* entry = entry_for_update(stream);
    if (entry != nullptr) {
        entry->eof = 1;
    }
}

int stream_has_error(FILE* stream) {
    if (ferror(stream)) {
        return 1;
    }
    const StreamEntry* entry = find_entry(stream);
    return entry != nullptr && entry->error;
}

int stream_at_eof(FILE* stream) {
    if (feof(stream)) {
        return 1;
    }
    const StreamEntry* entry = find_entry(stream);
    return entry != nullptr && entry->eof;
}
