// Whether the program runs under Wine, whose file system and shell differ
// from Windows' in ways the layers above handle where they meet them.
#pragma once

// 1 under Wine, 0 on Windows. Decided once, from ntdll's wine_get_version
// export, which only Wine's ntdll has.
int runs_under_wine();
