// Driver of list-file line decoding: generated list files (ANSI text and
// UTF-16 with and without a byte-order mark, lead bytes at every position,
// UTF-8 sequences whole, cut and broken, NUL, Ctrl+Z, CR and LF in every mix,
// lines around the 517-character limit, surrogates alone and in pairs at the
// limit, random bytes) are written to a real file, opened as the list-file
// reader opens it and read with read_checked_line in the ANSI code page, in
// 1252, 437, 932 and 65001 until it gives up.
//
// A refused line is refused: every line must be the one that the decoding
// rules give for the bytes, refused exactly when the rules refuse it (a NUL,
// a U+FEFF after the start of the line, a lone last byte of UTF-16 data, a
// lead byte before a control character or at the end of the data, bytes
// that form no character). And independently of those rules: a file whose
// data holds a NUL, or UTF-16 data of odd length, gives at least one refused
// line; an accepted line holds no NUL and no U+FEFF, carries a line feed only
// as its last character, holds at most 518 characters (519 when the last two
// are a surrogate pair), and all accepted lines together hold no more
// characters than the bytes allow. Every line stays inside its buffer (guard
// canaries after the 520 characters, nothing written after the terminator).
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
            return 0;
        }
    }
    return 1;
}

void list_report();

void list_teardown() {
    list_report();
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
    static const unsigned HOSTILE_BYTES[] = {0x00, 0x1A, 0x0D, 0x81, 0x82, 0x8D, 0x9F, 0xE0,
                                             0xE9, 0xFC, 0xFF, 0x7F, 0xC2, 0xC0, 0xED, 0xF0,
                                             0xF4, 0xF5, 0x80, 0xBF, 0xA0, 0xA5};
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
            } else if (one_in(rng, 12)) {
                // A whole UTF-8 sequence, or a Shift-JIS pair, some cut short.
                static const char* const SEQUENCES[] = {
                    "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xEF\xBB\xBF",
                    "\xED\xA0\x80", "\xC0\xAF", "\xE0\x80\xAF", "\x82\xA0", "\x93\xfa",
                    "\x81\x40", "\xF0\x9F\x98", "\xE4\xB8", "\x82"};
                bytes += pick_item(rng, SEQUENCES);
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
    // UTF-16 text without its mark is ANSI text full of NUL bytes.
    if (utf16 && one_in(rng, 6)) {
        bytes.erase(0, 2);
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

struct ModelLine {
    std::vector<unsigned> units;
    bool refused;
};

// The decoding rules, read from the file's bytes as the list-file reader
// reads them: UTF-16 data (it starts with FF FE) unit by unit, CR LF folded;
// other data after the runtime's text mode (CR LF folded, Ctrl+Z ends the
// data), one character of the code page at a time, UTF-8 by whole
// sequences. What cannot be read as written marks the line that read it.
struct ModelReader {
    std::vector<unsigned> data; // units, or bytes after text mode
    size_t at;
    bool utf16;
    unsigned code_page;
    bool utf8;
    int pending;
    bool refused;

    int next_raw() { return at < data.size() ? static_cast<int>(data[at++]) : -1; }

    int read_utf16() {
        int unit = next_raw();
        if (unit == -2) {
            refused = true;
            return -1;
        }
        if (unit != '\r') {
            return unit;
        }
        int next = next_raw();
        if (next == '\n') {
            return '\n';
        }
        if (next < 0) {
            if (next == -2) {
                refused = true;
            }
            return '\r';
        }
        --at;
        return '\r';
    }

    int read_code_page() {
        if (pending >= 0) {
            int unit = pending;
            pending = -1;
            return unit;
        }
        int first = next_raw();
        if (first < 0x80) {
            return first;
        }
        if (utf8) {
            int trail = first >= 0xC2 && first <= 0xDF   ? 1
                        : first >= 0xE0 && first <= 0xEF ? 2
                        : first >= 0xF0 && first <= 0xF4 ? 3
                                                         : -1;
            if (trail < 0) {
                refused = true;
                return '?';
            }
            char bytes[4] = {static_cast<char>(first), 0, 0, 0};
            for (int k = 1; k <= trail; ++k) {
                int next = next_raw();
                if (next < 0) {
                    refused = true;
                    return -1;
                }
                if ((next & 0xC0) != 0x80) {
                    --at;
                    refused = true;
                    return '?';
                }
                bytes[k] = static_cast<char>(next);
            }
            wchar_t units[2] = {0, 0};
            int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes, trail + 1, units, 2);
            if (count <= 0) {
                refused = true;
                return '?';
            }
            if (count == 2) {
                pending = static_cast<int>(units[1]);
            }
            return static_cast<int>(units[0]);
        }
        char bytes[2] = {static_cast<char>(first), 0};
        int length = 1;
        if (IsDBCSLeadByteEx(code_page, static_cast<BYTE>(first))) {
            int second = next_raw();
            if (second < 0) {
                refused = true;
                return -1;
            }
            if (second < 0x20 || second == 0x7F) {
                refused = true;
                return second;
            }
            bytes[1] = static_cast<char>(second);
            length = 2;
        }
        wchar_t unit = 0;
        if (MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes, length, &unit, 1) == 0) {
            refused = true;
            return '?';
        }
        return static_cast<int>(static_cast<unsigned>(unit) & 0xFFFF);
    }

    int read() { return utf16 ? read_utf16() : read_code_page(); }
};

bool is_utf8(unsigned code_page) {
    return code_page == CP_UTF8 || (code_page == CP_ACP && GetACP() == CP_UTF8);
}

// The lines read_checked_line gives for the bytes with a buffer of 520.
std::vector<ModelLine> model_lines(const std::string& bytes, bool utf16, unsigned code_page) {
    ModelReader reader = {{}, 0, utf16, code_page, is_utf8(code_page), -1, false};
    if (utf16) {
        for (size_t k = 0; k + 1 < bytes.size(); k += 2) {
            reader.data.push_back(static_cast<unsigned char>(bytes[k]) +
                                  256u * static_cast<unsigned char>(bytes[k + 1]));
        }
        if (bytes.size() % 2 != 0) {
            // The lone last byte: the read that meets it marks its line.
            reader.data.push_back(static_cast<unsigned>(-2));
        }
    } else {
        for (size_t k = 0; k < bytes.size(); ++k) {
            unsigned char byte = static_cast<unsigned char>(bytes[k]);
            if (byte == 0x1A) {
                break;
            }
            if (byte == '\r' && k + 1 < bytes.size() && bytes[k + 1] == '\n') {
                continue;
            }
            reader.data.push_back(byte);
        }
    }
    std::vector<ModelLine> lines;
    for (;;) {
        reader.refused = false;
        std::vector<unsigned> line;
        while (line.size() < static_cast<size_t>(LINE_SIZE - 2)) {
            int c = reader.read();
            if (c < 0) {
                break;
            }
            if (is_high_surrogate(static_cast<unsigned>(c))) {
                line.push_back(static_cast<unsigned>(c));
                c = reader.read();
                if (c < 0) {
                    break;
                }
            }
            if (c == 0xFEFF && utf16 && line.empty()) {
                continue;
            }
            if (c == 0 || c == 0xFEFF) {
                reader.refused = true;
            }
            line.push_back(static_cast<unsigned>(c));
            if (c == '\n') {
                break;
            }
        }
        if (line.empty() && !reader.refused && reader.at >= reader.data.size() && reader.pending < 0) {
            return lines;
        }
        lines.push_back({line, reader.refused});
        if (lines.size() > 5000) {
            return lines;
        }
    }
}

std::string show_units(const std::vector<unsigned>& units) {
    std::wstring text;
    for (unsigned u : units) {
        text.push_back(static_cast<wchar_t>(u));
    }
    return escaped_text(text);
}

// What the generated files came to, shown after the run so that a generator
// that drifts away from the hostile cases is noticed.
uint64_t files_read = 0;
uint64_t files_refused = 0;
uint64_t lines_accepted = 0;
uint64_t lines_refused = 0;

void list_report() {
    if (files_read > 1) {
        printf("  %llu files: %llu with a refused line; %llu lines accepted, %llu refused\n",
               static_cast<unsigned long long>(files_read),
               static_cast<unsigned long long>(files_refused),
               static_cast<unsigned long long>(lines_accepted),
               static_cast<unsigned long long>(lines_refused));
    }
}

int list_case(Rng* rng, CaseReport* report) {
    bool utf16 = false;
    std::string bytes = generate_list(rng, &utf16);
    static const unsigned CODE_PAGES[] = {CP_ACP, CP_ACP, 1252, 437, 932, 932, CP_UTF8, CP_UTF8};
    unsigned code_page = pick_item(rng, CODE_PAGES);
    note_bytes(report, "list file", bytes);
    note_value(report, "code page", code_page);
    if (!write_list(bytes)) {
        return fail(report, "the list file could not be written");
    }
    FILE* stream = open_stream(list_path.c_str(), L"r");
    if (stream == nullptr) {
        return fail(report, "the list file could not be opened");
    }
    select_stream_encoding(stream, 0);

    std::vector<ModelLine> expected = model_lines(bytes, utf16, code_page);
    // What the data holds, seen without the rules: a NUL before the end of
    // the data, and a lone last byte of UTF-16 data.
    bool holds_nul = false;
    if (utf16) {
        for (size_t k = 0; k + 1 < bytes.size(); k += 2) {
            holds_nul = holds_nul || (bytes[k] == 0 && bytes[k + 1] == 0);
        }
        holds_nul = holds_nul || bytes.size() % 2 != 0;
    } else {
        size_t end = bytes.find('\x1A');
        holds_nul = bytes.substr(0, end).find('\0') != std::string::npos;
    }
    size_t bytes_left = utf16 ? bytes.size() / 2 : bytes.size();
    size_t accepted_total = 0;
    bool any_refused = false;
    int status = 0;
    GuardedBuffer buffer(LINE_SIZE);
    size_t index = 0;
    for (;; ++index) {
        buffer.fill(UNWRITTEN);
        int invalid = 12345;
        wchar_t* line = read_checked_line(buffer.data(), LINE_SIZE, stream, code_page, &invalid);
        if (!buffer.intact()) {
            status = fail(report, "line %u: written outside its buffer", static_cast<unsigned>(index));
            break;
        }
        if (line == nullptr) {
            if (index != expected.size()) {
                status = fail(report, "%u lines, the rules give %u", static_cast<unsigned>(index),
                              static_cast<unsigned>(expected.size()));
            }
            break;
        }
        if (line != buffer.data() || (invalid != 0 && invalid != 1)) {
            status = fail(report, "line %u: another pointer, or the flag %d", static_cast<unsigned>(index),
                          invalid);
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
        any_refused = any_refused || invalid != 0;
        (invalid != 0 ? lines_refused : lines_accepted) += 1;
        if (invalid == 0) {
            for (size_t k = 0; k < stored && status == 0; ++k) {
                if (units[k] == 0 || units[k] == 0xFEFF || (units[k] == '\n' && k + 1 < stored)) {
                    status = fail(report, "accepted line %u holds U+%04X at %u", static_cast<unsigned>(index),
                                  units[k], static_cast<unsigned>(k));
                }
            }
            accepted_total += stored;
            if (status == 0 && accepted_total > bytes_left) {
                status = fail(report, "%u accepted characters from %u bytes",
                              static_cast<unsigned>(accepted_total), static_cast<unsigned>(bytes.size()));
            }
        }
        if (status != 0) {
            break;
        }
        if (index >= expected.size() || units != expected[index].units ||
            (invalid != 0) != expected[index].refused) {
            status = fail(report, "line %u is %s (%s), the rules give %s (%s)", static_cast<unsigned>(index),
                          show_units(units).c_str(), invalid ? "refused" : "accepted",
                          index < expected.size() ? show_units(expected[index].units).c_str() : "no line",
                          index < expected.size() && expected[index].refused ? "refused" : "accepted");
            break;
        }
        if (index > 5000) {
            status = fail(report, "read_checked_line never ends");
            break;
        }
    }
    ++files_read;
    files_refused += any_refused ? 1 : 0;
    if (status == 0 && holds_nul && !any_refused) {
        status = fail(report, "the data holds a NUL or a lone last byte, and every line was accepted");
    }
    close_stream(stream);
    return status;
}

}  // namespace

extern const Driver LIST_LINE_DRIVERS[] = {
    {"list_line", "read_checked_line on generated list files: refused lines refused, the rest as written",
     list_setup, list_case, list_teardown},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
