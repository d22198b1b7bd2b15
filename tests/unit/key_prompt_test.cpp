// Tests of the key waits, the key reading and the console checks. The wait's
// decision is driven by scripted keys; the console calls are exercised with
// standard streams redirected to files, where no console is behind them.
#include <gtest/gtest.h>

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "io/key_prompt.h"

namespace {

// Keys as read_key_event reports them: modifiers and lock keys come without a
// character and with key code 0.
const KeyPress KEY_CTRL_C = {0x03, 'C', LEFT_CTRL_PRESSED};
// The values are the character, the virtual key code and the control key state, in that order.
const KeyPress KEY_ESC = {0x1B, VK_ESCAPE, 0};
// Esc as Wine's console on a terminal reports it: no character.
const KeyPress KEY_ESC_NO_CHAR = {0, VK_ESCAPE, 0};
const KeyPress KEY_ENTER = {0x0D, VK_RETURN, 0};
// Both cases of a letter share one key code and differ in the character and the shift state.
const KeyPress KEY_UPPER_Y = {L'Y', 'Y', SHIFT_PRESSED};
const KeyPress KEY_LOWER_Y = {L'y', 'Y', 0};
const KeyPress KEY_UPPER_N = {L'N', 'N', SHIFT_PRESSED};
const KeyPress KEY_LOWER_N = {L'n', 'N', 0};
const KeyPress KEY_LOWER_A = {L'a', 'A', 0};
const KeyPress KEY_SPACE = {L' ', VK_SPACE, 0};
// Function and arrow keys have no character either, but their key code is not 0. That code is what
// sets them apart from a lone modifier, so a wait for any key ends on them.
const KeyPress KEY_F1 = {0, VK_F1, 0};
const KeyPress KEY_UP = {0, VK_UP, 0};
const KeyPress KEY_SHIFT = {0, 0, SHIFT_PRESSED};
const KeyPress KEY_CTRL = {0, 0, LEFT_CTRL_PRESSED};
const KeyPress KEY_ALT = {0, 0, LEFT_ALT_PRESSED};
const KeyPress KEY_CAPS_LOCK = {0, 0, 0};
const KeyPress KEY_NUM_LOCK = {0, 0, 0};
const KeyPress KEY_SCROLL_LOCK = {0, 0, 0};

// A list of keys that stands in for the console, with the position reached in it.
struct KeyScript {
    std::vector<KeyPress> keys;
    // Index of the key to hand out next, which is also the number of keys already taken.
    size_t next;
};

// Key source for wait_for_key_from: returns 0 with a key filled in, or 1 when the script has run
// out. In that case neither the key nor the position changes, so the failed read is not counted.
// The context must point to a KeyScript, since the cast cannot check it.
int scripted_keys(void* context, KeyPress* key) {
    KeyScript* script = static_cast<KeyScript*>(context);
    if (script->next >= script->keys.size()) {
        return 1;
    }
    *key = script->keys[script->next++];
    return 0;
}

// One row of a wait test: the kind of wait, the keys offered, and both the answer and the point at
// which reading must stop.
struct WaitCase {
    const char* name;
    int kind;
    std::vector<KeyPress> keys;
    // Its meaning depends on the kind: Ctrl+C, for instance, gives 1 in a wait for any key but -1
    // in a yes, no or cancel wait.
    int expected;
    size_t keys_read;  // how many keys the wait took before it ended
};

void run_wait_cases(const std::vector<WaitCase>& cases) {
    for (const WaitCase& c : cases) {
        // Each case gets its own copy of the keys and starts at position 0, so no case sees what
        // an earlier one left.
        KeyScript script{c.keys, 0};
        EXPECT_EQ(wait_for_key_from(c.kind, scripted_keys, &script), c.expected) << c.name;
        // The count catches what the answer cannot: a wait that reads past the deciding key and so
        // swallows input meant for later.
        EXPECT_EQ(script.next, c.keys_read) << c.name;
    }
}

// Six keys that should not end any wait. One real key after them therefore makes a count of 7.
const std::vector<KeyPress> LONE_MODIFIERS = {KEY_SHIFT, KEY_CTRL, KEY_ALT,
                                              KEY_CAPS_LOCK, KEY_NUM_LOCK, KEY_SCROLL_LOCK};

std::vector<KeyPress> after_modifiers(const KeyPress& key) {
    // A copy, so the shared list stays at six entries for the other cases.
    std::vector<KeyPress> keys = LONE_MODIFIERS;
    keys.push_back(key);
    return keys;
}

// Points one of the standard descriptors at a file for the life of the
// object and puts the original back afterwards.
class DescriptorRedirect {
public:
    DescriptorRedirect(int descriptor, const std::wstring& path, const char* initial)
        : descriptor_(descriptor), saved_(-1) {
        // The file is filled through a stream of its own and closed, so the descriptor opened
        // below starts at the first byte of the initial text.
        FILE* creating = _wfopen(path.c_str(), L"wb");
        if (creating != nullptr) {
            fputs(initial, creating);
            fclose(creating);
        }
        // Text still buffered for the old target must go out now, or it would land in the file
        // after the switch.
        fflush(stdout);
        fflush(stderr);
        // Opened for both reading and writing, so one class serves standard input as well as the
        // outputs. Binary mode keeps line ends unchanged.
        int file = _wopen(path.c_str(), _O_RDWR | _O_BINARY);
        if (file < 0) {
            // saved_ is still -1 here, so active() reports false and the destructor restores
            // nothing.
            return;
        }
        // The duplicate must be made first, because _dup2 closes whatever the descriptor held
        // before.
        saved_ = _dup(descriptor);
        _dup2(file, descriptor);
        // The standard descriptor now has its own reference to the file, so this one can go.
        _close(file);
    }
    ~DescriptorRedirect() {
        // Flushed while the descriptor still leads to the file; after the restore the buffered
        // text would go to the original target.
        fflush(stdout);
        fflush(stderr);
        if (saved_ >= 0) {
            _dup2(saved_, descriptor_);
            _close(saved_);
        }
    }
    bool active() const { return saved_ >= 0; }

private:
    int descriptor_;
    // Duplicate of the original descriptor, owned by this object, or -1 when the redirect was not
    // made.
    int saved_;
};

std::wstring temp_file(const wchar_t* name) {
    wchar_t folder[MAX_PATH];
    // GetTempPathW returns the length without the terminator, and the folder ends in a backslash,
    // so the name can follow directly.
    DWORD length = GetTempPathW(MAX_PATH, folder);
    std::wstring path(folder, length);
    path += L"varnek_key_prompt_";
    // The process id keeps two runs at the same time from using each other's files.
    path += std::to_wstring(GetCurrentProcessId());
    path += L"_";
    path += name;
    return path;
}

// Gives the same empty string for a file that cannot be opened as for an empty one, so an
// expectation of no output relies on the file having been created.
std::string file_bytes(const std::wstring& path) {
    std::string bytes;
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (file == nullptr) {
        return bytes;
    }
    // An int, because EOF must stay distinct from the byte 0xFF.
    int c;
    while ((c = fgetc(file)) != EOF) {
        bytes.push_back(static_cast<char>(c));
    }
    fclose(file);
    return bytes;
}

}  // namespace

// Ctrl+C gives 1 and other real keys give 0, Esc among them. Lone modifiers are read past, and a
// source that runs out ends the wait with 0.
TEST(WaitForKey, AnyKeyKind) {
    std::vector<WaitCase> cases = {
        {"Ctrl+C", KEY_WAIT_ANY, {KEY_CTRL_C}, 1, 1},
        {"Esc", KEY_WAIT_ANY, {KEY_ESC}, 0, 1},
        {"Esc without character", KEY_WAIT_ANY, {KEY_ESC_NO_CHAR}, 0, 1},
        {"Enter", KEY_WAIT_ANY, {KEY_ENTER}, 0, 1},
        {"letter", KEY_WAIT_ANY, {KEY_LOWER_A}, 0, 1},
        {"n is just a key", KEY_WAIT_ANY, {KEY_LOWER_N}, 0, 1},
        {"F1", KEY_WAIT_ANY, {KEY_F1}, 0, 1},
        {"arrow", KEY_WAIT_ANY, {KEY_UP}, 0, 1},
        {"modifiers, then F1", KEY_WAIT_ANY, after_modifiers(KEY_F1), 0, 7},
        {"modifiers, then Ctrl+C", KEY_WAIT_ANY, after_modifiers(KEY_CTRL_C), 1, 7},
        {"modifiers, then space", KEY_WAIT_ANY, after_modifiers(KEY_SPACE), 0, 7},
        {"only modifiers", KEY_WAIT_ANY, LONE_MODIFIERS, 0, 6},
        {"nothing to read", KEY_WAIT_ANY, {}, 0, 0},
        {"stops at the answer", KEY_WAIT_ANY, {KEY_LOWER_A, KEY_CTRL_C}, 0, 1},
    };
    run_wait_cases(cases);
}

// Here Esc gives 1 just as Ctrl+C does. It is recognized by its key code, since the form without a
// character must work too.
TEST(WaitForKey, AnyKeyWithEscKind) {
    std::vector<WaitCase> cases = {
        {"Esc", KEY_WAIT_ANY_ESC, {KEY_ESC}, 1, 1},
        {"Esc without character", KEY_WAIT_ANY_ESC, {KEY_ESC_NO_CHAR}, 1, 1},
        {"Ctrl+C", KEY_WAIT_ANY_ESC, {KEY_CTRL_C}, 1, 1},
        {"Enter", KEY_WAIT_ANY_ESC, {KEY_ENTER}, 0, 1},
        {"letter", KEY_WAIT_ANY_ESC, {KEY_UPPER_Y}, 0, 1},
        {"arrow", KEY_WAIT_ANY_ESC, {KEY_UP}, 0, 1},
        {"modifiers, then Esc", KEY_WAIT_ANY_ESC, after_modifiers(KEY_ESC), 1, 7},
        {"only modifiers", KEY_WAIT_ANY_ESC, LONE_MODIFIERS, 0, 6},
    };
    run_wait_cases(cases);
}

// Three answers: 0 for Y or Enter, 1 for N, -1 for Esc or Ctrl+C. Other keys leave the wait
// running, so the row with six keys passes over five before n decides. Running out of keys gives
// 0, the same as yes, which callers without a console must reckon with.
TEST(WaitForKey, YesNoCancelKind) {
    std::vector<WaitCase> cases = {
        {"Y", KEY_WAIT_YES_NO_CANCEL, {KEY_UPPER_Y}, 0, 1},
        {"y", KEY_WAIT_YES_NO_CANCEL, {KEY_LOWER_Y}, 0, 1},
        {"Enter", KEY_WAIT_YES_NO_CANCEL, {KEY_ENTER}, 0, 1},
        {"N", KEY_WAIT_YES_NO_CANCEL, {KEY_UPPER_N}, 1, 1},
        {"n", KEY_WAIT_YES_NO_CANCEL, {KEY_LOWER_N}, 1, 1},
        {"Esc", KEY_WAIT_YES_NO_CANCEL, {KEY_ESC}, -1, 1},
        {"Esc without character", KEY_WAIT_YES_NO_CANCEL, {KEY_ESC_NO_CHAR}, -1, 1},
        {"Ctrl+C", KEY_WAIT_YES_NO_CANCEL, {KEY_CTRL_C}, -1, 1},
        {"other keys are ignored", KEY_WAIT_YES_NO_CANCEL,
         {KEY_LOWER_A, KEY_F1, KEY_UP, KEY_SPACE, KEY_SHIFT, KEY_LOWER_N}, 1, 6},
        {"ignored keys, then nothing", KEY_WAIT_YES_NO_CANCEL, {KEY_LOWER_A, KEY_F1}, 0, 2},
    };
    run_wait_cases(cases);
}

// There is no separate cancel in this kind: Esc and Ctrl+C give 1, the same as N.
TEST(WaitForKey, YesNoKind) {
    std::vector<WaitCase> cases = {
        {"Y", KEY_WAIT_YES_NO, {KEY_UPPER_Y}, 0, 1},
        {"y", KEY_WAIT_YES_NO, {KEY_LOWER_Y}, 0, 1},
        {"Enter", KEY_WAIT_YES_NO, {KEY_ENTER}, 0, 1},
        {"N", KEY_WAIT_YES_NO, {KEY_UPPER_N}, 1, 1},
        {"n", KEY_WAIT_YES_NO, {KEY_LOWER_N}, 1, 1},
        {"Esc", KEY_WAIT_YES_NO, {KEY_ESC}, 1, 1},
        {"Esc without character", KEY_WAIT_YES_NO, {KEY_ESC_NO_CHAR}, 1, 1},
        {"Ctrl+C", KEY_WAIT_YES_NO, {KEY_CTRL_C}, 1, 1},
        {"other keys are ignored", KEY_WAIT_YES_NO,
         {KEY_F1, KEY_LOWER_A, KEY_ALT, KEY_UP, KEY_LOWER_Y}, 0, 5},
        {"nothing to read", KEY_WAIT_YES_NO, {}, 0, 0},
    };
    run_wait_cases(cases);
}

TEST(ReadKeyEvent, FailedReadGivesZeroAndClearsTheOutputs) {
    // A disk file is no console input: the read fails at once.
    std::wstring path = temp_file(L"input.txt");
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, "abc", 3, &written, nullptr);
    // Back to the start, so that three bytes lie ahead and the failure is not merely the end of
    // the file.
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);

    // Values other than 0 on entry show that the failed call itself clears both outputs.
    WORD key_code = 0x1234;
    DWORD control_state = 0x5678;
    EXPECT_EQ(read_key_event(file, &key_code, &control_state), 0);
    EXPECT_EQ(key_code, 0);
    EXPECT_EQ(control_state, 0u);
    // Either output may be left out by passing null.
    EXPECT_EQ(read_key_event(file, nullptr, nullptr), 0);

    CloseHandle(file);
    DeleteFileW(path.c_str());
}

TEST(WaitForKey, StandardInputFromAFileReturnsAtOnce) {
    std::wstring path = temp_file(L"stdin.txt");
    {
        // The inner block ends the redirect, and with it the last open descriptor on the file,
        // before the file is deleted.
        DescriptorRedirect input(0, path, "y\r\n");
        ASSERT_TRUE(input.active());
        // Standard input that is no console behaves like a script without keys: the result is 0 at
        // once, with no waiting.
        EXPECT_EQ(wait_for_key(KEY_WAIT_ANY), 0);
        EXPECT_EQ(wait_for_key(KEY_WAIT_YES_NO_CANCEL), 0);
        // Without a prompt text nothing is written and the wait is the same.
        EXPECT_EQ(prompt_for_key(nullptr, KEY_WAIT_YES_NO), 0);
        // An empty prompt is accepted like a null one.
        EXPECT_EQ(prompt_for_key(L"", KEY_WAIT_ANY_ESC), 0);
    }
    DeleteFileW(path.c_str());
}

TEST(PromptForKey, WithoutConsolesWritesThePromptAndReturnsZero) {
    std::wstring in_path = temp_file(L"prompt_in.txt");
    std::wstring out_path = temp_file(L"prompt_out.txt");
    std::wstring err_path = temp_file(L"prompt_err.txt");
    {
        // The three redirects end together with the block, in reverse order, which flushes the
        // streams before the files are read.
        DescriptorRedirect input(0, in_path, "");
        DescriptorRedirect output(1, out_path, "");
        DescriptorRedirect error(2, err_path, "");
        // GoogleTest prints failures to standard output, so one inside this block ends up in the
        // redirected file instead of on the screen.
        ASSERT_TRUE(input.active() && output.active() && error.active());
        EXPECT_EQ(is_console_stream(stdin), 0);
        EXPECT_EQ(is_console_stream(stdout), 0);
        EXPECT_EQ(is_console_stream(stderr), 0);
        EXPECT_EQ(prompt_for_key(L"Press any key", KEY_WAIT_ANY), 0);
        // Neither standard error nor standard output is a console buffer.
        EXPECT_EQ(erase_console_line(1), 1);
        // Both choices of stream report 1 here, and the comparisons after the block show that the
        // calls wrote no bytes to either file.
        EXPECT_EQ(erase_console_line(0), 1);
    }
    // The prompt belongs on standard error, without a line end added; standard output stays empty,
    // so a program's redirected output is not mixed with prompts.
    EXPECT_EQ(file_bytes(err_path), "Press any key");
    EXPECT_EQ(file_bytes(out_path), "");
    DeleteFileW(in_path.c_str());
    DeleteFileW(out_path.c_str());
    DeleteFileW(err_path.c_str());
}

TEST(IsConsoleStream, FilesAndCharacterDevicesThatAreNoConsole) {
    std::wstring path = temp_file(L"stream.txt");
    FILE* file = _wfopen(path.c_str(), L"w+");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(is_console_stream(file), 0);
    fclose(file);
    DeleteFileW(path.c_str());

    // NUL is a character device, so _isatty says yes, but it has no console
    // mode.
    FILE* nul = _wfopen(L"NUL", L"w");
    ASSERT_NE(nul, nullptr);
    // Confirms the premise of this case: _isatty alone would take NUL for a terminal, so the check
    // has to ask for more than that.
    EXPECT_NE(_isatty(_fileno(nul)), 0);
    EXPECT_EQ(is_console_stream(nul), 0);
    fclose(nul);

    // A null stream is a valid argument and counts as no console.
    EXPECT_EQ(is_console_stream(nullptr), 0);
}
