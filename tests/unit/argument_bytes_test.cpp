// The arguments the program got against the Unix bytes they were given as.
#include "base/argument_bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// Stand-ins for Wine's conversions in two locales. Latin-1: every byte is
// the character of its number. "C" as Wine reads it: the high bit of each
// byte is dropped, and text goes back as ASCII only.
int latin1_to_bytes(const wchar_t* text, char* out, int capacity) {
    int used = 0;
    for (const wchar_t* p = text;; ++p) {
        if (*p > 0xFF || used >= capacity) {
            return 0;
        }
        out[used++] = static_cast<char>(*p);
        if (*p == L'\0') {
            return used;
        }
    }
}

int latin1_to_text(const char* bytes, int length, wchar_t* out, int capacity) {
    if (length > capacity) {
        return 0;
    }
    for (int i = 0; i < length; ++i) {
        out[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]));
    }
    return length;
}

int ascii_to_bytes(const wchar_t* text, char* out, int capacity) {
    int used = 0;
    for (const wchar_t* p = text;; ++p) {
        if (used >= capacity) {
            return 0;
        }
        out[used++] = static_cast<char>(*p > 0x7F ? '?' : *p);
        if (*p == L'\0') {
            return used;
        }
    }
}

int stripped_to_text(const char* bytes, int length, wchar_t* out, int capacity) {
    if (length > capacity) {
        return 0;
    }
    for (int i = 0; i < length; ++i) {
        out[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) & 0x7F);
    }
    return length;
}

struct Case {
    const char* name;
    std::string block; // the Unix vector, the program's own first, then padding
    std::vector<std::wstring> arguments; // after the program's own
    TextToUnixBytes to_bytes;
    UnixBytesToText to_text;
    int expected;
};

int compare(const Case& c) {
    std::vector<const wchar_t*> pointers = {L"varnek.exe"};
    for (const std::wstring& argument : c.arguments) {
        pointers.push_back(argument.c_str());
    }
    return compare_argument_bytes(c.block.data(), c.block.size(),
                                  static_cast<int>(pointers.size()), pointers.data(), c.to_bytes,
                                  c.to_text);
}

std::string block(std::initializer_list<std::string> parts, size_t padding) {
    std::string out;
    for (const std::string& part : parts) {
        out += part;
        out += '\0';
    }
    out.append(padding, '\0');
    return out;
}

TEST(ArgumentBytes, EachArgumentIsTheTextOfItsBytesOrItsPositionIsGiven) {
    const Case cases[] = {
        {"plain", block({"varnek.exe", "-u", "a b.txt"}, 40), {L"-u", L"a b.txt"},
         ascii_to_bytes, stripped_to_text, ARGUMENT_BYTES_SAME},
        {"no argument", block({"varnek.exe"}, 7), {}, ascii_to_bytes, stripped_to_text,
         ARGUMENT_BYTES_SAME},
        // Under LANG=C, 0xAA reads as "*", and "-u" comes from 0xAD 'u'.
        {"high bit dropped", block({"varnek.exe", "\xaa.txt"}, 3), {L"*.txt"}, ascii_to_bytes,
         stripped_to_text, 1},
        {"dash from a high byte", block({"varnek.exe", "keep.txt", "\xadu"}, 3),
         {L"keep.txt", L"-u"}, ascii_to_bytes, stripped_to_text, 2},
        // In a Latin-1 locale the same byte is text, and reads as itself.
        {"latin-1 text", block({"varnek.exe", "\xe9t\xe9"}, 0), {L"\x00e9t\x00e9"},
         latin1_to_bytes, latin1_to_text, ARGUMENT_BYTES_SAME},
        {"text that is not the bytes", block({"varnek.exe", "abc"}, 0), {L"abd"},
         latin1_to_bytes, latin1_to_text, 1},
        // Empty arguments inside the line count; at its end they are padding.
        {"empty inside", block({"varnek.exe", "", "z"}, 9), {L"", L"z"}, ascii_to_bytes,
         stripped_to_text, ARGUMENT_BYTES_SAME},
        {"empty at the end", block({"varnek.exe", "z", ""}, 9), {L"z", L""}, ascii_to_bytes,
         stripped_to_text, ARGUMENT_BYTES_SAME},
        {"an argument more than bytes", block({"varnek.exe", "a"}, 0), {L"a", L"b"},
         ascii_to_bytes, stripped_to_text, ARGUMENT_BYTES_UNMATCHED},
        {"bytes more than arguments", block({"varnek.exe", "a", "b"}, 0), {L"a"},
         ascii_to_bytes, stripped_to_text, ARGUMENT_BYTES_UNMATCHED},
        {"a cut block", std::string("varnek.exe\0a", 12), {L"a"}, ascii_to_bytes,
         stripped_to_text, ARGUMENT_BYTES_UNMATCHED},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compare(c), c.expected) << c.name;
    }
}

TEST(ArgumentBytes, NoBlockIsNoMatch) {
    const wchar_t* arguments[] = {L"varnek.exe", L"a"};
    EXPECT_EQ(compare_argument_bytes(nullptr, 0, 2, arguments, ascii_to_bytes, stripped_to_text),
              ARGUMENT_BYTES_UNMATCHED);
}

} // namespace
