// Formatted output: the wide and narrow prints, formatted on the stack or,
// for longer text, in a block of its exact size, and the console line that
// is cut where the console's line ends (the progress line).
#include "io/formatted_output.h"

#include <cstdlib>
#include <cwchar>

#include "base/text_units.h"
#include "io/stream_table.h"
#include "io/text_output.h"

uint64_t write_stream_text(const wchar_t* text, uint64_t count, FILE* stream) {
    // A stream decided for UTF-8 output (-utf8) takes UTF-8 bytes; a console
    // never gets the bit and keeps its wide interface.
    uint32_t bits = stream_bits(stream);
    if ((bits & STREAM_UTF8) != 0 && (bits & (STREAM_UTF16 | STREAM_LIST_TEXT)) == 0 &&
        !is_character_device(stream)) {
        return write_code_page_text(text, count, stream, CP_UTF8);
    }
    return write_wide(text, count, stream);
}

int write_stream_string(const wchar_t* text, FILE* stream) {
    size_t length = wcslen(text);
    return write_stream_text(text, length, stream) == length ? 0 : -1;
}

// The two formatted prints differ only in their character type and the
// runtime calls behind it.
struct WideText {
    typedef wchar_t Char;
    static int format(wchar_t* buffer, size_t size, const wchar_t* format, va_list arguments) {
        return _vsnwprintf(buffer, size, format, arguments);
    }
    static int measure(const wchar_t* format, va_list arguments) {
        return _vscwprintf(format, arguments);
    }
    static uint64_t write(const wchar_t* text, size_t count, FILE* stream) {
        return write_stream_text(text, count, stream);
    }
};

struct NarrowText {
    typedef char Char;
    static int format(char* buffer, size_t size, const char* format, va_list arguments) {
        return _vsnprintf(buffer, size, format, arguments);
    }
    static int measure(const char* format, va_list arguments) {
        return _vscprintf(format, arguments);
    }
    static uint64_t write(const char* text, size_t count, FILE* stream) {
        return write_narrow(text, count, stream);
    }
};

// Ordinary messages fit the fixed buffer; longer ones are measured and
// formatted again into a heap block of exactly their size. Nothing reaches
// the stream unless formatting succeeded.
template <typename Text>
static int print_formatted(FILE* stream, const typename Text::Char* format, va_list arguments) {
    typedef typename Text::Char Char;
    Char fixed[FORMAT_STACK_CHARS];
    Char* text = fixed;
    Char* heap = nullptr;
    va_list attempt;
    va_copy(attempt, arguments);
    int length = Text::format(fixed, FORMAT_STACK_CHARS, format, attempt);
    va_end(attempt);
    if (length < 0 || length >= static_cast<int>(FORMAT_STACK_CHARS)) {
        va_list measure;
        va_copy(measure, arguments);
        length = Text::measure(format, measure);
        va_end(measure);
        if (length < 0) {
            return -1;
        }
        heap = static_cast<Char*>(malloc((static_cast<size_t>(length) + 1) * sizeof(Char)));
        if (heap == nullptr) {
            return -1;
        }
        va_list second;
        va_copy(second, arguments);
        int formatted = Text::format(heap, static_cast<size_t>(length) + 1, format, second);
        va_end(second);
        if (formatted < 0 || formatted > length) {
            free(heap);
            return -1;
        }
        length = formatted;
        text = heap;
    }
    uint64_t written = Text::write(text, static_cast<size_t>(length), stream);
    free(heap);
    return written == static_cast<uint64_t>(length) ? length : -1;
}

static int print_stream_v(FILE* stream, const wchar_t* format, va_list arguments) {
    return print_formatted<WideText>(stream, format, arguments);
}

int print_stream(FILE* stream, const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int result = print_stream_v(stream, format, arguments);
    va_end(arguments);
    return result;
}

int print_stdout(const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int result = print_stream_v(stdout, format, arguments);
    va_end(arguments);
    return result;
}

int print_narrow_v(FILE* stream, const char* format, va_list arguments) {
    return print_formatted<NarrowText>(stream, format, arguments);
}

int print_narrow_stdout(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int result = print_narrow_v(stdout, format, arguments);
    va_end(arguments);
    return result;
}

static unsigned write_fitted(HANDLE handle, const wchar_t* text, FILE* stream);

unsigned write_console_fitted(const wchar_t* text, FILE* stream) {
    // A console always has its handle.
    if (!stream_is_console(stream)) {
        return 0;
    }
    HANDLE handle = stream_handle(stream);
    // The cursor is where the text held so far leaves it; the whole fitted
    // text is one step for another thread that writes to the console.
    console_lock();
    (void)console_release();
    unsigned walked = write_fitted(handle, text, stream);
    console_unlock();
    return walked;
}

static unsigned write_fitted(HANDLE handle, const wchar_t* text, FILE* stream) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(handle, &info)) {
        return 0;
    }
    // The text never fills the last column of the line, so the console never
    // wraps it. Widths are estimates; when one runs out, the cursor is asked
    // for again to correct them before anything is dropped.
    int room = info.dwSize.X - info.dwCursorPosition.X;
    unsigned start = 0;
    unsigned index = 0;
    for (; text[index] != L'\0'; ++index) {
        int width = console_cells(text[index]);
        if (width < 0) {
            break;
        }
        room -= width;
        if (room >= 1) {
            continue;
        }
        write_wide(text + start, index - start, stream);
        if (!GetConsoleScreenBufferInfo(handle, &info)) {
            return index;
        }
        room = info.dwSize.X - info.dwCursorPosition.X - width;
        if (room < 1) {
            return index;
        }
        start = index;
    }
    if (room >= 1) {
        write_wide(text + start, index - start, stream);
    }
    return index;
}
