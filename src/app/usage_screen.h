// Banner and usage text.
#pragma once

// Shows the banner and usage text on standard output, pausing once before the
// list-file paragraph when both output streams are consoles. Returns 0 when
// the whole screen was shown, 1 when the user ended it with Ctrl+C.
int show_usage();
