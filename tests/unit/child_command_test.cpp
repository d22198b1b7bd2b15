// The command line that the console helpers build for the program under test
// must come back, argument for argument, through the system's own parser.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "../tools/child_command.h"

namespace {

// The fixed program name goes in front because CommandLineToArgvW reads the first word by rules of
// its own, with no backslash escapes. The loop in here starts at 1 to drop it, and a failed parse
// gives an empty vector, which equals none of the cases.
std::vector<std::wstring> parsed(const std::vector<wchar_t>& line) {
    std::wstring text = L"program.exe ";
    text += line.data();
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(text.c_str(), &count);
    std::vector<std::wstring> result;
    for (int i = 1; argv != nullptr && i < count; ++i) {
        result.push_back(argv[i]);
    }
    // The pointers and the strings share one block, so a single LocalFree releases them after the
    // copies are made.
    LocalFree(argv);
    return result;
}

TEST(ChildCommand, EveryArgumentComesBackAsItWas) {
    const std::vector<std::vector<std::wstring>> cases = {
        {L"plain", L"two words"},
        {L"ends in a backslash\\", L"next"},
        {L"two\\\\", L"next"},
        {L"C:\\dir\\", L"-s"},
        {L"quote\"inside", L"\"", L"\\\"", L"a\\\\\"b"},
        {L"", L"after an empty one"},
        {L"\\\\server\\share\\", L"\\"},
        {L"\x65e5\x672c\\", L"@list.txt"},
    };
    for (const std::vector<std::wstring>& arguments : cases) {
        std::vector<wchar_t*> argv;
        for (const std::wstring& argument : arguments) {
            // The pointers still belong to the strings in arguments, which outlive the call.
            argv.push_back(const_cast<wchar_t*>(argument.c_str()));
        }
        std::vector<wchar_t> line =
            child_command_line(0, static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(parsed(line), arguments) << std::wstring(line.data()).size();
    }
}

} // namespace
