// Tests of the file adjustments: the padded end of a UTF-16 file and the
// trailing Ctrl-Z cut off.
#include <gtest/gtest.h>

#include <string>

#include "io/file_adjustments.h"
#include "io/seek_handle.h"
#include "io/stream_mode.h"
#include "stream_fixtures.h"
#include "temp_folder.h"

using namespace std::string_literals;

namespace {

struct AdjustCase {
    std::string before;
    int64_t position;
    std::string after;
    int64_t position_after;
};

// A temporary folder per test; every file in it is removed afterwards.
class AdjustedFiles : public TempFolderTest {
protected:
    AdjustedFiles() : TempFolderTest(L"varnek-adjust-") {}

    // Opens a file of the case's bytes for update, puts its handle at the
    // case's position and makes the adjustment; then the handle must stand
    // at the case's new position and the file hold its new bytes.
    void check(void (*adjust)(FILE*), const AdjustCase& c) {
        SCOPED_TRACE(testing::Message() << "before \"" << c.before << "\" at " << c.position);
        std::wstring path = make_file(L"adjusted.txt", c.before);
        FILE* stream = open_stream(path.c_str(), L"r+b");
        ASSERT_NE(stream, nullptr);
        ASSERT_EQ(seek_handle(os_handle(stream), c.position, FILE_BEGIN), c.position);
        adjust(stream);
        EXPECT_EQ(seek_handle(os_handle(stream), 0, FILE_CURRENT), c.position_after);
        EXPECT_EQ(close_stream(stream), 0);
        EXPECT_EQ(read_bytes(path), c.after);
    }
};

TEST_F(AdjustedFiles, StripTrailingCtrlZKeepsThePositionInsideTheFile) {
    const AdjustCase cases[] = {
        {"abc\x1A", 4, "abc", 3},
        {"abc\x1A", 1, "abc", 1},
        {"abc\x1A\x1A", 5, "abc\x1A", 4},
        {"abc", 3, "abc", 3},
        {"", 0, "", 0},
    };
    for (const AdjustCase& c : cases) {
        check(strip_trailing_ctrl_z, c);
    }
}

TEST_F(AdjustedFiles, FileAdjustmentsLeaveReadOnlyStreamsAlone) {
    std::wstring path = make_file(L"readonly.txt", "abc\x1A" "d\x1A");
    FILE* stream = open_stream(path.c_str(), L"r");
    ASSERT_NE(stream, nullptr);
    strip_trailing_ctrl_z(stream);
    pad_utf16_file_end(stream);
    EXPECT_EQ(close_stream(stream), 0);
    EXPECT_EQ(read_bytes(path), "abc\x1A" "d\x1A");
}

TEST_F(AdjustedFiles, PadUtf16FileEndReplacesADanglingByte) {
    const AdjustCase cases[] = {
        {"abcde", 5, "abcd\xFD\xFF", 6},
        {"abcde", 3, "abcd\xFD\xFF", 2},
        {"abcde", 0, "abcd\xFD\xFF", 0},
        {"a", 1, "\xFD\xFF", 2},
        {"abcd", 4, "abcd", 4},
        {"abcd", 3, "abcd", 2},
        {"", 0, "", 0},
    };
    for (const AdjustCase& c : cases) {
        check(pad_utf16_file_end, c);
    }
}

} // namespace
