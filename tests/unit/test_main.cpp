// Entry of every unit test program: the process environment is set up as the
// program sets it up (OS version, lock, per-thread record), then GoogleTest runs.
#include <gtest/gtest.h>

#include "app/process_env.h"

int wmain(int argc, wchar_t** argv) {
    if (init_environment(argc, argv) != 0) {
        return write_stderr_raw("test start-up failed\n");
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
