// The command line with which the console helpers start the program under
// test: its arguments, each in double quotes, joined by blanks.
#pragma once

#include <string>
#include <vector>

// One argument in double quotes; a double quote inside it gets a backslash.
inline std::wstring quote_argument(const wchar_t* argument) {
    std::wstring result = L"\"";
    for (const wchar_t* p = argument; *p != L'\0'; ++p) {
        if (*p == L'"') {
            result += L"\\\"";
        } else {
            result.push_back(*p);
        }
    }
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
