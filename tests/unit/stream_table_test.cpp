// Tests of the stream table: abilities, state bits, the indicators and the
// device tests.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "io/stream_mode.h"
#include "io/stream_table.h"
#include "temp_folder.h"

namespace {

// A temporary folder per test; every file in it is removed afterwards.
class TableFiles : public TempFolderTest {
protected:
    TableFiles() : TempFolderTest(L"varnek-table-") {}
};

TEST(StreamAbilities, StandardStreamsHaveFixedDirections) {
    EXPECT_TRUE(stream_can_read(stdin));
    EXPECT_FALSE(stream_can_write(stdin));
    EXPECT_FALSE(stream_can_read(stdout));
    EXPECT_TRUE(stream_can_write(stdout));
    EXPECT_FALSE(stream_can_read(stderr));
    EXPECT_TRUE(stream_can_write(stderr));
}

TEST_F(TableFiles, EndOfFileAndErrorAlsoComeFromTheRuntime) {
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

TEST_F(TableFiles, AnEntryHasItsAbilitiesAndStartsClear) {
    std::wstring path = make_file(L"entry.txt", "a");
    FILE* stream = _wfopen(path.c_str(), L"rb");
    ASSERT_NE(stream, nullptr);
    // A stream the table has not seen counts as open for update.
    EXPECT_EQ(stream_bits(stream), 0u);
    EXPECT_TRUE(stream_can_read(stream));
    EXPECT_TRUE(stream_can_write(stream));
    ASSERT_EQ(add_stream_entry(stream, STREAM_ABILITY_READ), 1);
    EXPECT_TRUE(stream_can_read(stream));
    EXPECT_FALSE(stream_can_write(stream));
    stream_set_bits(stream, STREAM_USED);
    stream_set_eof(stream);
    stream_set_error(stream);
    // A new entry for a stream it already holds starts clear again.
    ASSERT_EQ(add_stream_entry(stream, STREAM_ABILITY_WRITE), 1);
    EXPECT_EQ(stream_bits(stream), 0u);
    EXPECT_FALSE(stream_at_eof(stream));
    EXPECT_FALSE(stream_has_error(stream));
    EXPECT_FALSE(stream_can_read(stream));
    EXPECT_TRUE(stream_can_write(stream));
    stream_set_bits(stream, STREAM_DECIDED);
    drop_stream_entry(stream);
    EXPECT_EQ(stream_bits(stream), 0u);
    EXPECT_TRUE(stream_can_read(stream));
    EXPECT_TRUE(stream_can_write(stream));
    EXPECT_EQ(fclose(stream), 0);
}

// The table holds a fixed number of streams. Records that no runtime call
// ever sees stand in for streams here: the table only compares them.
TEST_F(TableFiles, AFullTableRefusesAStreamAndTheLayerClosesIt) {
    static FILE stand_ins[80];
    int added = 0;
    while (added < 80 && add_stream_entry(&stand_ins[added], STREAM_ABILITY_READ)) {
        ++added;
    }
    EXPECT_LT(added, 80) << "the table took every stream";
    // open_stream closes a stream the table has no room for, so the file is
    // not left open: it can be removed at once.
    std::wstring path = make_file(L"refused.txt", "a");
    errno = 0;
    EXPECT_EQ(open_stream(path.c_str(), L"r"), nullptr);
    EXPECT_EQ(errno, EMFILE);
    EXPECT_TRUE(DeleteFileW(path.c_str()));
    // A dropped entry makes room again.
    ASSERT_GT(added, 0);
    drop_stream_entry(&stand_ins[added - 1]);
    EXPECT_EQ(add_stream_entry(&stand_ins[added - 1], STREAM_ABILITY_WRITE), 1);
    EXPECT_FALSE(stream_can_read(&stand_ins[added - 1]));
    for (int i = 0; i < added; ++i) {
        drop_stream_entry(&stand_ins[i]);
    }
}

TEST_F(TableFiles, DeviceAndConsoleTests) {
    std::wstring path = make_file(L"disk.txt", "a");
    FILE* disk = open_stream(path.c_str(), L"r");
    FILE* device = open_stream(L"NUL", L"w");
    ASSERT_NE(disk, nullptr);
    ASSERT_NE(device, nullptr);
    EXPECT_NE(stream_handle(disk), nullptr);
    EXPECT_NE(stream_handle(device), nullptr);
    EXPECT_FALSE(is_character_device(disk));
    EXPECT_TRUE(is_character_device(device));
    EXPECT_FALSE(stream_is_console(disk));
    // The null device is a character device but no console, also when asked
    // again after the answer was remembered.
    EXPECT_FALSE(stream_is_console(device));
    EXPECT_FALSE(stream_is_console(device));
    EXPECT_EQ(close_stream(disk), 0);
    EXPECT_EQ(close_stream(device), 0);
}

} // namespace
