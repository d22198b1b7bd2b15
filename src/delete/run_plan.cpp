// The plan file: records buffered in memory and written with WriteFile, so
// that no conversion of the runtime's streams comes between the program's
// text and the file's bytes.
#include "delete/run_plan.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/wine_host.h"
#include "record/record_fields.h"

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
    return field_escape_text(static_cast<const wchar_t*>(source), out, capacity);
}

static size_t escape_bytes_field(const void* source, char* out, size_t capacity) {
    const char* bytes = static_cast<const char*>(source);
    return field_escape_bytes(bytes, strlen(bytes), out, capacity);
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
