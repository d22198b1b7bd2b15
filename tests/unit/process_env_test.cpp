// The argument access and start-up state of the process frame.
#include <gtest/gtest.h>

#include <cwchar>

#include "app/process_env.h"
#include "base/os_version.h"
#include "base/thread_scratch.h"

namespace {

TEST(WideArg, IndexRules) {
    // The test program was started with at least its own name.
    ASSERT_NE(wide_arg(0), nullptr);
    EXPECT_EQ(wide_arg(-1), nullptr);
    int argc = 0;
    while (wide_arg(argc) != nullptr) {
        ++argc;
    }
    EXPECT_EQ(wide_arg(argc + 1), nullptr);
    EXPECT_STREQ(ansi_argv[0] != nullptr ? "set" : "null", "set");
    EXPECT_EQ(ansi_argv[argc], nullptr);
}

TEST(ProcessFrame, StartUpState) {
    EXPECT_GE(os_version, 0x601u);
    ASSERT_NE(thread_scratch(), nullptr);
    EXPECT_EQ(started_with_show_window(), 0);
}

}  // namespace
