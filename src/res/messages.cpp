// Message lookup in the program's own string tables, with the language chosen
// once from the console's code pages.
#include "res/messages.h"

#include <cstdlib>
#include <cstring>

#include "base/text_copies.h"
#include "base/thread_scratch.h"

static int language_choice = LANG_CHOICE_UNDECIDED;

// The slot of the per-thread record that holds this module's copied text.
static const int COPY_SLOT = 1;

LANGID message_language() {
    if (language_choice == 1) {
        return LANGUAGE_ENGLISH;
    }
    if (language_choice == 0) {
        return LANGUAGE_THREAD;
    }
    // Without a console GetConsoleOutputCP gives 0, which matches no OEM code
    // page, so a detached or redirected-only process speaks English.
    if (GetOEMCP() != GetConsoleOutputCP()) {
        language_choice = 1;
        return LANGUAGE_ENGLISH;
    }
    // The neutral language lets FindResourceExW take the thread's language.
    language_choice = 0;
    return LANGUAGE_THREAD;
}

int load_string_entry(HMODULE module, unsigned id, LANGID language, const wchar_t** text,
                      unsigned* length) {
    unsigned block_number = (id / 16) + 1;
    if (block_number > 0xFFFF) {
        return 1;
    }
    HRSRC found = FindResourceExW(module, RT_STRING,
                                  MAKEINTRESOURCEW(block_number), language);
    if (found == nullptr) {
        return 1;
    }
    HGLOBAL loaded = LoadResource(module, found);
    if (loaded == nullptr) {
        return 1;
    }
    const wchar_t* entry = static_cast<const wchar_t*>(LockResource(loaded));
    if (entry == nullptr) {
        return 1;
    }
    // A block is 16 counted entries back to back: a length unit, then that
    // many code units. Stay inside the resource even if it is malformed.
    size_t units = SizeofResource(module, found) / sizeof(wchar_t);
    size_t position = 0;
    for (unsigned skip = id % 16; skip > 0; --skip) {
        if (position >= units) {
            return 1;
        }
        position += static_cast<size_t>(static_cast<unsigned short>(entry[position])) + 1;
    }
    if (position >= units) {
        return 1;
    }
    unsigned count = static_cast<unsigned short>(entry[position]);
    if (count == 0 || position + 1 + count > units) {
        return 1;
    }
    *text = entry + position + 1;
    *length = count;
    return 0;
}

int find_message(unsigned id, const wchar_t** text, unsigned* length) {
    LANGID first = message_language();
    if (load_string_entry(nullptr, id, first, text, length) == 0) {
        return 0;
    }
    if (first != LANGUAGE_ENGLISH &&
        load_string_entry(nullptr, id, LANGUAGE_ENGLISH, text, length) == 0) {
        return 0;
    }
    if (first != LANGUAGE_THREAD &&
        load_string_entry(nullptr, id, LANGUAGE_THREAD, text, length) == 0) {
        return 0;
    }
    return 1;
}

const wchar_t* message_text(unsigned id) {
    ThreadScratch* scratch = thread_scratch();
    if (scratch == nullptr) {
        return L"";
    }
    free(scratch->slots[COPY_SLOT]);
    scratch->slots[COPY_SLOT] = nullptr;

    const wchar_t* text = nullptr;
    unsigned length = 0;
    if (find_message(id, &text, &length) != 0) {
        return L"";
    }
    // Every entry of the catalogue stores its NUL, so it is used in place.
    if (text[length - 1] == L'\0') {
        return text;
    }
    wchar_t* copy = dup_prefix(text, length);
    if (copy == nullptr) {
        return L"";
    }
    scratch->slots[COPY_SLOT] = copy;
    return copy;
}
