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

// Without WC_NO_BEST_FIT_CHARS the conversion uses the code page's best-fit
// table (Windows has such tables, and Wine follows them; measured under
// Wine): in 1252, U+03A9 becomes 'O', so "\x03A9mega.tmp" reads "Omega.tmp",
// the name of another file, and a fullwidth hyphen or a minus sign becomes
// '-', a fraction slash '/'; in 932, U+00A5 becomes the byte of '\\' and
// U+00E9 'e'. The flag is refused (ERROR_INVALID_FLAGS) by the code pages
// that take no flags: UTF-7, Symbol (42), the ISO-2022 family (50220 to
// 50229) and ISCII (57002 to 57011); UTF-8 and GB18030 take
// WC_ERR_INVALID_CHARS alone. None of them has best fit to switch off.
unsigned long exact_conversion_flags(unsigned code_page) {
    if (code_page == CP_ACP) {
        code_page = GetACP();
    } else if (code_page == CP_OEMCP) {
        code_page = GetOEMCP();
    }
    if (code_page == CP_UTF8 || code_page == CP_UTF7 || code_page == 54936 || code_page == 42 ||
        (code_page >= 50220 && code_page <= 50229) || (code_page >= 57002 && code_page <= 57011)) {
        return 0;
    }
    return WC_NO_BEST_FIT_CHARS;
}

// Exact like every code-page text of the program, so that a copy is never a
// look-alike of the text (a fullwidth hyphen is '?', not '-'), and errno
// tells of every character that the code page could not hold.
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
    DWORD flags = exact_conversion_flags(code_page);
    int n = WideCharToMultiByte(code_page, flags, text, static_cast<int>(length), nullptr, 0,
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
    int converted = WideCharToMultiByte(code_page, flags, text, static_cast<int>(length), bytes,
                                        n, nullptr, used_default_out);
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
