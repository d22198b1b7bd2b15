// Text output. A console gets its text through the console's wide-character
// interface, so every character shows whatever the console's code page; a
// stream in UTF-16 mode gets two bytes a code unit; every other stream gets
// code-page text, converted one character (a unit, or a surrogate pair) at a
// time.
#include "io/text_output.h"

#include <io.h>
#include <mbctype.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "base/text_copies.h"
#include "base/text_units.h"
#include "io/file_identity.h"
#include "io/stream_table.h"

// The universal C runtime exports a block write that skips the stream lock.
// The older msvcrt has only the locked one (its _nolock names are macros
// that reach into the FILE record), so there the locked one is used.
#if defined(_UCRT) || defined(_MSC_VER)
static size_t put_block(const char* bytes, size_t count, FILE* stream) {
    return _fwrite_nolock(bytes, 1, count, stream);
}
#else
static size_t put_block(const char* bytes, size_t count, FILE* stream) {
    return fwrite(bytes, 1, count, stream);
}
#endif

// Set once a write to a redirected standard stream has failed (a full disk,
// a pipe whose reader has gone). The run goes on; only its exit status
// reports it.
static int standard_output_failed = 0;

int output_write_failed() {
    return standard_output_failed;
}

static void note_write_failure(FILE* stream) {
    if (stream == stdout || stream == stderr) {
        standard_output_failed = 1;
    }
}

// Puts a block of bytes into the stream. A stream on a character device gets
// it in one write to its descriptor: the runtime keeps no buffer for such a
// stream and would make a write call of every byte. The descriptor's text
// mode still turns LF into CR LF.
static size_t put_bytes(const char* bytes, size_t count, FILE* stream) {
    if (!is_character_device(stream)) {
        size_t written = put_block(bytes, count, stream);
        if (written < count) {
            note_write_failure(stream);
        }
        return written;
    }
    // What the runtime still holds goes out first. A failed flush sets the
    // stream's error indicator, which stream_has_error reads.
    (void)fflush(stream);
    int written = _write(_fileno(stream), bytes, static_cast<unsigned>(count));
    if (written < 0) {
        stream_set_error(stream);
        note_write_failure(stream);
        return 0;
    }
    if (static_cast<size_t>(written) < count) {
        stream_set_error(stream);
        note_write_failure(stream);
    }
    return static_cast<size_t>(written);
}

// A redirected standard stream is flushed at the end of every write, so
// that each line reaches its file or pipe when it is written: the lines of
// standard output and standard error keep their order in a shared target, a
// run that ends abnormally has written the line of every item it finished,
// and a UTF-16 unit is never left half in the buffer (msvcrt under Wine
// flushes at every 0x0A byte, even in binary mode). On Windows a redirected
// standard error is not buffered at all; under Wine it is.
// Gives the count, or 0 when the flush failed: the runtime then drops what
// it held, so the text cannot be counted as written.
static uint64_t end_write(FILE* stream, uint64_t done) {
    if ((stream == stdout || stream == stderr) && !is_character_device(stream) &&
        fflush(stream) != 0) {
        note_write_failure(stream);
        return 0;
    }
    return done;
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
    // Both bytes go to the runtime in one block write, never one at a time.
    char bytes[2] = {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
    if (put_bytes(bytes, 2, stream) != 2) {
        return -1;
    }
    return static_cast<int>(value);
}

// Console output: whatever the runtime still holds in the stream's buffer
// goes out first, then the text in pieces the console accepts in one call.
static uint64_t write_console_now(HANDLE console, const wchar_t* text, uint64_t count,
                                  FILE* stream) {
    stream_set_bits(stream, STREAM_USED);
    // A failed flush sets the stream's error indicator, which
    // stream_has_error reads.
    (void)fflush(stream);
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

// The held text of standard output's console, and the guard of every console
// write once text can be held.
static CRITICAL_SECTION console_guard;
static int hold_started = 0;
static wchar_t* held_text = nullptr;
static size_t held_used = 0;
static size_t held_room = 0;
static ULONGLONG held_since = 0;

// Held text beyond this many units goes out before more is kept.
static const size_t HELD_LIMIT_UNITS = 16384;

void console_lock() {
    if (hold_started) {
        EnterCriticalSection(&console_guard);
    }
}

void console_unlock() {
    if (hold_started) {
        LeaveCriticalSection(&console_guard);
    }
}

// Writes the held text; the caller holds the guard.
static int release_held() {
    if (held_used == 0) {
        return 0;
    }
    size_t count = held_used;
    held_used = 0;
    HANDLE handle = stream_handle(stdout);
    if (handle != nullptr) {
        write_console_now(handle, held_text, count, stdout);
    }
    return 1;
}

int console_release() {
    if (!hold_started) {
        return 0;
    }
    console_lock();
    int released = release_held();
    console_unlock();
    return released;
}

// What is held when the program ends is written before the runtime closes
// its streams.
static void release_at_exit() {
    (void)console_release();
}

void console_hold_start() {
    if (hold_started) {
        return;
    }
    InitializeCriticalSection(&console_guard);
    hold_started = 1;
    (void)atexit(release_at_exit);
}

int console_hold(const wchar_t* text, size_t count) {
    if (!hold_started || !stream_is_console(stdout)) {
        return -1;
    }
    console_lock();
    if (held_used + count > HELD_LIMIT_UNITS) {
        release_held();
    }
    if (count > HELD_LIMIT_UNITS) {
        console_unlock();
        return -1;
    }
    if (held_room < HELD_LIMIT_UNITS) {
        wchar_t* block = static_cast<wchar_t*>(malloc(HELD_LIMIT_UNITS * sizeof(wchar_t)));
        if (block == nullptr) {
            console_unlock();
            return -1;
        }
        held_text = block;
        held_room = HELD_LIMIT_UNITS;
    }
    if (held_used == 0) {
        held_since = GetTickCount64();
    }
    wmemcpy(held_text + held_used, text, count);
    held_used += count;
    stream_set_bits(stdout, STREAM_USED);
    console_unlock();
    return 0;
}

long console_held_age() {
    if (!hold_started) {
        return -1;
    }
    console_lock();
    long age = -1;
    if (held_used != 0) {
        ULONGLONG elapsed = GetTickCount64() - held_since;
        age = elapsed > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<long>(elapsed);
    }
    console_unlock();
    return age;
}

// A console write: the held text goes out first, so that the console shows
// everything in the order it was written.
static uint64_t write_console(HANDLE console, const wchar_t* text, uint64_t count,
                              FILE* stream) {
    if (!hold_started) {
        return write_console_now(console, text, count, stream);
    }
    console_lock();
    release_held();
    uint64_t done = write_console_now(console, text, count, stream);
    console_unlock();
    return done;
}

// Encoded bytes are handed to the stream in runs of up to this many bytes.
static const unsigned OUTPUT_RUN_BYTES = 256;

// Bytes waiting to go out, and where each unit's bytes end, so that a short
// write counts only the units whose bytes all went out. A unit that puts no
// bytes (a dropped byte-order mark) ends where the bytes before it end.
struct OutputRun {
    char bytes[OUTPUT_RUN_BYTES];
    unsigned short ends[OUTPUT_RUN_BYTES];
    unsigned used;
    unsigned units;
};

// Hands the run to the stream and adds its units to the count. Gives 0, or
// -1 when not every byte went out (the count then holds the units that did).
static int put_run(OutputRun* run, FILE* stream, uint64_t* done) {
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

// Makes room for a unit of up to `length` bytes (and its end mark), putting
// the run out first when it is full. Gives 0, or -1 when that write fell
// short.
static int run_room(OutputRun* run, unsigned length, FILE* stream, uint64_t* done) {
    if (run->used + length <= OUTPUT_RUN_BYTES && run->units + 2 <= OUTPUT_RUN_BYTES) {
        return 0;
    }
    return put_run(run, stream, done);
}

static void run_add(OutputRun* run, const char* bytes, unsigned length) {
    memcpy(run->bytes + run->used, bytes, length);
    run->used += length;
}

static void run_end_unit(OutputRun* run) {
    run->ends[run->units++] = static_cast<unsigned short>(run->used);
}

// Whether a UTF-16 stream starts fresh output here, so that its first text
// begins with a byte-order mark: a disk file that is still empty (judged by
// its size, since an appending handle reports position 0 over existing
// text), or a pipe that the other standard stream has not written to yet.
// When both standard streams lead to one file or pipe, only the first text
// in it gets the mark.
static int starts_fresh_output(FILE* stream, HANDLE handle) {
    DWORD type = GetFileType(handle);
    if (type == FILE_TYPE_DISK) {
        return stream_file_size(stream) == 0 && _ftelli64(stream) == 0;
    }
    if (type != FILE_TYPE_PIPE) {
        return 0;
    }
    FILE* other = stream == stdout ? stderr : (stream == stderr ? stdout : nullptr);
    if (other != nullptr && (stream_bits(other) & STREAM_USED) != 0 &&
        same_stream_target(stream, other)) {
        return 0;
    }
    return 1;
}

// UTF-16 output. When the runtime's text translation was switched off for
// this stream, the layer writes the byte-order mark at the start of fresh
// output and a CR before every LF itself, and keeps stray byte-order marks
// and noncharacters out of the middle of the text. Each unit's two bytes go
// to the runtime together.
static uint64_t write_utf16(const wchar_t* text, uint64_t count, FILE* stream) {
    uint32_t bits = stream_bits(stream);
    int own_text = (bits & STREAM_OWN_TEXT) != 0;
    HANDLE handle = stream_handle(stream);
    if (handle == nullptr) {
        return 0;
    }
    int bom_due = own_text && (bits & STREAM_USED) == 0 && starts_fresh_output(stream, handle);
    stream_set_bits(stream, STREAM_USED);
    OutputRun run;
    run.used = 0;
    run.units = 0;
    if (bom_due) {
        static const char bom[2] = {static_cast<char>(0xFF), static_cast<char>(0xFE)};
        if (put_bytes(bom, 2, stream) != 2) {
            end_write(stream, 0);
            return 0;
        }
    }
    uint64_t done = 0;
    for (uint64_t index = 0; index < count; ++index) {
        unsigned value = static_cast<unsigned>(text[index]) & 0xFFFF;
        if (run_room(&run, 4, stream, &done) != 0) {
            return end_write(stream, done);
        }
        if (own_text) {
            if (value == 0xFEFF || value == 0xFFFF) {
                run_end_unit(&run);
                continue;
            }
            if (value == 0x0A) {
                run_add(&run, "\r\0", 2);
            }
        }
        char bytes[2] = {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
        run_add(&run, bytes, 2);
        run_end_unit(&run);
    }
    put_run(&run, stream, &done);
    return end_write(stream, done);
}


uint64_t write_code_page_text(const wchar_t* text, uint64_t count, FILE* stream,
                              unsigned code_page) {
    // A character that the code page lacks shows as its default character
    // ('?'), never as a look-alike: best fit would print "\x03A9mega.tmp" as
    // "Omega.tmp", the name of another file.
    DWORD flags = exact_conversion_flags(code_page);
    stream_set_bits(stream, STREAM_USED);
    OutputRun run;
    run.used = 0;
    run.units = 0;
    uint64_t done = 0;
    for (uint64_t index = 0; index < count; ++index) {
        wchar_t unit = text[index];
        char bytes[8];
        int length;
        int units = 1;
        if (unit < 0x80) {
            bytes[0] = static_cast<char>(unit);
            length = 1;
        } else {
            // A surrogate pair is one character and is converted as one, so
            // that a code page that has it (UTF-8, GB18030) gets its bytes
            // and any other gives one replacement for it, not two.
            if (is_high_surrogate(unit) && index + 1 < count && is_low_surrogate(text[index + 1])) {
                units = 2;
            }
            length = WideCharToMultiByte(code_page, flags, text + index, units, bytes,
                                         static_cast<int>(sizeof(bytes)), nullptr, nullptr);
            if (length == 0) {
                // What was converted before still goes out.
                put_run(&run, stream, &done);
                stream_set_error(stream);
                return end_write(stream, done);
            }
        }
        if (run_room(&run, static_cast<unsigned>(length), stream, &done) != 0) {
            return end_write(stream, done);
        }
        run_add(&run, bytes, static_cast<unsigned>(length));
        for (int i = 0; i < units; ++i) {
            run_end_unit(&run);
        }
        index += static_cast<uint64_t>(units - 1);
    }
    put_run(&run, stream, &done);
    return end_write(stream, done);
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
    return write_code_page_text(text, count, stream, code_page);
}

int write_string(const wchar_t* text, FILE* stream) {
    size_t length = wcslen(text);
    return write_wide(text, length, stream) == length ? 0 : -1;
}

// Narrow text converted for a UTF-16 stream or a console of another code
// page goes to write_wide in pieces of up to this many units.
static const unsigned NARROW_PIECE_UNITS = 256;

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
        return static_cast<size_t>(end_write(stream, done));
    }
    // Converted character by character, then written a piece at a time;
    // starts[i] is where the bytes of the piece's unit i begin.
    size_t done = 0;
    int stopped = 0;
    while (done < count && !stopped) {
        wchar_t units[NARROW_PIECE_UNITS];
        size_t starts[NARROW_PIECE_UNITS + 1];
        unsigned used = 0;
        size_t at = done;
        while (at < count && used < NARROW_PIECE_UNITS) {
            unsigned char byte = static_cast<unsigned char>(bytes[at]);
            int length = 1;
            wchar_t unit = 0;
            if (byte < 0x80) {
                unit = static_cast<wchar_t>(byte);
            } else {
                if (_ismbblead(byte) && at + 1 < count && bytes[at + 1] != '\0') {
                    length = 2;
                }
                if (MultiByteToWideChar(CP_ACP, 0, bytes + at, length, &unit, 1) == 0) {
                    stopped = 1;
                    break;
                }
            }
            starts[used] = at;
            units[used++] = unit;
            at += static_cast<size_t>(length);
        }
        starts[used] = at;
        uint64_t written = write_wide(units, used, stream);
        done = starts[written];
        if (written < used) {
            break;
        }
    }
    return done;
}

