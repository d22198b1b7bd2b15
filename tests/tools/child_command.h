// The command line with which the console helpers start the program under
// test: its arguments, each in double quotes, joined by blanks.
#pragma once

#include <string>
#include <vector>

// One argument in double quotes, written so that the runtime's command-line
// parsing (and CommandLineToArgvW) gives it back unchanged: a double quote
// inside it gets a backslash, and every run of backslashes that comes before
// a double quote (its own, or the closing one) is doubled.
inline std::wstring quote_argument(const wchar_t* argument) {
    std::wstring result = L"\"";
    size_t backslashes = 0;
    for (const wchar_t* p = argument; *p != L'\0'; ++p) {
        if (*p == L'\\') {
            ++backslashes;
            continue;
        }
        if (*p == L'"') {
            result.append(backslashes * 2 + 1, L'\\');
        } else {
            result.append(backslashes, L'\\');
        }
        backslashes = 0;
        result.push_back(*p);
    }
    result.append(backslashes * 2, L'\\');
    return result + L"\"";
}

// argv[first] to argv[argc - 1] as one NUL-terminated line in a writable
// buffer, as CreateProcessW takes it.
inline std::vector<wchar_t> child_command_line(int first, int argc, wchar_t** argv) {
    std::wstring command;
    for (int i = first; i < argc; ++i) {
        if (!command.empty()) {
            command.push_back(L' ');
        }
        command += quote_argument(argv[i]);
    }
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(L'\0');
    return line;
}
