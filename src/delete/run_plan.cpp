// The plan file: records buffered in memory and written with WriteFile, so
// that no conversion of the runtime's streams comes between the program's
// text and the file's bytes.
#include "delete/run_plan.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/text_units.h"
#include "base/wine_host.h"

struct RunPlan {
    HANDLE file;
    char* buffer;
    size_t used;
    uint32_t items;
    int failed; // a write failed, or a record did not fit
};

static const size_t PLAN_BUFFER_BYTES = 65536;

static const char* const REFUSAL_WORDS[] = {
    "read-only",     "not-windows-name", "not-listed-entry", "path-too-long", "unresolved",
    "device",        "link",             "holds-link",       "mount-point",   "mounts-unknown",
    "trash-missing", "trash-elsewhere",  "trash-full",
    "not-in-bin",    "path-taken",       "way-changed",      "ambiguous",     "removed-for-good",
    "not-restorable",
};

const char* plan_refusal_word(PlanRefusal reason) {
    size_t index = static_cast<size_t>(reason);
    return index < sizeof REFUSAL_WORDS / sizeof REFUSAL_WORDS[0] ? REFUSAL_WORDS[index] : "unknown";
}

static const char HEX_DIGITS[] = "0123456789ABCDEF";

// Appends one byte, escaped or not, when it fits; gives the new length or 0.
static size_t put_byte(char* out, size_t used, size_t capacity, unsigned char byte, int escape) {
    size_t need = escape ? 3 : 1;
    if (used + need >= capacity) {
        return 0;
    }
    if (escape) {
        out[used++] = '%';
        out[used++] = HEX_DIGITS[byte >> 4];
        out[used++] = HEX_DIGITS[byte & 0xF];
    } else {
        out[used++] = static_cast<char>(byte);
    }
    return used;
}

static int is_escaped_ascii(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F || byte == '%';
}

size_t plan_escape_text(const wchar_t* text, char* out, size_t capacity) {
    if (capacity == 0) {
        return 0;
    }
    size_t used = 0;
    for (size_t i = 0; text[i] != L'\0'; ++i) {
        uint32_t unit = static_cast<uint32_t>(text[i]) & 0xFFFF;
        uint32_t point = unit;
        int lone = 0;
        uint32_t next = static_cast<uint32_t>(text[i + 1]) & 0xFFFF;
        if (is_high_surrogate(unit) && is_low_surrogate(next)) {
            point = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
            ++i;
        } else if (is_surrogate(unit)) {
            lone = 1;
        }
        unsigned char bytes[4];
        size_t count = 0;
        if (point < 0x80) {
            bytes[count++] = static_cast<unsigned char>(point);
        } else if (point < 0x800) {
            bytes[count++] = static_cast<unsigned char>(0xC0 | (point >> 6));
            bytes[count++] = static_cast<unsigned char>(0x80 | (point & 0x3F));
        } else if (point < 0x10000) {
            bytes[count++] = static_cast<unsigned char>(0xE0 | (point >> 12));
            bytes[count++] = static_cast<unsigned char>(0x80 | ((point >> 6) & 0x3F));
            bytes[count++] = static_cast<unsigned char>(0x80 | (point & 0x3F));
        } else {
            bytes[count++] = static_cast<unsigned char>(0xF0 | (point >> 18));
            bytes[count++] = static_cast<unsigned char>(0x80 | ((point >> 12) & 0x3F));
            bytes[count++] = static_cast<unsigned char>(0x80 | ((point >> 6) & 0x3F));
            bytes[count++] = static_cast<unsigned char>(0x80 | (point & 0x3F));
        }
        for (size_t b = 0; b < count; ++b) {
            int escape = lone || (count == 1 && is_escaped_ascii(bytes[b]));
            used = put_byte(out, used, capacity, bytes[b], escape);
            if (used == 0) {
                out[0] = '\0';
                return 0;
            }
        }
    }
    out[used] = '\0';
    return used;
}

// The length of the UTF-8 sequence that starts at bytes (at most length
// bytes), or 0 when no valid one starts there: no overlong form, no
// surrogate, nothing above U+10FFFF.
static size_t utf8_sequence(const unsigned char* bytes, size_t length) {
    unsigned char lead = bytes[0];
    size_t count = 0;
    uint32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 2;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 3;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 4;
        least = 0x10000;
    } else {
        return 0;
    }
    if (count > length) {
        return 0;
    }
    uint32_t point = lead & (0x7F >> count);
    for (size_t i = 1; i < count; ++i) {
        if ((bytes[i] & 0xC0) != 0x80) {
            return 0;
        }
        point = (point << 6) | (bytes[i] & 0x3F);
    }
    if (point < least || point > 0x10FFFF || is_surrogate(point)) {
        return 0;
    }
    return count;
}

size_t plan_escape_bytes(const char* bytes, size_t length, char* out, size_t capacity) {
    if (capacity == 0) {
        return 0;
    }
    const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes);
    size_t used = 0;
    size_t i = 0;
    while (i < length) {
        size_t count = in[i] < 0x80 ? 1 : utf8_sequence(in + i, length - i);
        if (count == 0) {
            used = put_byte(out, used, capacity, in[i], 1);
            count = 1;
        } else if (count == 1) {
            used = put_byte(out, used, capacity, in[i], is_escaped_ascii(in[i]));
        } else {
            for (size_t b = 0; b < count; ++b) {
                used = put_byte(out, used, capacity, in[i + b], 0);
                if (used == 0) {
                    break;
                }
            }
        }
        if (used == 0) {
            out[0] = '\0';
            return 0;
        }
        i += count;
    }
    out[used] = '\0';
    return used;
}

static void flush_plan(RunPlan* plan) {
    size_t done = 0;
    while (done < plan->used) {
        DWORD written = 0;
        if (!WriteFile(plan->file, plan->buffer + done, static_cast<DWORD>(plan->used - done),
                       &written, nullptr) ||
            written == 0) {
            plan->failed = 1;
            break;
        }
        done += written;
    }
    plan->used = 0;
}

static void put_text(RunPlan* plan, const char* text, size_t length) {
    if (plan->failed) {
        return;
    }
    while (length > 0) {
        size_t room = PLAN_BUFFER_BYTES - plan->used;
        size_t part = length < room ? length : room;
        memcpy(plan->buffer + plan->used, text, part);
        plan->used += part;
        text += part;
        length -= part;
        if (plan->used == PLAN_BUFFER_BYTES) {
            flush_plan(plan);
            if (plan->failed) {
                return;
            }
        }
    }
}

static void put_word(RunPlan* plan, const char* word) {
    put_text(plan, word, strlen(word));
}

// A field in its escaped form, made into a block of capacity bytes by
// escape (which gives the length, 0 when it does not fit). A UTF-16 unit
// becomes at most three bytes, each escaped at most into three; a byte at
// most into three.
static void put_escaped(RunPlan* plan, size_t capacity, int empty,
                        size_t (*escape)(const void* source, char* out, size_t capacity),
                        const void* source) {
    char* field = static_cast<char*>(malloc(capacity));
    if (field == nullptr) {
        plan->failed = 1;
        return;
    }
    size_t length = escape(source, field, capacity);
    if (length == 0 && !empty) {
        plan->failed = 1;
    } else {
        put_text(plan, field, length);
    }
    free(field);
}

static size_t escape_text_field(const void* source, char* out, size_t capacity) {
    return plan_escape_text(static_cast<const wchar_t*>(source), out, capacity);
}

static size_t escape_bytes_field(const void* source, char* out, size_t capacity) {
    const char* bytes = static_cast<const char*>(source);
    return plan_escape_bytes(bytes, strlen(bytes), out, capacity);
}

static void put_field(RunPlan* plan, const wchar_t* text) {
    size_t length = wcslen(text);
    put_escaped(plan, 9 * length + 1, length == 0, escape_text_field, text);
}

static void put_bytes_field(RunPlan* plan, const char* bytes) {
    size_t length = strlen(bytes);
    put_escaped(plan, 3 * length + 1, length == 0, escape_bytes_field, bytes);
}

// The path field and, after a tab, the Unix path that Wine makes of it.
static void put_paths(RunPlan* plan, const wchar_t* path) {
    put_field(plan, path);
    put_word(plan, "\t");
    char* unix_path = wine_unix_path(path);
    if (unix_path != nullptr && unix_path[0] != '\0') {
        put_bytes_field(plan, unix_path);
    } else {
        put_word(plan, "-");
    }
    wine_free(unix_path);
}

RunPlan* run_plan_open(const wchar_t* path) {
    if (path == nullptr || path[0] == L'\0') {
        return nullptr;
    }
    RunPlan* plan = static_cast<RunPlan*>(malloc(sizeof(RunPlan)));
    if (plan == nullptr) {
        return nullptr;
    }
    plan->buffer = static_cast<char*>(malloc(PLAN_BUFFER_BYTES));
    plan->file = plan->buffer != nullptr
                     ? CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr)
                     : INVALID_HANDLE_VALUE;
    if (plan->file == INVALID_HANDLE_VALUE) {
        free(plan->buffer);
        free(plan);
        return nullptr;
    }
    // A plan goes into a file on disk, never to a device or a pipe that a
    // name such as CON or NUL opens.
    if (GetFileType(plan->file) != FILE_TYPE_DISK) {
        CloseHandle(plan->file);
        free(plan->buffer);
        free(plan);
        return nullptr;
    }
    plan->used = 0;
    plan->items = 0;
    plan->failed = 0;
    put_word(plan, "varnek-plan\t1\n");
    return plan;
}

void run_plan_header(RunPlan* plan, int preview, int permanent, int folders) {
    if (plan == nullptr) {
        return;
    }
    put_word(plan, preview ? "preview\tyes\n" : "preview\tno\n");
    put_word(plan, permanent ? "action\tremove\n" : "action\ttrash\n");
    put_word(plan, folders ? "take\tfiles-and-folders\n" : "take\tfiles\n");
}

void run_plan_list(RunPlan* plan, const char* kind, const wchar_t* name) {
    if (plan == nullptr) {
        return;
    }
    put_word(plan, "list\t");
    put_word(plan, kind);
    put_word(plan, "\t");
    put_field(plan, name);
    put_word(plan, "\n");
}

void run_plan_item(RunPlan* plan, int folder, const wchar_t* full_path) {
    if (plan == nullptr) {
        return;
    }
    put_word(plan, folder ? "item\tfolder\t" : "item\tfile\t");
    put_paths(plan, full_path);
    put_word(plan, "\n");
    ++plan->items;
}

void run_plan_refused(RunPlan* plan, PlanRefusal reason, const wchar_t* shown,
                      const wchar_t* full) {
    if (plan == nullptr) {
        return;
    }
    put_word(plan, "refused\t");
    put_word(plan, plan_refusal_word(reason));
    put_word(plan, "\t");
    if (full != nullptr) {
        put_paths(plan, full);
    } else {
        put_field(plan, shown);
        put_word(plan, "\t-");
    }
    put_word(plan, "\n");
}

void run_plan_invalid(RunPlan* plan, const wchar_t* argument) {
    if (plan == nullptr) {
        return;
    }
    put_word(plan, "invalid\t");
    put_field(plan, argument);
    put_word(plan, "\n");
}

void run_plan_stopped(RunPlan* plan, const char* why) {
    if (plan == nullptr) {
        return;
    }
    put_word(plan, "stopped\t");
    put_word(plan, why);
    put_word(plan, "\n");
}

static int release_plan(RunPlan* plan) {
    int failed = plan->failed;
    if (!CloseHandle(plan->file)) {
        failed = 1;
    }
    free(plan->buffer);
    free(plan);
    return failed;
}

int run_plan_close(RunPlan* plan) {
    if (plan == nullptr) {
        return 1;
    }
    char end[32];
    int length = snprintf(end, sizeof end, "end\t%u\n", static_cast<unsigned>(plan->items));
    if (length > 0 && static_cast<size_t>(length) < sizeof end) {
        put_text(plan, end, static_cast<size_t>(length));
    } else {
        plan->failed = 1;
    }
    if (!plan->failed) {
        flush_plan(plan);
    }
    if (!plan->failed && !FlushFileBuffers(plan->file)) {
        plan->failed = 1;
    }
    return release_plan(plan);
}

void run_plan_abandon(RunPlan* plan) {
    if (plan == nullptr) {
        return;
    }
    if (!plan->failed) {
        flush_plan(plan);
    }
    (void)release_plan(plan);
}
