// The tables of the plan's and the record's words, one for each kind, in the
// order of its enum.
#include "record/file_words.h"

#include <cstring>

static const char* const LINE_WORDS[] = {
    "varnek-plan", "varnek-run", "preview", "started", "action", "take",  "list",
    "item",        "refused",    "invalid", "unrecorded", "stopped", "ended", "end",
};
static const char* const ANSWER_WORDS[] = {"no", "yes"};
static const char* const ACTION_WORDS[] = {"trash", "remove"};
static const char* const TAKE_WORDS[] = {"files", "files-and-folders"};
static const char* const LIST_WORDS[] = {"file", "console", "pipe", "device", "stdin", "missing"};
static const char* const ITEM_WORDS[] = {"file", "folder"};
static const char* const REFUSAL_WORDS[] = {
    "read-only",     "not-windows-name", "not-listed-entry", "path-too-long", "unresolved",
    "device",        "link",             "holds-link",       "mount-point",   "mounts-unknown",
    "trash-missing", "trash-elsewhere",  "trash-full",       "search-broken",
    "not-in-bin",    "path-taken",       "way-changed",      "ambiguous",     "removed-for-good",
    "not-restorable",
};
static const char* const STOP_WORDS[] = {
    "usage",         "invalid-parameter", "bad-date", "no-name", "conflict",
    "list-file-error", "aborted",         "out-of-memory", "undo",
};

template <size_t N>
constexpr int table_size(const char* const (&)[N]) {
    return static_cast<int>(N);
}

static_assert(table_size(LINE_WORDS) == LINE_END + 1, "a record name without its word");
static_assert(table_size(ANSWER_WORDS) == ANSWER_YES + 1, "an answer without its word");
static_assert(table_size(ACTION_WORDS) == ACTION_REMOVE + 1, "an action without its word");
static_assert(table_size(TAKE_WORDS) == TAKE_FILES_AND_FOLDERS + 1, "a take without its word");
static_assert(table_size(LIST_WORDS) == LIST_KIND_MISSING + 1, "a list kind without its word");
static_assert(table_size(ITEM_WORDS) == KIND_FOLDER + 1, "an item kind without its word");
static_assert(table_size(REFUSAL_WORDS) == PLAN_NOT_RESTORABLE + 1,
              "a refusal without its word");
static_assert(table_size(STOP_WORDS) == STOP_UNDO + 1, "a stop without its word");

struct WordTable {
    const char* kind;
    const char* const* words;
    int count;
};

static constexpr WordTable TABLES[] = {
    {"line", LINE_WORDS, table_size(LINE_WORDS)},
    {"answer", ANSWER_WORDS, table_size(ANSWER_WORDS)},
    {"action", ACTION_WORDS, table_size(ACTION_WORDS)},
    {"take", TAKE_WORDS, table_size(TAKE_WORDS)},
    {"list", LIST_WORDS, table_size(LIST_WORDS)},
    {"item", ITEM_WORDS, table_size(ITEM_WORDS)},
    {"refusal", REFUSAL_WORDS, table_size(REFUSAL_WORDS)},
    {"stop", STOP_WORDS, table_size(STOP_WORDS)},
};
static_assert(sizeof TABLES / sizeof TABLES[0] == WORD_KINDS, "a kind of word without its table");

static const WordTable* table_of(WordKind kind) {
    return kind >= 0 && kind < WORD_KINDS ? &TABLES[kind] : nullptr;
}

const char* file_word(WordKind kind, int word) {
    const WordTable* table = table_of(kind);
    return table != nullptr && word >= 0 && word < table->count ? table->words[word]
                                                                : "unknown";
}

int file_word_count(WordKind kind) {
    const WordTable* table = table_of(kind);
    return table != nullptr ? table->count : 0;
}

int file_word_find(WordKind kind, const char* text, size_t length) {
    const WordTable* table = table_of(kind);
    if (table == nullptr) {
        return -1;
    }
    for (int word = 0; word < table->count; ++word) {
        if (strlen(table->words[word]) == length &&
            memcmp(table->words[word], text, length) == 0) {
            return word;
        }
    }
    return -1;
}

const char* word_kind_name(WordKind kind) {
    const WordTable* table = table_of(kind);
    return table != nullptr ? table->kind : "unknown";
}
