// Driver of list-file line decoding: generated list files (ANSI text, UTF-16
// with and without a byte-order mark, UTF-8 after its mark, lead bytes at
// every position, UTF-8 sequences whole, cut, overlong and encoded
// surrogates, NUL, Ctrl-Z inside and at the end, CR and LF in every mix,
// lines around the 517-character limit, surrogates alone and in pairs at the
// limit, random bytes) are written to a real file, opened as the list-file
// reader opens it and read with read_checked_line in the ANSI code page, in
// 1252, 437, 932 and 65001 until it gives up.
//
// A refused line is refused: every line must be the one that the decoding
// rules give for the bytes, refused exactly when the rules refuse it (a NUL,
// a U+FEFF after the start of the line, a Ctrl-Z that does not end the data,
// a lone last byte of UTF-16 data, a lead byte before a control character or
// at the end of the data, bytes that form no character). The model decodes
// UTF-8 by the well-formed sequences of the Unicode standard, without the
// platform's conversion. And independently of those rules: a file whose data
// holds a NUL, a Ctrl-Z before its last byte (unit), or UTF-16 data of odd
// length, gives at least one refused line; an accepted line holds no NUL, no
// Ctrl-Z and no U+FEFF, carries a line feed only as its last character,
// holds at most 518 characters (519 when the last two are a surrogate pair),
// and all accepted lines together hold no more characters than the bytes
// allow. Two changes of the file must not change what is read: one Ctrl-Z
// added at its end is dropped (the lines up to the first refused one, and
// whether one is refused, stay), and the UTF-8 mark put before it gives in
// every code page exactly the lines that the rest gives in code page 65001.
// Every line stays inside its buffer (guard canaries after the 520
// characters, nothing written after the terminator).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "delete/list_file.h"
#include "drive.h"
#include "io/stream_mode.h"
#include "io/stream_table.h"
#include "io/text_input.h"
#include "io/whole_list.h"

namespace {

const int LINE_SIZE = LIST_LINE_CHARS;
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

// ------------------------------------------------------------ generation

const char UTF8_MARK[] = "\xEF\xBB\xBF";

void put_unit(std::string* bytes, unsigned unit) {
    bytes->push_back(static_cast<char>(unit & 0xFF));
    bytes->push_back(static_cast<char>((unit >> 8) & 0xFF));
}

enum Kind { KIND_ANSI, KIND_UTF16, KIND_UTF8 };

// One character of a name: mostly plain, sometimes whatever a hostile file
// could hold. UTF-16 units or code-page bytes (a unit below 0x100).
unsigned name_unit(Rng* rng, bool utf16) {
    static const unsigned PLAIN[] = {'a', 'B', 'z', '0', '9', ' ', '.', '\\', '"', '-', '@', '*'};
    static const unsigned HOSTILE_UNITS[] = {0x0000, 0x001A, 0x000D, 0xFEFF, 0xFFFE,
                                             0xD83D, 0xDE00, 0x00E9, 0x4E2D, 0xFF0D, 0x0085,
                                             0x2028, 0x1A1A, 0x411A};
    static const unsigned HOSTILE_BYTES[] = {0x00, 0x1A, 0x0D, 0x81, 0x82, 0x8D, 0x9F,
                                             0xE0, 0xE9, 0xFC, 0xFF, 0x7F, 0xC2, 0xC0, 0xED,
                                             0xF0, 0xF4, 0xF5, 0x80, 0xBF, 0xA0, 0xA5, 0xEF};
    if (!one_in(rng, 6)) {
        return pick_item(rng, PLAIN);
    }
    if (utf16) {
        return one_in(rng, 3) ? next_below(rng, 0x10000) : pick_item(rng, HOSTILE_UNITS);
    }
    return one_in(rng, 3) ? next_below(rng, 0x100) : pick_item(rng, HOSTILE_BYTES);
}

// UTF-8 sequences, whole (also at the edges of each length, and
// noncharacters), and ill-formed: overlong, encoded surrogates, above
// U+10FFFF, cut short, U+FEFF (a mark inside the text); Shift-JIS pairs for
// the other code pages.
const char* const WHOLE_SEQUENCES[] = {
    "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80",
    "\xED\x9F\xBF", "\xEE\x80\x80", "\xEF\xBF\xBE", "\xEF\xBF\xBF", "\xF0\x90\x80\x80",
    "\xF4\x8F\xBF\xBF", "\xE6\x97\xA5", "\x82\xA0", "\x93\xfa", "\x81\x40"};
const char* const BROKEN_SEQUENCES[] = {
    "\xEF\xBB\xBF", "\xED\xA0\x80", "\xED\xBF\xBF", "\xED\xA0\xBD\xED\xB8\x80", "\xC0\xAF",
    "\xC1\xBF", "\xE0\x80\xAF", "\xE0\x9F\xBF", "\xF0\x80\x80\xAF", "\xF0\x8F\xBF\xBF",
    "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xF0\x9F\x98", "\xE4\xB8", "\xC3", "\x82"};

std::string generate_list(Rng* rng) {
    uint32_t roll = next_below(rng, 10);
    Kind kind = roll < 4 ? KIND_UTF16 : roll < 6 ? KIND_UTF8 : KIND_ANSI;
    bool utf16 = kind == KIND_UTF16;
    std::string bytes;
    if (utf16) {
        bytes = "\xFF\xFE";
    } else if (kind == KIND_UTF8) {
        bytes = UTF8_MARK;
    } else if (one_in(rng, 8)) {
        static const char* const OTHER_MARKS[] = {"\xFE\xFF", "\xEF\xBB", "\xEF", "\xFF", "\xFE"};
        bytes = pick_item(rng, OTHER_MARKS);
    }
    uint32_t lines = next_below(rng, 6);
    for (uint32_t k = 0; k < lines; ++k) {
        uint32_t length = 0;
        switch (next_below(rng, 5)) {
        case 0:
            length = static_cast<uint32_t>(LIST_LINE_LIMIT) - 4 + next_below(rng, 8);
            break;
        case 1:
            length = one_in(rng, 4) ? 600 + next_below(rng, 500) : 0;
            break;
        default:
            length = next_below(rng, 24);
            break;
        }
        // A surrogate pair at the limit: two units, or one 4-byte sequence.
        const uint32_t last = static_cast<uint32_t>(LIST_LINE_LIMIT);
        bool pair_at_limit = kind != KIND_ANSI && length >= last - 1 && one_in(rng, 2);
        for (uint32_t i = 0; i < length; ++i) {
            if (pair_at_limit && kind == KIND_UTF8 && i == last - 1) {
                bytes += "\xF0\x9F\x98\x80";
                continue;
            }
            unsigned unit = name_unit(rng, utf16);
            if (pair_at_limit && (i == last - 1 || i == last)) {
                unit = i == last - 1 ? 0xD83D : 0xDE00;
            }
            if (utf16) {
                put_unit(&bytes, unit);
            } else if (one_in(rng, kind == KIND_UTF8 ? 5 : 12)) {
                bytes += one_in(rng, 4) ? pick_item(rng, BROKEN_SEQUENCES)
                                        : pick_item(rng, WHOLE_SEQUENCES);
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
    // The old end-of-file mark: one Ctrl-Z, sometimes more or more after it.
    if (one_in(rng, 4)) {
        static const char* const TAILS[] = {"\x1A", "\x1A", "\x1A", "\x1A", "\x1A", "\r\x1A",
                                            "\x1A\x1A", "\x1A\n", ("\x1A" "a")};
        for (const char* p = pick_item(rng, TAILS); *p != '\0'; ++p) {
            if (utf16) {
                put_unit(&bytes, static_cast<unsigned char>(*p));
            } else {
                bytes.push_back(*p);
            }
        }
    }
    if (utf16 && one_in(rng, 6)) {
        bytes.push_back(one_in(rng, 2) ? 'x' : '\x1A');
    }
    // UTF-16 text without its mark is ANSI text full of NUL bytes.
    if (utf16 && one_in(rng, 6)) {
        bytes.erase(0, 2);
    }
    // Random bytes, or random damage to the file just made.
    if (one_in(rng, 10)) {
        bytes.clear();
        if (one_in(rng, 3)) {
            bytes = one_in(rng, 2) ? UTF8_MARK : "\xFF\xFE";
        }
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
    return bytes;
}

bool starts_with(const std::string& bytes, const char* prefix) {
    return bytes.compare(0, strlen(prefix), prefix) == 0;
}

// What the first bytes make of a file: UTF-16 (FF FE), UTF-8 (its mark) or
// code-page text.
Kind kind_of(const std::string& bytes) {
    if (starts_with(bytes, "\xFF\xFE")) {
        return KIND_UTF16;
    }
    return starts_with(bytes, UTF8_MARK) ? KIND_UTF8 : KIND_ANSI;
}

// ------------------------------------------------------------ the model

bool is_high_surrogate(unsigned unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

struct ModelLine {
    std::vector<unsigned> units;
    bool refused;

    bool operator==(const ModelLine& other) const {
        return units == other.units && refused == other.refused;
    }
};

const int END = -1;
const int LONE_BYTE = -2;

// The decoding rules, read from the file's bytes as the list-file reader
// reads them: UTF-16 data (it starts with FF FE) unit by unit; other data
// one character of the code page at a time, UTF-8 (the code page 65001, or
// a file that starts with the UTF-8 mark) by whole sequences. CR LF is
// folded and a lone CR stays; a Ctrl-Z is dropped when it ends the data and
// refuses its line anywhere else. What cannot be read as written marks the
// line that read it.
struct ModelReader {
    const std::string* bytes;
    size_t at;
    bool utf16;
    bool utf8;
    unsigned code_page;
    int pending;
    bool refused;

    int byte() { return at < bytes->size() ? static_cast<unsigned char>((*bytes)[at++]) : END; }

    int unit() {
        if (at + 1 < bytes->size()) {
            int value = static_cast<unsigned char>((*bytes)[at]) +
                        256 * static_cast<unsigned char>((*bytes)[at + 1]);
            at += 2;
            return value;
        }
        if (at < bytes->size()) {
            ++at;
            return LONE_BYTE;
        }
        return END;
    }

    int read_utf16() {
        int value = unit();
        if (value == LONE_BYTE) {
            refused = true;
            return END;
        }
        // A lone CR ends its line as CR LF does.
        if (value == 0x1A || value == '\r') {
            int next = unit();
            if (next == LONE_BYTE) {
                refused = true;
                return value == '\r' ? '\n' : END;
            }
            if (next == END) {
                return value == '\r' ? '\n' : END;
            }
            if (value == '\r' && next == '\n') {
                return '\n';
            }
            at -= 2;
            if (value == '\r') {
                return '\n';
            }
            refused = true;
        }
        return value;
    }

    // One UTF-8 character by the well-formed sequences of Unicode (table
    // 3-7): the lead byte tells the length and the range of the second byte.
    int read_utf8(int first) {
        int trail = 0;
        int low = 0x80;
        int high = 0xBF;
        unsigned value = 0;
        if (first >= 0xC2 && first <= 0xDF) {
            trail = 1;
            value = first & 0x1F;
        } else if (first >= 0xE0 && first <= 0xEF) {
            trail = 2;
            value = first & 0x0F;
            low = first == 0xE0 ? 0xA0 : 0x80;
            high = first == 0xED ? 0x9F : 0xBF;
        } else if (first >= 0xF0 && first <= 0xF4) {
            trail = 3;
            value = first & 0x07;
            low = first == 0xF0 ? 0x90 : 0x80;
            high = first == 0xF4 ? 0x8F : 0xBF;
        } else {
            refused = true;
            return '?';
        }
        bool well_formed = true;
        for (int k = 1; k <= trail; ++k) {
            int next = byte();
            if (next == END) {
                refused = true;
                return END;
            }
            if ((next & 0xC0) != 0x80) {
                --at;
                refused = true;
                return '?';
            }
            if (k == 1 && (next < low || next > high)) {
                well_formed = false;
            }
            value = (value << 6) | static_cast<unsigned>(next & 0x3F);
        }
        if (!well_formed) {
            refused = true;
            return '?';
        }
        if (value >= 0x10000) {
            pending = static_cast<int>(0xDC00 + ((value - 0x10000) & 0x3FF));
            return static_cast<int>(0xD800 + ((value - 0x10000) >> 10));
        }
        return static_cast<int>(value);
    }

    int read_code_page() {
        if (pending >= 0) {
            int unit_left = pending;
            pending = -1;
            return unit_left;
        }
        int first = byte();
        if (first == END) {
            return END;
        }
        // A lone CR ends its line as CR LF does.
        if (first == 0x1A || first == '\r') {
            int next = byte();
            if (next == END) {
                return first == '\r' ? '\n' : END;
            }
            if (first == '\r' && next == '\n') {
                return '\n';
            }
            --at;
            if (first == '\r') {
                return '\n';
            }
            refused = true;
            return first;
        }
        if (first < 0x80) {
            return first;
        }
        if (utf8) {
            return read_utf8(first);
        }
        char pair[2] = {static_cast<char>(first), 0};
        int length = 1;
        if (IsDBCSLeadByteEx(code_page, static_cast<BYTE>(first))) {
            int second = byte();
            if (second == END) {
                refused = true;
                return END;
            }
            if (second < 0x20 || second == 0x7F) {
                --at;
                refused = true;
                return '?';
            }
            pair[1] = static_cast<char>(second);
            length = 2;
        }
        wchar_t converted = 0;
        if (MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, pair, length, &converted, 1) == 0) {
            refused = true;
            return '?';
        }
        return static_cast<int>(static_cast<unsigned>(converted) & 0xFFFF);
    }

    int read() { return utf16 ? read_utf16() : read_code_page(); }
};

bool is_utf8(unsigned code_page) {
    return code_page == CP_UTF8 || (code_page == CP_ACP && GetACP() == CP_UTF8);
}

// Whether bytes without a mark are read as UTF-8: every character above
// ASCII one well-formed sequence, and at least one of them.
bool model_utf8_text(const std::string& bytes) {
    ModelReader reader = {&bytes, 0, false, true, CP_UTF8, -1, false};
    bool high = false;
    while (reader.at < bytes.size()) {
        int first = reader.byte();
        if (first < 0x80) {
            continue;
        }
        high = true;
        reader.read_utf8(first);
        if (reader.refused) {
            return false;
        }
    }
    return high;
}

// The lines read_checked_line gives for the bytes with a list file's buffer.
std::vector<ModelLine> model_lines(const std::string& bytes, unsigned code_page) {
    Kind kind = kind_of(bytes);
    bool utf8 = kind == KIND_UTF8 || is_utf8(code_page) ||
                (kind == KIND_ANSI && model_utf8_text(bytes));
    ModelReader reader = {&bytes, 0, kind == KIND_UTF16, utf8, code_page, -1, false};
    bool mark_due = kind == KIND_UTF8;
    std::vector<ModelLine> lines;
    for (;;) {
        reader.refused = false;
        std::vector<unsigned> line;
        while (line.size() < static_cast<size_t>(LINE_SIZE - 2)) {
            int c = reader.read();
            if (c < 0) {
                break;
            }
            // The UTF-8 mark goes as the first character of the data.
            if (mark_due) {
                mark_due = false;
                if (c == 0xFEFF) {
                    continue;
                }
            }
            if (is_high_surrogate(static_cast<unsigned>(c))) {
                line.push_back(static_cast<unsigned>(c));
                c = reader.read();
                if (c < 0) {
                    break;
                }
            }
            if (c == 0xFEFF && reader.utf16 && line.empty()) {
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
        if (line.empty() && !reader.refused && reader.at >= bytes.size() && reader.pending < 0) {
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

std::string show_line(const std::vector<ModelLine>& lines, size_t index) {
    if (index >= lines.size()) {
        return "no line";
    }
    return show_units(lines[index].units) + (lines[index].refused ? " (refused)" : " (accepted)");
}

// What the generated files came to, shown after the run so that a generator
// that drifts away from the hostile cases is noticed.
uint64_t files_read = 0;
uint64_t files_refused = 0;
uint64_t lines_accepted = 0;
uint64_t lines_refused = 0;
uint64_t files_utf8 = 0;
uint64_t files_utf8_unmarked = 0;
uint64_t files_ctrl_z_end = 0;
uint64_t end_mark_checks = 0;
uint64_t utf8_mark_checks = 0;

void list_report() {
    if (files_read > 1) {
        printf("  %llu files (%llu with the UTF-8 mark, %llu UTF-8 without it, %llu ending in "
               "Ctrl-Z): %llu with a refused "
               "line; %llu lines accepted, %llu refused; read again with a Ctrl-Z added %llu "
               "times, with and without the UTF-8 mark %llu times\n",
               static_cast<unsigned long long>(files_read),
               static_cast<unsigned long long>(files_utf8),
               static_cast<unsigned long long>(files_utf8_unmarked),
               static_cast<unsigned long long>(files_ctrl_z_end),
               static_cast<unsigned long long>(files_refused),
               static_cast<unsigned long long>(lines_accepted),
               static_cast<unsigned long long>(lines_refused),
               static_cast<unsigned long long>(end_mark_checks),
               static_cast<unsigned long long>(utf8_mark_checks));
    }
}

// Writes the bytes as the list file and reads every line of it as the
// list-file reader does, holding each line to the shape that any line must
// have: inside its buffer, terminated, nothing after the terminator, no
// longer than the limit. Returns the status.
int read_lines(const std::string& bytes, unsigned code_page, std::vector<ModelLine>* lines,
               CaseReport* report, const char* which) {
    if (!write_file_bytes(list_path, bytes)) {
        return fail(report, "%s: the list file could not be written", which);
    }
    FILE* stream = open_stream(list_path.c_str(), L"r");
    if (stream == nullptr) {
        return fail(report, "%s: the list file could not be opened", which);
    }
    int status = 0;
    int verdict = select_list_encoding(stream);
    Kind kind = kind_of(bytes);
    if (verdict != (kind == KIND_UTF16 ? LIST_UTF16 : kind == KIND_UTF8 ? LIST_UTF8 : LIST_CODE_PAGE)) {
        status = fail(report, "%s: select_list_encoding gives %d", which, verdict);
    }
    // A list without a mark is read whole first, as remove_list_file reads
    // it, and then from memory, as UTF-8 when all of it is UTF-8.
    unsigned char* whole = nullptr;
    if (status == 0 && verdict == LIST_CODE_PAGE) {
        size_t length = 0;
        if (read_whole_list(stream, &whole, &length) != 0) {
            status = fail(report, "%s: the list could not be read whole", which);
        } else {
            if (is_utf8_text(whole, length)) {
                stream_set_bits(stream, STREAM_UTF8);
            }
            read_list_from_memory(stream, whole, length);
        }
    }
    GuardedBuffer buffer(LINE_SIZE);
    for (size_t index = 0; status == 0; ++index) {
        buffer.fill(UNWRITTEN);
        int invalid = 12345;
        wchar_t* line = read_checked_line(buffer.data(), LINE_SIZE, stream, code_page, &invalid);
        if (!buffer.intact()) {
            status = fail(report, "%s line %u: written outside its buffer", which,
                          static_cast<unsigned>(index));
            break;
        }
        if (line == nullptr) {
            break;
        }
        if (line != buffer.data() || (invalid != 0 && invalid != 1)) {
            status = fail(report, "%s line %u: another pointer, or the flag %d", which,
                          static_cast<unsigned>(index), invalid);
            break;
        }
        // The stored characters end at the terminator after which nothing
        // was written.
        size_t stored = LINE_SIZE;
        while (stored > 0 && line[stored - 1] == UNWRITTEN) {
            --stored;
        }
        if (stored == 0 || line[stored - 1] != L'\0') {
            status = fail(report, "%s line %u: no terminator", which, static_cast<unsigned>(index));
            break;
        }
        --stored;
        std::vector<unsigned> units(line, line + stored);
        bool pair_end = stored >= 2 && is_high_surrogate(units[stored - 2]);
        if (stored > static_cast<size_t>(LINE_SIZE - 2) + (pair_end ? 1 : 0)) {
            status = fail(report, "%s line %u: %u characters", which, static_cast<unsigned>(index),
                          static_cast<unsigned>(stored));
            break;
        }
        lines->push_back({units, invalid != 0});
        if (index > 5000) {
            status = fail(report, "%s: read_checked_line never ends", which);
        }
    }
    read_list_from_memory(nullptr, nullptr, 0);
    free(whole);
    close_stream(stream);
    return status;
}

// The lines up to the first refused one, that one without its text (what
// stands in a refused line may differ when the bytes after it do).
std::vector<ModelLine> verdicts(const std::vector<ModelLine>& lines) {
    std::vector<ModelLine> kept;
    for (const ModelLine& line : lines) {
        if (line.refused) {
            kept.push_back({{}, true});
            break;
        }
        kept.push_back(line);
    }
    return kept;
}

int list_case(Rng* rng, CaseReport* report) {
    std::string bytes = generate_list(rng);
    static const unsigned CODE_PAGES[] = {CP_ACP, CP_ACP, 1252, 437, 932, 932, CP_UTF8, CP_UTF8};
    unsigned code_page = pick_item(rng, CODE_PAGES);
    // Each change of the file costs one more read; the UTF-8 one is made
    // where one of its two readings is the file's own.
    bool check_end_mark = one_in(rng, 10);
    bool check_utf8_mark = one_in(rng, 3);
    note_bytes(report, "list file", bytes);
    note_value(report, "code page", code_page);

    std::vector<ModelLine> lines;
    int status = read_lines(bytes, code_page, &lines, report, "the file");
    if (status != 0) {
        return status;
    }
    Kind kind = kind_of(bytes);
    std::vector<ModelLine> expected = model_lines(bytes, code_page);
    for (size_t index = 0; index < lines.size() || index < expected.size(); ++index) {
        if (index >= lines.size() || index >= expected.size() || !(lines[index] == expected[index])) {
            return fail(report, "line %u is %s, the rules give %s", static_cast<unsigned>(index),
                        show_line(lines, index).c_str(), show_line(expected, index).c_str());
        }
    }

    // What the data holds, seen without the rules: a NUL, a Ctrl-Z before
    // its last byte or unit, and a lone last byte of UTF-16 data.
    bool must_refuse = false;
    size_t data_start = kind == KIND_UTF8 ? 3 : 0;
    if (kind == KIND_UTF16) {
        size_t whole = bytes.size() / 2;
        for (size_t k = 0; k < whole; ++k) {
            bool nul = bytes[2 * k] == 0 && bytes[2 * k + 1] == 0;
            bool ctrl_z = bytes[2 * k] == 0x1A && bytes[2 * k + 1] == 0 && k + 1 < whole;
            must_refuse = must_refuse || nul || ctrl_z;
        }
        must_refuse = must_refuse || bytes.size() % 2 != 0;
    } else {
        size_t ctrl_z = bytes.find('\x1A', data_start);
        must_refuse = bytes.find('\0', data_start) != std::string::npos ||
                      (ctrl_z != std::string::npos && ctrl_z + 1 < bytes.size());
    }
    size_t bytes_left = kind == KIND_UTF16 ? bytes.size() / 2 : bytes.size() - data_start;
    size_t accepted_total = 0;
    bool any_refused = false;
    for (size_t index = 0; index < lines.size(); ++index) {
        const ModelLine& line = lines[index];
        any_refused = any_refused || line.refused;
        (line.refused ? lines_refused : lines_accepted) += 1;
        if (line.refused) {
            continue;
        }
        const std::vector<unsigned>& units = line.units;
        for (size_t k = 0; k < units.size(); ++k) {
            if (units[k] == 0 || units[k] == 0x1A || units[k] == 0xFEFF ||
                (units[k] == '\n' && k + 1 < units.size())) {
                return fail(report, "accepted line %u holds U+%04X at %u", static_cast<unsigned>(index),
                            units[k], static_cast<unsigned>(k));
            }
        }
        accepted_total += units.size();
        if (accepted_total > bytes_left) {
            return fail(report, "%u accepted characters from %u bytes",
                        static_cast<unsigned>(accepted_total), static_cast<unsigned>(bytes.size()));
        }
    }
    ++files_read;
    files_refused += any_refused ? 1 : 0;
    files_utf8 += kind == KIND_UTF8 ? 1 : 0;
    files_utf8_unmarked += kind == KIND_ANSI && model_utf8_text(bytes) ? 1 : 0;
    bool ends_in_ctrl_z = kind == KIND_UTF16
                              ? bytes.size() >= 4 && bytes.size() % 2 == 0 &&
                                    bytes.compare(bytes.size() - 2, 2, std::string("\x1A\0", 2)) == 0
                              : !bytes.empty() && bytes.back() == '\x1A';
    files_ctrl_z_end += ends_in_ctrl_z ? 1 : 0;
    if (must_refuse && !any_refused) {
        return fail(report, "the data holds a NUL, a Ctrl-Z before its end or a lone last byte, "
                            "and every line was accepted");
    }

    // One Ctrl-Z more at the end is the old end-of-file mark, and dropped.
    if (check_end_mark && !ends_in_ctrl_z && (kind != KIND_UTF16 || bytes.size() % 2 == 0)) {
        ++end_mark_checks;
        std::string marked = bytes + (kind == KIND_UTF16 ? std::string("\x1A\0", 2) : "\x1A");
        std::vector<ModelLine> marked_lines;
        status = read_lines(marked, code_page, &marked_lines, report, "with a Ctrl-Z at the end");
        if (status != 0) {
            return status;
        }
        std::vector<ModelLine> before = verdicts(lines);
        std::vector<ModelLine> after = verdicts(marked_lines);
        for (size_t index = 0; index < before.size() || index < after.size(); ++index) {
            if (index >= before.size() || index >= after.size() || !(before[index] == after[index])) {
                return fail(report, "with a Ctrl-Z at the end, line %u is %s, without it %s",
                            static_cast<unsigned>(index), show_line(after, index).c_str(),
                            show_line(before, index).c_str());
            }
        }
    }

    // The UTF-8 mark makes the rest UTF-8 in every code page, and never part
    // of the first line.
    std::string rest = kind == KIND_UTF8 ? bytes.substr(3) : bytes;
    if (check_utf8_mark && kind_of(rest) == KIND_ANSI &&
        (kind == KIND_UTF8 || (kind == KIND_ANSI && is_utf8(code_page)))) {
        ++utf8_mark_checks;
        std::vector<ModelLine> marked_lines;
        std::vector<ModelLine> plain_lines;
        if (kind == KIND_UTF8) {
            marked_lines = lines;
            status = read_lines(rest, CP_UTF8, &plain_lines, report, "without it in 65001");
        } else {
            plain_lines = lines;
            static const unsigned OTHER_PAGES[] = {CP_ACP, 1252, 437, 932};
            unsigned marked_page = pick_item(rng, OTHER_PAGES);
            note_value(report, "code page with the UTF-8 mark", marked_page);
            status = read_lines(UTF8_MARK + rest, marked_page, &marked_lines, report,
                                "with the UTF-8 mark");
        }
        if (status != 0) {
            return status;
        }
        for (size_t index = 0; index < marked_lines.size() || index < plain_lines.size(); ++index) {
            if (index >= marked_lines.size() || index >= plain_lines.size() ||
                !(marked_lines[index] == plain_lines[index])) {
                return fail(report, "with the UTF-8 mark, line %u is %s, without it in 65001 %s",
                            static_cast<unsigned>(index), show_line(marked_lines, index).c_str(),
                            show_line(plain_lines, index).c_str());
            }
        }
    }
    return 0;
}

}  // namespace

extern const Driver LIST_LINE_DRIVERS[] = {
    {"list_line", "read_checked_line on generated list files: refused lines refused, the rest as written",
     list_setup, list_case, list_teardown},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
