// Path-name analysis: one table of path forms, each run through every routine.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "fs/path_names.h"

namespace {

const int NONE = -1;

// One path form and what each routine is expected to find in it, in the
// order file_name_part, stream_suffix, is_absolute_path, is_unc_path,
// has_scheme_prefix, and skip_path_components with the counts 0 and -1.
// Positions are character offsets into the path, NONE for no position.
struct PathForm {
    const wchar_t* path;
    int name_at;
    int stream_at;
    int absolute;
    int unc;
    int scheme;
    int root_at;
    int last_at;
};

const PathForm PATH_FORMS[] = {
    // Long-path prefix, drive, directory and file: neither the prefix nor
    // the drive is ever part of the file name.
    {LR"(\\?\C:\dir\file.txt)", 11, NONE, 1, 1, 0, 7, 11},
    {L"", NONE, NONE, 0, 0, 0, 0, 0},
    {L"C:", NONE, NONE, 0, 0, 0, 2, 2},
    {LR"(c:\)", NONE, NONE, 1, 0, 0, 3, 3},
    {LR"(\\?\)", NONE, NONE, 1, 1, 0, 4, 4},
    {LR"(\\.\)", NONE, NONE, 1, 1, 0, 4, 4},
    {LR"(\\?\C:)", NONE, NONE, 1, 1, 0, 6, 6},
    // A drive-relative name is the file name.
    {L"C:file", 2, NONE, 0, 0, 0, 2, 2},
    // A one-letter file name with a stream at the start reads as a drive.
    {L"a:stream", 2, NONE, 0, 0, 0, 2, 2},
    // The same name after a directory is a file with a stream.
    {LR"(C:\dir\a:s)", 7, 9, 1, 0, 0, 3, 7},
    // Two colons: the stream suffix is everything after the first.
    {LR"(dir\f:s1:s2)", 4, 6, 0, 0, 0, 0, 4},
    {LR"(\\server\share\dir)", 15, NONE, 1, 1, 0, 15, 15},
    {LR"(\\server)", 2, NONE, 1, 1, 0, 8, 8},
    {LR"(\\?\UNC\server\share\dir\f)", 25, NONE, 1, 1, 0, 21, 25},
    // Scheme paths: the host belongs to the root.
    {L"http://host/name", 12, NONE, 0, 0, 1, 12, 12},
    {L"x+y.z-1:rest", 0, 8, 0, 0, 1, 12, 12},
    {L"file.txt:", 0, 9, 0, 0, 1, 9, 9},
    // Two letters and a colon make a scheme, though not a drive.
    {L"ab:file", 0, 3, 0, 0, 1, 7, 7},
    {L"1a:b", 0, 3, 0, 0, 0, 0, 0},
    // Letters outside ASCII make neither a drive nor a scheme.
    {L"\u00e9:x", 0, 2, 0, 0, 0, 0, 0},
    // Two slashes are no UNC start: the server is the first component.
    {L"//server/share", 9, NONE, 0, 0, 0, 2, 9},
    {L"//?/C:/x", 7, NONE, 0, 0, 0, 2, 7},
    {LR"(C:\a\b\c)", 7, NONE, 1, 0, 0, 3, 7},
    {L"C:/x/y", 5, NONE, 1, 0, 0, 3, 5},
    {LR"(C:\\dir\\\file)", 10, NONE, 1, 0, 0, 4, 10},
    {LR"(\dir\)", NONE, NONE, 0, 0, 0, 1, 5},
    {L"name", 0, NONE, 0, 0, 0, 0, 0},
};

int offset_in(const wchar_t* path, const wchar_t* position) {
    return position == nullptr ? NONE : static_cast<int>(position - path);
}

// The path in a buffer with room behind it for the changing routines.
std::wstring with_room(const wchar_t* path) {
    std::wstring text(path);
    text.resize(text.size() + 64, L'\0');
    return text;
}

std::wstring prefix(const wchar_t* path, int length) {
    return std::wstring(path, static_cast<size_t>(length));
}

int length_of(const wchar_t* path) {
    return static_cast<int>(std::wstring(path).size());
}

TEST(PathNames, EveryFormThroughTheQueries) {
    for (const PathForm& form : PATH_FORMS) {
        SCOPED_TRACE(testing::Message() << "path: " << form.path);
        EXPECT_EQ(offset_in(form.path, file_name_part(form.path)), form.name_at);
        EXPECT_EQ(offset_in(form.path, stream_suffix(form.path)), form.stream_at);
        EXPECT_EQ(is_absolute_path(form.path), form.absolute);
        EXPECT_EQ(is_unc_path(form.path), form.unc);
        EXPECT_EQ(has_scheme_prefix(form.path), form.scheme);
        EXPECT_EQ(offset_in(form.path, skip_path_components(form.path, 0)), form.root_at);
        EXPECT_EQ(offset_in(form.path, skip_path_components(form.path, -1)), form.last_at);
    }
}

TEST(PathNames, EveryFormThroughReplaceFileNamePart) {
    for (const PathForm& form : PATH_FORMS) {
        SCOPED_TRACE(testing::Message() << "path: " << form.path);
        // Without a file-name part the name is appended.
        int at = form.name_at == NONE ? length_of(form.path) : form.name_at;

        std::wstring text = with_room(form.path);
        EXPECT_EQ(replace_file_name_part(&text[0], L"new.txt"), &text[0]);
        EXPECT_EQ(std::wstring(text.c_str()), prefix(form.path, at) + L"new.txt");

        text = with_room(form.path);
        replace_file_name_part(&text[0], nullptr);
        EXPECT_EQ(std::wstring(text.c_str()), prefix(form.path, at));
    }
}

TEST(PathNames, EveryFormThroughSetStreamSuffix) {
    for (const PathForm& form : PATH_FORMS) {
        SCOPED_TRACE(testing::Message() << "path: " << form.path);

        std::wstring text = with_room(form.path);
        EXPECT_EQ(set_stream_suffix(&text[0], L"data"), &text[0]);
        std::wstring replaced = form.stream_at == NONE
                                    ? std::wstring(form.path) + L":data"
                                    : prefix(form.path, form.stream_at) + L"data";
        EXPECT_EQ(std::wstring(text.c_str()), replaced);

        text = with_room(form.path);
        set_stream_suffix(&text[0], nullptr);
        std::wstring removed = form.stream_at == NONE ? std::wstring(form.path)
                                                      : prefix(form.path, form.stream_at - 1);
        EXPECT_EQ(std::wstring(text.c_str()), removed);
    }
}

TEST(PathNames, DirectoryHeaderTakesNameBehindIt) {
    // The walker's directory headers end with a separator, so a name put
    // into one is appended; a name in a path replaces the last one.
    wchar_t header[64] = LR"(C:\dir\)";
    EXPECT_EQ(std::wstring(replace_file_name_part(header, L"entry.txt")), LR"(C:\dir\entry.txt)");
    EXPECT_EQ(std::wstring(replace_file_name_part(header, L"other")), LR"(C:\dir\other)");
}

TEST(PathNames, TwoColonsCutAtTheFirst) {
    wchar_t path[64] = LR"(C:\dir\file.txt:one:two)";
    EXPECT_EQ(std::wstring(stream_suffix(path)), L"one:two");
    EXPECT_EQ(std::wstring(set_stream_suffix(path, L"three")), LR"(C:\dir\file.txt:three)");
    EXPECT_EQ(std::wstring(set_stream_suffix(path, nullptr)), LR"(C:\dir\file.txt)");
    EXPECT_EQ(stream_suffix(path), nullptr);
}

struct SkipCase {
    const wchar_t* path;
    int32_t count;
    int expected_at;
};

const SkipCase SKIP_CASES[] = {
    {LR"(C:\a\b\c)", 0, 3},
    {LR"(C:\a\b\c)", 1, 5},
    {LR"(C:\a\b\c)", 2, 7},
    {LR"(C:\a\b\c)", 3, NONE},
    {LR"(C:\a\b\c)", -1, 7},
    {LR"(C:\a\b\c)", -2, 5},
    {LR"(C:\a\b\c)", -3, 3},
    {LR"(C:\a\b\c)", -4, NONE},
    {LR"(C:\a\b\c)", INT32_MAX, NONE},
    {LR"(C:\a\b\c)", INT32_MIN, NONE},
    // A trailing separator makes an empty last component at the end.
    {LR"(C:\a\b\)", 2, 7},
    {LR"(C:\a\b\)", 3, NONE},
    {LR"(C:\a\b\)", -1, 7},
    {LR"(C:\a\b\)", -2, 5},
    {LR"(C:\a\b\)", -3, 3},
    {LR"(C:\a\b\)", -4, NONE},
    // Runs of mixed separators count once.
    {LR"(a\\b//c)", 1, 3},
    {LR"(a\\b//c)", 2, 6},
    {LR"(a\\b//c)", 3, NONE},
    {LR"(a\\b//c)", -1, 6},
    {LR"(a\\b//c)", -3, 0},
    {LR"(a\\b//c)", -4, NONE},
    {LR"(\\server\share\dir)", 1, NONE},
    {LR"(\\server\share\dir)", -2, NONE},
    {L"http://host/name", 1, NONE},
    {L"//server/share", 1, 9},
    {LR"(\\?\C:\dir\file.txt)", 1, 11},
    {LR"(\\?\C:\dir\file.txt)", -2, 7},
};

TEST(PathNames, SkipPathComponentsCounts) {
    for (const SkipCase& item : SKIP_CASES) {
        SCOPED_TRACE(testing::Message() << "path: " << item.path << " count: " << item.count);
        EXPECT_EQ(offset_in(item.path, skip_path_components(item.path, item.count)),
                  item.expected_at);
    }
}

TEST(PathNames, NullPathHasNothing) {
    EXPECT_EQ(file_name_part(nullptr), nullptr);
    EXPECT_EQ(stream_suffix(nullptr), nullptr);
    EXPECT_EQ(skip_path_components(nullptr, 0), nullptr);
    EXPECT_EQ(is_absolute_path(nullptr), 0);
    EXPECT_EQ(is_unc_path(nullptr), 0);
    EXPECT_EQ(has_scheme_prefix(nullptr), 0);
}

// Names as a Linux directory listing under Wine may hand them over: only
// the ones that are one plain component can be joined to their folder.
TEST(PathNames, WhichListedNamesCanBeAPathComponent) {
    struct NameCase {
        const wchar_t* name;
        int windows_name;
        int dot_or_space;
    };
    const NameCase cases[] = {
        {L"report.txt", 1, 0},      {L"a b", 1, 0},          {L"\u65e5\u672c.txt", 1, 0},
        {L"a.", 1, 1},              {L"trail.txt ", 1, 1},   {L"...", 1, 1},
        {L".hidden", 1, 0},         {L"docs\\report.txt", 0, 0}, {L"a/b", 0, 0},
        {L"Z:\\tmp\\victim", 0, 0}, {L"z:victim", 0, 0},     {L"a\\..\\..", 0, 1},
        {L"x*", 0, 0},              {L"x?", 0, 0},           {L"\"q\"", 0, 0},
        {L"<a>", 0, 0},             {L"a|b", 0, 0},          {L"tab\there", 0, 0},
        {L"\x1b[2J", 0, 0},         {L"\x7f", 1, 0},         {L"", 0, 0},
    };
    for (const NameCase& item : cases) {
        SCOPED_TRACE(testing::Message() << "name: " << item.name);
        EXPECT_EQ(is_windows_file_name(item.name), item.windows_name);
        EXPECT_EQ(ends_in_dot_or_space(item.name), item.dot_or_space);
    }
    EXPECT_EQ(is_windows_file_name(nullptr), 0);
    EXPECT_EQ(ends_in_dot_or_space(nullptr), 0);
}

} // namespace
