// The arguments against their Unix bytes.
#include "base/argument_bytes.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "base/wine_host.h"

// Wine's code page for the character set of its locale (see wine_host.cpp).
static const UINT UNIX_CODE_PAGE = 65010;

int wine_text_to_unix_bytes(const wchar_t* text, char* out, int capacity) {
    if (!runs_under_wine() || text == nullptr || capacity <= 0) {
        return 0;
    }
    BOOL defaulted = FALSE;
    int written = WideCharToMultiByte(UNIX_CODE_PAGE, 0, text, -1, out, capacity, nullptr,
                                      &defaulted);
    return defaulted ? 0 : written;
}

// 1 when the argument is the text of its bytes and goes back into them.
static int same_argument(const char* bytes, size_t length, const wchar_t* argument,
                         TextToUnixBytes to_bytes, UnixBytesToText to_text) {
    size_t text_length = wcslen(argument);
    if (length == 0 || text_length == 0) {
        return length == 0 && text_length == 0;
    }
    // A UTF-8 character takes at most four bytes for two units; any
    // character set of a locale takes no more.
    size_t byte_room = text_length * 4 + 1;
    size_t text_room = length + 1;
    if (byte_room > 0x7FFFFFFF || text_room > 0x7FFFFFFF) {
        return 0;
    }
    char* again = static_cast<char*>(malloc(byte_room));
    wchar_t* text = static_cast<wchar_t*>(malloc(text_room * sizeof(wchar_t)));
    int same = 0;
    if (again != nullptr && text != nullptr) {
        int written = to_bytes(argument, again, static_cast<int>(byte_room));
        int units = to_text(bytes, static_cast<int>(length) + 1, text, static_cast<int>(text_room));
        same = written > 0 && static_cast<size_t>(written) == length + 1 &&
               memcmp(again, bytes, length + 1) == 0 && units > 0 &&
               static_cast<size_t>(units) == text_length + 1 &&
               wmemcmp(text, argument, text_length + 1) == 0;
    }
    free(again);
    free(text);
    return same;
}

int compare_argument_bytes(const char* block, size_t length, int count,
                           const wchar_t* const* arguments, TextToUnixBytes to_bytes,
                           UnixBytesToText to_text) {
    if (block == nullptr || count < 1 || length == 0 || block[length - 1] != '\0') {
        // Without the NUL of its last string the block is cut.
        return ARGUMENT_BYTES_UNMATCHED;
    }
    // The strings end at the last byte that is no NUL; the NULs after it are
    // padding, and so is an empty argument at the end of the line.
    size_t end = length;
    while (end > 0 && block[end - 1] == '\0') {
        --end;
    }
    int last = count - 1;
    while (last >= 1 && arguments[last][0] == L'\0') {
        --last;
    }
    // The program's own string first.
    size_t at = strlen(block) + 1;
    int position = 1;
    for (; at < end && position <= last; ++position) {
        size_t piece = strlen(block + at);
        if (!same_argument(block + at, piece, arguments[position], to_bytes, to_text)) {
            return position;
        }
        at += piece + 1;
    }
    // As many strings as arguments, no more and no fewer.
    return at >= end && position == last + 1 ? ARGUMENT_BYTES_SAME : ARGUMENT_BYTES_UNMATCHED;
}
