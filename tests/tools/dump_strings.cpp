// dump_strings: prints the string-table entries of an executable exactly as
// they are stored, so that a test can compare them code unit for code unit.
//
// Usage: dump_strings EXE [FIRST LAST [LANGUAGE...]]
//   Defaults: messages 1999 to 2047, languages 1033 and 1041.
// Output, one line per message number and language, in this order:
//   "N LANG LEN U1 U2 ..."  the stored length (a count of UTF-16 code
//                           units) and each stored unit as four hex digits;
//                           a length of 0 is an absent entry;
//   "N LANG noblock"        the string block of N does not exist in LANG.
// After the entries, one line per string block of the file:
//   "block B LANG1 LANG2 ..." every language in which block B exists, as the
//                           resource directory lists it (0 would be a
//                           language-neutral copy).
// The block of message N is (N / 16) + 1 and is read directly with
// FindResourceExW, so no fallback between languages takes place.
// Exit status: 0 after the listing, 1 when the file cannot be loaded,
// 2 for a usage error.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

enum : int {
    DUMP_OK = 0,
    DUMP_NO_FILE = 1,
    DUMP_USAGE = 2,
    DUMP_MAX_LANGUAGES = 16,
    DUMP_MAX_BLOCKS = 4096,
};

// The block numbers of the file's string tables, collected by the
// enumeration callback below.
struct BlockList {
    WORD ids[DUMP_MAX_BLOCKS];
    int count;
};

// Loads the file for its resources only; its code is never run. Older
// systems lack the image-resource flag, so the plain data-file load serves
// there.
static HMODULE load_for_resources(const wchar_t* path) {
    HMODULE module =
        LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr) {
        module = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    }
    return module;
}

// Prints one message number in one language. Each entry of a block is a
// length followed by that many units; reaching entry k means skipping the
// k entries before it.
static void dump_entry(HMODULE module, unsigned number, WORD language) {
    HRSRC found = FindResourceExW(module, RT_STRING, MAKEINTRESOURCEW(number / 16 + 1), language);
    const WORD* block = nullptr;
    if (found != nullptr) {
        HGLOBAL loaded = LoadResource(module, found);
        if (loaded != nullptr) {
            block = static_cast<const WORD*>(LockResource(loaded));
        }
    }
    if (block == nullptr) {
        printf("%u %u noblock\n", number, static_cast<unsigned>(language));
        return;
    }
    for (unsigned skip = number % 16; skip > 0; --skip) {
        block += 1 + *block;
    }
    unsigned length = *block;
    printf("%u %u %u", number, static_cast<unsigned>(language), length);
    for (unsigned i = 1; i <= length; ++i) {
        printf(" %04X", static_cast<unsigned>(block[i]));
    }
    printf("\n");
}

static BOOL CALLBACK collect_block(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR context) {
    BlockList* list = reinterpret_cast<BlockList*>(context);
    // String tables always have integer identifiers; a named one would be
    // malformed and is left out.
    if (IS_INTRESOURCE(name) && list->count < DUMP_MAX_BLOCKS) {
        list->ids[list->count] = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
        list->count += 1;
    }
    return TRUE;
}

static BOOL CALLBACK print_language(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR) {
    printf(" %u", static_cast<unsigned>(language));
    return TRUE;
}

// Reads a decimal number from a command-line word; returns 0 on success.
static int read_number(const wchar_t* word, unsigned long* value) {
    wchar_t* end = nullptr;
    unsigned long result = wcstoul(word, &end, 10);
    if (end == word || *end != L'\0') {
        return 1;
    }
    *value = result;
    return 0;
}

int wmain(int argc, wchar_t** argv) {
    if (argc < 2 || argc == 3) {
        fputs("usage: dump_strings EXE [FIRST LAST [LANGUAGE...]]\n", stderr);
        return DUMP_USAGE;
    }
    unsigned long first = 1999;
    unsigned long last = 2047;
    WORD languages[DUMP_MAX_LANGUAGES] = {1033, 1041};
    int language_count = 2;
    if (argc >= 4) {
        if (read_number(argv[2], &first) != 0 || read_number(argv[3], &last) != 0 ||
            last > 0xFFFF || first > last) {
            fputs("dump_strings: bad message range\n", stderr);
            return DUMP_USAGE;
        }
    }
    if (argc >= 5) {
        language_count = 0;
        for (int i = 4; i < argc; ++i) {
            unsigned long language = 0;
            if (read_number(argv[i], &language) != 0 || language > 0xFFFF ||
                language_count == DUMP_MAX_LANGUAGES) {
                fputs("dump_strings: bad language list\n", stderr);
                return DUMP_USAGE;
            }
            languages[language_count] = static_cast<WORD>(language);
            language_count += 1;
        }
    }

    HMODULE module = load_for_resources(argv[1]);
    if (module == nullptr) {
        fwprintf(stderr, L"dump_strings: cannot load %ls (error %lu)\n", argv[1],
                 GetLastError());
        return DUMP_NO_FILE;
    }
    for (unsigned long number = first; number <= last; ++number) {
        for (int i = 0; i < language_count; ++i) {
            dump_entry(module, static_cast<unsigned>(number), languages[i]);
        }
    }

    // The block list is large, so it lives on the heap.
    BlockList* blocks = static_cast<BlockList*>(malloc(sizeof(BlockList)));
    if (blocks != nullptr) {
        blocks->count = 0;
        EnumResourceNamesW(module, RT_STRING, collect_block, reinterpret_cast<LONG_PTR>(blocks));
        for (int i = 0; i < blocks->count; ++i) {
            printf("block %u", static_cast<unsigned>(blocks->ids[i]));
            EnumResourceLanguagesW(module, RT_STRING, MAKEINTRESOURCEW(blocks->ids[i]),
                                   print_language, 0);
            printf("\n");
        }
        free(blocks);
    }
    FreeLibrary(module);
    fflush(stdout);
    return DUMP_OK;
}
