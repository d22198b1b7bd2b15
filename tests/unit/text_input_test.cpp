// Tests of line input from list files in UTF-16 and in code pages, and of
// the character and unit readers below it. Console input needs a real
// console and is checked end to end instead.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "delete/list_file.h"
#include "io/stream_mode.h"
#include "io/stream_table.h"
#include "io/text_input.h"
#include "temp_folder.h"

using namespace std::string_literals;

namespace {

// The bytes of UTF-16LE text.
std::string utf16(const std::wstring& text) {
    std::string bytes;
    for (wchar_t unit : text) {
        // The low byte goes first, and no byte-order mark is added; a case that needs FF FE puts
        // it in front itself. The unit 0x411A becomes the bytes 1A 41.
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>((unit >> 8) & 0xFF));
    }
    return bytes;
}

std::string printable(const std::wstring& text) {
    std::string shown;
    for (wchar_t unit : text) {
        if (unit >= 0x20 && unit < 0x7F) {
            shown.push_back(static_cast<char>(unit));
        } else {
            // The longest text written here is a backslash, a u, four hex digits and the NUL, 7
            // characters in all, because a unit has 16 bits on Windows.
            char code[12];
            snprintf(code, sizeof(code), "\\u%04X", static_cast<unsigned>(unit));
            shown += code;
        }
    }
    return shown;
}

// A temporary folder per test; every file in it is removed afterwards.
class InputFiles : public TempFolderTest {
protected:
    // The base class keeps the pointer and makes no copy of the text, so the tag has to outlive
    // the fixture, as a string literal does.
    InputFiles() : TempFolderTest(L"varnek-input-") {}

    // Opens a list file as the list-file reader does: mode "r", then read as
    // bytes in the encoding that its start gives.
    FILE* open_list(const std::string& bytes) {
        // Each call writes the same file name and replaces its content, so a test that loops over
        // cases closes one stream before it opens the next.
        std::wstring path = make_file(L"list.txt", bytes);
        FILE* stream = open_stream(path.c_str(), L"r");
        // A negative verdict is reported with ADD_FAILURE because GoogleTest's fatal assertions
        // need a function that returns void. A stream that did not open is handed back as null,
        // and the calling test asserts on it.
        if (stream != nullptr && select_list_encoding(stream) < 0) {
            ADD_FAILURE() << "the list file could not be set up";
        }
        return stream;
    }

    // Opens a text file as any other reader does: mode "r", automatic
    // encoding, the runtime's text mode for code-page text.
    FILE* open_text(const std::string& bytes) {
        std::wstring path = make_file(L"text.txt", bytes);
        FILE* stream = open_stream(path.c_str(), L"r");
        if (stream != nullptr) {
            // This is the one difference from open_list: the stream goes through the general
            // encoding choice, so it does not get STREAM_LIST_TEXT, which the calling test checks.
            select_stream_encoding(stream, ENCODING_AUTOMATIC);
        }
        return stream;
    }

    // Every line read_line gives until it returns null (at most 50).
    std::vector<std::wstring> read_all(FILE* stream, int size) {
        std::vector<std::wstring> lines;
        // The vector has one unit more than read_line is told about. The same buffer serves all
        // lines, so each line is copied out before the next read overwrites it.
        std::vector<wchar_t> buffer(static_cast<size_t>(size) + 1, L'#');
        // The bound keeps a reader that never returns null from hanging the test; the surplus
        // lines then fail the caller's count instead.
        for (int i = 0; i < 50; ++i) {
            wchar_t* line = read_line(buffer.data(), size, stream);
            if (line == nullptr) {
                break;
            }
            // A line that was read comes back as the caller's own buffer, not as a pointer to
            // other storage.
            EXPECT_EQ(line, buffer.data());
            lines.push_back(line);
        }
        return lines;
    }
};

// The bytes are a std::string so that they can hold NULs, which UTF-16 text is full of. Each
// expected line includes its line end, already reduced to a single L'\n'; a last line without one
// was ended by the end of the file.
struct LineCase {
    const char* label;
    std::string bytes;
    std::vector<std::wstring> lines;
};

TEST_F(InputFiles, ListFileLinesInEveryEncoding) {
    // Literals with NUL bytes need the s suffix, or the string would stop at the first NUL. Some
    // are split in two because a hex escape takes in every hex digit that follows: "\xFEa" would
    // be one escape. The bytes 61 00 0D 00 0A 00 62 00 after the mark give L"a\n" and L"b". NUL
    // units are left out by read_line without a sign, whereas read_checked_line flags the line
    // that holds one.
    const LineCase cases[] = {
        {"UTF-16 with CR LF", "\xFF\xFE" "a\0\r\0\n\0b\0"s, {L"a\n", L"b"}},
        {"UTF-16 lone CR ends a line", "\xFF\xFE" "a\0\r\0b\0\n\0"s, {L"a\n", L"b\n"}},
        {"UTF-16 CR at the end", "\xFF\xFE" "a\0\r\0"s, {L"a\n"}},
        {"UTF-16 lone LF", "\xFF\xFE" "a\0\n\0\n\0"s, {L"a\n", L"\n"}},
        {"UTF-16 NUL units", "\xFF\xFE\0\0" "a\0\0\0b\0\n\0"s, {L"ab\n"}},
        {"UTF-16 odd length", "\xFF\xFE" "a\0b"s, {L"a"}},
        {"UTF-16 second mark", "\xFF\xFE\xFF\xFE" "a\0"s, {L"a"}},
        {"UTF-16 surrogate pair", "\xFF\xFE\x3D\xD8\x00\xDE\n\0"s, {L"\xD83D\xDE00\n"}},
        {"UTF-16 non-ASCII", "\xFF\xFE\x2D\x4E\xE9\0"s, {L"\x4E2D\xE9"}},
        {"UTF-16 mark alone", "\xFF\xFE", {}},
        {"empty file", "", {}},
        {"code page CR LF", "ab\r\ncd", {L"ab\n", L"cd"}},
        {"code page lone CR ends a line", "ab\rcd\n", {L"ab\n", L"cd\n"}},
        {"code page CR at the end", "ab\r", {L"ab\n"}},
        {"code page CR CR LF", "ab\r\r\ncd", {L"ab\n", L"\n", L"cd"}},
        {"code page Ctrl-Z is a character", "ab\n\x1A" "cd\n", {L"ab\n", L"\x1A" L"cd\n"}},
        {"code page Ctrl-Z ending the data", "ab\n\x1A", {L"ab\n"}},
        {"UTF-16 Ctrl-Z ending the data", "\xFF\xFE" "a\0\x1A\0"s, {L"a"}},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" "\xC3\xA9\r\n", {L"\xE9\n"}},
        {"UTF-8 mark alone", "\xEF\xBB\xBF", {}},
        {"one byte", "a", {L"a"}},
        {"other first bytes", "xy\n", {L"xy\n"}},
    };
    for (const LineCase& c : cases) {
        // Adds the label to every failure message raised in this round of the loop, since all
        // cases share the same assertions.
        SCOPED_TRACE(c.label);
        FILE* stream = open_list(c.bytes);
        ASSERT_NE(stream, nullptr);
        std::vector<std::wstring> lines = read_all(stream, LIST_LINE_CHARS);
        // The count must match before the loop below indexes both vectors, so this check is fatal.
        ASSERT_EQ(lines.size(), c.lines.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(printable(lines[i]), printable(c.lines[i])) << "line " << i;
        }
        EXPECT_TRUE(stream_at_eof(stream));
        EXPECT_EQ(close_stream(stream), 0);
    }
}

// Streams other than list files keep the runtime's text mode: CR LF folded
// by the runtime, and a Ctrl-Z byte ends the data.
TEST_F(InputFiles, TextStreamsKeepTheRuntimesTextMode) {
    // A lone CR shows the contrast with list files: "ab\rcd\n" is one line here, with the CR kept
    // in it, but two lines when it is read as a list.
    const LineCase cases[] = {
        {"CR LF", "ab\r\ncd", {L"ab\n", L"cd"}},
        {"lone CR", "ab\rcd\n", {L"ab\rcd\n"}},
        {"Ctrl-Z ends the data", "ab\n\x1A" "cd\n", {L"ab\n"}},
        {"UTF-8 mark is code-page text", "\xEF\xBB\xBF" "a\n", {L"\xEF\xBB\xBF" L"a\n"}},
    };
    // read_line takes no code page, so the result hangs on the machine's ANSI code page. Page 1252
    // gives the bytes EF BB BF the units of the same values, as the last case expects.
    if (GetACP() != 1252) {
        GTEST_SKIP() << "expected units are those of code page 1252";
    }
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.label);
        FILE* stream = open_text(c.bytes);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream_bits(stream) & STREAM_LIST_TEXT, 0u);
        std::vector<std::wstring> lines = read_all(stream, LIST_LINE_CHARS);
        ASSERT_EQ(lines.size(), c.lines.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(printable(lines[i]), printable(c.lines[i])) << "line " << i;
        }
        EXPECT_EQ(close_stream(stream), 0);
    }
}

TEST_F(InputFiles, CodePageLinesAreConvertedFromTheAnsiCodePage) {
    if (GetACP() != 1252) {
        GTEST_SKIP() << "expected units are those of code page 1252";
    }
    // Byte 80 shows that the text is really converted: page 1252 gives it U+20AC, while simply
    // widening the byte would give U+0080. E9 alone could not tell the two apart, as its unit has
    // the same value.
    FILE* stream = open_list("caf\xE9\r\n\x80\n");
    ASSERT_NE(stream, nullptr);
    std::vector<std::wstring> lines = read_all(stream, LIST_LINE_CHARS);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], L"caf\xE9\n");
    EXPECT_EQ(lines[1], L"\x20AC\n");
    EXPECT_EQ(close_stream(stream), 0);
}

TEST_F(InputFiles, EncodingOfTheListFileIsDecidedByItsStart) {
    // Only the bits that describe the encoding are compared. STREAM_USED is left out of the mask
    // and checked on its own after the first read.
    const uint32_t ENCODING_BITS = STREAM_UTF16 | STREAM_OWN_TEXT | STREAM_DECIDED |
                                   STREAM_LIST_TEXT | STREAM_UTF8 | STREAM_MARK_DUE;
    struct StartCase {
        const char* label;
        std::string bytes;
        int verdict;
        uint32_t bits;
    };
    // Only a whole mark counts. EF BB without BF is code-page text, whether another byte or the
    // end of the file follows, and so is FE FF. STREAM_MARK_DUE appears only with the UTF-8 mark,
    // which is still to be passed over when the first line is read.
    const StartCase cases[] = {
        {"UTF-16 mark", "\xFF\xFE", LIST_UTF16,
         STREAM_UTF16 | STREAM_OWN_TEXT | STREAM_DECIDED | STREAM_LIST_TEXT},
        {"UTF-8 mark", "\xEF\xBB\xBF" "a", LIST_UTF8,
         STREAM_UTF8 | STREAM_MARK_DUE | STREAM_DECIDED | STREAM_LIST_TEXT},
        {"half a UTF-8 mark", "\xEF\xBB" "a", LIST_CODE_PAGE, STREAM_DECIDED | STREAM_LIST_TEXT},
        {"UTF-8 mark cut by the end", "\xEF\xBB", LIST_CODE_PAGE,
         STREAM_DECIDED | STREAM_LIST_TEXT},
        {"big-endian UTF-16 mark", "\xFE\xFF", LIST_CODE_PAGE, STREAM_DECIDED | STREAM_LIST_TEXT},
        {"no mark", "ab", LIST_CODE_PAGE, STREAM_DECIDED | STREAM_LIST_TEXT},
        {"empty file", "", LIST_CODE_PAGE, STREAM_DECIDED | STREAM_LIST_TEXT},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::wstring path = make_file(L"start.txt", c.bytes);
        FILE* stream = open_stream(path.c_str(), L"r");
        ASSERT_NE(stream, nullptr);
        // The file is opened directly and not through open_list, because the verdict itself is
        // compared here.
        EXPECT_EQ(select_list_encoding(stream), c.verdict);
        EXPECT_EQ(stream_bits(stream) & ENCODING_BITS, c.bits);
        // The probe leaves the stream at the start of the file.
        wchar_t buffer[8] = {L'#'};
        // The value -1 is one that the reader is not expected to give, so the later comparison
        // with 0 also shows that the reader has set the flag.
        int invalid = -1;
        wchar_t* line = read_checked_line(buffer, 8, stream, 1252, &invalid);
        // A line is expected only when bytes remain after the mark: 3 for UTF-8, 2 for UTF-16, and
        // none for a code page, where half a mark counts as text. FF FE alone gives 2 > 2, so null
        // is expected; EF BB BF 61 gives 4 > 3, so a line is.
        if (c.bytes.size() > (c.verdict == LIST_CODE_PAGE ? 0u : c.verdict == LIST_UTF8 ? 3u : 2u)) {
            ASSERT_EQ(line, buffer);
            EXPECT_EQ(invalid, 0);
            // Code page 1252 gives every byte here the unit of its value.
            EXPECT_EQ(static_cast<unsigned>(buffer[wcslen(buffer) - 1]),
                      static_cast<unsigned char>(c.bytes.back()))
                << printable(buffer);
        } else {
            EXPECT_EQ(line, nullptr);
        }
        // The first read sets STREAM_USED and clears STREAM_MARK_DUE even when it finds no line,
        // as with the empty file.
        EXPECT_NE(stream_bits(stream) & STREAM_USED, 0u);
        EXPECT_EQ(stream_bits(stream) & STREAM_MARK_DUE, 0u);
        EXPECT_EQ(close_stream(stream), 0);
    }
}

// The console and other devices are left to the runtime and the console
// reader, as they always were.
TEST_F(InputFiles, ListFromADeviceIsLeftAsItIs) {
    FILE* device = open_stream(L"NUL", L"r");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(select_list_encoding(device), LIST_DEVICE);
    EXPECT_EQ(stream_bits(device) & (STREAM_LIST_TEXT | STREAM_DECIDED | STREAM_UTF8), 0u);
    wchar_t buffer[8];
    int invalid = -1;
    EXPECT_EQ(read_checked_line(buffer, 8, device, CP_ACP, &invalid), nullptr);
    // At the end of the data the flag is set to 0 too, so a null line is never taken for a damaged
    // one.
    EXPECT_EQ(invalid, 0);
    EXPECT_EQ(close_stream(device), 0);
}

TEST_F(InputFiles, LongLinesComeBackCutThenTheRest) {
    // The line has to be longer than LIST_LINE_LIMIT + 2 for the two marked places to exist, and
    // its rest must fit in a second read, as exactly two lines are expected.
    std::wstring line(600, L'x');
    line[0] = L'a';
    // The last character a line may hold, and the first beyond.
    line[LIST_LINE_LIMIT] = L'b';
    line[LIST_LINE_LIMIT + 1] = L'c';
    line += L"\n";
    // The units are narrowed one by one, which keeps their values only because the line is pure
    // ASCII.
    const std::string encodings[] = {std::string(line.begin(), line.end()),
                                     "\xFF\xFE" + utf16(line)};
    for (const std::string& bytes : encodings) {
        // The byte count tells the encodings apart: 600 characters and a line feed are 601 bytes
        // in the code page, and 2 + 2 * 601 = 1204 bytes in UTF-16.
        SCOPED_TRACE(bytes.size() % 2 == 0 ? "UTF-16" : "code page");
        FILE* stream = open_list(bytes);
        ASSERT_NE(stream, nullptr);
        std::vector<std::wstring> lines = read_all(stream, LIST_LINE_CHARS);
        ASSERT_EQ(lines.size(), 2u);
        // The first read ends with the b at index LIST_LINE_LIMIT, and the second starts with the
        // c right behind it, so nothing is lost or read twice at the cut.
        EXPECT_EQ(lines[0], line.substr(0, LIST_LINE_LIMIT + 1));
        EXPECT_EQ(lines[1], line.substr(LIST_LINE_LIMIT + 1));
        EXPECT_EQ(lines[1].size(), line.size() - LIST_LINE_LIMIT - 1);
        EXPECT_EQ(close_stream(stream), 0);
    }
}

// The limit is size - 2 characters, but a surrogate pair whose first half
// reaches it is kept whole.
TEST_F(InputFiles, SurrogatePairIsNeverSplitAtTheLimit) {
    const std::string encodings[] = {"\xFF\xFE" + utf16(L"ab\xD83D\xDE00" L"cd\n"),
                                     "\xEF\xBB\xBF" "ab\xF0\x9F\x98\x80" "cd\n"};
    for (const std::string& bytes : encodings) {
        SCOPED_TRACE(bytes[0] == '\xFF' ? "UTF-16" : "UTF-8");
        FILE* stream = open_list(bytes);
        ASSERT_NE(stream, nullptr);
        // With size 5 the limit is 3 units. L'a', L'b' and 0xD83D reach it, 0xDE00 is still added,
        // and the terminator takes the fifth and last place. In the UTF-8 file the four bytes F0
        // 9F 98 80 are one character that yields the same two units.
        std::vector<std::wstring> lines = read_all(stream, 5);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(printable(lines[0]), printable(L"ab\xD83D\xDE00"));
        EXPECT_EQ(lines[1], L"cd\n");
        EXPECT_EQ(close_stream(stream), 0);
    }
}

TEST_F(InputFiles, ReadLineRejectsSizesWithoutRoom) {
    FILE* stream = open_list("abc\n");
    ASSERT_NE(stream, nullptr);
    wchar_t buffer[4] = {L'#', L'#', L'#', L'#'};
    EXPECT_EQ(read_line(buffer, 0, stream), nullptr);
    EXPECT_EQ(read_line(buffer, -5, stream), nullptr);
    // The refused calls must not touch the buffer, not even to put a terminator in it.
    EXPECT_EQ(buffer[0], L'#');
    // Size 1 leaves room for the terminator only: an empty line, nothing read.
    EXPECT_EQ(read_line(buffer, 1, stream), buffer);
    EXPECT_EQ(buffer[0], L'\0');
    // Size 4 gives two characters, by the limit of size - 2. That they are the first two of the
    // file proves that the call with size 1 consumed nothing.
    EXPECT_EQ(read_line(buffer, 4, stream), buffer);
    EXPECT_EQ(std::wstring(buffer), L"ab");
    EXPECT_EQ(close_stream(stream), 0);
}

TEST_F(InputFiles, ReadLineRawStopsAtTheTerminatorWithoutNul) {
    FILE* stream = open_list("one;two");
    ASSERT_NE(stream, nullptr);
    wchar_t buffer[16];
    wmemset(buffer, L'#', 16);
    // The result counts the units stored, terminator included: 4 for "one;". The fifth unit is
    // still the filler, so no NUL was written, and a caller has to go by the count.
    EXPECT_EQ(read_line_raw(buffer, 16, L';', stream), 4);
    EXPECT_EQ(std::wstring(buffer, 5), L"one;#");
    EXPECT_EQ(read_line_raw(buffer, 16, L';', stream), 3);
    // Only "two" was stored this time, as the data ended without a terminator. The semicolon at
    // index 3 is left over from the first call.
    EXPECT_EQ(std::wstring(buffer, 4), L"two;");
    EXPECT_EQ(read_line_raw(buffer, 16, L';', stream), 0);
    EXPECT_EQ(close_stream(stream), 0);
}

// The three settings go to read_char as they stand, so nothing here depends on what the stream
// itself was found to hold.
struct CharCase {
    const char* label;
    std::string bytes;
    int utf16;
    int own_text;
    unsigned code_page;
    std::vector<int> results; // up to and including the first -1
};

TEST_F(InputFiles, ReadCharByEncoding) {
    // In page 932 a lead byte whose next byte cannot complete it is dropped and that next byte is
    // returned: 82 0A gives 0x0A, so the line end survives. With own text, a CR needs a look at
    // the next unit: a line feed is folded into it, while an 'x' must still come back from the
    // next call. A NUL unit is returned as 0, so only -1 means that no character is left.
    const CharCase cases[] = {
        {"932 lead byte before LF", "\x82\n" "a", 0, 0, 932, {0x0A, 'a', -1}},
        {"932 lead byte before CR", "\x82\r", 0, 0, 932, {0x0D, -1}},
        {"932 lead byte before DEL", "\x82\x7F", 0, 0, 932, {0x7F, -1}},
        {"932 double-byte character", "\x82\xA0" "b", 0, 0, 932, {0x3042, 'b', -1}},
        {"932 lead byte at the end", "a\x82", 0, 0, 932, {'a', -1}},
        {"932 single-byte katakana", "\xB1", 0, 0, 932, {0xFF71, -1}},
        {"1252 high byte", "\xE9", 0, 0, 1252, {0xE9, -1}},
        {"UTF-16 CR LF folded", "\r\0\n\0"s, 1, 1, CP_ACP, {0x0A, -1}},
        {"UTF-16 CR LF kept without own text", "\r\0\n\0"s, 1, 0, CP_ACP, {0x0D, 0x0A, -1}},
        {"UTF-16 CR before another unit", "\r\0x\0"s, 1, 1, CP_ACP, {0x0D, 'x', -1}},
        {"UTF-16 CR at the end", "\r\0"s, 1, 1, CP_ACP, {0x0D, -1}},
        {"UTF-16 CR and half a unit", "\r\0x"s, 1, 1, CP_ACP, {0x0D, -1}},
        {"UTF-16 units as they are", "\xFF\xFE\0\0"s, 1, 1, CP_ACP, {0xFEFF, 0, -1}},
    };
    for (const CharCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::wstring path = make_file(L"chars.bin", c.bytes);
        // Binary mode matters: in text mode the runtime would fold CR LF and stop at a Ctrl-Z
        // before read_char saw them.
        FILE* stream = open_stream(path.c_str(), L"rb");
        ASSERT_NE(stream, nullptr);
        std::vector<int> results;
        // Reads exactly as often as there are expected results. The last one is -1, so a reader
        // that gives one character too many fails in that place.
        for (size_t i = 0; i < c.results.size(); ++i) {
            results.push_back(read_char(stream, c.utf16, c.own_text, c.code_page));
        }
        EXPECT_EQ(results, c.results);
        EXPECT_EQ(close_stream(stream), 0);
    }
}

TEST_F(InputFiles, Utf16UnitsAreReadLowByteFirstAndCanBePushedBack) {
    std::wstring path = make_file(L"units.bin", "\x34\x12\x78\x56\x9A"s);
    FILE* stream = open_stream(path.c_str(), L"rb");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(get_utf16_unit(stream), 0x1234);
    // The unit pushed back differs from the one just read, so the next read must take it from the
    // push-back and not from the file. The unit after that, 0x5678 from the bytes 78 56, shows
    // that the place in the file was kept.
    EXPECT_EQ(unget_utf16_unit(0xABCD, stream), 0xABCD);
    EXPECT_EQ(get_utf16_unit(stream), 0xABCD);
    EXPECT_EQ(get_utf16_unit(stream), 0x5678);
    // The lone last byte of an odd-length file is lost.
    EXPECT_EQ(get_utf16_unit(stream), -1);
    // The end is lasting: asking again does not bring the lost byte 9A back in some other form.
    EXPECT_EQ(get_utf16_unit(stream), -1);
    EXPECT_EQ(close_stream(stream), 0);
}

TEST_F(InputFiles, PushBackFailsOnAStreamThatCannotRead) {
    std::wstring path = make_file(L"write.bin", "");
    // The file is opened for writing only, so there is no input to which a unit could be returned.
    FILE* stream = open_stream(path.c_str(), L"wb");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(unget_utf16_unit(0x0041, stream), -1);
    EXPECT_EQ(close_stream(stream), 0);
}

TEST_F(InputFiles, ConsoleReadOnAFileHandleFails) {
    std::wstring path = make_file(L"console.bin", "abc");
    // A plain handle is used because read_console_char works below the streams. A disk file is no
    // console, so the read has to fail with -1 and not return the 'a'.
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(read_console_char(handle), -1);
    CloseHandle(handle);
}

TEST_F(InputFiles, NullDeviceGivesNoLine) {
    FILE* device = open_stream(L"NUL", L"r");
    ASSERT_NE(device, nullptr);
    // The null device is taken here through the general encoding choice and read_line;
    // ListFromADeviceIsLeftAsItIs covers it through the list functions.
    EXPECT_EQ(select_stream_encoding(device, ENCODING_AUTOMATIC), 1);
    wchar_t buffer[8];
    EXPECT_EQ(read_line(buffer, 8, device), nullptr);
    EXPECT_EQ(close_stream(device), 0);
}

// Lines as the list-file reader takes them: every line that is not exactly
// what the bytes say is flagged, whatever the code page.
struct CheckedCase {
    const char* label;
    // This page is handed to read_checked_line, so the expected units do not depend on the
    // machine's ANSI code page and no case has to be skipped for it.
    unsigned code_page;
    std::string bytes;
    // The lines (up to a NUL in them), each with whether it is flagged;
    // reading stops after the first flagged one.
    std::vector<std::pair<std::wstring, int>> lines;
};

TEST_F(InputFiles, CheckedLinesFlagWhatTheBytesDoNotSay) {
    // A bad sequence becomes '?' and flags its line, but must not swallow the line end: in page
    // 932, 61 82 0A gives L"a?\n". One cut by the end of the file leaves no '?'; 82 alone gives an
    // empty flagged line, not null, so the damage still shows. In UTF-8, E0 80 AE is one '?', but
    // C0 AE is two, since C0 cannot start a sequence. A Ctrl-Z is dropped unflagged only when
    // nothing at all follows it, not even a lone byte. UTF-16 must compare whole units, as 0x411A
    // contains the byte 1A.
    const CheckedCase cases[] = {
        {"plain ANSI", 1252, "a.txt\r\nb\xe9.txt", {{L"a.txt\n", 0}, {L"b\u00e9.txt", 0}}},
        {"NUL byte inside a line", 1252, "a.txt\nb\0c.txt\n"s, {{L"a.txt\n", 0}, {L"b", 1}}},
        {"NUL byte at the end", 1252, "a.txt\0"s, {{L"a.txt", 1}}},
        {"Shift JIS pair", 932, "\x82\xa0.txt\n", {{L"\u3042.txt\n", 0}}},
        {"Shift JIS lead byte before the line end", 932, "a\x82\nb.txt\n",
         {{L"a?\n", 1}}},
        {"Shift JIS lead byte before CR LF", 932, "a\x82\r\nb.txt\n", {{L"a?\n", 1}}},
        {"Shift JIS lead byte before a last Ctrl-Z", 932, "a\x82\x1A", {{L"a?", 1}}},
        {"Shift JIS lead byte at the end", 932, "b.txt\na\x82", {{L"b.txt\n", 0}, {L"a", 1}}},
        {"Shift JIS lead byte alone", 932, "\x82", {{L"", 1}}},
        {"UTF-8 whole sequences", CP_UTF8, "\xe3\x81\x82\xc3\xa9\xf0\x9f\x98\x80.txt\n",
         {{L"\u3042\u00e9\U0001F600.txt\n", 0}}},
        {"UTF-8 sequence cut by the line end", CP_UTF8, "a\xe3\x81\nb.txt\n", {{L"a?\n", 1}}},
        {"UTF-8 continuation byte alone", CP_UTF8, "a\x80.txt\n", {{L"a?.txt\n", 1}}},
        {"UTF-8 overlong form", CP_UTF8, "\xc0\xae.txt\n", {{L"??.txt\n", 1}}},
        {"UTF-8 sequence at the end", CP_UTF8, "b.txt\n\xf0\x9f", {{L"b.txt\n", 0}, {L"", 1}}},
        {"UTF-16 NUL unit", 1252, "\xff\xfe"s + utf16(L"a.txt\r\nb"s + L'\0' + L"c\r\n"),
         {{L"a.txt\n", 0}, {L"b", 1}}},
        {"UTF-16 byte-order mark inside a line", 1252, "\xff\xfe" + utf16(L"a\ufeffb\r\n"),
         {{L"a\ufeffb\n", 1}}},
        {"UTF-16 byte-order mark starting a line", 1252, "\xff\xfe" + utf16(L"a\r\n\ufeffb"),
         {{L"a\n", 0}, {L"b", 0}}},
        {"UTF-16 lone last byte", 1252, "\xff\xfe" + utf16(L"a\r\nb") + "c",
         {{L"a\n", 0}, {L"b", 1}}},
        // A Ctrl-Z is a character that no line may hold, except one that
        // ends the data: the old end-of-file mark, which is dropped.
        {"Ctrl-Z inside a line", 1252, "report\x1a.old\r\nother\r\n",
         {{L"report\x1a.old\n", 1}}},
        {"Ctrl-Z ending a line", 1252, "a.txt\x1a\r\nb.txt\r\n", {{L"a.txt\x1a\n", 1}}},
        {"Ctrl-Z starting a later line", 1252, "a.txt\r\n\x1a" "b.txt\r\n",
         {{L"a.txt\n", 0}, {L"\x1a" L"b.txt\n", 1}}},
        {"Ctrl-Z after the last line end", 1252, "a.txt\r\nb.txt\r\n\x1a",
         {{L"a.txt\n", 0}, {L"b.txt\n", 0}}},
        {"Ctrl-Z ending the last line", 1252, "a.txt\r\nb.txt\x1a",
         {{L"a.txt\n", 0}, {L"b.txt", 0}}},
        {"Ctrl-Z alone", 1252, "\x1a", {}},
        {"two Ctrl-Z at the end", 1252, "a.txt\n\x1a\x1a", {{L"a.txt\n", 0}, {L"\x1a", 1}}},
        {"Ctrl-Z before a line feed at the end", 1252, "a.txt\n\x1a\n",
         {{L"a.txt\n", 0}, {L"\x1a\n", 1}}},
        {"lone CR before the last Ctrl-Z", 1252, "a.txt\r\x1a", {{L"a.txt\n", 0}}},
        {"Ctrl-Z in a 932 file", 932, "\x82\xa0\x1a.txt\n", {{L"\u3042\x1a.txt\n", 1}}},
        {"UTF-16 Ctrl-Z inside a line", 1252, "\xff\xfe" + utf16(L"a\x1a.txt\r\nb\r\n"),
         {{L"a\x1a.txt\n", 1}}},
        {"UTF-16 Ctrl-Z after the last line end", 1252, "\xff\xfe" + utf16(L"a.txt\r\n\x1a"),
         {{L"a.txt\n", 0}}},
        {"UTF-16 Ctrl-Z ending the last line", 1252, "\xff\xfe" + utf16(L"a.txt\x1a"),
         {{L"a.txt", 0}}},
        {"UTF-16 Ctrl-Z before more units", 1252, "\xff\xfe" + utf16(L"a\r\n\x1a" L"b"),
         {{L"a\n", 0}, {L"\x1a" L"b", 1}}},
        {"UTF-16 Ctrl-Z before a lone byte", 1252, "\xff\xfe" + utf16(L"a\x1a") + "c",
         {{L"a", 1}}},
        {"UTF-16 byte 1A of another unit", 1252, "\xff\xfe" + utf16(L"\x411a\n"),
         {{L"\x411a\n", 0}}},
        // The UTF-8 mark makes the file UTF-8 in every code page; the mark
        // itself is no part of the first name.
        {"UTF-8 mark in code page 1252", 1252,
         "\xef\xbb\xbf\xc3\xa9.txt\r\n\xe6\x97\xa5\xe6\x9c\xac.txt\n",
         {{L"\u00e9.txt\n", 0}, {L"\u65e5\u672c.txt\n", 0}}},
        {"UTF-8 mark in code page 932", 932,
         "\xef\xbb\xbf\xc3\xa9.txt\r\n\xe6\x97\xa5\xe6\x9c\xac.txt\n",
         {{L"\u00e9.txt\n", 0}, {L"\u65e5\u672c.txt\n", 0}}},
        {"UTF-8 mark and a 4-byte sequence", 437, "\xef\xbb\xbf\xf0\x9f\x98\x80.txt",
         {{L"\U0001F600.txt", 0}}},
        {"UTF-8 mark before plain ASCII", 1252, "\xef\xbb\xbf" "a.txt\n", {{L"a.txt\n", 0}}},
        {"UTF-8 second mark", 1252, "\xef\xbb\xbf\xef\xbb\xbf" "a.txt\n",
         {{L"\ufeff" L"a.txt\n", 1}}},
        {"UTF-8 mark starting a later line", 1252, "\xef\xbb\xbf" "a\n\xef\xbb\xbf" "b\n",
         {{L"a\n", 0}, {L"\ufeff" L"b\n", 1}}},
        {"UTF-8 overlong two bytes", 1252, "\xef\xbb\xbf\xc0\xae.txt\n", {{L"??.txt\n", 1}}},
        {"UTF-8 overlong three bytes", 1252, "\xef\xbb\xbf\xe0\x80\xae.txt\n",
         {{L"?.txt\n", 1}}},
        {"UTF-8 overlong four bytes", 1252, "\xef\xbb\xbf\xf0\x80\x80\xae.txt\n",
         {{L"?.txt\n", 1}}},
        {"UTF-8 encoded surrogate", 1252, "\xef\xbb\xbf\xed\xa0\x80.txt\n", {{L"?.txt\n", 1}}},
        {"UTF-8 encoded surrogate pair", 1252, "\xef\xbb\xbf\xed\xa0\xbd\xed\xb8\x80\n",
         {{L"??\n", 1}}},
        {"UTF-8 above U+10FFFF", 1252, "\xef\xbb\xbf\xf4\x90\x80\x80.txt\n",
         {{L"?.txt\n", 1}}},
        {"UTF-8 lead byte F5", 1252, "\xef\xbb\xbf\xf5\x80.txt\n", {{L"??.txt\n", 1}}},
        {"UTF-8 continuation byte alone after the mark", 1252, "\xef\xbb\xbf" "a\xbf\n",
         {{L"a?\n", 1}}},
        {"UTF-8 sequence cut by CR LF", 1252, "\xef\xbb\xbf" "a\xe6\x97\r\nb\n",
         {{L"a?\n", 1}}},
        {"UTF-8 sequence cut by the end", 1252, "\xef\xbb\xbf" "b\n\xe6\x97",
         {{L"b\n", 0}, {L"", 1}}},
        {"UTF-8 sequence cut by the last Ctrl-Z", 1252, "\xef\xbb\xbf\xe6\x97\x1a",
         {{L"?", 1}}},
        {"UTF-8 Ctrl-Z inside a line", 1252, "\xef\xbb\xbf\xc3\xa9\x1a.txt\n",
         {{L"\u00e9\x1a.txt\n", 1}}},
        {"UTF-8 Ctrl-Z ending the data", 1252, "\xef\xbb\xbf\xc3\xa9\r\n\x1a",
         {{L"\u00e9\n", 0}}},
        // Without the mark, UTF-8 bytes are ANSI text, as they always were.
        {"UTF-8 without its mark", 1252, "\xc3\xa9.txt\n", {{L"\u00c3\u00a9.txt\n", 0}}},
        {"half a UTF-8 mark", 1252, "\xef\xbb" "a\n", {{L"\u00ef\u00bb" L"a\n", 0}}},
    };
    for (const CheckedCase& test : cases) {
        SCOPED_TRACE(test.label);
        FILE* stream = open_list(test.bytes);
        ASSERT_NE(stream, nullptr);
        std::vector<std::pair<std::wstring, int>> lines;
        // Longer than any line in the table, so no case is cut at the limit of size - 2 characters
        // and every flag comes from the bytes alone.
        wchar_t buffer[64];
        for (int i = 0; i < 10; ++i) {
            int invalid = -1;
            wchar_t* line = read_checked_line(buffer, 64, stream, test.code_page, &invalid);
            if (line == nullptr) {
                EXPECT_EQ(invalid, 0);
                break;
            }
            // A NUL in the line ends what is compared here.
            lines.emplace_back(std::wstring(buffer), invalid);
            // Nothing is said about reading on after a flagged line, so the expected lists end
            // there: "report\x1a.old\r\nother\r\n" has one entry, and its second line is never
            // read.
            if (invalid) {
                break;
            }
        }
        // This also catches a wrong end of the data: a lone Ctrl-Z expects no line at all, and a
        // reader that gave an empty one would fail here.
        ASSERT_EQ(lines.size(), test.lines.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            // The comparison goes through printable because several cases differ only by a mark or
            // a Ctrl-Z, which would not show in a failure message.
            EXPECT_EQ(printable(lines[i].first), printable(test.lines[i].first)) << i;
            EXPECT_EQ(lines[i].second, test.lines[i].second) << i;
        }
        EXPECT_EQ(close_stream(stream), 0);
    }
}

} // namespace
