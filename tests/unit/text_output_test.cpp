// Tests of text output to files, pipes and the null device: UTF-16 with and
// without the layer's own text handling, code-page text, formatted prints.
// Console output needs a real console and is checked end to end instead.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>

#include <cstdarg>
#include <string>

#include "io/seek_handle.h"
#include "io/stream_mode.h"
#include "io/stream_table.h"
#include "io/formatted_output.h"
#include "io/text_output.h"
#include "stream_fixtures.h"
#include "temp_folder.h"

using namespace std::string_literals;

namespace {

// Checks the exact bytes that text output leaves in files, a pipe and the null device. Small
// variadic wrappers turn plain arguments into the va_list that the measuring and printing routines
// take, and the fixture opens streams in the states the tests start from. A typical test opens a
// stream, selects its encoding before anything is written, writes, closes it and then compares the
// file's bytes. The order matters: a stream that has already taken text refuses a later switch,
// and closing it first makes sure that buffered text has reached the file. Return values are
// checked beside the bytes, because they count the caller's characters and not what the file
// receives.
std::wstring wide_format(const wchar_t* format, ...) {
    wchar_t buffer[128];
    va_list arguments;
    va_start(arguments, format);
    int length = _vsnwprintf(buffer, 128, format, arguments);
    va_end(arguments);
    // A negative result means failure or text longer than 128 units. Text of exactly 128 units
    // fills the buffer without a NUL, so the string is built from the length and not from a
    // terminator.
    return length < 0 ? L"<failed>" : std::wstring(buffer, static_cast<size_t>(length));
}

// Counts the units the format would produce without storing them; the terminating NUL is not in
// the count.
int wide_measure(const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int length = _vscwprintf(format, arguments);
    va_end(arguments);
    return length;
}

// The byte counterpart of wide_format: the same 128-character limit, and the same visible text in
// place of a result when formatting fails.
std::string narrow_format(const char* format, ...) {
    char buffer[128];
    va_list arguments;
    va_start(arguments, format);
    int length = _vsnprintf(buffer, 128, format, arguments);
    va_end(arguments);
    return length < 0 ? "<failed>" : std::string(buffer, static_cast<size_t>(length));
}

// Measures without a buffer, so the result has no upper limit of 128 as narrow_format has.
int narrow_measure(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int length = _vscprintf(format, arguments);
    va_end(arguments);
    return length;
}

// Lets a test pass plain arguments to print_narrow_v, which takes a va_list, and hands its result
// back unchanged.
int print_narrow(FILE* stream, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int result = print_narrow_v(stream, format, arguments);
    va_end(arguments);
    return result;
}

// A temporary folder per test; every file in it is removed afterwards.
class OutputFiles : public TempFolderTest {
protected:
    OutputFiles() : TempFolderTest(L"varnek-output-") {}

    // A new file opened as the run loop's "-w" leaves standard output: text
    // mode, UTF-16 requested.
    FILE* open_utf16(const std::wstring& path, const wchar_t* mode) {
        FILE* stream = open_stream(path.c_str(), mode);
        // Only the answer 1 means that the stream took UTF-16. Otherwise the stream is closed here
        // and null is returned, so a test stops at its null check instead of comparing code-page
        // bytes. On success the caller has to close the stream.
        if (stream != nullptr && select_stream_encoding(stream, ENCODING_UTF16) != 1) {
            close_stream(stream);
            return nullptr;
        }
        return stream;
    }

    // An existing file that output is appended to, its handle at the end as
    // the command interpreter leaves it for ">>".
    FILE* open_appended(const std::wstring& path, int request) {
        FILE* stream = open_stream(path.c_str(), L"a");
        if (stream == nullptr) {
            return nullptr;
        }
        // The system's file pointer is moved before the encoding is chosen, so the choice is made
        // on a handle that already stands behind the old content.
        seek_handle(os_handle(stream), 0, FILE_END);
        // The result is not looked at: what the file already holds can overrule the request, and
        // the tests read the outcome from the stream bits.
        select_stream_encoding(stream, request);
        return stream;
    }
};

TEST(FormatConventions, WideFormatsTakeWideTextAndNarrowFormatsBytes) {
    // In the wide functions %s and %c take wide arguments, which standard C would spell %ls and
    // %lc. A runtime with the standard meaning would read the text as bytes and fail here.
    EXPECT_EQ(wide_format(L"[%s|%c]", L"wide", L'\x00e9'), L"[wide|\x00e9]");
    EXPECT_EQ(wide_format(L"Deleted   %s\n", L"C:\\a\x4e2d.txt"), L"Deleted   C:\\a\x4e2d.txt\n");
    // "[wide|x]" has 1 + 4 + 1 + 1 + 1 = 8 units.
    EXPECT_EQ(wide_measure(L"[%s|%c]", L"wide", L'x'), 8);
    EXPECT_EQ(narrow_format("%d %s deleted.\n", 3, "files"), "3 files deleted.\n");
    EXPECT_EQ(narrow_format("%d %s/%s deleted.\n", 1, "file", "folder"), "1 file/folder deleted.\n");
    // "12 files deleted." has 17 characters and the line feed makes 18.
    EXPECT_EQ(narrow_measure("%d %s deleted.\n", 12, "files"), 18);
}

TEST_F(OutputFiles, FirstUtf16WriteStartsWithTheByteOrderMark) {
    std::wstring path = file(L"first.txt");
    FILE* stream = open_utf16(path, L"w");
    ASSERT_NE(stream, nullptr);
    // Both bits have to be set before the first write: one for UTF-16, the other for the layer
    // doing the line ends and the byte order mark itself.
    EXPECT_EQ(stream_bits(stream) & (STREAM_UTF16 | STREAM_OWN_TEXT),
              static_cast<uint32_t>(STREAM_UTF16 | STREAM_OWN_TEXT));
    // The result counts the three units passed in. The file receives ten bytes: two for the mark
    // and eight for a, CR, LF and b.
    EXPECT_EQ(write_wide(L"a\nb", 3, stream), 3u);
    EXPECT_NE(stream_bits(stream) & STREAM_USED, 0u);
    EXPECT_EQ(close_stream(stream), 0);
    // The literal is split after \xFE because a hex escape takes every hex digit that follows, and
    // 'a' is one. The s suffix keeps the length, which the embedded zero bytes would otherwise cut
    // short.
    EXPECT_EQ(read_bytes(path), "\xFF\xFE" "a\0\r\0\n\0b\0"s);
}

TEST_F(OutputFiles, SecondUtf16WriteHasNoByteOrderMark) {
    std::wstring path = file(L"second.txt");
    FILE* stream = open_utf16(path, L"w");
    ASSERT_NE(stream, nullptr);
    // write_string reports success as 0, whereas write_wide returns a count.
    EXPECT_EQ(write_string(L"a\n", stream), 0);
    EXPECT_EQ(write_string(L"b", stream), 0);
    EXPECT_EQ(close_stream(stream), 0);
    // Two calls leave the same bytes as one call with the whole text: the mark belongs to the
    // stream's first write and not to each call.
    EXPECT_EQ(read_bytes(path), "\xFF\xFE" "a\0\r\0\n\0b\0"s);
}

TEST_F(OutputFiles, AppendedUtf16HasNoSecondByteOrderMark) {
    // The mark at the front of the file decides, so both requests must end in the same UTF-16
    // output.
    const int requests[] = {ENCODING_UTF16, ENCODING_CODE_PAGE};
    for (int request : requests) {
        SCOPED_TRACE(testing::Message() << "request " << request);
        // Each round needs the same four bytes to start from, since the round before has appended
        // to the file of that name.
        std::wstring path = make_file(L"append.txt", "\xFF\xFE" "x\0"s);
        FILE* stream = open_appended(path, request);
        ASSERT_NE(stream, nullptr);
        EXPECT_NE(stream_bits(stream) & STREAM_UTF16, 0u);
        EXPECT_EQ(write_wide(L"a\nb", 3, stream), 3u);
        EXPECT_EQ(close_stream(stream), 0);
        EXPECT_EQ(read_bytes(path), "\xFF\xFE" "x\0a\0\r\0\n\0b\0"s);
    }
}

// The old file has five bytes, so its last unit is only half there. The expected bytes show the
// repair: the stray 'b' at offset 4 gives way to U+FFFD, stored as FD FF, and 'c' then starts at
// offset 6. Appending straight after the stray byte would shift every later unit by one byte and
// make it unreadable.
TEST_F(OutputFiles, AppendedUtf16AfterAnOddLengthStartsOnAnEvenOffset) {
    std::wstring path = make_file(L"odd.txt", "\xFF\xFE" "a\0b"s);
    FILE* stream = open_appended(path, ENCODING_CODE_PAGE);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(write_string(L"c\n", stream), 0);
    EXPECT_EQ(close_stream(stream), 0);
    EXPECT_EQ(read_bytes(path), "\xFF\xFE" "a\0\xFD\xFF" "c\0\r\0\n\0"s);
}

TEST_F(OutputFiles, AppendedCodePageFileStaysCodePageWhenUtf16IsWanted) {
    std::wstring path = make_file(L"ansi.txt", "old\r\n");
    FILE* stream = open_appended(path, ENCODING_UTF16);
    ASSERT_NE(stream, nullptr);
    // The old text has no byte order mark, so the request for UTF-16 gives way; mixing both
    // encodings in one file would make part of it unreadable.
    EXPECT_EQ(stream_bits(stream) & STREAM_UTF16, 0u);
    EXPECT_EQ(write_string(L"new\n", stream), 0);
    EXPECT_EQ(close_stream(stream), 0);
    EXPECT_EQ(read_bytes(path), "old\r\nnew\r\n");
}

TEST_F(OutputFiles, ByteOrderMarksAndNoncharactersAreDroppedButCounted) {
    std::wstring path = file(L"drop.txt");
    FILE* stream = open_utf16(path, L"w");
    ASSERT_NE(stream, nullptr);
    // Four units go in and two are written, yet the result is 4, so a caller that compares it with
    // the length does not take the dropped units for a failed write.
    EXPECT_EQ(write_wide(L"a\xFEFF" L"b\xFFFF", 4, stream), 4u);
    EXPECT_EQ(close_stream(stream), 0);
    EXPECT_EQ(read_bytes(path), "\xFF\xFE" "a\0b\0"s);
}

// A descriptor that was binary already keeps its units as they are: no byte
// order mark, no CR, no dropped units.
TEST_F(OutputFiles, BinaryUtf16StreamWritesUnitsUnchanged) {
    std::wstring path = file(L"binary.txt");
    FILE* stream = open_utf16(path, L"wb");
    ASSERT_NE(stream, nullptr);
    // UTF-16 is selected, but the layer's text handling stays off because the stream was opened
    // with "b".
    EXPECT_EQ(stream_bits(stream) & STREAM_OWN_TEXT, 0u);
    EXPECT_EQ(write_wide(L"a\n\xFEFF", 3, stream), 3u);
    EXPECT_EQ(close_stream(stream), 0);
    // The closing FF FE is the third unit, U+FEFF, written low byte first where the caller put it;
    // nothing was added at the front.
    EXPECT_EQ(read_bytes(path), "a\0\n\0\xFF\xFE"s);
}

TEST(PipeOutput, Utf16ToAPipeStartsWithTheByteOrderMark) {
    HANDLE reader = nullptr;
    HANDLE writer = nullptr;
    ASSERT_TRUE(CreatePipe(&reader, &writer, nullptr, 0));
    // The descriptor takes over the pipe's write end and the stream takes over the descriptor.
    // Closing the stream therefore closes the handle too, and writer must not be closed
    // separately.
    int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(writer), _O_WRONLY | _O_TEXT);
    ASSERT_GE(descriptor, 0);
    FILE* stream = _fdopen(descriptor, "w");
    ASSERT_NE(stream, nullptr);
    // A pipe's write end cannot be looked into; the probe's answer is set
    // up front as "cannot tell", so the request decides.
    stream_set_bits(stream, STREAM_PROBE_BOM | STREAM_PROBE_NO_BOM);
    EXPECT_EQ(select_stream_encoding(stream, ENCODING_UTF16), 1);
    EXPECT_EQ(write_wide(L"a\n", 2, stream), 2u);
    EXPECT_EQ(write_wide(L"b", 1, stream), 1u);
    // The write end has to be closed before the reading loop, because ReadFile would otherwise
    // wait for more bytes after the last ones. The ten bytes written fit in the pipe's buffer, so
    // writing them before anyone reads does not block.
    EXPECT_EQ(close_stream(stream), 0);
    std::string bytes;
    char chunk[64];
    DWORD read = 0;
    // With the writer gone, ReadFile fails once the pipe is empty, and that ends the loop.
    while (ReadFile(reader, chunk, sizeof(chunk), &read, nullptr) && read > 0) {
        bytes.append(chunk, read);
    }
    CloseHandle(reader);
    EXPECT_EQ(bytes, "\xFF\xFE" "a\0\r\0\n\0b\0"s);
}

struct CodePageCase {
    // A borrowed pointer: the strings behind the long cases are declared before the table and
    // outlive the loop that uses it.
    const wchar_t* text;
    std::string bytes;
};

TEST_F(OutputFiles, CodePageOutputReplacesWhatTheCodePageLacks) {
    // The stream converts to the system's ANSI code page, which a test cannot choose, so the
    // expected bytes hold on a 1252 system only.
    if (GetACP() != 1252) {
        GTEST_SKIP() << "expected bytes are those of code page 1252";
    }
    // Long texts go out in several runs of converted bytes; none may be lost
    // or doubled where one run ends and the next begins.
    const std::wstring long_accented(300, L'\x00E9');
    // The euro sign is unit 256, followed by a line feed, so a change from one byte per unit to an
    // inserted CR falls behind a long even stretch.
    const std::wstring across = std::wstring(255, L'a') + L"\x20AC\nb" + std::wstring(600, L'\x4E2D');
    // Replacement goes by code unit here: the surrogate pair in the third case gives two question
    // marks, not one.
    const CodePageCase cases[] = {
        {L"plain\n", "plain\r\n"},
        {L"a\x4E2D\x00E9\n", "a?\xE9\r\n"},
        {L"\xD83D\xDE00.", "??."},
        {L"\x20AC", "\x80"},
        {long_accented.c_str(), std::string(300, '\xE9')},
        {across.c_str(), std::string(255, 'a') + "\x80\r\nb" + std::string(600, '?')},
    };
    for (const CodePageCase& c : cases) {
        std::wstring path = file(L"ansi.txt");
        FILE* stream = open_stream(path.c_str(), L"w");
        ASSERT_NE(stream, nullptr);
        size_t length = wcslen(c.text);
        // The length is in units and can differ from the bytes: the second case passes four units
        // and leaves five bytes, since the line feed gains a CR.
        EXPECT_EQ(write_wide(c.text, length, stream), length);
        EXPECT_EQ(close_stream(stream), 0);
        EXPECT_EQ(read_bytes(path), c.bytes);
    }
}

// Text written before the decision freezes the stream in code-page mode.
TEST_F(OutputFiles, WrittenStreamIsNotSwitchedLater) {
    std::wstring path = file(L"early.txt");
    FILE* stream = open_stream(path.c_str(), L"w");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(write_string(L"x\n", stream), 0);
    // -1 is the refusal. A switch at this point would leave one-byte text followed by two-byte
    // units in the same file; 'y' still goes out as one byte.
    EXPECT_EQ(select_stream_encoding(stream, ENCODING_UTF16), -1);
    EXPECT_EQ(write_string(L"y", stream), 0);
    EXPECT_EQ(close_stream(stream), 0);
    EXPECT_EQ(read_bytes(path), "x\r\ny");
}

TEST_F(OutputFiles, FormattedPrintsOfEveryLength) {
    // Length 0 checks that printing nothing counts as success with result 0 and not as an error.
    const size_t lengths[] = {0, 1, 387, 388, 500, 5000};
    for (size_t length : lengths) {
        SCOPED_TRACE(testing::Message() << "length " << length);
        std::wstring text;
        for (size_t i = 0; i < length; ++i) {
            // Changing letters show a piece that is lost, repeated or out of place at the spot
            // where it happens.
            text.push_back(static_cast<wchar_t>(L'a' + i % 26));
        }
        std::wstring path = file(L"print.txt");
        FILE* stream = open_stream(path.c_str(), L"w");
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(print_stream(stream, L"%s", text.c_str()), static_cast<int>(length));
        EXPECT_EQ(close_stream(stream), 0);
        // Copying each unit into a char loses nothing here, because the text is made of a to z.
        EXPECT_EQ(read_bytes(path), std::string(text.begin(), text.end()));
    }
}

TEST_F(OutputFiles, LongFormattedPrintWithArgumentsFormatsAgain) {
    std::wstring name(492, L'n');
    std::wstring path = file(L"long.txt");
    FILE* stream = open_stream(path.c_str(), L"w");
    ASSERT_NE(stream, nullptr);
    // The name has 492 units and " - x1234" adds 8, which makes 500. Arguments follow the long one
    // on purpose: a va_list that has been walked once cannot be walked again, so a second
    // formatting pass that reused it would go wrong.
    EXPECT_EQ(print_stream(stream, L"%s - %c%d", name.c_str(), L'x', 1234), 500);
    EXPECT_EQ(close_stream(stream), 0);
    EXPECT_EQ(read_bytes(path), std::string(name.begin(), name.end()) + " - x1234");
}

TEST_F(OutputFiles, NarrowPrintsOfEveryLength) {
    const size_t lengths[] = {0, 387, 388, 500, 10000};
    for (size_t length : lengths) {
        SCOPED_TRACE(testing::Message() << "length " << length);
        std::string text;
        for (size_t i = 0; i < length; ++i) {
            text.push_back(static_cast<char>('a' + i % 26));
        }
        std::wstring path = file(L"narrow.txt");
        FILE* stream = open_stream(path.c_str(), L"w");
        ASSERT_NE(stream, nullptr);
        // The result is the number of characters formatted. The text has no line feed, so it is
        // also the size of the file, although the stream is in text mode.
        EXPECT_EQ(print_narrow(stream, "%s", text.c_str()), static_cast<int>(length));
        EXPECT_EQ(close_stream(stream), 0);
        EXPECT_EQ(read_bytes(path), text);
    }
}

TEST_F(OutputFiles, SummaryLineAsCodePageText) {
    std::wstring path = file(L"summary.txt");
    FILE* stream = open_stream(path.c_str(), L"w");
    ASSERT_NE(stream, nullptr);
    // The result 17 counts the line feed as one character; the file has 18 bytes because of the
    // CR.
    EXPECT_EQ(print_narrow(stream, "%d %s deleted.\n", 3, "files"), 17);
    EXPECT_EQ(close_stream(stream), 0);
    EXPECT_EQ(read_bytes(path), "3 files deleted.\r\n");
}

TEST_F(OutputFiles, SummaryLineOnAUtf16StreamBecomesUtf16) {
    std::wstring path = file(L"summary16.txt");
    FILE* stream = open_utf16(path, L"w");
    ASSERT_NE(stream, nullptr);
    // The count is that of the narrow text, 23 characters. The file holds 24 units after the mark,
    // the CR being the extra one.
    EXPECT_EQ(print_narrow(stream, "%d %s/%s deleted.\n", 1, "file", "folder"), 23);
    EXPECT_EQ(close_stream(stream), 0);
    std::string expected = "\xFF\xFE";
    // For ASCII text the UTF-16 unit is the byte itself followed by a zero byte.
    for (char c : std::string("1 file/folder deleted.\r\n")) {
        expected.push_back(c);
        expected.push_back('\0');
    }
    EXPECT_EQ(read_bytes(path), expected);
}

TEST_F(OutputFiles, NarrowTextOnAUtf16StreamIsConvertedFromTheAnsiCodePage) {
    if (GetACP() != 1252) {
        GTEST_SKIP() << "expected units are those of code page 1252";
    }
    std::wstring path = file(L"convert.txt");
    // Binary mode keeps the mark and the CR out, so the file shows the converted units alone.
    FILE* stream = open_utf16(path, L"wb");
    ASSERT_NE(stream, nullptr);
    // Three bytes become three units: E9 is U+00E9, 80 is the euro sign U+20AC, stored as AC 20,
    // and 'a' stays as it is. The result counts the bytes taken.
    EXPECT_EQ(write_narrow("\xE9\x80" "a", 3, stream), 3u);
    EXPECT_EQ(close_stream(stream), 0);
    EXPECT_EQ(read_bytes(path), "\xE9\0\xAC\x20" "a\0"s);
}

TEST_F(OutputFiles, NarrowTextOnACodePageStreamGoesOutUnchanged) {
    std::wstring path = file(L"bytes.txt");
    FILE* stream = open_stream(path.c_str(), L"wb");
    ASSERT_NE(stream, nullptr);
    std::string text(9000, 'q');
    // These bytes would suffer from any detour: 81 has no character in code page 1252, and 1A is
    // the end-of-file sign of text mode. They follow 9000 others, so the tail of a long write is
    // checked as well.
    text += "\xE9\x81\x1A";
    EXPECT_EQ(write_narrow(text.data(), text.size(), stream), text.size());
    // Narrow writes mark the stream as used just as wide ones do.
    EXPECT_NE(stream_bits(stream) & STREAM_USED, 0u);
    EXPECT_EQ(close_stream(stream), 0);
    EXPECT_EQ(read_bytes(path), text);
}

TEST_F(OutputFiles, WritesToAStreamThatCannotWriteStopAtOnce) {
    std::wstring path = make_file(L"readonly.txt", "keep");
    FILE* stream = open_stream(path.c_str(), L"r");
    ASSERT_NE(stream, nullptr);
    // Failure shows in two ways: the routines that count return 0, and those that report a status
    // or a character return -1.
    EXPECT_EQ(write_wide(L"abc", 3, stream), 0u);
    EXPECT_EQ(write_string(L"abc", stream), -1);
    EXPECT_EQ(print_stream(stream, L"%s", L"abc"), -1);
    EXPECT_EQ(write_narrow("abc", 3, stream), 0u);
    EXPECT_EQ(print_narrow(stream, "%d", 7), -1);
    EXPECT_EQ(put_utf16_unit(L'a', stream), -1);
    close_stream(stream);
    EXPECT_EQ(read_bytes(path), "keep");
}

TEST_F(OutputFiles, PutUtf16UnitWritesLowByteFirst) {
    std::wstring path = file(L"units.txt");
    FILE* stream = open_stream(path.c_str(), L"wb");
    ASSERT_NE(stream, nullptr);
    // The unit itself comes back as a non-negative int, so -1 stays free to mean failure.
    EXPECT_EQ(put_utf16_unit(static_cast<wchar_t>(0x1234), stream), 0x1234);
    EXPECT_EQ(put_utf16_unit(static_cast<wchar_t>(0xFFFE), stream), 0xFFFE);
    EXPECT_EQ(put_utf16_unit(static_cast<wchar_t>(0x000A), stream), 0x000A);
    EXPECT_EQ(close_stream(stream), 0);
    // Two bytes are written for each unit although UTF-16 was never selected on this stream. A
    // line feed gets no CR, and FFFE is not dropped as write_wide would do on a text stream.
    EXPECT_EQ(read_bytes(path), "\x34\x12\xFE\xFF\n\0"s);
}

TEST_F(OutputFiles, FittedWriteOutsideAConsoleWritesNothing) {
    std::wstring path = file(L"fitted.txt");
    FILE* stream = open_stream(path.c_str(), L"w");
    ASSERT_NE(stream, nullptr);
    // The result 0 goes with an empty file: the text is not diverted into the file when there is
    // no console.
    EXPECT_EQ(write_console_fitted(L"Deleting  name", stream), 0u);
    EXPECT_EQ(close_stream(stream), 0);
    EXPECT_EQ(read_bytes(path), "");

    // The null device is a character device but no console, the first time
    // it is asked and every time after.
    FILE* device = open_stream(L"NUL", L"w");
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(is_character_device(device));
    // The second round asks again after an ordinary write, so an answer remembered from the first
    // round is checked too.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(stream_is_console(device), 0) << round;
        EXPECT_EQ(write_console_fitted(L"Deleting  name", device), 0u) << round;
        EXPECT_EQ(write_wide(L"x\n", 2, device), 2u) << round;
    }
    EXPECT_EQ(close_stream(device), 0);
}

TEST(NullDevice, TakesCodePageTextAndCountsIt) {
    FILE* device = open_stream(L"NUL", L"w");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(write_wide(L"a\x4E2D\n", 3, device), 3u);
    // 1401 units with a line feed in the middle, enough to need more than one run of converted
    // bytes.
    const std::wstring long_text = std::wstring(700, L'x') + L"\n" + std::wstring(700, L'\x00E9');
    EXPECT_EQ(write_wide(long_text.c_str(), long_text.size(), device), long_text.size());
    EXPECT_FALSE(stream_has_error(device));
    EXPECT_EQ(print_stream(device, L"%s=%d", L"n", 5), 3);
    EXPECT_EQ(print_narrow(device, "%d %s deleted.\n", 2, "files"), 17);
    EXPECT_EQ(close_stream(device), 0);
}

TEST_F(OutputFiles, ConsoleCallOnAFileHandleWritesNothing) {
    std::wstring path = file(L"handle.txt");
    // No sharing is allowed, so the handle must be closed before the file can be opened again for
    // reading.
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(write_console_chars(handle, L"abc", 3), 0ul);
    CloseHandle(handle);
    EXPECT_EQ(read_bytes(path), "");
}

struct SurrogateCase {
    // Shown with a failure, to tell which row of the table it came from.
    const char* label;
    unsigned code_page;
    // Kept with its length, which is passed on explicitly, so the routine is not left to look for
    // a NUL.
    std::wstring text;
    std::string bytes;
};

// The code page is passed to the routine directly, since Wine cannot be set to
// UTF-8 as the system's ANSI code page.
TEST_F(OutputFiles, CodePageOutputConvertsASurrogatePairAsOneCharacter) {
    // A pair has to reach the conversion whole: D83D DE00 is U+1F600 and takes the four bytes F0
    // 9F 98 80. Converted separately, each half would become U+FFFD, which is what the lone and
    // swapped halves show with EF BF BD.
    const SurrogateCase cases[] = {
        {"UTF-8 pair", CP_UTF8, L"a\xD83D\xDE00" L"b", "a\xF0\x9F\x98\x80" "b"},
        {"UTF-8 lone high half at the end", CP_UTF8, L"x\xD83D", "x\xEF\xBF\xBD"},
        {"UTF-8 lone low half", CP_UTF8, L"\xDE00" L"y", "\xEF\xBF\xBD" "y"},
        {"UTF-8 halves in the wrong order", CP_UTF8, L"\xDE00\xD83D",
         "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"UTF-8 two-byte and three-byte", CP_UTF8, L"\x00E9\x65E5", "\xC3\xA9\xE6\x97\xA5"},
    };
    for (const SurrogateCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::wstring path = file(L"code-page.txt");
        FILE* stream = open_stream(path.c_str(), L"wb");
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(write_code_page_text(c.text.data(), c.text.size(), stream, c.code_page),
                  c.text.size());
        EXPECT_FALSE(stream_has_error(stream));
        EXPECT_EQ(close_stream(stream), 0);
        EXPECT_EQ(read_bytes(path), c.bytes);
    }
}

// A character that the code page cannot hold becomes the code page's
// default character, never a look-alike from its best-fit table, so that a
// line never names another file: in 1252 U+03A9 would be 'O' and a
// fullwidth hyphen '-', in 932 U+00A5 would be '\\' and U+00E9 'e'. What the
// code page holds is converted as before.
TEST_F(OutputFiles, CodePageOutputHasNoLookAlikes) {
    // Rows marked "held" are the counterpart to the replaced ones: omega becomes '?' in 1252 but
    // EA in 437, which has it. The UTF-8 row matters because WideCharToMultiByte rejects the flag
    // against best-fit characters for that code page, so passing it there would fail the whole
    // conversion.
    const SurrogateCase cases[] = {
        {"1252 omega", 1252, L"\x03A9mega.tmp", "?mega.tmp"},
        {"1252 letter O", 1252, L"Omega.tmp", "Omega.tmp"},
        {"1252 fullwidth O", 1252, L"\xFF2Fmega.tmp", "?mega.tmp"},
        {"1252 fullwidth hyphen, minus sign", 1252, L"\xFF0D" L"d \x2212s", "?d ?s"},
        {"1252 fraction and division slashes", 1252, L"a\x2044" L"b\x2215" L"c", "a?b?c"},
        {"1252 dotless i", 1252, L"f\x0131le", "f?le"},
        {"1252 held: e acute, yen, euro", 1252, L"\x00E9\x00A5\x20AC", "\xE9\xA5\x80"},
        {"437 fullwidth hyphen", 437, L"\xFF0D" L"d", "?d"},
        {"437 held: omega, e acute", 437, L"\x03A9\x00E9", "\xEA\x82"},
        {"932 e acute", 932, L"\x00E9.tmp", "?.tmp"},
        {"932 yen sign", 932, L"a\x00A5" L"b", "a?b"},
        {"932 A ring", 932, L"\x00C5", "?"},
        {"932 held: omega, fullwidth hyphen, katakana", 932, L"\x03A9\xFF0D\x30D5",
         "\x83\xB6\x81\x7C\x83\x74"},
        {"UTF-8 takes no flag and holds everything", CP_UTF8, L"\x03A9\xFF0D",
         "\xCE\xA9\xEF\xBC\x8D"},
    };
    for (const SurrogateCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::wstring path = file(L"look-alike.txt");
        FILE* stream = open_stream(path.c_str(), L"wb");
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(write_code_page_text(c.text.data(), c.text.size(), stream, c.code_page),
                  c.text.size());
        // Replacing a character is a normal outcome and must not set the stream's error state.
        EXPECT_FALSE(stream_has_error(stream));
        EXPECT_EQ(close_stream(stream), 0);
        EXPECT_EQ(read_bytes(path), c.bytes);
    }
}

TEST_F(OutputFiles, LongUtf16TextGoesOutWholeInRuns) {
    // More units than one run holds, with line feeds among them.
    std::wstring text;
    for (int i = 0; i < 300; ++i) {
        text += L"line \x00E9\n";
    }
    std::wstring path = file(L"runs.txt");
    FILE* stream = open_utf16(path, L"w");
    ASSERT_NE(stream, nullptr);
    // Each line has seven units, so 2100 are counted. With the CR a line takes 16 bytes, and the
    // file has 2 + 300 * 16 = 4802.
    EXPECT_EQ(write_wide(text.data(), text.size(), stream), text.size());
    EXPECT_EQ(close_stream(stream), 0);
    std::string expected = "\xFF\xFE";
    for (int i = 0; i < 300; ++i) {
        expected += "l\0i\0n\0e\0 \0\xE9\0\r\0\n\0"s;
    }
    EXPECT_EQ(read_bytes(path), expected);
}

// The file's bytes as another reader sees them while the program still runs.
std::string shared_read(const std::wstring& path) {
    // Sharing for writing is required because the program still holds the file open with write
    // access; without it the open would fail.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // Returned as text, so that the comparison in the test fails and shows the reason.
        return "<cannot open>";
    }
    // At most 256 bytes are read in the single call; the test's three lines need 106 with the
    // mark.
    char buffer[256];
    DWORD read = 0;
    std::string bytes;
    if (ReadFile(file, buffer, sizeof buffer, &read, nullptr)) {
        bytes.assign(buffer, read);
    }
    CloseHandle(file);
    return bytes;
}

TEST_F(OutputFiles, RedirectedStandardOutputHasEachLineOnDiskWhenWritten) {
    std::wstring path = file(L"lines.txt");
    // The sharing flags here are what lets shared_read open the file while this handle is still in
    // use.
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    // Results are collected inside the redirect and compared after it, since a failed check prints
    // to standard output and would end up in the file under test.
    std::string first;
    std::string second;
    std::string summary;
    bool active = false;
    {
        StdoutRedirect redirect(handle);
        active = redirect.active();
        if (active) {
            select_stream_encoding(stdout, ENCODING_UTF16);
            print_stdout(L"Deleted   %s\n", L"a.txt");
            // Nothing is closed or flushed here: the line must have reached the file by the time
            // the print call returns.
            first = shared_read(path);
            print_stdout(L"Deleted   %s\n", L"b.txt");
            second = shared_read(path);
            // A narrow print on the same stream has to come out as UTF-16 too, with no second
            // mark.
            print_narrow_stdout("%d %s deleted.\n", 2, "files");
            summary = shared_read(path);
        }
    }
    ASSERT_TRUE(active);
    const std::string line_a = "D\0e\0l\0e\0t\0e\0d\0 \0 \0 \0a\0.\0t\0x\0t\0\r\0\n\0"s;
    const std::string line_b = "D\0e\0l\0e\0t\0e\0d\0 \0 \0 \0b\0.\0t\0x\0t\0\r\0\n\0"s;
    EXPECT_EQ(first, "\xFF\xFE" + line_a);
    EXPECT_EQ(second, "\xFF\xFE" + line_a + line_b);
    EXPECT_EQ(summary, "\xFF\xFE" + line_a + line_b +
                           "2\0 \0f\0i\0l\0e\0s\0 \0d\0e\0l\0e\0t\0e\0d\0.\0\r\0\n\0"s);
    EXPECT_EQ(output_write_failed(), 0);
}

TEST_F(OutputFiles, AFailedWriteToStandardOutputIsRemembered) {
    // A handle that may only read stands for a target that refuses the
    // bytes, as a full disk or a pipe whose reader has gone does.
    std::wstring path = make_file(L"refusing.txt", "keep");
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    bool active = false;
    int result = 0;
    // A value that is neither of the two answers, so a call that did not happen cannot pass for
    // "no failure".
    int failed_before = -1;
    {
        StdoutRedirect redirect(handle);
        active = redirect.active();
        if (active) {
            failed_before = output_write_failed();
            result = print_stdout(L"Deleted   %s\n", L"a.txt");
        }
    }
    ASSERT_TRUE(active);
    EXPECT_EQ(failed_before, 0);
    EXPECT_EQ(result, -1);
    // Asked after the redirect has ended: the failure is still known then, so it can be looked up
    // after the last print.
    EXPECT_EQ(output_write_failed(), 1);
    EXPECT_EQ(read_bytes(path), "keep");
}

} // namespace
