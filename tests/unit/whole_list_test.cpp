// Tests of the UTF-8 test that decides how a list without a byte-order mark
// is read, and of reading a list whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "io/stream_mode.h"
#include "io/stream_table.h"
#include "io/whole_list.h"
#include "temp_folder.h"

using namespace std::string_literals;

namespace {

struct Utf8Case {
    const char* label;
    std::string bytes;
    int utf8;
};

TEST(WholeList, Utf8IsValidUtf8WithACharacterAboveAscii) {
    // Zero covers both invalid bytes and plain ASCII. The limits are tested from both sides: F4 8F
    // BF BF is U+10FFFF and passes, F4 90 80 80 would be U+110000 and fails. C0 AE would decode to
    // a plain dot, which has a one-byte form, so it is refused as overlong.
    const Utf8Case cases[] = {
        {"empty", "", 0},
        {"ASCII only", "a.txt\r\nb.txt\n", 0},
        {"ASCII with NULs", "a\0b\0"s, 0},
        {"two bytes", "caf\xC3\xA9.o\n", 1},
        {"three bytes", "\xE6\x97\xA5\xE8\xA8\x98.o", 1},
        {"four bytes", "\xF0\x9F\x98\x80", 1},
        {"lowest three-byte form", "\xE0\xA0\x80", 1},
        {"highest code point", "\xF4\x8F\xBF\xBF", 1},
        {"ANSI e acute", "caf\xE9.o\n", 0},
        {"code page 932 pair", "\x93\xFA\x8B\x4C", 0},
        {"overlong two bytes", "\xC0\xAE", 0},
        {"overlong three bytes", "\xE0\x80\xAE", 0},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", 0},
        {"encoded surrogate", "\xED\xA0\x80", 0},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 0},
        {"F5 lead", "\xF5\x80\x80\x80", 0},
        {"lone continuation", "a\x80", 0},
        {"cut at the end", "ok\xC3\xA9\xE6\x97", 0},
        {"cut by ASCII", "\xE6\x97" "a", 0},
        {"valid then invalid", "\xC3\xA9\xE9", 0},
    };
    for (const Utf8Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(is_utf8_text(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                               c.bytes.size()),
                  c.utf8);
    }
}

class WholeListFiles : public TempFolderTest {
protected:
    WholeListFiles() : TempFolderTest(L"varnek-whole-") {}
};

TEST_F(WholeListFiles, ReadsEveryByteAndLeavesTheEndToTheReader) {
    // More than the first block, with NULs and Ctrl-Z bytes inside.
    std::string bytes;
    // The values run from 0 to 250 and repeat. As 251 shares no factor with a power-of-two block
    // size, a block lost or read twice would shift the pattern and show in the comparison.
    for (int i = 0; i < 70000; ++i) {
        bytes.push_back(static_cast<char>(i % 251));
    }
    std::wstring path = make_file(L"list.txt", bytes);
    FILE* stream = open_stream(path.c_str(), L"r");
    ASSERT_NE(stream, nullptr);
    // Byte 0x80 directly follows 0x7F here, a continuation without a lead, so the data is not
    // UTF-8. The full comparison below also proves that this check leaves the stream at its start.
    ASSERT_EQ(select_list_encoding(stream), LIST_CODE_PAGE);
    unsigned char* block = nullptr;
    size_t length = 0;
    ASSERT_EQ(read_whole_list(stream, &block, &length), 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), length), bytes);
    // Reading the last byte must not set the end-of-file flag; the reader's next read finds the
    // end.
    EXPECT_FALSE(feof(stream));
    // The block belongs to the caller, who releases it with free.
    free(block);
    EXPECT_EQ(close_stream(stream), 0);
}

TEST_F(WholeListFiles, AnEmptyListGivesABlockOfNoBytes) {
    std::wstring path = make_file(L"empty.txt", "");
    FILE* stream = open_stream(path.c_str(), L"r");
    ASSERT_NE(stream, nullptr);
    unsigned char* block = nullptr;
    // A nonzero start value shows that the call itself stores the 0.
    size_t length = 7;
    ASSERT_EQ(read_whole_list(stream, &block, &length), 0);
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(length, 0u);
    free(block);
    EXPECT_EQ(close_stream(stream), 0);
}

}  // namespace
