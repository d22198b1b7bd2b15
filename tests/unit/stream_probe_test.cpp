// Tests of the byte-order-mark probe on files, pipes and standard output
// that may only write.
#include <gtest/gtest.h>

#include <string>

#include "io/seek_handle.h"
#include "io/stream_mode.h"
#include "io/stream_probe.h"
#include "io/stream_table.h"
#include "stream_fixtures.h"
#include "temp_folder.h"

using namespace std::string_literals;

namespace {

// A temporary folder per test; every file in it is removed afterwards.
class ProbeFiles : public TempFolderTest {
protected:
    ProbeFiles() : TempFolderTest(L"varnek-probe-") {}
};

// Shared by the disk and pipe tests. The bits are compared with the stream's whole bit word, so an
// extra bit set while opening or probing fails the case too.
struct ProbeCase {
    std::string bytes;
    int result;
    uint32_t bits;
};

TEST_F(ProbeFiles, ProbeOfDiskFilesLooksAtTheFirstTwoBytes) {
    // The s suffix keeps the NUL: "\xFF\xFE" "a\0"s is four bytes, where a plain literal would end
    // at the NUL and give three. The literal is split because an a straight after \xFE would be
    // read as another hex digit.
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
        // The same name is used for all cases, and make_file replaces the old content, so the
        // stream of the previous case has to be closed by then.
        std::wstring path = make_file(L"probe.txt", c.bytes);
        FILE* stream = open_stream(path.c_str(), L"rb");
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(probe_stream_bom(stream), c.result);
        EXPECT_EQ(stream_bits(stream), c.bits);
        // The probe reads below the stream's buffer and puts the handle back,
        // so the stream still starts at its first byte.
        int first = fgetc(stream);
        // fgetc gives a byte as 0 to 255. Without the cast, a signed char holding 0xFF would
        // become -1, which equals EOF, and the comparison with 255 would fail.
        EXPECT_EQ(first, c.bytes.empty() ? EOF : static_cast<unsigned char>(c.bytes[0]));
        EXPECT_EQ(close_stream(stream), 0);
    }
}

TEST_F(ProbeFiles, ProbeResultIsCached) {
    std::wstring path = make_file(L"cached.txt", "\xFF\xFE" "a\0"s);
    FILE* stream = open_stream(path.c_str(), L"rb");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(probe_stream_bom(stream), 1);
    // The file now starts with "ab", for which a new look would give 0. The second 1 can therefore
    // only come from the remembered answer.
    write_bytes(path, "ab");
    EXPECT_EQ(probe_stream_bom(stream), 1);
    EXPECT_EQ(close_stream(stream), 0);
}

TEST_F(ProbeFiles, ProbeOfAFileNotAtItsStartCannotTell) {
    std::wstring path = make_file(L"moved.txt", "\xFF\xFE" "a\0"s);
    FILE* stream = open_stream(path.c_str(), L"rb");
    ASSERT_NE(stream, nullptr);
    // This moves the system handle, not the runtime's stream position, so the probe meets a handle
    // that stands at the a, behind the mark.
    ASSERT_EQ(seek_handle(os_handle(stream), 2, FILE_BEGIN), 2);
    EXPECT_EQ(probe_stream_bom(stream), -1);
    EXPECT_EQ(stream_bits(stream), static_cast<uint32_t>(STREAM_PROBE_BOM | STREAM_PROBE_NO_BOM));
    // A move by 0 from the current position changes nothing and returns where the handle stands:
    // the probe must leave it at 2.
    EXPECT_EQ(seek_handle(os_handle(stream), 0, FILE_CURRENT), 2);
    EXPECT_EQ(close_stream(stream), 0);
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
        // The writer is closed before the probe because the read loop below ends only when the
        // pipe reports its end, which needs the write handle gone.
        CloseHandle(pipe.writer);
        EXPECT_EQ(probe_stream_bom(pipe.stream), c.result);
        EXPECT_EQ(stream_bits(pipe.stream), c.bits);
        std::string read;
        // An int, so that the byte 0xFF arrives as 255 and stays apart from EOF. In a signed char
        // it would end the loop at the first byte of a mark.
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
    // The delay gives the probe time to start on a pipe that is still empty but has a writer.
    Sleep(300);
    DWORD written = 0;
    WriteFile(writer, "\xFF\xFE", 2, &written, nullptr);
    CloseHandle(writer);
    return 0;
}

TEST(PipeProbe, WaitsForTheWriter) {
    PipeStream pipe = make_pipe_stream();
    ASSERT_NE(pipe.stream, nullptr);
    // The thread now owns the write handle and closes it, so the test must not close it as well.
    HANDLE thread = CreateThread(nullptr, 0, write_late, pipe.writer, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(probe_stream_bom(pipe.stream), 1);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_EQ(close_stream(pipe.stream), 0);
}

struct AppendProbeCase {
    std::string bytes;
    // Where the handle is put before the probe, and where it must stand again afterwards.
    int64_t position;
    int result;
};

// Output appended to an existing file is probed through a second handle with
// read access, even though the output handle itself may only write. What the
// file holds decides, wherever the handle stands: a handle that appends
// reports position 0 over existing text.
TEST_F(ProbeFiles, ProbeOfAppendedStandardOutputReadsThroughADuplicate) {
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
        // Without GENERIC_READ this handle cannot supply the bytes itself. FILE_SHARE_READ lets
        // the file be opened a second time for reading while this handle is open.
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        ASSERT_EQ(seek_handle(file, c.position, FILE_BEGIN), c.position);
        int result = 0;
        // No handle stands at -2, so a position that was never fetched cannot pass for a real one.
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
        // Checked only after the redirect's block has ended, because gtest prints its failures to
        // stdout, which is the stream being redirected.
        ASSERT_TRUE(active);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(position_after, c.position);
    }
}

// Any stream other than the standard ones that is open only for writing
// cannot be probed.
TEST_F(ProbeFiles, ProbeOfOtherWriteOnlyStreamsCannotTell) {
    std::wstring path = make_file(L"writeonly.txt", "\xFF\xFE" "a\0"s);
    FILE* stream = open_stream(path.c_str(), L"ab");
    ASSERT_NE(stream, nullptr);
    // The same bytes at position 4 give 1 through stdout in the test above, so the -1 here comes
    // from the kind of stream, not from the content or the position.
    ASSERT_EQ(seek_handle(os_handle(stream), 0, FILE_END), 4);
    EXPECT_EQ(probe_stream_bom(stream), -1);
    EXPECT_EQ(close_stream(stream), 0);
}

} // namespace
