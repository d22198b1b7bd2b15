// Heap copies of text.
#include "base/text_copies.h"

#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>

wchar_t* dup_text(const wchar_t* text, size_t length, size_t limit, size_t extra) {
    if (text == nullptr) {
        return nullptr;
    }
    if (length == DUP_MEASURE) {
        length = wcslen(text);
    }
    if (length >= limit) {
        return nullptr;
    }
    // Refuse a size that would wrap around instead of allocating too little.
    size_t characters = length + extra + 1;
    if (characters < length || characters > SIZE_MAX / sizeof(wchar_t)) {
        return nullptr;
    }
    wchar_t* copy = static_cast<wchar_t*>(malloc(characters * sizeof(wchar_t)));
    if (copy == nullptr) {
        return nullptr;
    }
    memcpy(copy, text, length * sizeof(wchar_t));
    copy[length] = L'\0';
    return copy;
}

wchar_t* dup_string(const wchar_t* text) {
    return dup_text(text, DUP_MEASURE, DUP_NO_LIMIT, 0);
}

wchar_t* dup_prefix(const wchar_t* text, size_t n) {
    return dup_text(text, n, DUP_NO_LIMIT, 0);
}

wchar_t* dup_with_room(const wchar_t* text, size_t limit, size_t extra) {
    return dup_text(text, DUP_MEASURE, limit, extra);
}

char* wide_to_ansi_dup(const wchar_t* text, size_t length, size_t limit, size_t extra,
                       unsigned code_page) {
    if (text == nullptr) {
        return nullptr;
    }
    if (length == DUP_MEASURE) {
        length = wcslen(text);
    }
    if (length > 0x7FFFFFFF) {
        return nullptr;
    }
    if (extra > SIZE_MAX / 2) {
        return nullptr;
    }
    if (length == 0) {
        if (limit == 0) {
            return nullptr;
        }
        char* empty = static_cast<char*>(malloc(extra + 1));
        if (empty != nullptr) {
            empty[0] = '\0';
        }
        return empty;
    }
    int n = WideCharToMultiByte(code_page, 0, text, static_cast<int>(length), nullptr, 0,
                                nullptr, nullptr);
    if (n <= 0 || static_cast<size_t>(n) >= limit) {
        return nullptr;
    }
    char* bytes = static_cast<char*>(malloc(extra + static_cast<size_t>(n) + 1));
    if (bytes == nullptr) {
        return nullptr;
    }
    // UTF-8 and UTF-7 refuse the used-default flag; every other code page reports
    // through it whether a character had to be replaced.
    BOOL used_default = FALSE;
    BOOL* used_default_out = (code_page == CP_UTF8 || code_page == CP_UTF7) ? nullptr
                                                                            : &used_default;
    int converted = WideCharToMultiByte(code_page, 0, text, static_cast<int>(length), bytes, n,
                                        nullptr, used_default_out);
    if (converted <= 0) {
        free(bytes);
        return nullptr;
    }
    bytes[converted] = '\0';
    if (used_default) {
        errno = EILSEQ;
    }
    return bytes;
}
