// Banner and usage text.
#include "app/usage_screen.h"

#include <cstdio>

#include "io/key_prompt.h"
#include "io/formatted_output.h"
#include "res/messages.h"
#include "res/version_info.h"

static const wchar_t USAGE_PROGRAM_NAME[] = L"VARNEK.EXE";
static const wchar_t USAGE_BUILD_TAG[] = L"(64-bit)";
static const wchar_t USAGE_BANNER_FORMAT[] = L" %s   version %d.%02d  %s  %s\n\n";
static const wchar_t USAGE_TITLE_FORMAT[] = L"%s: ";
static const wchar_t USAGE_SYNTAX_FORMAT[] = L"%s  %s\n";

int show_usage() {
    // The pause needs a console on both sides: the text scrolls on standard
    // output while the prompt is written to, and erased from, standard error.
    int pause_allowed = is_console_stream(stdout) == 1 && is_console_stream(stderr) == 1;

    // Without a version resource the banner shows 0.00.
    FileVersionParts parts;
    int number = 0;
    if (read_file_version(&parts) == 0) {
        number = version_number(&parts);
    }
    const wchar_t* copyright = legal_copyright_text();

    print_stream(stdout, USAGE_BANNER_FORMAT, USAGE_PROGRAM_NAME, number / 100, number % 100,
                 copyright, USAGE_BUILD_TAG);

    // A message text lasts only until the next lookup, so each one is used
    // before the next is fetched.
    print_stream(stdout, USAGE_TITLE_FORMAT, message_text(MSG_USAGE_TITLE));
    print_stream(stdout, USAGE_SYNTAX_FORMAT, USAGE_PROGRAM_NAME, message_text(MSG_USAGE_SYNTAX));
    write_stream_string(message_text(MSG_USAGE_OPTIONS), stdout);

    // Ctrl+C at the pause ends the screen without the list-file paragraph.
    if (pause_allowed && prompt_for_key(message_text(MSG_PRESS_ANY_KEY), KEY_WAIT_ANY) != 0) {
        return 1;
    }

    write_stream_string(message_text(MSG_USAGE_LIST_FILE), stdout);
    return 0;
}
