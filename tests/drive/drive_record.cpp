// Driver of the reader of run records (-undo): generated records, whole and
// mutated (bytes replaced, inserted and removed, lines repeated, swapped and
// dropped, counts and times changed, the last line feed taken away), are
// written to a real file and read with run_record_read.
//
// The reader is held to a model written from the record's form: the lines
// in their order (the form, started, action, take, the items, then at most
// one unrecorded and one stopped, ended, and end last with the number of
// items), the fixed words, the times (YYYY-MM-DDTHH:MM:SS.FFFFFFFZ of a day
// that exists, from 1601 on, turned into ticks by the calendar alone), the
// counts (decimal, at most 4294967295) and the paths (escapes of two
// upper-case hexadecimal digits undone, no control byte left unescaped, no
// NUL, UTF-8 by its well-formed sequences or a surrogate in its three-byte
// form, one unit each). A record the model accepts must be read, with every
// field as the model reads it; one the model refuses must be refused, and
// then nothing is kept. A whole record as generated is always read back as
// it was made.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "record/record_fields.h"
#include "record/record_reader.h"
#include "record/run_record.h"
#include "drive.h"

namespace {

// Set by record_setup and shared by the whole run: the cases write and read the same record_path
// one after another, and record_teardown removes both.
std::wstring folder;
std::wstring record_path;

// Returns 0 once a new folder exists and 1 on failure. CreateDirectoryW fails on a name that is
// already there, so the process id and the attempt number are tried until a name is free, and the
// run never shares a folder left by another.
int record_setup() {
    wchar_t base[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, base);
    // GetTempPathW returns 0 on failure and the size it needs when the buffer is too small, so a
    // length above MAX_PATH means base holds no usable path.
    if (length == 0 || length > MAX_PATH) {
        return 1;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        folder = std::wstring(base) + L"varnek-drive-record-" +
                 std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(attempt);
        if (CreateDirectoryW(folder.c_str(), nullptr)) {
            record_path = folder + L"\\record.run";
            return 0;
        }
    }
    return 1;
}

// The file goes first, because RemoveDirectoryW only removes an empty folder.
void record_teardown() {
    DeleteFileW(record_path.c_str());
    RemoveDirectoryW(folder.c_str());
}

// ------------------------------------------------------------ the model

struct ModelItem {
    bool folder;
    uint64_t when;
    std::wstring path;
};

// The defaults stand for the lines a record may leave out: without an unrecorded line the count is
// 0, without a stopped line the flag is false. model_read fills the fields as it goes, so after a
// refusal they may be half filled and must not be used.
struct ModelRecord {
    uint64_t started = 0;
    uint64_t ended = 0;
    bool permanent = false;
    bool folders = false;
    uint32_t unrecorded = 0;
    bool stopped = false;
    std::vector<ModelItem> items;
};

bool is_leap(unsigned year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, as it indexes DAYS without a check.
unsigned month_days(unsigned year, unsigned month) {
    static const unsigned DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : DAYS[month - 1];
}

// The caller must make sure that the text reaches at + count. Seven digits are the most asked for
// here, so the unsigned value cannot overflow.
bool digits(const std::string& text, size_t at, size_t count, unsigned* value) {
    *value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        *value = *value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return true;
}

// A time of the record's form, into ticks since 1601-01-01 by the calendar.
bool model_time(const std::string& text, uint64_t* ticks) {
    // The length is tested first, which makes every fixed position below it valid to index.
    if (text.size() != 28 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text[19] != '.' || text[27] != 'Z') {
        return false;
    }
    unsigned year, month, day, hour, minute, second, fraction;
    if (!digits(text, 0, 4, &year) || !digits(text, 5, 2, &month) || !digits(text, 8, 2, &day) ||
        !digits(text, 11, 2, &hour) || !digits(text, 14, 2, &minute) ||
        !digits(text, 17, 2, &second) || !digits(text, 20, 7, &fraction)) {
        return false;
    }
    // The month's range has to be tested before month_days is called with it. A second of 60 is
    // refused, so leap seconds have no place in the form.
    if (year < 1601 || month < 1 || month > 12 || day < 1 || day > month_days(year, month) ||
        hour > 23 || minute > 59 || second > 59) {
        return false;
    }
    // Whole days since 1601-01-01 are counted first, then turned into seconds and ticks. For
    // 1601-01-02T00:00:00.0000000Z that is 1 day, 86400 seconds and 864000000000 ticks; the
    // fraction's seven digits are already ticks and are added unscaled.
    uint64_t days = 0;
    for (unsigned y = 1601; y < year; ++y) {
        days += is_leap(y) ? 366 : 365;
    }
    for (unsigned m = 1; m < month; ++m) {
        days += month_days(year, m);
    }
    days += day - 1;
    *ticks = ((days * 24 + hour) * 60 + minute) * 60 + second;
    *ticks = *ticks * 10000000 + fraction;
    return true;
}

// Ten digits at most keep the 64-bit value from overflowing, and the range test then refuses
// 4294967296. Leading zeros are allowed, so "01" reads as 1.
bool model_count(const std::string& text, uint32_t* count) {
    if (text.empty() || text.size() > 10) {
        return false;
    }
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > 0xFFFFFFFFULL) {
        return false;
    }
    *count = static_cast<uint32_t>(value);
    return true;
}

// Gives -1 for anything but an upper-case digit, so "%0a" is refused where "%0A" is a line feed.
int hex(char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// A path field: the escapes undone, then UTF-8 (or a surrogate's three
// bytes) into units.
bool model_path(const std::string& field, std::wstring* path) {
    // The escapes are undone in a pass of their own, so that UTF-8 is judged on the final bytes:
    // "%C3%A9" and the two raw bytes C3 A9 give the same unit, 0x00E9.
    std::vector<unsigned> bytes;
    for (size_t i = 0; i < field.size();) {
        unsigned char c = static_cast<unsigned char>(field[i]);
        if (c == '%') {
            // Both digits must lie inside the field; a "%4" at its end is refused before anything
            // past the end is looked at.
            if (i + 2 >= field.size() || hex(field[i + 1]) < 0 || hex(field[i + 2]) < 0) {
                return false;
            }
            bytes.push_back(static_cast<unsigned>(hex(field[i + 1]) * 16 + hex(field[i + 2])));
            i += 3;
        } else if (c < 0x20 || c == 0x7F) {
            return false;
        } else {
            bytes.push_back(c);
            ++i;
        }
    }
    if (bytes.empty()) {
        return false;
    }
    path->clear();
    for (size_t i = 0; i < bytes.size();) {
        unsigned lead = bytes[i];
        size_t more = 0;
        unsigned point = 0;
        unsigned least = 0;
        // Only "%00" can bring a zero here, since a raw one was refused above as a control byte.
        if (lead == 0) {
            return false;
        } else if (lead < 0x80) {
            point = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            // C0 and C1 are left out, as they could only begin overlong forms of values below
            // 0x80.
            point = lead & 0x1F, more = 1, least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            point = lead & 0x0F, more = 2, least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            point = lead & 0x07, more = 3, least = 0x10000;
        } else {
            return false;
        }
        // The last byte of the sequence is at i + more, so a sequence cut off by the end of the
        // field is refused before its bytes are read.
        if (i + more >= bytes.size()) {
            return false;
        }
        for (size_t k = 1; k <= more; ++k) {
            unsigned next = bytes[i + k];
            if (next < 0x80 || next > 0xBF) {
                return false;
            }
            // Each further byte adds six bits. E6 97 A5 starts as 6, becomes 0x197 and ends as
            // 0x65E5.
            point = (point << 6) | (next & 0x3F);
        }
        // The least value refuses overlong forms: E0 80 AF comes to 0x2F, below 0x800. Values from
        // 0xD800 to 0xDFFF are deliberately not refused, because a path may hold a lone surrogate.
        if (point < least || point > 0x10FFFF) {
            return false;
        }
        // A wchar_t is 16 bits on Windows, so larger points become a pair: 0x1F600 leaves 0xF600,
        // which gives 0xD83D and 0xDE00.
        if (point >= 0x10000) {
            point -= 0x10000;
            path->push_back(static_cast<wchar_t>(0xD800 + (point >> 10)));
            path->push_back(static_cast<wchar_t>(0xDC00 + (point & 0x3FF)));
        } else {
            path->push_back(static_cast<wchar_t>(point));
        }
        i += 1 + more;
    }
    return true;
}

// Returns one part more than there are separators, empty ones included. Even an empty text gives
// one empty part, so the callers may read part 0 of any line.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == separator) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

bool model_read(const std::string& data, ModelRecord* record) {
    if (data.empty() || data.back() != '\n' || data.size() > RECORD_BYTES_LIMIT) {
        return false;
    }
    // The last line feed is cut off first, or the split would end in an empty line. A second line
    // feed at the end still leaves one, and the record is refused.
    std::vector<std::string> lines = split(data.substr(0, data.size() - 1), '\n');
    // Six lines are the fewest possible: the form, started, action, take, ended and end, with no
    // items.
    if (lines.size() < 6) {
        return false;
    }
    std::vector<std::vector<std::string>> fields;
    for (const std::string& line : lines) {
        fields.push_back(split(line, '\t'));
    }
    // Comparing the whole vector also refuses a further field after the version.
    if (fields[0] != std::vector<std::string>{"varnek-run", "1"}) {
        return false;
    }
    if (fields[1].size() != 2 || fields[1][0] != "started" ||
        !model_time(fields[1][1], &record->started)) {
        return false;
    }
    if (fields[2].size() != 2 || fields[2][0] != "action" ||
        (fields[2][1] != "trash" && fields[2][1] != "remove")) {
        return false;
    }
    record->permanent = fields[2][1] == "remove";
    if (fields[3].size() != 2 || fields[3][0] != "take" ||
        (fields[3][1] != "files" && fields[3][1] != "files-and-folders")) {
        return false;
    }
    record->folders = fields[3][1] == "files-and-folders";
    size_t at = 4;
    // The first field alone makes a line an item, so an item line with a bad field refuses the
    // record instead of ending the list.
    for (; at < fields.size() && fields[at][0] == "item"; ++at) {
        const std::vector<std::string>& f = fields[at];
        ModelItem item;
        if (f.size() != 4 || (f[1] != "file" && f[1] != "folder") || !model_time(f[2], &item.when) ||
            !model_path(f[3], &item.path)) {
            return false;
        }
        item.folder = f[1] == "folder";
        record->items.push_back(item);
    }
    // The two optional lines are tried once each and in this order. A repeated or swapped one
    // stays at the place where ended is expected and is refused there.
    if (at < fields.size() && fields[at].size() == 2 && fields[at][0] == "unrecorded") {
        if (!model_count(fields[at][1], &record->unrecorded)) {
            return false;
        }
        ++at;
    }
    if (at < fields.size() && fields[at].size() == 2 && fields[at][0] == "stopped") {
        const std::string& why = fields[at][1];
        if (why != "aborted" && why != "list-file-error" && why != "out-of-memory") {
            return false;
        }
        record->stopped = true;
        ++at;
    }
    // The number of lines left is tested first: it makes both at and at + 1 valid, and lets
    // nothing follow the end line.
    if (at + 2 != fields.size() || fields[at].size() != 2 || fields[at][0] != "ended" ||
        !model_time(fields[at][1], &record->ended)) {
        return false;
    }
    // The count catches what the form alone cannot: an item line dropped or repeated leaves every
    // line well formed.
    uint32_t count = 0;
    const std::vector<std::string>& end = fields[at + 1];
    return end.size() == 2 && end[0] == "end" && model_count(end[1], &count) &&
           count == record->items.size();
}

// ------------------------------------------------------------ generation

std::wstring random_path(Rng* rng) {
    static const wchar_t PLAIN[] = L"abzAZ09 .\\-_:%~";
    // Units that strain the escaping: a bare tab or line feed would split the field, 0x25 would
    // start an escape, and the surrogates may stand alone or meet by chance as a pair.
    static const wchar_t HOSTILE[] = {0x0009, 0x000A, 0x0001, 0x007F, 0x00E9, 0x65E5, 0xFF0D,
                                      0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xFFFD, 0x0025, 0};
    // The prefix keeps the path from being empty when length is 0, as the model refuses an empty
    // path.
    std::wstring path = one_in(rng, 2) ? L"C:\\" : L"Z:\\tmp\\";
    int length = next_between(rng, 0, 12);
    for (int i = 0; i < length; ++i) {
        if (one_in(rng, 5)) {
            wchar_t c = pick(rng, HOSTILE);
            // Half of these draws become the pair for U+1F600, so that four-byte sequences are
            // surely reached too.
            if (c == 0xD800 && one_in(rng, 2)) {
                path.push_back(0xD83D);
                c = 0xDE00;
            }
            path.push_back(c);
        } else {
            path.push_back(pick(rng, PLAIN));
        }
    }
    return path;
}

uint64_t random_ticks(Rng* rng) {
    switch (next_below(rng, 4)) {
    case 0:
        // Up to the last tick of the year 9999, the last the form can write.
        return next_value(rng) % 2650467744000000000ULL;
    case 1:
        return 0;
    // Two draws in four land here, spread over 400 days of ticks.
    default:
        return 134423370151234567ULL + next_value(rng) % (400ULL * 24 * 3600 * 10000000);
    }
}

std::string time_field(uint64_t ticks) {
    // The form takes 28 characters and a terminator, so 32 is enough.
    char text[32];
    record_time_text(ticks, text);
    return text;
}

std::string escaped_path(const std::wstring& path) {
    // Nine characters is the worst case for one unit: three bytes, each written as a
    // three-character escape.
    std::vector<char> field(9 * path.size() + 1);
    size_t length = field_escape_text(path.c_str(), field.data(), field.size());
    return std::string(field.data(), length);
}

// A whole record as the writer makes it, and what it holds.
std::vector<std::string> whole_record(Rng* rng, ModelRecord* record) {
    std::vector<std::string> lines;
    record->started = random_ticks(rng);
    record->permanent = one_in(rng, 3);
    record->folders = one_in(rng, 2);
    lines.push_back("varnek-run\t1");
    lines.push_back("started\t" + time_field(record->started));
    lines.push_back(record->permanent ? "action\tremove" : "action\ttrash");
    lines.push_back(record->folders ? "take\tfiles-and-folders" : "take\tfiles");
    int items = next_between(rng, 0, 6);
    for (int i = 0; i < items; ++i) {
        ModelItem item;
        item.folder = one_in(rng, 3);
        item.when = random_ticks(rng);
        item.path = random_path(rng);
        record->items.push_back(item);
        lines.push_back(std::string("item\t") + (item.folder ? "folder" : "file") + "\t" +
                        time_field(item.when) + "\t" + escaped_path(item.path));
    }
    if (one_in(rng, 4)) {
        // Half the counts are the largest a record may hold. A drawn 0 is written as a line as
        // well, and reads the same as no line.
        record->unrecorded = one_in(rng, 2) ? next_below(rng, 1000) : 0xFFFFFFFFu;
        lines.push_back("unrecorded\t" + std::to_string(record->unrecorded));
    }
    if (one_in(rng, 4)) {
        static const char* const WHY[] = {"aborted", "list-file-error", "out-of-memory"};
        record->stopped = true;
        lines.push_back(std::string("stopped\t") + pick_item(rng, WHY));
    }
    record->ended = random_ticks(rng);
    lines.push_back("ended\t" + time_field(record->ended));
    lines.push_back("end\t" + std::to_string(items));
    return lines;
}

// Every line gets its line feed, the last one too, as model_read demands.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// Changes of a whole record, each small: the model says what they make of it.
std::string mutated(Rng* rng, std::vector<std::string> lines) {
    static const char BYTES[] = "\t\n%09AFaf:-.TZ \x01\x7f\x80\xbf\xc3\xa9\xed\xa0\xf0\x9f";
    int edits = next_between(rng, 1, 3);
    for (int e = 0; e < edits && !lines.empty(); ++e) {
        size_t index = next_below(rng, static_cast<uint32_t>(lines.size()));
        std::string& line = lines[index];
        switch (next_below(rng, 9)) {
        case 0:
            if (!line.empty()) {
                // The - 1 leaves out the literal's terminator, so no raw NUL is put in. The test
                // for an empty line above keeps next_below from being asked for a number below 0.
                line[next_below(rng, static_cast<uint32_t>(line.size()))] =
                    BYTES[next_below(rng, sizeof BYTES - 1)];
            }
            break;
        case 1:
            // The + 1 lets the byte land after the last character as well.
            line.insert(line.begin() + next_below(rng, static_cast<uint32_t>(line.size() + 1)),
                        BYTES[next_below(rng, sizeof BYTES - 1)]);
            break;
        case 2:
            if (!line.empty()) {
                line.erase(line.begin() + next_below(rng, static_cast<uint32_t>(line.size())));
            }
            break;
        case 3:
            // The value inserted is an element of the same vector, which std::vector allows.
            // Afterwards the reference line may dangle, here as after the erase below, so it must
            // not be used again in this round.
            lines.insert(lines.begin() + static_cast<long>(index), line);
            break;
        case 4:
            lines.erase(lines.begin() + static_cast<long>(index));
            break;
        case 5: {
            // The two may be the same line, and then nothing changes; a mutated record can thus
            // still be whole, which is why the model decides.
            size_t other = next_below(rng, static_cast<uint32_t>(lines.size()));
            std::swap(lines[index], lines[other]);
            break;
        }
        case 6:
            // rfind with position 0 tests for a prefix. The counts lie on both sides of the limit,
            // and some, such as "01", are still well formed. Any other line is left as it is.
            if (line.rfind("end\t", 0) == 0 || line.rfind("unrecorded\t", 0) == 0) {
                static const char* const COUNTS[] = {"0", "1", "7", "4294967295", "4294967296",
                                                     "01", "-1", "", "99999999999", " 1"};
                line = line.substr(0, line.find('\t') + 1) + pick_item(rng, COUNTS);
            }
            break;
        case 7: {
            // Times at the borders of the rules: February 29 in a leap year and in a common one,
            // the first tick of 1601 and the one before it, hour 24, a fraction one digit short
            // and a missing Z.
            static const char* const TIMES[] = {
                "2000-02-29T23:59:59.9999999Z", "2001-02-29T00:00:00.0000000Z",
                "1601-01-01T00:00:00.0000000Z", "1600-12-31T23:59:59.9999999Z",
                "9999-12-31T23:59:59.9999999Z", "2026-12-21T24:00:00.0000000Z",
                "2026-12-21T14:30:15.123456Z", "2026-12-21T14:30:15.1234567"};
            size_t tab = line.find('\t');
            if (line.rfind("started\t", 0) == 0 || line.rfind("ended\t", 0) == 0) {
                line = line.substr(0, tab + 1) + pick_item(rng, TIMES);
            }
            break;
        }
        default:
            // A tab adds an empty field at the end and a carriage return joins the last field;
            // either one breaks the line's form.
            line += one_in(rng, 2) ? "\t" : "\r";
            break;
        }
    }
    std::string text = joined(lines);
    if (one_in(rng, 10) && !text.empty()) {
        text.pop_back();
    }
    return text;
}

int record_case(Rng* rng, CaseReport* report) {
    ModelRecord made;
    std::vector<std::string> lines = whole_record(rng, &made);
    bool whole = one_in(rng, 3);
    std::string data = whole ? joined(lines) : mutated(rng, lines);
    // Noted before the first check that can fail, so that the bytes go with any failure reported
    // below.
    note_bytes(report, "record", data);
    if (!write_file_bytes(record_path, data)) {
        return fail(report, "the record file could not be written");
    }
    ModelRecord model;
    bool accepted = model_read(data, &model);
    // This checks the model itself: the escapes and times of a whole record come from the
    // program's own functions, so a refusal means that they and the model disagree on the form.
    if (whole && !accepted) {
        return fail(report, "the model refuses a whole record");
    }
    RecordRead read;
    // Filled with a pattern rather than zeros, so that a field the reader forgets to set shows up
    // in the comparisons instead of passing for 0 or null.
    memset(&read, 0x5A, sizeof read);
    int result = run_record_read(record_path.c_str(), &read);
    if (result != (accepted ? 0 : 1)) {
        return fail(report, "run_record_read gave %d, the rules say %d", result, accepted ? 0 : 1);
    }
    // Nothing is released on this path, so the reader must have left no items, block or count
    // behind.
    if (!accepted) {
        if (read.items != nullptr || read.block != nullptr || read.count != 0) {
            return fail(report, "a refused record kept something");
        }
        return 0;
    }
    // A whole record is held to what was generated, not to the model's reading, so a mistake
    // shared by the model and the reader would still show.
    const ModelRecord& want = whole ? made : model;
    int failed = 0;
    // The count is compared here because the loop below indexes read.items by the wanted size; a
    // difference sets failed and the loop is never entered.
    if (read.started != want.started || read.ended != want.ended ||
        (read.permanent != 0) != want.permanent || (read.folders != 0) != want.folders ||
        read.unrecorded != want.unrecorded || (read.stopped != 0) != want.stopped ||
        read.count != want.items.size()) {
        failed = fail(report, "the record's head or end differs from the rules'");
    }
    for (size_t i = 0; !failed && i < want.items.size(); ++i) {
        const RecordItem& item = read.items[i];
        // The null test must come before the comparison, which reads item.path up to its
        // terminator. That covers the whole path, as the model accepts no NUL inside one.
        if ((item.folder != 0) != want.items[i].folder || item.when != want.items[i].when ||
            item.path == nullptr || want.items[i].path != item.path) {
            failed = fail(report, "item %u differs from the rules'", static_cast<unsigned>(i));
        }
    }
    // Reached after a failed comparison too, so every accepted record is released once.
    run_record_release(&read);
    return failed;
}

}  // namespace

// A const array at namespace scope would be local to its file without extern. The row of null
// pointers closes the table, so a new driver goes above it.
extern const Driver RECORD_DRIVERS[] = {
    {"run_record", "run_record_read on generated records, whole and mutated, against the form",
     record_setup, record_case, record_teardown},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
