// Tests of the stream state: the byte-order-mark probe on files and pipes,
// the encoding decision, the file adjustments, the open modes and the seek.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>

#include <string>
#include <vector>

#include "base/wine_host.h"
#include "io/stream_mode.h"
#include "temp_folder.h"

using namespace std::string_literals;

namespace {

const uint32_t ALL_STREAM_BITS = STREAM_UTF16 | STREAM_OWN_TEXT | STREAM_USED | STREAM_DECIDED |
                                 STREAM_PROBE_BOM | STREAM_PROBE_NO_BOM;

HANDLE os_handle(FILE* stream) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

// A temporary folder per test; every file in it is removed afterwards.
class StreamFiles : public TempFolderTest {
protected:
    StreamFiles() : TempFolderTest(L"varnek-streams-") {}
};

TEST(SeekHandle, MovesByAllMethodsAndReportsFailure) {
    wchar_t base[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, base), 0u);
    std::wstring path = std::wstring(base) + L"varnek-seek-" + std::to_wstring(GetCurrentProcessId());
    write_bytes(path, "0123456789");
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(seek_handle(file, 0, FILE_END), 10);
    EXPECT_EQ(seek_handle(file, -3, FILE_CURRENT), 7);
    EXPECT_EQ(seek_handle(file, 4, FILE_BEGIN), 4);
    // Positions past 4 GiB need the high part; 0xFFFFFFFF is a valid
    // position even though its low part looks like the error value.
    EXPECT_EQ(seek_handle(file, 0x100000005LL, FILE_BEGIN), 0x100000005LL);
    EXPECT_EQ(seek_handle(file, 0, FILE_CURRENT), 0x100000005LL);
    EXPECT_EQ(seek_handle(file, 0xFFFFFFFFLL, FILE_BEGIN), 0xFFFFFFFFLL);
    EXPECT_EQ(seek_handle(file, -1, FILE_BEGIN), -1);
    EXPECT_EQ(seek_handle(file, 0, FILE_CURRENT), 0xFFFFFFFFLL);
    CloseHandle(file);
    DeleteFileW(path.c_str());
    EXPECT_EQ(seek_handle(INVALID_HANDLE_VALUE, 0, FILE_BEGIN), -1);
}

TEST(StreamAbilities, StandardStreamsHaveFixedDirections) {
    EXPECT_TRUE(stream_can_read(stdin));
    EXPECT_FALSE(stream_can_write(stdin));
    EXPECT_FALSE(stream_can_read(stdout));
    EXPECT_TRUE(stream_can_write(stdout));
    EXPECT_FALSE(stream_can_read(stderr));
    EXPECT_TRUE(stream_can_write(stderr));
}

struct ModeCase {
    const wchar_t* mode;
    int can_read;
    int can_write;
};

TEST_F(StreamFiles, AbilitiesFollowTheOpenMode) {
    const ModeCase cases[] = {
        {L"r", 1, 0},  {L"rb", 1, 0},  {L"w", 0, 1},   {L"wb", 0, 1},  {L"w+", 1, 1},
        {L"a", 1, 1},  {L"ab", 0, 1},  {L"r+", 1, 1},  {L"r+b", 1, 1}, {L"  a", 1, 1},
        {L"at", 1, 1}, {L"a+", 1, 1},  {L"rt", 1, 0},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode \"" << std::string(c.mode, c.mode + wcslen(c.mode)) << "\"");
        std::wstring path = make_file(L"abilities.txt", "text");
        FILE* stream = open_stream(path.c_str(), c.mode);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream_can_read(stream), c.can_read);
        EXPECT_EQ(stream_can_write(stream), c.can_write);
        EXPECT_EQ(close_stream(stream), 0);
    }
}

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
        EXPECT_EQ(close_stream(stream), 0);
        EXPECT_EQ(read_bytes(path), c.after);
    }
}

struct CtrlZCase {
    std::string before;
    std::string after;
};

TEST_F(StreamFiles, AppendOpenRemovesOneTrailingCtrlZUnlessUtf16) {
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

struct StripCase {
    std::string before;
    int64_t position;
    std::string after;
    int64_t position_after;
};

TEST_F(StreamFiles, StripTrailingCtrlZKeepsThePositionInsideTheFile) {
    const StripCase cases[] = {
        {"abc\x1A", 4, "abc", 3},
        {"abc\x1A", 1, "abc", 1},
        {"abc\x1A\x1A", 5, "abc\x1A", 4},
        {"abc", 3, "abc", 3},
        {"", 0, "", 0},
    };
    for (const StripCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "before \"" << c.before << "\" at " << c.position);
        std::wstring path = make_file(L"strip.txt", c.before);
        FILE* stream = open_stream(path.c_str(), L"r+b");
        ASSERT_NE(stream, nullptr);
        ASSERT_EQ(seek_handle(os_handle(stream), c.position, FILE_BEGIN), c.position);
        strip_trailing_ctrl_z(stream);
        EXPECT_EQ(seek_handle(os_handle(stream), 0, FILE_CURRENT), c.position_after);
        EXPECT_EQ(close_stream(stream), 0);
        EXPECT_EQ(read_bytes(path), c.after);
    }
}

TEST_F(StreamFiles, FileAdjustmentsLeaveReadOnlyStreamsAlone) {
    std::wstring path = make_file(L"readonly.txt", "abc\x1A" "d\x1A");
    FILE* stream = open_stream(path.c_str(), L"r");
    ASSERT_NE(stream, nullptr);
    strip_trailing_ctrl_z(stream);
    pad_utf16_file_end(stream);
    EXPECT_EQ(close_stream(stream), 0);
    EXPECT_EQ(read_bytes(path), "abc\x1A" "d\x1A");
}

TEST_F(StreamFiles, PadUtf16FileEndReplacesADanglingByte) {
    const StripCase cases[] = {
        {"abcde", 5, "abcd\xFD\xFF", 6},
        {"abcde", 3, "abcd\xFD\xFF", 2},
        {"abcde", 0, "abcd\xFD\xFF", 0},
        {"a", 1, "\xFD\xFF", 2},
        {"abcd", 4, "abcd", 4},
        {"abcd", 3, "abcd", 2},
        {"", 0, "", 0},
    };
    for (const StripCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "before \"" << c.before << "\" at " << c.position);
        std::wstring path = make_file(L"pad.txt", c.before);
        FILE* stream = open_stream(path.c_str(), L"r+b");
        ASSERT_NE(stream, nullptr);
        ASSERT_EQ(seek_handle(os_handle(stream), c.position, FILE_BEGIN), c.position);
        pad_utf16_file_end(stream);
        EXPECT_EQ(seek_handle(os_handle(stream), 0, FILE_CURRENT), c.position_after);
        EXPECT_EQ(close_stream(stream), 0);
        EXPECT_EQ(read_bytes(path), c.after);
    }
}

struct ProbeCase {
    std::string bytes;
    int result;
    uint32_t bits;
};

TEST_F(StreamFiles, ProbeOfDiskFilesLooksAtTheFirstTwoBytes) {
    const ProbeCase cases[] = {
        {"\xFF\xFE", 1, STREAM_PROBE_BOM},
        {"\xFF\xFE" "a\0"s, 1, STREAM_PROBE_BOM},
        {"\xFE\xFF", 0, STREAM_PROBE_NO_BOM},
        {"ab", 0, STREAM_PROBE_NO_BOM},
        {"\xFF", 0, STREAM_PROBE_NO_BOM},
        {"", -1, STREAM_PROBE_BOM | STREAM_PROBE_NO_BOM},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "bytes \"" << c.bytes << "\"");
        std::wstring path = make_file(L"probe.txt", c.bytes);
        FILE* stream = open_stream(path.c_str(), L"rb");
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(probe_stream_bom(stream), c.result);
        EXPECT_EQ(stream_bits(stream), c.bits);
        // The probe reads below the stream's buffer and puts the handle back,
        // so the stream still starts at its first byte.
        int first = fgetc(stream);
        EXPECT_EQ(first, c.bytes.empty() ? EOF : static_cast<unsigned char>(c.bytes[0]));
        EXPECT_EQ(close_stream(stream), 0);
    }
}

TEST_F(StreamFiles, ProbeResultIsCached) {
    std::wstring path = make_file(L"cached.txt", "\xFF\xFE" "a\0"s);
    FILE* stream = open_stream(path.c_str(), L"rb");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(probe_stream_bom(stream), 1);
    write_bytes(path, "ab");
    EXPECT_EQ(probe_stream_bom(stream), 1);
    EXPECT_EQ(close_stream(stream), 0);
}

TEST_F(StreamFiles, ProbeOfAFileNotAtItsStartCannotTell) {
    std::wstring path = make_file(L"moved.txt", "\xFF\xFE" "a\0"s);
    FILE* stream = open_stream(path.c_str(), L"rb");
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(seek_handle(os_handle(stream), 2, FILE_BEGIN), 2);
    EXPECT_EQ(probe_stream_bom(stream), -1);
    EXPECT_EQ(stream_bits(stream), static_cast<uint32_t>(STREAM_PROBE_BOM | STREAM_PROBE_NO_BOM));
    EXPECT_EQ(seek_handle(os_handle(stream), 0, FILE_CURRENT), 2);
    EXPECT_EQ(close_stream(stream), 0);
}

TEST_F(StreamFiles, ProbeOfAnUpdateOpenIsMadeAtOpen) {
    std::wstring bom = make_file(L"bom.txt", "\xFF\xFE" "a\0"s);
    std::wstring plain = make_file(L"plain.txt", "abc");
    FILE* first = open_stream(bom.c_str(), L"a");
    FILE* second = open_stream(plain.c_str(), L"r+");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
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

TEST_F(StreamFiles, EndOfFileAndErrorAlsoComeFromTheRuntime) {
    std::wstring path = make_file(L"eof.txt", "a");
    FILE* stream = open_stream(path.c_str(), L"r");
    ASSERT_NE(stream, nullptr);
    EXPECT_FALSE(stream_at_eof(stream));
    EXPECT_EQ(fgetc(stream), 'a');
    EXPECT_EQ(fgetc(stream), EOF);
    EXPECT_TRUE(stream_at_eof(stream));
    EXPECT_FALSE(stream_has_error(stream));
    // Writing to a stream open only for reading fails in the runtime.
    EXPECT_EQ(fputc('x', stream), EOF);
    EXPECT_TRUE(stream_has_error(stream));
    close_stream(stream);
}

struct DecisionCase {
    const char* label;
    std::string bytes;
    const wchar_t* mode;
    int want;
    int result;
    uint32_t bits;
};

TEST_F(StreamFiles, DecisionFollowsTheContentThenTheRequest) {
    const uint32_t BOTH = STREAM_PROBE_BOM | STREAM_PROBE_NO_BOM;
    const DecisionCase cases[] = {
        {"BOM, automatic", "\xFF\xFE" "a\0"s, L"r", -1, 1,
         STREAM_UTF16 | STREAM_OWN_TEXT | STREAM_DECIDED | STREAM_PROBE_BOM},
        {"BOM, code page wanted", "\xFF\xFE" "a\0"s, L"r", 0, 1,
         STREAM_UTF16 | STREAM_OWN_TEXT | STREAM_DECIDED | STREAM_PROBE_BOM},
        {"BOM, binary descriptor", "\xFF\xFE" "a\0"s, L"rb", -1, 1,
         STREAM_UTF16 | STREAM_DECIDED | STREAM_PROBE_BOM},
        {"text, UTF-16 wanted", "ab", L"r", 1, 0, STREAM_DECIDED | STREAM_PROBE_NO_BOM},
        {"text, automatic", "ab", L"r", -1, 0, STREAM_DECIDED | STREAM_PROBE_NO_BOM},
        {"one byte, automatic", "\xFF", L"r", -1, 0, STREAM_DECIDED | STREAM_PROBE_NO_BOM},
        {"empty, automatic", "", L"r", -1, 0, BOTH},
        {"empty, UTF-16 wanted", "", L"r", 1, 1,
         STREAM_UTF16 | STREAM_OWN_TEXT | STREAM_DECIDED | BOTH},
        {"empty, code page wanted", "", L"r", 0, 0, STREAM_DECIDED | BOTH},
        {"new file, UTF-16 wanted", "", L"w", 1, 1,
         STREAM_UTF16 | STREAM_OWN_TEXT | STREAM_DECIDED | BOTH},
        {"new binary file, UTF-16 wanted", "", L"wb", 1, 1, STREAM_UTF16 | STREAM_DECIDED | BOTH},
    };
    for (const DecisionCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::wstring path = make_file(L"decide.txt", c.bytes);
        FILE* stream = open_stream(path.c_str(), c.mode);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(set_stream_utf16(stream, c.want) != 0, c.result != 0);
        EXPECT_EQ(stream_bits(stream), c.bits);
        EXPECT_EQ(close_stream(stream), 0);
    }
}

TEST_F(StreamFiles, DecidedOrUsedStreamsKeepTheirMode) {
    std::wstring path = make_file(L"keep.txt", "");
    FILE* decided = open_stream(path.c_str(), L"r");
    ASSERT_NE(decided, nullptr);
    EXPECT_NE(set_stream_utf16(decided, 1), 0);
    uint32_t bits = stream_bits(decided);
    EXPECT_NE(set_stream_utf16(decided, 0), 0);
    EXPECT_NE(set_stream_utf16(decided, -1), 0);
    EXPECT_EQ(stream_bits(decided), bits);
    EXPECT_EQ(close_stream(decided), 0);

    FILE* used = open_stream(path.c_str(), L"r");
    ASSERT_NE(used, nullptr);
    stream_set_bits(used, STREAM_USED);
    EXPECT_EQ(set_stream_utf16(used, 1), 0);
    EXPECT_EQ(stream_bits(used), static_cast<uint32_t>(STREAM_USED));
    EXPECT_EQ(close_stream(used), 0);

    // An undecided stream can still be decided later.
    FILE* undecided = open_stream(path.c_str(), L"r");
    ASSERT_NE(undecided, nullptr);
    EXPECT_EQ(set_stream_utf16(undecided, -1), 0);
    EXPECT_NE(set_stream_utf16(undecided, 1), 0);
    EXPECT_NE(stream_bits(undecided) & STREAM_UTF16, 0u);
    EXPECT_EQ(close_stream(undecided), 0);
}

TEST_F(StreamFiles, EnteringUtf16OnAWritableFilePadsItsEnd) {
    std::wstring path = make_file(L"odd.txt", "\xFF\xFE" "a\0" "b"s);
    FILE* stream = open_stream(path.c_str(), L"a");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(select_stream_encoding(stream, -1), 1);
    EXPECT_EQ(close_stream(stream), 0);
    EXPECT_EQ(read_bytes(path), "\xFF\xFE" "a\0\xFD\xFF"s);
}

struct SelectCase {
    std::string bytes;
    int request;
    int result;
};

TEST_F(StreamFiles, SelectStreamEncodingMapsTheRequest) {
    const SelectCase cases[] = {
        {"", 5, 1},  {"", 1, 1},   {"", -1, -1},  {"", -7, -1}, {"", 0, -1},
        {"ab", 1, -1}, {"\xFF\xFE", 0, 1}, {"\xFF\xFE", -1, 1},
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
    ASSERT_TRUE(_isatty(_fileno(device)));
    EXPECT_EQ(set_stream_utf16(device, 1), 1);
    EXPECT_EQ(select_stream_encoding(device, 0), 1);
    EXPECT_EQ(select_stream_encoding(device, -1), 1);
    EXPECT_EQ(stream_bits(device), 0u);
    EXPECT_EQ(close_stream(device), 0);
}

// A pipe read through a stream made from its handle.
struct PipeStream {
    FILE* stream = nullptr;
    HANDLE writer = nullptr;
};

PipeStream make_pipe_stream() {
    PipeStream pipe;
    HANDLE reader = nullptr;
    if (!CreatePipe(&reader, &pipe.writer, nullptr, 0)) {
        return pipe;
    }
    int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(reader), _O_RDONLY | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(reader);
        return pipe;
    }
    pipe.stream = _fdopen(descriptor, "rb");
    return pipe;
}

void write_pipe(HANDLE writer, const std::string& bytes) {
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(writer, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ASSERT_EQ(written, bytes.size());
}

TEST(PipeProbe, PeeksWithoutTakingBytes) {
    const ProbeCase cases[] = {
        {"\xFF\xFE" "a\0"s, 1, STREAM_PROBE_BOM},
        {"\xFF\xFE", 1, STREAM_PROBE_BOM},
        {"ab", 0, STREAM_PROBE_NO_BOM},
        {"a", 0, STREAM_PROBE_NO_BOM},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "bytes \"" << c.bytes << "\"");
        PipeStream pipe = make_pipe_stream();
        ASSERT_NE(pipe.stream, nullptr);
        write_pipe(pipe.writer, c.bytes);
        CloseHandle(pipe.writer);
        EXPECT_EQ(probe_stream_bom(pipe.stream), c.result);
        EXPECT_EQ(stream_bits(pipe.stream), c.bits);
        std::string read;
        int byte;
        while ((byte = fgetc(pipe.stream)) != EOF) {
            read.push_back(static_cast<char>(byte));
        }
        EXPECT_EQ(read, c.bytes);
        EXPECT_EQ(close_stream(pipe.stream), 0);
    }
}

TEST(PipeProbe, WriterGoneWithoutDataCannotTell) {
    PipeStream pipe = make_pipe_stream();
    ASSERT_NE(pipe.stream, nullptr);
    CloseHandle(pipe.writer);
    EXPECT_EQ(probe_stream_bom(pipe.stream), -1);
    EXPECT_EQ(close_stream(pipe.stream), 0);
}

DWORD WINAPI write_late(void* context) {
    HANDLE writer = static_cast<HANDLE>(context);
    Sleep(300);
    DWORD written = 0;
    WriteFile(writer, "\xFF\xFE", 2, &written, nullptr);
    CloseHandle(writer);
    return 0;
}

TEST(PipeProbe, WaitsForTheWriter) {
    PipeStream pipe = make_pipe_stream();
    ASSERT_NE(pipe.stream, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, write_late, pipe.writer, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(probe_stream_bom(pipe.stream), 1);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_EQ(close_stream(pipe.stream), 0);
}

TEST(PipeProbe, ListFileFromAPipeIsDecidedByItsContent) {
    PipeStream pipe = make_pipe_stream();
    ASSERT_NE(pipe.stream, nullptr);
    write_pipe(pipe.writer, "\xFF\xFE" "a\0"s);
    CloseHandle(pipe.writer);
    EXPECT_EQ(select_stream_encoding(pipe.stream, 0), 1);
    EXPECT_NE(stream_bits(pipe.stream) & STREAM_UTF16, 0u);
    EXPECT_EQ(close_stream(pipe.stream), 0);
}

// Points the process's standard output descriptor at a file for the life of
// the object, then puts the original back. Nothing is printed meanwhile.
class StdoutRedirect {
public:
    explicit StdoutRedirect(HANDLE file) {
        fflush(stdout);
        saved_ = _dup(_fileno(stdout));
        int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_TEXT);
        if (saved_ >= 0 && descriptor >= 0) {
            active_ = _dup2(descriptor, _fileno(stdout)) == 0;
            _close(descriptor);
        } else if (descriptor >= 0) {
            _close(descriptor);
        }
    }
    ~StdoutRedirect() {
        fflush(stdout);
        if (saved_ >= 0) {
            _dup2(saved_, _fileno(stdout));
            _close(saved_);
        }
        stream_clear_bits(stdout, ALL_STREAM_BITS);
    }
    bool active() const { return active_; }

private:
    int saved_ = -1;
    bool active_ = false;
};

struct AppendProbeCase {
    std::string bytes;
    int64_t position;
    int result;
};

// Output appended to an existing file is probed through a second handle with
// read access, even though the output handle itself may only write. What the
// file holds decides, wherever the handle stands: a handle that appends
// reports position 0 over existing text.
TEST_F(StreamFiles, ProbeOfAppendedStandardOutputReadsThroughADuplicate) {
    const AppendProbeCase cases[] = {
        {"\xFF\xFE" "a\0"s, 4, 1},
        {"\xFF\xFE" "a\0"s, 3, 1},
        {"ab", 2, 0},
        {"a", 1, 0},
        {"\xFF\xFE", 0, 1},
        {"ab", 0, 0},
        {"", 0, -1},
    };
    for (const AppendProbeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "bytes \"" << c.bytes << "\" at " << c.position);
        std::wstring path = make_file(L"stdout.txt", c.bytes);
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        ASSERT_EQ(seek_handle(file, c.position, FILE_BEGIN), c.position);
        int result = 0;
        int64_t position_after = -2;
        bool active = false;
        {
            StdoutRedirect redirect(file);
            active = redirect.active();
            if (active) {
                result = probe_stream_bom(stdout);
                position_after = seek_handle(os_handle(stdout), 0, FILE_CURRENT);
            }
        }
        ASSERT_TRUE(active);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(position_after, c.position);
    }
}

// Any stream other than the standard ones that is open only for writing
// cannot be probed.
TEST_F(StreamFiles, ProbeOfOtherWriteOnlyStreamsCannotTell) {
    std::wstring path = make_file(L"writeonly.txt", "\xFF\xFE" "a\0"s);
    FILE* stream = open_stream(path.c_str(), L"ab");
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(seek_handle(os_handle(stream), 0, FILE_END), 4);
    EXPECT_EQ(probe_stream_bom(stream), -1);
    EXPECT_EQ(close_stream(stream), 0);
}

// A handle with FILE_APPEND_DATA alone, as some programs hand a child for its
// output: it cannot read, its position reads 0, and whatever it writes lands
// at the end.
HANDLE open_append_only(const std::wstring& path) {
    return CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

struct AppendOnlyCase {
    std::string before;
    int want;
    int utf16;
    std::string after; // the file once the decision is made
};

TEST_F(StreamFiles, AppendOnlyStandardOutputFollowsTheContent) {
    const AppendOnlyCase cases[] = {
        {"\xFF\xFE" "a\0"s, -1, 1, "\xFF\xFE" "a\0"s},
        // The dangling byte is replaced in place, not after it.
        {"\xFF\xFE" "a\0" "b"s, -1, 1, "\xFF\xFE" "a\0\xFD\xFF"s},
        {"\xFF\xFE" "a\0" "b"s, 1, 1, "\xFF\xFE" "a\0\xFD\xFF"s},
        {"old\r\n", 1, 0, "old\r\n"},
        {"o", 1, 0, "o"},
    };
    for (const AppendOnlyCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "before \"" << c.before << "\" want " << c.want);
        std::wstring path = make_file(L"append-only.txt", c.before);
        HANDLE file = open_append_only(path);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        int result = -2;
        uint32_t bits = 0;
        bool active = false;
        {
            StdoutRedirect redirect(file);
            active = redirect.active();
            if (active) {
                result = set_stream_utf16(stdout, c.want);
                bits = stream_bits(stdout);
                _setmode(_fileno(stdout), _O_TEXT);
            }
        }
        ASSERT_TRUE(active);
        EXPECT_EQ(result != 0, c.utf16 != 0);
        EXPECT_EQ((bits & STREAM_UTF16) != 0, c.utf16 != 0);
        EXPECT_EQ(read_bytes(path), c.after);
    }
}

TEST_F(StreamFiles, FileSizeAndSameTargetOfStreams) {
    std::wstring first_path = make_file(L"first.txt", "abc");
    std::wstring second_path = make_file(L"second.txt", "xyz");
    FILE* first = open_stream(first_path.c_str(), L"rb");
    FILE* again = open_stream(first_path.c_str(), L"rb");
    FILE* second = open_stream(second_path.c_str(), L"rb");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(again, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(stream_file_size(first), 3);
    // Two handles of their own on one file lead to one target; two files of
    // the same size do not.
    EXPECT_EQ(same_stream_target(first, first), 1);
    EXPECT_EQ(same_stream_target(first, again), 1);
    EXPECT_EQ(same_stream_target(first, second), 0);
    FILE* device = open_stream(L"NUL", L"w");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(stream_file_size(device), -1);
    EXPECT_EQ(same_stream_target(first, device), 0);
    close_stream(device);
    close_stream(first);
    close_stream(again);
    close_stream(second);
}

// The last-access time of a file, read through a handle of its own; 0 when
// it cannot be read.
uint64_t access_time(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 0;
    }
    FILETIME accessed;
    uint64_t value = 0;
    if (GetFileTime(file, nullptr, &accessed, nullptr)) {
        value = (static_cast<uint64_t>(accessed.dwHighDateTime) << 32) | accessed.dwLowDateTime;
    }
    CloseHandle(file);
    return value;
}

// Under Wine a file on a file system that no drive's root lies on (the
// tmpfs of /dev/shm, below Z:) has no volume serial, so its number and size
// cannot tell it from a file of another file system: two streams count as
// one target only when a change made through the first shows through the
// second. That change (of the access time, by two days) is put back, and
// the content is never touched. (Wine's GetFileType counts as an access of
// a disk file, so the time put back may move on to the present.)
TEST(SameStreamTarget, WithoutVolumeSerialAChangeMustShowThrough) {
    if (!runs_under_wine()) {
        GTEST_SKIP() << "a file system without volume serial is Wine's (a tmpfs below Z:)";
    }
    std::wstring base = L"Z:\\dev\\shm\\varnek-identity-" + std::to_wstring(GetCurrentProcessId());
    std::wstring path = base + L"-a.txt";
    std::wstring other_path = base + L"-b.txt";
    write_bytes(path, "same size");
    write_bytes(other_path, "same size");
    FILE* first = open_stream(path.c_str(), L"r+b");
    FILE* again = open_stream(path.c_str(), L"r+b");
    FILE* reader = open_stream(path.c_str(), L"rb");
    FILE* other = open_stream(other_path.c_str(), L"r+b");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(again, nullptr);
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(other, nullptr);
    BY_HANDLE_FILE_INFORMATION information;
    ASSERT_TRUE(GetFileInformationByHandle(os_handle(first), &information));
    if (information.dwVolumeSerialNumber == 0) {
        uint64_t accessed = access_time(path);
        ASSERT_NE(accessed, 0u);
        EXPECT_EQ(same_stream_target(first, again), 1);
        EXPECT_EQ(same_stream_target(again, first), 1);
        EXPECT_EQ(same_stream_target(first, reader), 1);
        EXPECT_EQ(same_stream_target(first, other), 0);
        EXPECT_EQ(same_stream_target(other, first), 0);
        uint64_t after = access_time(path);
        EXPECT_GE(after, accessed);
        EXPECT_LT(after - accessed, 60ULL * 10000000) << "the access time was left moved";
    }
    close_stream(first);
    close_stream(again);
    close_stream(reader);
    close_stream(other);
    EXPECT_EQ(read_bytes(path), "same size");
    EXPECT_EQ(read_bytes(other_path), "same size");
    DeleteFileW(path.c_str());
    DeleteFileW(other_path.c_str());
    if (information.dwVolumeSerialNumber != 0) {
        GTEST_SKIP() << "Z:\\dev\\shm has a volume serial here";
    }
}

} // namespace
