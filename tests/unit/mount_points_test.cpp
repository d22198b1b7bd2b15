// The reading of a mount table and the scope of a folder without mount
// points below it.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "base/wine_host.h"
#include "fs/mount_points.h"
#include "temp_folder.h"

namespace {

// The point comes with its length, so the string is built from both and needs no closing NUL.
// Returning 0 lets the reading go on to the next line.
int collect(const char* point, size_t length, void* data) {
    static_cast<std::vector<std::string>*>(data)->push_back(std::string(point, length));
    return 0;
}

// Hands the return value out through result, so a test can tell a refused table from one that
// merely holds no points.
std::vector<std::string> points_of(const std::string& text, int* result) {
    std::vector<std::string> points;
    *result = read_mount_points(text.data(), text.size(), collect, &points);
    return points;
}

// The five filled lines give five points and the empty line gives none; the last line counts
// although no newline ends it. Octal 040 is 32, a space, and 134 is 92, a backslash. In \09 the 9
// is no octal digit, and \1 has too few digits, so both stay.
TEST(MountTable, TakesTheFifthFieldOfEveryLineWithItsEscapesUndone) {
    const std::string table =
        "26 32 0:24 / /proc rw,relatime - proc proc rw\n"
        "32 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
        "40 32 254:0 /srv/data /tmp/a\\040b\\134c\\011d\\012e rw - ext4 /dev/vda rw\n"
        "41 32 254:0 / /tmp/x\\09\\1 rw - ext4 /dev/vda rw\n"
        "\n"
        "42 32 0:30 / /mnt/last\\040 rw - tmpfs tmpfs rw";
    int result = -1;
    std::vector<std::string> points = points_of(table, &result);
    EXPECT_EQ(result, 0);
    // A backslash that three octal digits do not follow stays as it is.
    EXPECT_EQ(points, (std::vector<std::string>{"/proc", "/", "/tmp/a b\\c\td\ne",
                                                "/tmp/x\\09\\1", "/mnt/last "}));
}

TEST(MountTable, RefusesALineWithoutAMountPoint) {
    // The fourth field is followed by a newline, then by a space and a newline, and in the last
    // table the text ends before a fourth field. Starting result at 0 means that only the call can
    // make it 1.
    for (const char* table : {"26 32 0:24 /\n", "26 32 0:24 / \n", "26 32 0:24"}) {
        int result = 0;
        points_of(table, &result);
        EXPECT_EQ(result, 1) << table;
    }
}

int stop_at_second(const char* point, size_t length, void* data) {
    (void)point;
    (void)length;
    int* seen = static_cast<int*>(data);
    // 7 differs from the reader's own 0 and 1, so getting it back proves that the callback's value
    // is passed on unchanged.
    return ++*seen == 2 ? 7 : 0;
}

TEST(MountTable, TheCallbackEndsTheReading) {
    const std::string table = "1 0 0:1 / /a x\n2 0 0:1 / /b x\n3 0 0:1 / /c x\n";
    int seen = 0;
    EXPECT_EQ(read_mount_points(table.data(), table.size(), stop_at_second, &seen), 7);
    // A count of 2 shows that the third line never reached the callback.
    EXPECT_EQ(seen, 2);
}

TEST(MountScope, AFolderWithoutMountsBelowIsEmptyAndAMissingOneToo) {
    std::wstring root;
    ASSERT_TRUE(make_temp_folder(L"mounts_", &root));
    std::wstring sub = root + L"\\sub";
    ASSERT_TRUE(CreateDirectoryW(sub.c_str(), nullptr));
    MountScope scope;
    mount_scope_init(&scope);
    // A scope that is initialized but not opened answers -1, which keeps "not known" apart from
    // the 0 for "no mount point there".
    EXPECT_EQ(mount_scope_test(&scope, sub.c_str(), MOUNT_TEST_AT), -1);
    // A fresh temporary folder has no mount point below it, under Wine or
    // on Windows.
    EXPECT_EQ(mount_scope_open(&scope, root.c_str()), MOUNT_SCOPE_EMPTY);
    EXPECT_EQ(mount_scope_test(&scope, sub.c_str(), MOUNT_TEST_AT_OR_BELOW), 0);
    std::wstring missing = root + L"\\missing";
    EXPECT_EQ(mount_scope_open(&scope, missing.c_str()), MOUNT_SCOPE_EMPTY);
    mount_scope_release(&scope);
    EXPECT_EQ(scope.state, MOUNT_SCOPE_CLOSED);
    remove_tree(root);
}

TEST(MountScope, UnderWineTheRootOfTheDriveHoldsMountPoints) {
    if (!runs_under_wine()) {
        GTEST_SKIP() << "the mount table is read under Wine only";
    }
    // Z: is the Unix root; /proc is mounted on every Linux system.
    MountScope scope;
    mount_scope_init(&scope);
    // The tests below mean nothing unless the scope holds mounts, so a different state ends the
    // test here.
    ASSERT_EQ(mount_scope_open(&scope, L"Z:\\"), MOUNT_SCOPE_MOUNTS);
    EXPECT_EQ(mount_scope_test(&scope, L"Z:\\proc", MOUNT_TEST_AT), 1);
    EXPECT_EQ(mount_scope_test(&scope, L"Z:\\proc", MOUNT_TEST_AT_OR_BELOW), 1);
    // /proc/self lies below a mount point but is none itself, and this test matches the exact path
    // only.
    EXPECT_EQ(mount_scope_test(&scope, L"Z:\\proc\\self", MOUNT_TEST_AT), 0);
    mount_scope_release(&scope);
    mount_table_release();
}

} // namespace
