// Where Wine's shell puts the trash, by the freedesktop rules it follows.
#include "fs/wine_trash.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string trash_of(const char* data_home, const char* home) {
    char out[64];
    size_t length = trash_unix_path(data_home, home, out, sizeof out);
    return std::string(out, length);
}

TEST(WineTrash, AnAbsoluteDataFolderHoldsItElseTheHomesOwn) {
    EXPECT_EQ(trash_of("/data", "/home/me"), "/data/Trash");
    EXPECT_EQ(trash_of("/data/", "/home/me"), "/data/Trash");
    EXPECT_EQ(trash_of(nullptr, "/home/me"), "/home/me/.local/share/Trash");
    // A relative or empty XDG_DATA_HOME does not count.
    EXPECT_EQ(trash_of("xdgrel", "/home/me"), "/home/me/.local/share/Trash");
    EXPECT_EQ(trash_of("", "/home/me/"), "/home/me/.local/share/Trash");
    EXPECT_EQ(trash_of("/", nullptr), "/Trash");
}

TEST(WineTrash, WithoutAnAbsoluteHomeThereIsNone) {
    EXPECT_EQ(trash_of(nullptr, nullptr), "");
    EXPECT_EQ(trash_of("rel", "also-relative"), "");
    char small[8];
    EXPECT_EQ(trash_unix_path("/a-long-data-folder", nullptr, small, sizeof small), 0u);
}

} // namespace
