// The program's entry: the wide main of the runtime hands over to program_main.
#include "app/process_env.h"
#include "app/run_loop.h"

int program_main(int argc, wchar_t** argv) {
    if (init_environment(argc, argv) != 0) {
        return write_stderr_raw("Fatal error - failed to initialize environment.\n");
    }
    // The runtime passes this value to exit, which runs the exit handler.
    return run_command_line(argc);
}

int wmain(int argc, wchar_t** argv) {
    return program_main(argc, argv);
}
