// Driver of list-file line decoding: generated list files (ANSI text and
// UTF-16 with and without a byte-order mark, lead bytes, NUL, Ctrl+Z, CR and
// LF in every mix, lines around the 517-character limit, surrogates alone and
// in pairs at the limit, random bytes) are written to a real file, opened as
// the list-file reader opens it and read with read_line until it gives up.
//
// Every line must stay inside its buffer (guard canaries after the 520
// characters, nothing written after the terminator), hold at most 518
// characters (519 when the last two are a surrogate pair), carry a line feed
// only as its last character, and all lines together hold no more characters
// than the bytes allow. UTF-16 lines never hold NUL or U+FEFF. Where the ANSI
// code page is a single-byte one, every line must be the one that the
// decoding rules give for the bytes.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "drive.h"
#include "io/stream_mode.h"
#include "io/text_input.h"

namespace {

const int LINE_SIZE = 520;
const wchar_t UNWRITTEN = static_cast<wchar_t>(0xB00F);

std::wstring folder;
std::wstring list_path;
bool single_byte_code_page = false;

int list_setup() {
    wchar_t base[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, base);
    if (length == 0 || length > MAX_PATH) {
        return 1;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        folder = std::wstring(base) + L"varnek-drive-lines-" + std::to_wstring(GetCurrentProcessId()) +
                 L"-" + std::to_wstring(attempt);
        if (CreateDirectoryW(folder.c_str(), nullptr)) {
            list_path = folder + L"\\list.txt";
            CPINFO info;
            single_byte_code_page = GetCPInfo(CP_ACP, &info) && info.MaxCharSize == 1;
            return 0;
        }
    }
    return 1;
}

void list_teardown() {
    DeleteFileW(list_path.c_str());
    RemoveDirectoryW(folder.c_str());
}

bool write_list(const std::string& bytes) {
    HANDLE file = CreateFileW(list_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    bool ok = bytes.empty() ||
              (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
               written == bytes.size());
    CloseHandle(file);
    return ok;
}

// ------------------------------------------------------------ generation

void put_unit(std::string* bytes, unsigned unit) {
    bytes->push_back(static_cast<char>(unit & 0xFF));
    bytes->push_back(static_cast<char>((unit >> 8) & 0xFF));
}

// One character of a name: mostly plain, sometimes whatever a hostile file
// could hold. UTF-16 units or code-page bytes (a unit below 0x100).
unsigned name_unit(Rng* rng, bool utf16) {
    static const unsigned PLAIN[] = {'a', 'B', 'z', '0', '9', ' ', '.', '\\', '"', '-', '@', '*'};
    static const unsigned HOSTILE_UNITS[] = {0x0000, 0x001A, 0x000D, 0xFEFF, 0xFFFE, 0xD83D,
                                             0xDE00, 0x00E9, 0x4E2D, 0xFF0D, 0x0085, 0x2028};
    static const unsigned HOSTILE_BYTES[] = {0x00, 0x1A, 0x0D, 0x81, 0x82, 0x8D, 0x9F,
                                             0xE0, 0xE9, 0xFC, 0xFF, 0x7F};
    if (!one_in(rng, 6)) {
        return pick_item(rng, PLAIN);
    }
    if (utf16) {
        return one_in(rng, 3) ? next_below(rng, 0x10000) : pick_item(rng, HOSTILE_UNITS);
    }
    return one_in(rng, 3) ? next_below(rng, 0x100) : pick_item(rng, HOSTILE_BYTES);
}

std::string generate_list(Rng* rng, bool* utf16_out) {
    bool utf16 = next_below(rng, 5) < 2;
    std::string bytes;
    if (utf16) {
        bytes = "\xFF\xFE";
    } else if (one_in(rng, 8)) {
        static const char* const OTHER_MARKS[] = {"\xFE\xFF", "\xEF\xBB\xBF", "\xFF", "\xFE"};
        bytes = pick_item(rng, OTHER_MARKS);
    }
    uint32_t lines = next_below(rng, 6);
    for (uint32_t k = 0; k < lines; ++k) {
        uint32_t length = 0;
        switch (next_below(rng, 5)) {
        case 0:
            length = 513 + next_below(rng, 8);
            break;
        case 1:
            length = one_in(rng, 4) ? 600 + next_below(rng, 500) : 0;
            break;
        default:
            length = next_below(rng, 24);
            break;
        }
        bool pair_at_limit = utf16 && length >= 516 && one_in(rng, 2);
        for (uint32_t i = 0; i < length; ++i) {
            unsigned unit = name_unit(rng, utf16);
            if (pair_at_limit && (i == 516 || i == 517)) {
                unit = i == 516 ? 0xD83D : 0xDE00;
            }
            if (utf16) {
                put_unit(&bytes, unit);
            } else {
                bytes.push_back(static_cast<char>(unit));
            }
        }
        static const char* const ENDS[] = {"\n", "\r\n", "\r", "\r\r\n", "\n\r", ""};
        const char* end = pick_item(rng, ENDS);
        for (const char* p = end; *p != '\0'; ++p) {
            if (utf16) {
                put_unit(&bytes, static_cast<unsigned char>(*p));
            } else {
                bytes.push_back(*p);
            }
        }
    }
    if (utf16 && one_in(rng, 6)) {
        bytes.push_back('x');
    }
    // Random bytes, or random damage to the file just made.
    if (one_in(rng, 10)) {
        bytes.clear();
        for (uint32_t k = next_below(rng, 64); k > 0; --k) {
            bytes.push_back(static_cast<char>(next_below(rng, 256)));
        }
    } else if (one_in(rng, 4) && !bytes.empty()) {
        for (uint32_t k = 1 + next_below(rng, 4); k > 0 && !bytes.empty(); --k) {
            size_t at = next_below(rng, static_cast<uint32_t>(bytes.size()));
            switch (next_below(rng, 3)) {
            case 0:
                bytes[at] = static_cast<char>(next_below(rng, 256));
                break;
            case 1:
                bytes.insert(bytes.begin() + static_cast<long>(at),
                             static_cast<char>(next_below(rng, 256)));
                break;
            default:
                bytes.erase(bytes.begin() + static_cast<long>(at));
                break;
            }
        }
    }
    *utf16_out = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                 static_cast<unsigned char>(bytes[1]) == 0xFE;
    return bytes;
}

// ------------------------------------------------------------ the model

bool is_high_surrogate(unsigned unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

// The characters the decoding rules give for the bytes: UTF-16 after the
// mark (CR LF folded, NUL and U+FEFF dropped, an odd last byte lost), or
// ANSI text after the runtime's text mode (CR LF folded, Ctrl+Z ends the
// data), each byte converted from the ANSI code page, "?" where it cannot be.
std::vector<unsigned> model_characters(const std::string& bytes, bool utf16) {
    std::vector<unsigned> raw;
    std::vector<unsigned> out;
    if (utf16) {
        for (size_t k = 2; k + 1 < bytes.size(); k += 2) {
            raw.push_back(static_cast<unsigned char>(bytes[k]) +
                          256u * static_cast<unsigned char>(bytes[k + 1]));
        }
        for (size_t k = 0; k < raw.size(); ++k) {
            unsigned unit = raw[k];
            if (unit == '\r' && k + 1 < raw.size() && raw[k + 1] == '\n') {
                unit = '\n';
                ++k;
            }
            if (unit != 0 && unit != 0xFEFF) {
                out.push_back(unit);
            }
        }
        return out;
    }
    for (size_t k = 0; k < bytes.size(); ++k) {
        unsigned char byte = static_cast<unsigned char>(bytes[k]);
        if (byte == 0x1A) {
            break;
        }
        if (byte == '\r' && k + 1 < bytes.size() && bytes[k + 1] == '\n') {
            out.push_back('\n');
            ++k;
            continue;
        }
        if (byte < 0x80) {
            out.push_back(byte);
            continue;
        }
        char one = static_cast<char>(byte);
        wchar_t unit = 0;
        if (MultiByteToWideChar(CP_ACP, 0, &one, 1, &unit, 1) == 0) {
            unit = L'?';
        }
        out.push_back(static_cast<unsigned>(unit) & 0xFFFF);
    }
    return out;
}

// The lines read_line gives for those characters with a buffer of 520.
std::vector<std::vector<unsigned>> model_lines(const std::vector<unsigned>& chars) {
    std::vector<std::vector<unsigned>> lines;
    size_t k = 0;
    for (;;) {
        std::vector<unsigned> line;
        while (line.size() < static_cast<size_t>(LINE_SIZE - 2) && k < chars.size()) {
            unsigned c = chars[k++];
            if (is_high_surrogate(c)) {
                line.push_back(c);
                if (k >= chars.size()) {
                    break;
                }
                c = chars[k++];
            }
            line.push_back(c);
            if (c == '\n') {
                break;
            }
        }
        if (line.empty() && k >= chars.size()) {
            return lines;
        }
        lines.push_back(line);
    }
}

std::string show_units(const std::vector<unsigned>& units) {
    std::wstring text;
    for (unsigned u : units) {
        text.push_back(static_cast<wchar_t>(u));
    }
    return escaped_text(text);
}

int list_case(Rng* rng, CaseReport* report) {
    bool utf16 = false;
    std::string bytes = generate_list(rng, &utf16);
    note_bytes(report, "list file", bytes);
    if (!write_list(bytes)) {
        return fail(report, "the list file could not be written");
    }
    FILE* stream = open_stream(list_path.c_str(), L"r");
    if (stream == nullptr) {
        return fail(report, "the list file could not be opened");
    }
    select_stream_encoding(stream, 0);

    std::vector<std::vector<unsigned>> expected;
    bool use_model = utf16 || single_byte_code_page;
    if (use_model) {
        expected = model_lines(model_characters(bytes, utf16));
    }
    size_t bytes_left = utf16 ? (bytes.size() - 2) / 2 : bytes.size();
    size_t total = 0;
    int status = 0;
    GuardedBuffer buffer(LINE_SIZE);
    for (size_t index = 0;; ++index) {
        buffer.fill(UNWRITTEN);
        wchar_t* line = read_line(buffer.data(), LINE_SIZE, stream);
        if (!buffer.intact()) {
            status = fail(report, "line %u: written outside its buffer", static_cast<unsigned>(index));
            break;
        }
        if (line == nullptr) {
            if (use_model && index != expected.size()) {
                status = fail(report, "%u lines, the rules give %u", static_cast<unsigned>(index),
                              static_cast<unsigned>(expected.size()));
            }
            break;
        }
        if (line != buffer.data()) {
            status = fail(report, "line %u: read_line returned another pointer",
                          static_cast<unsigned>(index));
            break;
        }
        // The stored characters end at the terminator after which nothing
        // was written.
        size_t stored = LINE_SIZE;
        while (stored > 0 && line[stored - 1] == UNWRITTEN) {
            --stored;
        }
        if (stored == 0 || line[stored - 1] != L'\0') {
            status = fail(report, "line %u: no terminator", static_cast<unsigned>(index));
            break;
        }
        --stored;
        std::vector<unsigned> units(line, line + stored);
        bool pair_end = stored >= 2 && is_high_surrogate(units[stored - 2]);
        if (stored > static_cast<size_t>(LINE_SIZE - 2) + (pair_end ? 1 : 0)) {
            status = fail(report, "line %u: %u characters", static_cast<unsigned>(index),
                          static_cast<unsigned>(stored));
            break;
        }
        for (size_t k = 0; k + 1 < stored; ++k) {
            if (units[k] == '\n') {
                status = fail(report, "line %u: a line feed inside the line", static_cast<unsigned>(index));
                break;
            }
        }
        if (utf16) {
            for (unsigned u : units) {
                if (u == 0 || u == 0xFEFF) {
                    status = fail(report, "line %u: holds U+%04X", static_cast<unsigned>(index), u);
                    break;
                }
            }
        }
        if (status != 0) {
            break;
        }
        total += stored;
        if (total > bytes_left) {
            status = fail(report, "%u characters from %u bytes", static_cast<unsigned>(total),
                          static_cast<unsigned>(bytes.size()));
            break;
        }
        if (use_model && (index >= expected.size() || units != expected[index])) {
            status = fail(report, "line %u is %s, the rules give %s", static_cast<unsigned>(index),
                          show_units(units).c_str(),
                          index < expected.size() ? show_units(expected[index]).c_str() : "no line");
            break;
        }
        if (index > 4000) {
            status = fail(report, "read_line never ends");
            break;
        }
    }
    close_stream(stream);
    return status;
}

}  // namespace

extern const Driver LIST_LINE_DRIVERS[] = {
    {"list_line", "read_line on generated list files against the decoding rules", list_setup,
     list_case, list_teardown},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
