// Tests of the encoding decision and of the layer's open and close: the open
// modes, what an update open does to the file, and the state of a stream.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>

#include <string>

#include "io/formatted_output.h"
#include "io/stream_mode.h"
#include "io/stream_table.h"
#include "stream_fixtures.h"
#include "temp_folder.h"

using namespace std::string_literals;

namespace {

// A temporary folder per test; every file in it is removed afterwards.
class StreamFiles : public TempFolderTest {
protected:
    StreamFiles() : TempFolderTest(L"varnek-streams-") {}
};

// Expected answers for one open mode, held as 0 or 1 because the test compares them with the
// results by equality.
struct ModeCase {
    const wchar_t* mode;
    int can_read;
    int can_write;
};

// The C library would open "a" for writing alone, but the layer turns it into an update open, so
// the stream can read as well. A "b" switches that off: "ab" expects 0 and 1, where "at" and "  a"
// with its leading spaces expect 1 and 1.
TEST_F(StreamFiles, AbilitiesFollowTheOpenMode) {
    const ModeCase cases[] = {
        {L"r", 1, 0},  {L"rb", 1, 0},  {L"w", 0, 1},   {L"wb", 0, 1},  {L"w+", 1, 1},
        {L"a", 1, 1},  {L"ab", 0, 1},  {L"r+", 1, 1},  {L"r+b", 1, 1}, {L"  a", 1, 1},
        {L"at", 1, 1}, {L"a+", 1, 1},  {L"rt", 1, 0},
    };
    for (const ModeCase& c : cases) {
        // The mode is narrowed one character at a time by the iterator constructor of std::string,
        // which is enough because the modes in the table are plain ASCII.
        SCOPED_TRACE(testing::Message() << "mode \"" << std::string(c.mode, c.mode + wcslen(c.mode)) << "\"");
        // Made again for each mode, since the "w" modes empty the file and would leave that to the
        // next case.
        std::wstring path = make_file(L"abilities.txt", "text");
        FILE* stream = open_stream(path.c_str(), c.mode);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream_can_read(stream), c.can_read);
        EXPECT_EQ(stream_can_write(stream), c.can_write);
        EXPECT_EQ(close_stream(stream), 0);
    }
}

// The two failures differ. "r" needs a file that exists, while "a" could create one, so its path
// goes through a folder that is not there.
TEST_F(StreamFiles, FailedOpenReturnsNull) {
    EXPECT_EQ(open_stream(file(L"missing.txt").c_str(), L"r"), nullptr);
    EXPECT_EQ(open_stream(file(L"missing\\deeper.txt").c_str(), L"a"), nullptr);
}

struct RewriteCase {
    const wchar_t* mode;
    std::string before;
    std::string after; // after writing "J\n" through the runtime
};

// "a", "at", "a+", "  a" and "r+" open for update in binary mode, lose one
// trailing Ctrl-Z, and end up in text mode; modes with "b", and "w", pass
// through as they are.
TEST_F(StreamFiles, UpdateModesAreRewrittenAndEndInTextMode) {
    // The bytes after the write tell the two modes apart. For "r+", "hello" plus Ctrl-Z first
    // shrinks to "hello", then text mode writes the three bytes J, CR, LF over "hel" and leaves
    // "lo". For "r+b" the Ctrl-Z stays and two bytes, J and LF, replace "he", which leaves "llo"
    // and the Ctrl-Z.
    const RewriteCase cases[] = {
        {L"a", "ab\x1A", "abJ\r\n"},
        {L"at", "ab\x1A", "abJ\r\n"},
        {L"a+", "ab\x1A", "abJ\r\n"},
        {L"  a", "ab\x1A", "abJ\r\n"},
        {L"ab", "ab\x1A", "ab\x1AJ\n"},
        {L"r+", "hello\x1A", "J\r\nlo"},
        {L"r+b", "hello\x1A", "J\nllo\x1A"},
        {L"w", "hello", "J\r\n"},
        {L"a", "", "J\r\n"},
    };
    for (const RewriteCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode \"" << std::string(c.mode, c.mode + wcslen(c.mode))
                                        << "\" before \"" << c.before << "\"");
        std::wstring path = make_file(L"rewrite.txt", c.before);
        FILE* stream = open_stream(path.c_str(), c.mode);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(fputs("J\n", stream), 0);
        // The text may still sit in the runtime's buffer until the close, so the file is read back
        // after it.
        EXPECT_EQ(close_stream(stream), 0);
        EXPECT_EQ(read_bytes(path), c.after);
    }
}

struct CtrlZCase {
    std::string before;
    std::string after;
};

// Nothing is written between open and close, so a difference in the file comes from the open
// itself.
TEST_F(StreamFiles, AppendOpenRemovesOneTrailingCtrlZUnlessUtf16) {
    // Two Ctrl-Z bytes lose just the last one. After a UTF-16 mark a final 0x1A may be half of a
    // code unit, so it stays. The s suffix keeps the embedded zero byte, at which a string built
    // from a plain literal would end. The literal is split after \xFE because the "a" would
    // otherwise be read as another digit of the hex escape.
    const CtrlZCase cases[] = {
        {"abc\x1A", "abc"},
        {"abc\x1A\x1A", "abc\x1A"},
        {"\x1A", ""},
        {"abc", "abc"},
        {"", ""},
        {"\xFF\xFE" "a\0\x1A"s, "\xFF\xFE" "a\0\x1A"s},
    };
    for (const CtrlZCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "before \"" << c.before << "\"");
        std::wstring path = make_file(L"ctrlz.txt", c.before);
        FILE* stream = open_stream(path.c_str(), L"a");
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(close_stream(stream), 0);
        EXPECT_EQ(read_bytes(path), c.after);
    }
}

TEST_F(StreamFiles, ProbeOfAnUpdateOpenIsMadeAtOpen) {
    std::wstring bom = make_file(L"bom.txt", "\xFF\xFE" "a\0"s);
    std::wstring plain = make_file(L"plain.txt", "abc");
    FILE* first = open_stream(bom.c_str(), L"a");
    FILE* second = open_stream(plain.c_str(), L"r+");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The match is exact: the probe result is there with no call to select_stream_encoding, and
    // STREAM_DECIDED is still clear. A stream opened with "r" has no bits at this point.
    EXPECT_EQ(stream_bits(first), static_cast<uint32_t>(STREAM_PROBE_BOM));
    EXPECT_EQ(stream_bits(second), static_cast<uint32_t>(STREAM_PROBE_NO_BOM));
    EXPECT_EQ(close_stream(first), 0);
    EXPECT_EQ(close_stream(second), 0);
}

TEST_F(StreamFiles, NewStreamsStartWithClearStateAfterClose) {
    std::wstring path = make_file(L"fresh.txt", "ab");
    FILE* stream = open_stream(path.c_str(), L"r");
    ASSERT_NE(stream, nullptr);
    stream_set_bits(stream, ALL_STREAM_BITS);
    stream_set_eof(stream);
    stream_set_error(stream);
    // End of file and error were set just before, yet the value is still ALL_STREAM_BITS: the two
    // indicators do not show up among the state bits.
    EXPECT_EQ(stream_bits(stream), ALL_STREAM_BITS);
    EXPECT_TRUE(stream_at_eof(stream));
    EXPECT_TRUE(stream_has_error(stream));
    stream_clear_bits(stream, STREAM_USED | STREAM_PROBE_BOM);
    EXPECT_EQ(stream_bits(stream), ALL_STREAM_BITS & ~static_cast<uint32_t>(STREAM_USED | STREAM_PROBE_BOM));
    EXPECT_EQ(close_stream(stream), 0);
    // The runtime hands out the same stream record again; the layer's state
    // of the closed stream must not carry over.
    FILE* again = open_stream(path.c_str(), L"r");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(stream_bits(again), 0u);
    EXPECT_FALSE(stream_at_eof(again));
    EXPECT_FALSE(stream_has_error(again));
    EXPECT_EQ(close_stream(again), 0);
}

// One decision: the content and mode the stream is opened with, the request, and what must come
// out. The result is 1 for UTF-16 and 0 for anything else; bits is the complete state, not a mask.
struct DecisionCase {
    const char* label;
    std::string bytes;
    const wchar_t* mode;
    int request;
    int result;
    uint32_t bits;
};

TEST_F(StreamFiles, DecisionFollowsTheContentThenTheRequest) {
    // An empty file or a new one sets both probe bits, since it has neither a mark nor text that
    // would speak against one.
    const uint32_t BOTH = STREAM_PROBE_BOM | STREAM_PROBE_NO_BOM;
    // A byte-order mark gives UTF-16 whatever the request, and text without one refuses UTF-16
    // even when it is asked for. A lone 0xFF is half a mark and counts as text. The request
    // decides only for an empty file, where the automatic one leaves STREAM_DECIDED clear.
    // STREAM_OWN_TEXT comes with UTF-16 unless the mode has a "b".
    const DecisionCase cases[] = {
        {"BOM, automatic", "\xFF\xFE" "a\0"s, L"r", ENCODING_AUTOMATIC, 1,
         STREAM_UTF16 | STREAM_OWN_TEXT | STREAM_DECIDED | STREAM_PROBE_BOM},
        {"BOM, code page wanted", "\xFF\xFE" "a\0"s, L"r", ENCODING_CODE_PAGE, 1,
         STREAM_UTF16 | STREAM_OWN_TEXT | STREAM_DECIDED | STREAM_PROBE_BOM},
        {"BOM, binary descriptor", "\xFF\xFE" "a\0"s, L"rb", ENCODING_AUTOMATIC, 1,
         STREAM_UTF16 | STREAM_DECIDED | STREAM_PROBE_BOM},
        {"text, UTF-16 wanted", "ab", L"r", ENCODING_UTF16, 0,
         STREAM_DECIDED | STREAM_PROBE_NO_BOM},
        {"text, automatic", "ab", L"r", ENCODING_AUTOMATIC, 0,
         STREAM_DECIDED | STREAM_PROBE_NO_BOM},
        {"one byte, automatic", "\xFF", L"r", ENCODING_AUTOMATIC, 0,
         STREAM_DECIDED | STREAM_PROBE_NO_BOM},
        {"empty, automatic", "", L"r", ENCODING_AUTOMATIC, 0, BOTH},
        {"empty, UTF-16 wanted", "", L"r", ENCODING_UTF16, 1,
         STREAM_UTF16 | STREAM_OWN_TEXT | STREAM_DECIDED | BOTH},
        {"empty, code page wanted", "", L"r", ENCODING_CODE_PAGE, 0, STREAM_DECIDED | BOTH},
        {"new file, UTF-16 wanted", "", L"w", ENCODING_UTF16, 1,
         STREAM_UTF16 | STREAM_OWN_TEXT | STREAM_DECIDED | BOTH},
        {"new binary file, UTF-16 wanted", "", L"wb", ENCODING_UTF16, 1,
         STREAM_UTF16 | STREAM_DECIDED | BOTH},
        {"BOM, UTF-8 wanted", "\xFF\xFE" "a\0"s, L"r", ENCODING_UTF8, 1,
         STREAM_UTF16 | STREAM_OWN_TEXT | STREAM_DECIDED | STREAM_PROBE_BOM},
        {"text, UTF-8 wanted", "ab", L"r", ENCODING_UTF8, 0,
         STREAM_UTF8 | STREAM_DECIDED | STREAM_PROBE_NO_BOM},
        {"new file, UTF-8 wanted", "", L"w", ENCODING_UTF8, 0,
         STREAM_UTF8 | STREAM_DECIDED | BOTH},
    };
    for (const DecisionCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::wstring path = make_file(L"decide.txt", c.bytes);
        FILE* stream = open_stream(path.c_str(), c.mode);
        ASSERT_NE(stream, nullptr);
        // Only 1 means UTF-16. A UTF-8 decision is therefore a 0 in the table, and shows in the
        // bits as STREAM_UTF8.
        EXPECT_EQ(select_stream_encoding(stream, c.request) == 1, c.result != 0);
        EXPECT_EQ(stream_bits(stream), c.bits);
        EXPECT_EQ(close_stream(stream), 0);
    }
}

TEST_F(StreamFiles, DecidedOrUsedStreamsKeepTheirMode) {
    std::wstring path = make_file(L"keep.txt", "");
    FILE* decided = open_stream(path.c_str(), L"r");
    ASSERT_NE(decided, nullptr);
    EXPECT_EQ(select_stream_encoding(decided, ENCODING_UTF16), 1);
    uint32_t bits = stream_bits(decided);
    // A later request gets the decision already in force as its answer: 1 here, although the code
    // page was asked for.
    EXPECT_EQ(select_stream_encoding(decided, ENCODING_CODE_PAGE), 1);
    EXPECT_EQ(select_stream_encoding(decided, ENCODING_AUTOMATIC), 1);
    EXPECT_EQ(stream_bits(decided), bits);
    EXPECT_EQ(close_stream(decided), 0);

    FILE* used = open_stream(path.c_str(), L"r");
    ASSERT_NE(used, nullptr);
    // Set by hand in place of a real transfer. The decision then returns -1 and does not even
    // probe the file, so STREAM_USED remains the only bit.
    stream_set_bits(used, STREAM_USED);
    EXPECT_EQ(select_stream_encoding(used, ENCODING_UTF16), -1);
    EXPECT_EQ(stream_bits(used), static_cast<uint32_t>(STREAM_USED));
    EXPECT_EQ(close_stream(used), 0);

    // An undecided stream can still be decided later.
    FILE* undecided = open_stream(path.c_str(), L"r");
    ASSERT_NE(undecided, nullptr);
    // The result -1 covers two situations, a stream decided against UTF-16 and one still open to a
    // decision. STREAM_DECIDED tells them apart, and on this empty file the next request still
    // takes effect.
    EXPECT_EQ(select_stream_encoding(undecided, ENCODING_AUTOMATIC), -1);
    EXPECT_EQ(select_stream_encoding(undecided, ENCODING_UTF16), 1);
    EXPECT_NE(stream_bits(undecided) & STREAM_UTF16, 0u);
    EXPECT_EQ(close_stream(undecided), 0);
}

// The file has five bytes: the mark, a whole "a", and a "b" without its second half. That half
// unit becomes FD FF, which is U+FFFD in little-endian order, so the file ends on a whole unit at
// six bytes. The code page request does not prevent this, because the mark outweighs it.
TEST_F(StreamFiles, EnteringUtf16OnAWritableFilePadsItsEnd) {
    std::wstring path = make_file(L"odd.txt", "\xFF\xFE" "a\0" "b"s);
    FILE* stream = open_stream(path.c_str(), L"a");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(select_stream_encoding(stream, ENCODING_CODE_PAGE), 1);
    EXPECT_EQ(close_stream(stream), 0);
    EXPECT_EQ(read_bytes(path), "\xFF\xFE" "a\0\xFD\xFF"s);
}

// A stream decided for UTF-8 takes the prints as UTF-8 bytes, with LF
// alone at the end of a line and no byte-order mark.
TEST_F(StreamFiles, Utf8OutputIsUtf8WithLineFeeds) {
    std::wstring path = make_file(L"utf8.txt", "");
    FILE* stream = open_stream(path.c_str(), L"w");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(select_stream_encoding(stream, ENCODING_UTF8), -1);
    // The result counts wide characters, not bytes: "caf\xE9" is 4, the space 1, the two
    // ideographs 2 and the line feed 1, which makes 8. The same text takes 13 bytes in the file.
    EXPECT_EQ(print_stream(stream, L"caf\xE9 %s\n", L"\x65E5\x8A18"), 8);
    // A surrogate pair must come out as one four-byte sequence, F0 9F 98 80, and not as two
    // separate three-byte ones.
    EXPECT_EQ(write_stream_string(L"\xD83D\xDE00\n", stream), 0);
    EXPECT_EQ(close_stream(stream), 0);
    EXPECT_EQ(read_bytes(path), "caf\xC3\xA9 \xE6\x97\xA5\xE8\xA8\x98\n\xF0\x9F\x98\x80\n");
}

struct SelectCase {
    std::string bytes;
    int request;
    int result;
};

// Any request above 0 counts as ENCODING_UTF16, any below as
// ENCODING_CODE_PAGE.
TEST_F(StreamFiles, SelectStreamEncodingMapsTheRequest) {
    // The results are the raw return values here. Size does not matter to the mark: its two bytes
    // with no text after them are enough for 1. On an empty file the sign of the request decides,
    // so 5 acts like ENCODING_UTF16 and -7 like ENCODING_CODE_PAGE.
    const SelectCase cases[] = {
        {"", 5, 1},
        {"", ENCODING_UTF16, 1},
        {"", ENCODING_CODE_PAGE, -1},
        {"", -7, -1},
        {"", ENCODING_AUTOMATIC, -1},
        {"ab", ENCODING_UTF16, -1},
        {"\xFF\xFE", ENCODING_AUTOMATIC, 1},
        {"\xFF\xFE", ENCODING_CODE_PAGE, 1},
    };
    for (const SelectCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "bytes \"" << c.bytes << "\" request " << c.request);
        std::wstring path = make_file(L"select.txt", c.bytes);
        FILE* stream = open_stream(path.c_str(), L"r");
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(select_stream_encoding(stream, c.request), c.result);
        EXPECT_EQ(close_stream(stream), 0);
    }
}

TEST(CharacterDevice, IsNeverSwitchedToUtf16) {
    FILE* device = open_stream(L"NUL", L"w");
    ASSERT_NE(device, nullptr);
    // _isatty is true for character devices in general, not just consoles, so the null device can
    // stand for them without a console being present.
    ASSERT_TRUE(_isatty(_fileno(device)));
    EXPECT_EQ(select_stream_encoding(device, ENCODING_UTF16), 1);
    EXPECT_EQ(select_stream_encoding(device, ENCODING_AUTOMATIC), 1);
    EXPECT_EQ(select_stream_encoding(device, ENCODING_CODE_PAGE), 1);
    // For a device the result 1 does not mean that STREAM_UTF16 is set: every request above
    // returned 1 and no state was stored. Code that needs to know how a stream is encoded has to
    // look at the bits.
    EXPECT_EQ(stream_bits(device), 0u);
    EXPECT_EQ(close_stream(device), 0);
}

TEST(PipeDecision, ListFileFromAPipeIsDecidedByItsContent) {
    PipeStream pipe = make_pipe_stream();
    ASSERT_NE(pipe.stream, nullptr);
    // One thread both writes and reads, so the bytes go in first; four of them fit in the pipe's
    // buffer without a reader waiting.
    write_pipe(pipe.writer, "\xFF\xFE" "a\0"s);
    // With the write end closed, a read beyond the four bytes reports the end of the pipe instead
    // of waiting for more.
    CloseHandle(pipe.writer);
    EXPECT_EQ(select_stream_encoding(pipe.stream, ENCODING_AUTOMATIC), 1);
    EXPECT_NE(stream_bits(pipe.stream) & STREAM_UTF16, 0u);
    // This stream came from _fdopen and not from open_stream, and close_stream must still close it
    // with 0.
    EXPECT_EQ(close_stream(pipe.stream), 0);
}

// A handle with FILE_APPEND_DATA alone, as some programs hand a child for its
// output: it cannot read, its position reads 0, and whatever it writes lands
// at the end.
HANDLE open_append_only(const std::wstring& path) {
    // Without FILE_WRITE_DATA the system puts each write at the end of the file, wherever the
    // position is. Sharing for reading and writing allows the file to be opened a second time
    // while this handle is alive.
    return CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

struct AppendOnlyCase {
    std::string before;
    int request;
    int utf16;
    std::string after; // the file once the decision is made
};

TEST_F(StreamFiles, AppendOnlyStandardOutputFollowsTheContent) {
    // No case writes any output, so what changes in the file is the work of the decision. Content
    // without a mark keeps its bytes and refuses UTF-16, down to the single byte "o".
    const AppendOnlyCase cases[] = {
        {"\xFF\xFE" "a\0"s, ENCODING_AUTOMATIC, 1, "\xFF\xFE" "a\0"s},
        // The dangling byte is replaced in place, not after it.
        {"\xFF\xFE" "a\0" "b"s, ENCODING_AUTOMATIC, 1, "\xFF\xFE" "a\0\xFD\xFF"s},
        {"\xFF\xFE" "a\0" "b"s, ENCODING_UTF16, 1, "\xFF\xFE" "a\0\xFD\xFF"s},
        {"old\r\n", ENCODING_UTF16, 0, "old\r\n"},
        {"o", ENCODING_UTF16, 0, "o"},
    };
    for (const AppendOnlyCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "before \"" << c.before << "\" request " << c.request);
        std::wstring path = make_file(L"append-only.txt", c.before);
        HANDLE file = open_append_only(path);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        // The outcome is carried out of the block and checked after it, because googletest prints
        // its failures to standard output, which inside the block is the file under test.
        int result = -2;
        uint32_t bits = 0;
        bool active = false;
        {
            // The redirect hands the file handle to a descriptor that closes it, so the test does
            // not call CloseHandle itself.
            StdoutRedirect redirect(file);
            active = redirect.active();
            // If the redirect failed, stdout is still the real output of the test program, and the
            // decision must not be made on that.
            if (active) {
                result = select_stream_encoding(stdout, c.request);
                bits = stream_bits(stdout);
                _setmode(_fileno(stdout), _O_TEXT);
            }
        }
        ASSERT_TRUE(active);
        EXPECT_EQ(result == 1, c.utf16 != 0);
        EXPECT_EQ((bits & STREAM_UTF16) != 0, c.utf16 != 0);
        // Read once the redirect has ended, when its destructor has flushed stdout and let go of
        // the file.
        EXPECT_EQ(read_bytes(path), c.after);
    }
}

} // namespace
