// Text output. A console gets its text through the console's wide-character
// interface, so every character shows whatever the console's code page; a
// stream in UTF-16 mode gets two bytes a code unit; every other stream gets
// code-page text, converted one unit at a time.
#include "io/text_output.h"

#include <io.h>
#include <mbctype.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "io/stream_mode.h"

// The universal C runtime exports byte routines that skip the stream lock.
// The older msvcrt has only the locked ones (its _nolock names are macros
// that reach into the FILE record), so there the locked ones are used.
#if defined(_UCRT) || defined(_MSC_VER)
static int put_byte(int byte, FILE* stream) {
    return _fputc_nolock(byte, stream);
}
static size_t put_block(const char* bytes, size_t count, FILE* stream) {
    return _fwrite_nolock(bytes, 1, count, stream);
}
#else
static int put_byte(int byte, FILE* stream) {
    return fputc(byte, stream);
}
static size_t put_block(const char* bytes, size_t count, FILE* stream) {
    return fwrite(bytes, 1, count, stream);
}
#endif

// Puts a block of bytes into the stream. A stream on a character device gets
// it in one write to its descriptor: the runtime keeps no buffer for such a
// stream and would make a write call of every byte. The descriptor's text
// mode still turns LF into CR LF.
static size_t put_bytes(const char* bytes, size_t count, FILE* stream) {
    if (!is_character_device(stream)) {
        return put_block(bytes, count, stream);
    }
    fflush(stream);
    int written = _write(_fileno(stream), bytes, static_cast<unsigned>(count));
    if (written < 0) {
        stream_set_error(stream);
        return 0;
    }
    if (static_cast<size_t>(written) < count) {
        stream_set_error(stream);
    }
    return static_cast<size_t>(written);
}

unsigned long write_console_chars(HANDLE handle, const wchar_t* text, unsigned long count) {
    DWORD written = 0;
    if (!WriteConsoleW(handle, text, count, &written, nullptr)) {
        return 0;
    }
    return written;
}

int put_utf16_unit(wchar_t unit, FILE* stream) {
    unsigned value = static_cast<unsigned>(unit) & 0xFFFF;
    if (put_byte(static_cast<int>(value & 0xFF), stream) == EOF) {
        return -1;
    }
    if (put_byte(static_cast<int>(value >> 8), stream) == EOF) {
        return -1;
    }
    return static_cast<int>(value);
}

// Console output: whatever the runtime still holds in the stream's buffer
// goes out first, then the text in pieces the console accepts in one call.
static uint64_t write_console(HANDLE console, const wchar_t* text, uint64_t count,
                              FILE* stream) {
    stream_set_bits(stream, STREAM_USED);
    fflush(stream);
    uint64_t done = 0;
    while (done < count) {
        uint64_t left = count - done;
        uint64_t chunk = CONSOLE_WRITE_CHUNK;
        unsigned long piece = static_cast<unsigned long>(left < chunk ? left : chunk);
        unsigned long written = write_console_chars(console, text + done, piece);
        done += written;
        if (written < piece) {
            stream_set_error(stream);
            break;
        }
    }
    return done;
}

// UTF-16 output. When the runtime's text translation was switched off for
// this stream, the layer writes the byte-order mark at the start of fresh
// output and a CR before every LF itself, and keeps stray byte-order marks
// and noncharacters out of the middle of the text.
static uint64_t write_utf16(const wchar_t* text, uint64_t count, FILE* stream) {
    uint32_t bits = stream_bits(stream);
    int own_text = (bits & STREAM_OWN_TEXT) != 0;
    HANDLE handle = stream_handle(stream);
    if (handle == nullptr) {
        return 0;
    }
    int bom_due = 0;
    if (own_text && (bits & STREAM_USED) == 0) {
        bom_due = GetFileType(handle) == FILE_TYPE_PIPE || _ftelli64(stream) == 0;
    }
    stream_set_bits(stream, STREAM_USED);
    if (bom_due && put_utf16_unit(static_cast<wchar_t>(0xFEFF), stream) < 0) {
        return 0;
    }
    uint64_t done = 0;
    for (; done < count; ++done) {
        wchar_t unit = text[done];
        if (own_text) {
            if (unit == 0xFEFF || unit == 0xFFFF) {
                continue;
            }
            if (unit == L'\n') {
                put_utf16_unit(L'\r', stream);
            }
        }
        if (put_utf16_unit(unit, stream) < 0) {
            break;
        }
    }
    return done;
}

// Converted bytes are handed to the stream in runs of up to this many bytes.
static const unsigned CODE_PAGE_RUN_BYTES = 256;

// Bytes waiting to go out, and where each unit's bytes end, so that a short
// write counts only the units whose bytes all went out.
struct CodePageRun {
    char bytes[CODE_PAGE_RUN_BYTES];
    unsigned short ends[CODE_PAGE_RUN_BYTES];
    unsigned used;
    unsigned units;
};

// Hands the run to the stream and adds its units to the count. Gives 0, or
// -1 when not every byte went out (the count then holds the units that did).
static int put_run(CodePageRun* run, FILE* stream, uint64_t* done) {
    size_t written = run->used != 0 ? put_bytes(run->bytes, run->used, stream) : 0;
    if (written == run->used) {
        *done += run->units;
        run->used = 0;
        run->units = 0;
        return 0;
    }
    for (unsigned i = 0; i < run->units && run->ends[i] <= written; ++i) {
        ++*done;
    }
    return -1;
}

// Code-page output. Each unit is converted on its own, so a character the code
// page lacks comes out as the conversion's replacement and the rest of the
// text still goes out.
static uint64_t write_code_page(const wchar_t* text, uint64_t count, FILE* stream,
                                UINT code_page) {
    stream_set_bits(stream, STREAM_USED);
    CodePageRun run;
    run.used = 0;
    run.units = 0;
    uint64_t done = 0;
    for (uint64_t index = 0; index < count; ++index) {
        wchar_t unit = text[index];
        char bytes[5];
        int length;
        if (unit < 0x80) {
            bytes[0] = static_cast<char>(unit);
            length = 1;
        } else {
            length = WideCharToMultiByte(code_page, 0, &unit, 1, bytes, static_cast<int>(sizeof(bytes)),
                                         nullptr, nullptr);
            if (length == 0) {
                // What was converted before still goes out.
                put_run(&run, stream, &done);
                stream_set_error(stream);
                return done;
            }
        }
        if (run.used + static_cast<unsigned>(length) > CODE_PAGE_RUN_BYTES &&
            put_run(&run, stream, &done) != 0) {
            return done;
        }
        memcpy(run.bytes + run.used, bytes, static_cast<size_t>(length));
        run.used += static_cast<unsigned>(length);
        run.ends[run.units++] = static_cast<unsigned short>(run.used);
    }
    put_run(&run, stream, &done);
    return done;
}

uint64_t write_wide(const wchar_t* text, uint64_t count, FILE* stream) {
    UINT code_page = CP_ACP;
    if (is_character_device(stream)) {
        HANDLE handle = stream_handle(stream);
        if (handle == nullptr) {
            return 0;
        }
        if (stream_is_console(stream)) {
            return write_console(handle, text, count, stream);
        }
        // Another character device, such as the null device, takes the
        // console's output code page.
        code_page = GetConsoleOutputCP();
    }
    if ((stream_bits(stream) & STREAM_UTF16) != 0) {
        return write_utf16(text, count, stream);
    }
    return write_code_page(text, count, stream, code_page);
}

int write_string(const wchar_t* text, FILE* stream) {
    size_t length = wcslen(text);
    return write_wide(text, length, stream) == length ? 0 : -1;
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
        return write_wide(text, count, stream);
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

int print_stream_v(FILE* stream, const wchar_t* format, va_list arguments) {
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

size_t write_narrow(const char* bytes, size_t count, FILE* stream) {
    // ANSI bytes can go out as they are unless the target reads another
    // encoding: a console with a different output code page, or a UTF-16
    // stream.
    int unchanged;
    if (is_character_device(stream)) {
        unchanged = GetConsoleOutputCP() == GetACP();
    } else {
        unchanged = (stream_bits(stream) & STREAM_UTF16) == 0;
    }
    if (unchanged) {
        stream_set_bits(stream, STREAM_USED);
        size_t done = 0;
        while (done < count) {
            size_t left = count - done;
            size_t chunk = CONSOLE_WRITE_CHUNK;
            size_t piece = left < chunk ? left : chunk;
            size_t written = put_bytes(bytes + done, piece, stream);
            done += written;
            if (written < piece) {
                break;
            }
        }
        return done;
    }
    size_t done = 0;
    while (done < count) {
        unsigned char byte = static_cast<unsigned char>(bytes[done]);
        int length = 1;
        wchar_t unit = 0;
        if (byte < 0x80) {
            unit = static_cast<wchar_t>(byte);
        } else {
            if (_ismbblead(byte) && done + 1 < count && bytes[done + 1] != '\0') {
                length = 2;
            }
            if (MultiByteToWideChar(CP_ACP, 0, bytes + done, length, &unit, 1) == 0) {
                break;
            }
        }
        if (write_wide(&unit, 1, stream) == 0) {
            break;
        }
        done += static_cast<size_t>(length);
    }
    return done;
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

// Estimated width in console cells of one unit; -1 for a unit that ends the
// visible line (LF, VT, FF).
static int cell_width(wchar_t unit) {
    if (unit >= 0x80) {
        return 2;
    }
    switch (unit) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
        return -1;
    case 0x09:
        return 8;
    case 0x0D:
    case 0x08:
    case 0x07:
        return 0;
    default:
        return 1;
    }
}

unsigned write_console_fitted(const wchar_t* text, FILE* stream) {
    // A console always has its handle.
    if (!stream_is_console(stream)) {
        return 0;
    }
    HANDLE handle = stream_handle(stream);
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
        int width = cell_width(text[index]);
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
