// Tests of the file identity: the size of a stream's file and whether two
// streams lead to one target.
#include <gtest/gtest.h>

#include <string>

#include "base/wine_host.h"
#include "io/file_identity.h"
#include "io/stream_mode.h"
#include "stream_fixtures.h"
#include "temp_folder.h"

using namespace std::string_literals;

namespace {

// A temporary folder per test; every file in it is removed afterwards.
class IdentityFiles : public TempFolderTest {
protected:
    IdentityFiles() : TempFolderTest(L"varnek-identity-") {}
};

TEST_F(IdentityFiles, FileSizeAndSameTargetOfStreams) {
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
