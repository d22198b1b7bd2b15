// Tests of the 64-bit seek on an OS handle.
#include <gtest/gtest.h>

#include <string>

#include "io/seek_handle.h"
#include "temp_folder.h"

namespace {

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

} // namespace
