// Drivers of the path routines: the text-only path-name utilities, the full
// path of a name (join_full_path) and the stored form of a path's components
// (resolve_on_disk_path) on invented paths.
//
// path_names: every position a routine returns lies inside the text it was
// given; file_name_part, stream_suffix, is_absolute_path, is_unc_path,
// has_scheme_prefix, is_windows_file_name and ends_in_dot_or_space give what
// their rules give; skip_path_components counts
// forward and backward consistently; replace_file_name_part and
// set_stream_suffix write exactly the rules' result and nothing outside it.
//
// full_path: the result fits its buffer (canaries on both sides), its length
// is the text's, and it is the system's GetFullPathNameW of the name, or 0
// when that does not fit.
//
// on_disk: paths through a small tree of real folders and files, in other
// letter cases, with "." and "..", wildcards, separator runs, prefixes and
// drive letters. The result fits its buffer, its length is the one the
// routine reports without a buffer, its separators and drive letter are the
// input's (a separator that ends a component becomes a backslash), and each
// component is the input's, or the stored name of an entry the input names
// in another letter case.
#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include "drive.h"
#include "fs/full_path.h"
#include "fs/path_names.h"

namespace {

bool separator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

bool letter(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

bool digit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

const wchar_t PATH_NOISE[] = L"\\/:.?*aBz1+- ~\x00e9\x4e2d\xff0f";

// A path made of the pieces that path syntax is made of.
std::wstring generate_path(Rng* rng) {
    static const wchar_t* const STARTS[] = {
        L"",      L"",       L"\\\\?\\", L"\\\\.\\", L"C:",     L"c:\\",  L"Z:/",
        L"\\",    L"/",      L"\\\\",    L"//",      L"http://", L"a+b.c:", L"ab:",
        L"\\\\?\\UNC\\",     L"\\\\?\\C:\\", L"\\\\server\\share\\", L"x:", L"\\\\?\\\\\\?\\",
        L"\\\\?\\ftp:",
    };
    static const wchar_t* const PIECES[] = {
        L"a",    L"Dir",  L"file.txt", L".",   L"..",  L"*",  L"a?b",   L"name:stream",
        L"x:y:z", L"C:",  L"s p",      L"...", L"\x00e9t\x00e9", L"1", L"host", L"",
    };
    static const wchar_t* const SEPARATORS[] = {L"\\", L"/", L"\\\\", L"/\\", L"\\/\\"};
    std::wstring path = pick_item(rng, STARTS);
    uint32_t pieces = next_below(rng, 7);
    for (uint32_t k = 0; k < pieces; ++k) {
        if (k > 0 || one_in(rng, 4)) {
            path += pick_item(rng, SEPARATORS);
        }
        path += pick_item(rng, PIECES);
    }
    if (one_in(rng, 4)) {
        path += pick_item(rng, SEPARATORS);
    }
    if (one_in(rng, 3)) {
        path = mutate_text(rng, path, PATH_NOISE, 3);
    }
    if (one_in(rng, 8)) {
        // A bare name, as a Linux folder may hold it.
        static const wchar_t NAME_NOISE[] = L"ab. \x0001\x001f\x007f<>|\"*?:\x00e9";
        path = mutate_text(rng, L"name.txt", NAME_NOISE, 3);
    }
    size_t nul = path.find(L'\0');
    if (nul != std::wstring::npos) {
        path.resize(nul);
    }
    return path;
}

// ------------------------------------------------------ the rules' results

size_t model_file_name_part(const std::wstring& path) {
    size_t rest = 0;
    if (path.size() >= 4 && path[0] == L'\\' && path[1] == L'\\' &&
        (path[2] == L'.' || path[2] == L'?') && path[3] == L'\\') {
        rest = 4;
    }
    if (path.size() >= rest + 2 && letter(path[rest]) && path[rest + 1] == L':') {
        rest += 2;
    }
    if (rest >= path.size()) {
        return std::wstring::npos;
    }
    size_t name = rest;
    for (size_t k = rest; k < path.size(); ++k) {
        if (separator(path[k])) {
            name = k + 1;
        }
    }
    return name >= path.size() ? std::wstring::npos : name;
}

size_t model_stream_suffix(const std::wstring& path) {
    size_t name = model_file_name_part(path);
    if (name == std::wstring::npos) {
        return name;
    }
    size_t colon = path.find(L':', name);
    return colon == std::wstring::npos ? colon : colon + 1;
}

int model_scheme(const std::wstring& path) {
    if (path.empty() || !letter(path[0])) {
        return 0;
    }
    size_t k = 1;
    while (k < path.size() && (letter(path[k]) || digit(path[k]) || path[k] == L'+' ||
                               path[k] == L'-' || path[k] == L'.')) {
        ++k;
    }
    return k < path.size() && path[k] == L':' && k >= 2;
}

std::string position_text(const wchar_t* base, const wchar_t* at) {
    return at == nullptr ? "none" : std::to_string(at - base);
}

// A position is inside the text when it lies from its start to its NUL.
bool inside(const wchar_t* base, size_t length, const wchar_t* at) {
    return at >= base && at <= base + length;
}

int path_names_case(Rng* rng, CaseReport* report) {
    std::wstring path = generate_path(rng);
    note_text(report, "path", path);
    const wchar_t* text = path.c_str();
    size_t length = path.size();

    const wchar_t* name = file_name_part(text);
    size_t want_name = model_file_name_part(path);
    if ((name == nullptr) != (want_name == std::wstring::npos) ||
        (name != nullptr && (!inside(text, length, name) || static_cast<size_t>(name - text) != want_name))) {
        return fail(report, "file_name_part at %s, the rules say %s", position_text(text, name).c_str(),
                    want_name == std::wstring::npos ? "none" : std::to_string(want_name).c_str());
    }
    const wchar_t* suffix = stream_suffix(text);
    size_t want_suffix = model_stream_suffix(path);
    if ((suffix == nullptr) != (want_suffix == std::wstring::npos) ||
        (suffix != nullptr && (!inside(text, length, suffix) || static_cast<size_t>(suffix - text) != want_suffix))) {
        return fail(report, "stream_suffix at %s, the rules say %s", position_text(text, suffix).c_str(),
                    want_suffix == std::wstring::npos ? "none" : std::to_string(want_suffix).c_str());
    }
    int unc = length >= 2 && path[0] == L'\\' && path[1] == L'\\';
    int absolute = unc || (length >= 3 && letter(path[0]) && path[1] == L':' && separator(path[2]));
    if (is_unc_path(text) != unc || is_absolute_path(text) != absolute ||
        has_scheme_prefix(text) != model_scheme(path)) {
        return fail(report, "is_unc_path %d, is_absolute_path %d, has_scheme_prefix %d", is_unc_path(text),
                    is_absolute_path(text), has_scheme_prefix(text));
    }

    // The tests for one component of a listed name: a Windows file name has
    // none of \ / : * ? " < > | and no control character.
    bool windows_name = !path.empty();
    for (wchar_t c : path) {
        windows_name = windows_name && c >= 0x20 && wcschr(L"\\/:*?\"<>|", c) == nullptr;
    }
    int dot_or_space = !path.empty() && (path.back() == L'.' || path.back() == L' ');
    if (is_windows_file_name(text) != (windows_name ? 1 : 0) || ends_in_dot_or_space(text) != dot_or_space) {
        return fail(report, "is_windows_file_name %d, ends_in_dot_or_space %d", is_windows_file_name(text),
                    ends_in_dot_or_space(text));
    }

    // Counting forward: the root, then each position right after a counted
    // separator run, strictly increasing, and none once the runs are spent.
    std::vector<const wchar_t*> forward;
    for (int32_t count = 0; count <= static_cast<int32_t>(length) + 2; ++count) {
        const wchar_t* at = skip_path_components(text, count);
        if (at == nullptr) {
            break;
        }
        if (!inside(text, length, at)) {
            return fail(report, "skip_path_components(%d) lies outside the text", count);
        }
        if (count > 0) {
            if (at <= forward.back() || at == text || !separator(at[-1]) || separator(at[0])) {
                return fail(report, "skip_path_components(%d) at %s is not right after a separator run",
                            count, position_text(text, at).c_str());
            }
        }
        forward.push_back(at);
    }
    if (forward.empty()) {
        return fail(report, "skip_path_components(0) gave none");
    }
    int32_t runs = static_cast<int32_t>(forward.size()) - 1;
    if (skip_path_components(text, runs + 1) != nullptr ||
        skip_path_components(text, INT32_MAX) != nullptr) {
        return fail(report, "skip_path_components goes on after the last run");
    }
    // Counting backward: -1 is the last component, and so on down to the root.
    for (int32_t back = 1; back <= runs + 3; ++back) {
        const wchar_t* at = skip_path_components(text, -back);
        int32_t k = runs + 1 - back;
        const wchar_t* want = k >= 0 ? forward[static_cast<size_t>(k)] : nullptr;
        if (at != want) {
            return fail(report, "skip_path_components(%d) at %s, counting forward gives %s", -back,
                        position_text(text, at).c_str(), position_text(text, want).c_str());
        }
    }
    if (skip_path_components(text, INT32_MIN) != nullptr) {
        return fail(report, "skip_path_components(INT32_MIN) gave a position");
    }

    // Writing: the result in a buffer of exactly its size, canaries around.
    static const wchar_t* const NAMES[] = {L"new.txt", L"", L"a:b", L"\\x", nullptr};
    const wchar_t* new_name = pick_item(rng, NAMES);
    note_text(report, "name", new_name);
    std::wstring want = path.substr(0, want_name == std::wstring::npos ? length : want_name);
    if (new_name != nullptr) {
        want += new_name;
    }
    GuardedBuffer buffer(std::max(want.size(), length) + 1);
    wcscpy(buffer.data(), text);
    if (replace_file_name_part(buffer.data(), new_name) != buffer.data() || !buffer.intact() ||
        want.compare(buffer.data()) != 0) {
        return fail(report, "replace_file_name_part gave %s, the rules say %s",
                    escaped_text(buffer.data()).c_str(), escaped_text(want).c_str());
    }

    static const wchar_t* const STREAMS[] = {L"s", L"$DATA", L"", L"a:b", nullptr};
    const wchar_t* stream = pick_item(rng, STREAMS);
    note_text(report, "stream", stream);
    if (want_suffix != std::wstring::npos) {
        want = stream == nullptr ? path.substr(0, want_suffix - 1) : path.substr(0, want_suffix) + stream;
    } else {
        want = stream == nullptr ? path : path + L":" + stream;
    }
    GuardedBuffer stream_buffer(std::max(want.size(), length) + 1);
    wcscpy(stream_buffer.data(), text);
    if (set_stream_suffix(stream_buffer.data(), stream) != stream_buffer.data() ||
        !stream_buffer.intact() || want.compare(stream_buffer.data()) != 0) {
        return fail(report, "set_stream_suffix gave %s, the rules say %s",
                    escaped_text(stream_buffer.data()).c_str(), escaped_text(want).c_str());
    }
    return 0;
}

// ------------------------------------------------------------- full paths

std::wstring work_folder;

int make_work_folder(const wchar_t* tag) {
    wchar_t base[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, base);
    if (length == 0 || length > MAX_PATH) {
        return 1;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The process id in six digits, so that a case replayed in another
        // process meets paths of the same length.
        wchar_t id[32];
        swprintf(id, 32, L"%06lu-%02d", GetCurrentProcessId() % 1000000, attempt);
        work_folder = std::wstring(base) + tag + id;
        if (CreateDirectoryW(work_folder.c_str(), nullptr)) {
            return 0;
        }
    }
    return 1;
}

int full_path_setup() {
    if (make_work_folder(L"varnek-drive-full-") != 0) {
        return 1;
    }
    return SetCurrentDirectoryW(work_folder.c_str()) ? 0 : 1;
}

void full_path_teardown() {
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    SetCurrentDirectoryW(temp);
    RemoveDirectoryW(work_folder.c_str());
}

std::wstring long_name(Rng* rng) {
    std::wstring name;
    uint32_t length = 200 + next_below(rng, 120);
    while (name.size() < length) {
        name += one_in(rng, 8) ? L"\\..\\" : L"\\abcdefghij";
    }
    return name.substr(1);
}

int full_path_case(Rng* rng, CaseReport* report) {
    std::wstring name = one_in(rng, 6) ? long_name(rng) : generate_path(rng);
    if (one_in(rng, 8)) {
        name = work_folder + L"\\" + name;
    }
    static const size_t CAPACITIES[] = {0, 1, 2, 3, 10, 40, 259, 260, 261, 400, 32768, 40000};
    size_t capacity = one_in(rng, 3) ? next_below(rng, 300) : pick_item(rng, CAPACITIES);
    note_text(report, "name", name);
    note_value(report, "capacity", static_cast<long long>(capacity));

    // What the system makes of the name in a buffer large enough for any.
    std::vector<wchar_t> big(70000);
    DWORD system = GetFullPathNameW(name.c_str(), static_cast<DWORD>(big.size()), big.data(), nullptr);
    size_t room = capacity < 32768 ? capacity : 32768;
    size_t want = (system != 0 && system < room) ? system : 0;

    GuardedBuffer buffer(capacity);
    buffer.fill(L'#');
    size_t result = join_full_path(nullptr, name.c_str(), buffer.data(), capacity);
    if (!buffer.intact()) {
        return fail(report, "join_full_path wrote outside its buffer");
    }
    // Wine's GetFullPathNameW may count characters that it drops (a
    // component of dots alone, trailing dots and spaces); join_full_path
    // gives the length of the text written.
    if (want != 0) {
        want = wcslen(big.data());
    }
    if (result != want) {
        return fail(report, "join_full_path gave %u, GetFullPathNameW wrote %u (%s)",
                    static_cast<unsigned>(result), static_cast<unsigned>(want),
                    escaped_text(big.data()).c_str());
    }
    if (result != 0 && (buffer.terminated_length() != result || wcscmp(buffer.data(), big.data()) != 0)) {
        return fail(report, "join_full_path gave %u and wrote %s (%u characters), the system %s",
                    static_cast<unsigned>(result),
                    escaped_text(std::wstring(buffer.data(), buffer.terminated_length())).c_str(),
                    static_cast<unsigned>(buffer.terminated_length()), escaped_text(big.data()).c_str());
    }
    size_t measured = join_full_path(nullptr, name.c_str(), nullptr, 0);
    if (measured != (system == 0 ? 0 : system)) {
        return fail(report, "without a buffer join_full_path gave %u, the system %lu",
                    static_cast<unsigned>(measured), system);
    }
    // With a base, whatever it is, the result still fits and ends.
    std::wstring base = generate_path(rng);
    note_text(report, "base", base);
    GuardedBuffer based(capacity);
    based.fill(L'#');
    size_t with_base = join_full_path(base.c_str(), name.c_str(), based.data(), capacity);
    if (!based.intact() || (with_base != 0 && (with_base >= capacity || based.terminated_length() != with_base))) {
        return fail(report, "join_full_path with a base gave %u and does not fit its buffer",
                    static_cast<unsigned>(with_base));
    }
    return 0;
}

// ---------------------------------------------------------- on-disk names

// The tree under the work folder, as stored.
const wchar_t* const TREE_FOLDERS[] = {L"Alpha", L"Alpha\\Sub Dir", L"beta", L"Gamma.d",
                                       L"beta\\DEEP"};
const wchar_t* const TREE_FILES[] = {L"File1.TXT", L"Alpha\\readMe.md", L"Alpha\\Sub Dir\\x.Y",
                                     L"beta\\DEEP\\Leaf", L"Gamma.d\\z"};

int on_disk_setup() {
    if (make_work_folder(L"varnek-drive-disk-") != 0) {
        return 1;
    }
    for (const wchar_t* folder : TREE_FOLDERS) {
        if (!CreateDirectoryW((work_folder + L"\\" + folder).c_str(), nullptr)) {
            return 1;
        }
    }
    for (const wchar_t* file : TREE_FILES) {
        HANDLE h = CreateFileW((work_folder + L"\\" + file).c_str(), GENERIC_WRITE, 0, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            return 1;
        }
        CloseHandle(h);
    }
    return SetCurrentDirectoryW(work_folder.c_str()) ? 0 : 1;
}

void on_disk_teardown() {
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    SetCurrentDirectoryW(temp);
    for (int k = 4; k >= 0; --k) {
        DeleteFileW((work_folder + L"\\" + TREE_FILES[k]).c_str());
    }
    for (int k = 4; k >= 0; --k) {
        RemoveDirectoryW((work_folder + L"\\" + TREE_FOLDERS[k]).c_str());
    }
    RemoveDirectoryW(work_folder.c_str());
}

std::wstring other_case(Rng* rng, const std::wstring& name) {
    std::wstring result = name;
    for (wchar_t& c : result) {
        if (letter(c) && one_in(rng, 2)) {
            c ^= 0x20;
        }
    }
    return result;
}

// A path into the tree: the work folder (absolute, with its drive letter in
// either case, or relative to it as the current folder), then components
// taken from the tree in other letter cases, or invented.
std::wstring generate_disk_path(Rng* rng) {
    static const wchar_t* const PIECES[] = {
        L"alpha", L"ALPHA", L"sub dir", L"x.y", L"readme.md", L"BETA", L"deep", L"leaf",
        L"gamma.D", L"Z", L"file1.txt", L"missing", L".", L"..", L"*", L"a?",
        L"File1.TXT.", L"Alpha ", L"\x00e9", L"",
    };
    static const wchar_t* const SEPARATORS[] = {L"\\", L"/", L"\\\\", L"/\\"};
    std::wstring path;
    switch (next_below(rng, 5)) {
    case 0:
        path = L"";
        break;
    case 1:
        path = other_case(rng, work_folder);
        if (letter(path[0]) && one_in(rng, 2)) {
            path[0] = static_cast<wchar_t>(path[0] | 0x20);
        }
        break;
    case 2:
        path = L"\\\\?\\" + work_folder;
        break;
    default:
        path = work_folder;
        break;
    }
    uint32_t pieces = 1 + next_below(rng, 5);
    for (uint32_t k = 0; k < pieces; ++k) {
        if (!path.empty() || one_in(rng, 6)) {
            path += pick_item(rng, SEPARATORS);
        }
        path += other_case(rng, pick_item(rng, PIECES));
    }
    if (one_in(rng, 6)) {
        path += pick_item(rng, SEPARATORS);
    }
    if (one_in(rng, 6)) {
        path = mutate_text(rng, path, PATH_NOISE, 2);
    }
    size_t nul = path.find(L'\0');
    if (nul != std::wstring::npos) {
        path.resize(nul);
    }
    return path;
}

bool equal_ignoring_case(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The components of a path and the separator runs between them.
struct Token {
    bool is_separator;
    std::wstring text;
};

std::vector<Token> tokens_of(const std::wstring& path) {
    std::vector<Token> tokens;
    for (size_t k = 0; k < path.size();) {
        bool sep = separator(path[k]);
        size_t end = k;
        while (end < path.size() && separator(path[end]) == sep) {
            ++end;
        }
        tokens.push_back({sep, path.substr(k, end - k)});
        k = end;
    }
    return tokens;
}

int on_disk_case(Rng* rng, CaseReport* report) {
    std::wstring path = generate_disk_path(rng);
    static const size_t CAPACITIES[] = {0, 1, 2, 5, 259, 260, 261, 400};
    size_t capacity = one_in(rng, 2) ? next_below(rng, 120) : pick_item(rng, CAPACITIES);
    note_text(report, "path", path);
    note_value(report, "capacity", static_cast<long long>(capacity));
    note_text(report, "in the folder", work_folder);

    std::wstring copy = path;
    size_t measured = resolve_on_disk_names(&copy[0], nullptr, 0, 0);
    GuardedBuffer buffer(capacity);
    buffer.fill(L'#');
    size_t result = resolve_on_disk_path(path.c_str(), buffer.data(), capacity);
    if (!buffer.intact()) {
        return fail(report, "resolve_on_disk_path wrote outside its buffer");
    }
    size_t want = measured < capacity ? measured : 0;
    if (result != want) {
        return fail(report, "resolve_on_disk_path gave %u; without a buffer %u, capacity %u",
                    static_cast<unsigned>(result), static_cast<unsigned>(measured),
                    static_cast<unsigned>(capacity));
    }
    if (path.empty() || result == 0) {
        return 0;
    }
    std::wstring resolved(buffer.data(), buffer.terminated_length());
    if (resolved.size() != result) {
        return fail(report, "the result %s is not %u characters long", escaped_text(resolved).c_str(),
                    static_cast<unsigned>(result));
    }
    // Structure: the same runs of separators and components.
    std::vector<Token> in = tokens_of(path);
    std::vector<Token> out = tokens_of(resolved);
    bool long_prefix = path.compare(0, 4, L"\\\\?\\") == 0;
    auto slashes = [](const std::wstring& text) {
        size_t n = 0;
        for (wchar_t c : text) {
            n += c == L'/' ? 1 : 0;
        }
        return n;
    };
    // The separators the rules give: the first of each run after a
    // component becomes a backslash.
    std::wstring ruled = path;
    for (size_t k = 1; k < ruled.size(); ++k) {
        if (separator(path[k]) && !separator(path[k - 1])) {
            ruled[k] = L'\\';
        }
    }
    if (long_prefix && slashes(resolved) > slashes(ruled)) {
        // After "\\?\" a slash is no separator for the system: Wine's
        // FindFirstFileW takes "\/name" as the entry "/name" and gives that
        // back as its stored name, slash and all.
        return fail(report, "resolve_on_disk_path took Wine's stored name \"/name\" for a "
                            "component after \"\\/\" in a \\\\?\\ path");
    }
    if (in.size() != out.size()) {
        return fail(report, "resolved to %s, which has other components", escaped_text(resolved).c_str());
    }
    bool drive = path.size() >= 2 && path[1] == L':';
    int counter = drive ? -1 : (path.size() >= 2 && separator(path[0]) && separator(path[1])) ? -2 : 0;
    for (size_t k = 0; k < in.size(); ++k) {
        const std::wstring& a = in[k].text;
        const std::wstring& b = out[k].text;
        if (in[k].is_separator) {
            // A run after a component starts with a backslash; the rest, and
            // a run before the first component, keep their form.
            std::wstring expected = a;
            if (k > 0) {
                expected[0] = L'\\';
            }
            if (b != expected) {
                return fail(report, "resolved to %s: separators changed", escaped_text(resolved).c_str());
            }
            continue;
        }
        ++counter;
        std::wstring typed = a;
        if (k == 0 && drive && typed[0] >= L'a' && typed[0] <= L'z') {
            typed[0] = static_cast<wchar_t>(typed[0] - L'a' + L'A');
        }
        bool looked_up = counter > 0 && typed.find_first_of(L"?*") == std::wstring::npos &&
                         typed != L"." && typed != L"..";
        if (!looked_up && b != typed) {
            return fail(report, "resolved to %s: component %s changed though it is never looked up",
                        escaped_text(resolved).c_str(), escaped_text(typed).c_str());
        }
        // A found entry is the one named, in its stored case; the system may
        // also find a name given with trailing dots or blanks, or by its
        // short name.
        if (looked_up && b != typed && !equal_ignoring_case(b, typed) &&
            typed.find(L'~') == std::wstring::npos && typed.back() != L'.' && typed.back() != L' ') {
            return fail(report, "resolved to %s: component %s became %s", escaped_text(resolved).c_str(),
                        escaped_text(typed).c_str(), escaped_text(b).c_str());
        }
    }
    // An entry of the tree named through plain components comes out as stored.
    if (path.compare(0, work_folder.size(), work_folder) == 0 && path.size() > work_folder.size() &&
        path[work_folder.size()] == L'\\') {
        std::wstring rest = path.substr(work_folder.size() + 1);
        auto stored = [](const wchar_t* const* list, const std::wstring& name) -> const wchar_t* {
            for (int k = 0; k < 5; ++k) {
                if (CompareStringOrdinal(list[k], -1, name.c_str(), -1, TRUE) == CSTR_EQUAL) {
                    return list[k];
                }
            }
            return nullptr;
        };
        const wchar_t* entry = stored(TREE_FOLDERS, rest);
        if (entry == nullptr) {
            entry = stored(TREE_FILES, rest);
        }
        if (entry != nullptr && resolved.compare(work_folder.size() + 1, std::wstring::npos, entry) != 0) {
            return fail(report, "resolved to %s, the entry is stored as %s", escaped_text(resolved).c_str(),
                        escaped_text(entry).c_str());
        }
    }
    return 0;
}

}  // namespace

extern const Driver PATH_DRIVERS[] = {
    {"path_names", "the path-name utilities against their rules, results inside the text", nullptr,
     path_names_case, nullptr},
    {"full_path", "join_full_path against GetFullPathNameW, inside its buffer", full_path_setup,
     full_path_case, full_path_teardown},
    {"on_disk", "resolve_on_disk_path on invented paths through a real tree", on_disk_setup,
     on_disk_case, on_disk_teardown},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
