// Entry of the hostile-input drivers.
//
//   varnek_drive.exe [--routine NAME[,NAME...]] [--count N] [--first I] [--seed S]
//                    [--case I] [--strict] [--list]
//
// Every driver runs N cases (default 100000), numbered from I (default 0),
// with the generator seed S (default 1). A failure prints the routine, the
// seed, the case index, the input as C++ literals and the property that broke,
// and the driver stops there; `--case I` replays one case and shows its input
// whether or not it fails. A case that meets a fault already known (see
// known_fault) is counted and shown; --strict fails on it instead. The exit
// status is 0 when every driver passed.
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "app/process_env.h"
#include "drive.h"

// Records a broken property in the report and returns 1, so a driver can write `return fail(...)`
// and pass the result straight on to wmain. Text beyond 2047 characters is cut.
int fail(CaseReport* report, const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // The first failure stays: a later call in the same case still returns 1 but leaves the
    // earlier text alone, so the report names the property that broke first.
    if (report->failure.empty()) {
        report->failure = text;
    }
    return 1;
}

// Set by --strict while wmain reads its arguments, before a driver runs, and read by known_fault.
static bool strict_run = false;

// Marks the case with the name of a fault. In a normal run the result is 0, so the case passes and
// wmain counts it under that name; in a strict run the mark also becomes a failure. Only the
// pointer is kept here, so the name must live until wmain has copied it after the case.
int known_fault(CaseReport* report, const char* name) {
    report->known_fault = name;
    if (strict_run) {
        return fail(report, "known fault: %s", name);
    }
    return 0;
}

// Compares instead of narrowing or subtracting, so even the largest long long values give -1, 0 or
// 1. For -7 it is 0 - 1 = -1.
int sign_of(long long value) {
    return (value > 0) - (value < 0);
}

static bool is_hex_digit(int c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A literal of code units or bytes: printable ASCII as it stands, the rest as
// \x escapes. An escape is closed by ending the literal when a hex digit
// follows, since C++ would read that digit into the escape.
static std::string escape_units(const std::vector<unsigned>& units, const char* open,
                                unsigned width) {
    // The caller's `open` holds the prefix and the opening quote together, such as L", so the same
    // text can reopen the literal further down.
    std::string out = open;
    bool after_escape = false;
    for (unsigned unit : units) {
        // With width 4, the unit 00E9 followed by the letter a comes out as L"\x00E9" L"a": two
        // adjacent literals, which C++ joins again. Without the break the compiler would read
        // \x00E9a as one escape.
        if (after_escape && unit < 0x80 && is_hex_digit(static_cast<int>(unit))) {
            out += "\" ";
            out += open;
        }
        // Only the unit directly after an escape can run into it, so the mark is dropped here and
        // set again if this unit is escaped too.
        after_escape = false;
        if (unit == '\\' || unit == '"') {
            out += '\\';
            out += static_cast<char>(unit);
        } else if (unit == '\n') {
            out += "\\n";
        } else if (unit == '\r') {
            out += "\\r";
        } else if (unit == '\t') {
            out += "\\t";
        } else if (unit >= 0x20 && unit < 0x7F) {
            out += static_cast<char>(unit);
        } else {
            char code[16];
            // The width pads with zeros: 4 digits for a wide unit, 2 for a byte, so the value 1
            // becomes \x0001 or \x01.
            snprintf(code, sizeof(code), "\\x%0*X", static_cast<int>(width), unit);
            out += code;
            after_escape = true;
        }
    }
    out += '"';
    return out;
}

// The pointer form can show a null pointer as the word nullptr, and it reads up to the first NUL.
// Text with NUL units inside needs the std::wstring form.
std::string escaped_text(const wchar_t* text) {
    if (text == nullptr) {
        return "nullptr";
    }
    std::vector<unsigned> units;
    for (const wchar_t* p = text; *p != L'\0'; ++p) {
        units.push_back(static_cast<unsigned>(*p) & 0xFFFF);
    }
    return escape_units(units, "L\"", 4);
}

std::string escaped_text(const std::wstring& text) {
    std::vector<unsigned> units;
    for (wchar_t c : text) {
        units.push_back(static_cast<unsigned>(c) & 0xFFFF);
    }
    // The three units a, NUL, b come out as std::wstring(L"a\x0000" L"b", 3): b is a hex digit, so
    // the literal is split, and the 3 keeps the NUL from ending the string.
    std::string out = escape_units(units, "L\"", 4);
    // A text that holds NUL units needs its length to survive as a literal.
    if (text.find(L'\0') != std::wstring::npos) {
        out = "std::wstring(" + out + ", " + std::to_string(text.size()) + ")";
    }
    return out;
}

// Creates the file, or empties one that is already there, and shares it with nobody while it is
// open. The result is true only when all the bytes were written.
bool write_file_bytes(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    // Empty input needs no write, since creating the file has already left it empty. Otherwise a
    // short write counts as a failure even when WriteFile itself succeeds.
    bool ok = bytes.empty() ||
              (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
               written == bytes.size());
    CloseHandle(file);
    return ok;
}

std::string escaped_bytes(const std::string& bytes) {
    std::vector<unsigned> units;
    for (char c : bytes) {
        // The cast to unsigned char comes first because a plain char may be negative: byte E9
        // would otherwise widen to FFFFFFE9 and print as eight digits.
        units.push_back(static_cast<unsigned char>(c));
    }
    return "std::string(" + escape_units(units, "\"", 2) + ", " + std::to_string(bytes.size()) +
           ")";
}

// The note_ functions append one labelled line each to report->input, in call order. A driver
// should call them before its checks, since print_failure shows just what was noted by the time
// the case ended.
void note_text(CaseReport* report, const char* label, const wchar_t* text) {
    report->input += std::string("  ") + label + ": " + escaped_text(text) + "\n";
}

void note_text(CaseReport* report, const char* label, const std::wstring& text) {
    report->input += std::string("  ") + label + ": " + escaped_text(text) + "\n";
}

void note_bytes(CaseReport* report, const char* label, const std::string& bytes) {
    report->input += std::string("  ") + label + ": " + escaped_bytes(bytes) + "\n";
}

void note_value(CaseReport* report, const char* label, long long value) {
    report->input += std::string("  ") + label + ": " + std::to_string(value) + "\n";
}

// Makes between 1 and `edits` random changes, each applied to the result of the one before, so
// they can pile up or cancel out. The alphabet must hold at least one character, and the result
// can be empty.
std::wstring mutate_text(Rng* rng, const std::wstring& text, const wchar_t* alphabet,
                         uint32_t edits) {
    std::wstring result = text;
    uint32_t alphabet_size = static_cast<uint32_t>(wcslen(alphabet));
    uint32_t n = 1 + next_below(rng, edits);
    for (uint32_t k = 0; k < n; ++k) {
        // The position may equal the size, which is the place after the last character. Insertions
        // use it to append, replacement turns into an append there, and erasing there does
        // nothing.
        uint32_t position = next_below(rng, static_cast<uint32_t>(result.size() + 1));
        wchar_t c = alphabet[next_below(rng, alphabet_size)];
        switch (next_below(rng, 4)) {
        case 0:
            if (position < result.size()) {
                result[position] = c;
                break;
            }
            result.push_back(c);
            break;
        case 1:
            result.insert(result.begin() + position, c);
            break;
        case 2:
            if (position < result.size()) {
                result.erase(result.begin() + position);
            }
            break;
        default:
            // A piece of the text itself, copied elsewhere in it.
            if (!result.empty()) {
                uint32_t from = next_below(rng, static_cast<uint32_t>(result.size()));
                uint32_t length = 1 + next_below(rng, 6);
                // substr stops at the end of the text, so a piece taken near the end is shorter
                // than the length drawn. It is a copy, so inserting it cannot disturb its own
                // source.
                std::wstring piece = result.substr(from, length);
                result.insert(position, piece);
            }
            break;
        }
    }
    return result;
}

// The generator state of one case: the run's seed, the routine and the case
// index mixed (splitmix64), never zero.
static uint64_t mix(uint64_t value) {
    value += 0x9E3779B97F4A7C15ull;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

// A case depends on nothing but the seed, the routine's name and its index, so --case can replay
// one without running those before it. Renaming a routine changes its inputs for the same seed.
static uint64_t case_state(uint64_t seed, const char* routine, uint64_t index) {
    uint64_t name_hash = 1469598103934665603ull;
    for (const char* p = routine; *p != '\0'; ++p) {
        name_hash = (name_hash ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
    }
    // Seed and name are mixed before the index joins. With one plain XOR of all three, seed 1 with
    // index 2 and seed 2 with index 1 would start from the same state.
    uint64_t state = mix(mix(seed ^ name_hash) ^ index);
    return state == 0 ? 1 : state;
}

static void print_failure(const Driver& driver, uint64_t seed, uint64_t index,
                          const CaseReport& report) {
    printf("FAILED %s: seed %llu, case %llu\n", driver.name,
           static_cast<unsigned long long>(seed), static_cast<unsigned long long>(index));
    printf("  replay: varnek_drive.exe --routine %s --seed %llu --case %llu\n", driver.name,
           static_cast<unsigned long long>(seed), static_cast<unsigned long long>(index));
    // The input goes through "%s" because it may contain percent signs, which printf would take
    // for conversions.
    printf("%s", report.input.c_str());
    printf("  broken: %s\n", report.failure.c_str());
    fflush(stdout);
}

// Flattens the per-file arrays into one list, in the order the drivers will run. Each array ends
// with an entry whose name is null, and the pointers refer to the arrays themselves.
static std::vector<const Driver*> all_drivers() {
    std::vector<const Driver*> drivers;
    const Driver* lists[] = {OPTION_DRIVERS, DATE_DRIVERS, LIST_LINE_DRIVERS, PATH_DRIVERS,
                             NATURAL_ORDER_DRIVERS, RECORD_DRIVERS};
    for (const Driver* list : lists) {
        for (const Driver* d = list; d->name != nullptr; ++d) {
            drivers.push_back(d);
        }
    }
    return drivers;
}

// Looks for a whole name between commas, case and blanks included. For the list "a,b" the pieces
// start at 0 and 2; the next start, 4, is past the size 3 and ends the loop.
static bool name_in_list(const char* name, const std::string& list) {
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) {
            comma = list.size();
        }
        if (list.compare(start, comma - start, name) == 0 && strlen(name) == comma - start) {
            return true;
        }
        start = comma + 1;
    }
    return false;
}

static bool read_number(const wchar_t* text, uint64_t* value) {
    wchar_t* end = nullptr;
    // errno is cleared first because wcstoull sets it on overflow but does not reset it on
    // success. Text such as "12x" fails because the end stops at the x, and empty text because the
    // end has not moved.
    errno = 0;
    unsigned long long number = wcstoull(text, &end, 10);
    if (end == text || *end != L'\0' || errno != 0) {
        return false;
    }
    *value = number;
    return true;
}

static std::string narrow(const wchar_t* text) {
    std::string out;
    for (const wchar_t* p = text; *p != L'\0'; ++p) {
        out.push_back(static_cast<char>(*p & 0x7F));
    }
    return out;
}

int wmain(int argc, wchar_t** argv) {
    // Runs before the arguments are looked at; if it fails, no driver is started.
    if (init_environment(argc, argv) != 0) {
        return write_stderr_raw("drive start-up failed\n");
    }
    std::string routines;
    uint64_t count = 100000;
    uint64_t first = 0;
    uint64_t seed = 1;
    bool single_case = false;
    bool list_only = false;
    for (int i = 1; i < argc; ++i) {
        std::wstring option = argv[i];
        // An option that needs a value but comes last matches none of the branches below, so it
        // ends in the usage text.
        bool has_value = i + 1 < argc;
        bool ok = true;
        if (option == L"--routine" && has_value) {
            routines = narrow(argv[++i]);
        } else if (option == L"--count" && has_value) {
            ok = read_number(argv[++i], &count);
        } else if (option == L"--first" && has_value) {
            ok = read_number(argv[++i], &first);
        } else if (option == L"--seed" && has_value) {
            ok = read_number(argv[++i], &seed);
        } else if (option == L"--case" && has_value) {
            // --case shares `first` and `count` with --first and --count, so when they are
            // combined the later argument wins.
            ok = read_number(argv[++i], &first);
            count = 1;
            single_case = true;
        } else if (option == L"--strict") {
            strict_run = true;
        } else if (option == L"--list") {
            list_only = true;
        } else {
            ok = false;
        }
        if (!ok) {
            fprintf(stderr,
                    "usage: varnek_drive.exe [--routine NAME[,NAME...]] [--count N] "
                    "[--first I] [--seed S] [--case I] [--strict] [--list]\n");
            return 2;
        }
    }

    std::vector<const Driver*> chosen;
    // The chosen drivers keep the order of all_drivers, whatever order --routine names them in.
    for (const Driver* d : all_drivers()) {
        if (routines.empty() || name_in_list(d->name, routines)) {
            chosen.push_back(d);
        }
    }
    // Listing comes before the check for an empty choice, so --list with an unknown name prints
    // nothing and exits with 0.
    if (list_only) {
        for (const Driver* d : chosen) {
            printf("%-16s %s\n", d->name, d->about);
        }
        return 0;
    }
    if (chosen.empty()) {
        fprintf(stderr, "varnek_drive: no routine named %s (see --list)\n", routines.c_str());
        return 2;
    }

    int passed = 0;
    int failed = 0;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    for (const Driver* d : chosen) {
        // A driver whose setup fails is counted as failed and skipped, its teardown included; the
        // others still run.
        if (d->setup != nullptr && d->setup() != 0) {
            printf("FAILED %s: its setup failed\n", d->name);
            ++failed;
            continue;
        }
        LARGE_INTEGER start;
        QueryPerformanceCounter(&start);
        bool broken = false;
        uint64_t done = 0;
        std::vector<std::string> fault_names;
        std::vector<uint64_t> fault_counts;
        std::vector<uint64_t> fault_first;
        for (uint64_t index = first; index < first + count; ++index) {
            // A fresh generator for each index: how many values one case draws has no effect on
            // the next.
            Rng rng = {case_state(seed, d->name, index)};
            CaseReport report;
            report.known_fault = nullptr;
            int result = d->run_case(&rng, &report);
            ++done;
            // Cases that failed are left out of the tally, which includes those that known_fault
            // turned into failures under --strict.
            if (report.known_fault != nullptr && result == 0) {
                size_t k = 0;
                // Names are compared by their text, so two calls that pass equal names from
                // different places share one count.
                while (k < fault_names.size() && fault_names[k] != report.known_fault) {
                    ++k;
                }
                if (k == fault_names.size()) {
                    fault_names.push_back(report.known_fault);
                    fault_counts.push_back(0);
                    fault_first.push_back(index);
                }
                ++fault_counts[k];
            }
            // A driver may return nonzero without calling fail; the report then still gets a text.
            if (result != 0 && report.failure.empty()) {
                report.failure = "(no property named)";
            }
            if (result != 0) {
                print_failure(*d, seed, index, report);
                broken = true;
                break;
            }
            if (single_case) {
                printf("%s: seed %llu, case %llu passed\n%s", d->name,
                       static_cast<unsigned long long>(seed),
                       static_cast<unsigned long long>(index), report.input.c_str());
            }
        }
        LARGE_INTEGER stop;
        QueryPerformanceCounter(&stop);
        double seconds = static_cast<double>(stop.QuadPart - start.QuadPart) /
                         static_cast<double>(frequency.QuadPart);
        printf("%s %s: %llu inputs from case %llu, seed %llu, %.2f s\n",
               broken ? "failed" : "passed", d->name, static_cast<unsigned long long>(done),
               static_cast<unsigned long long>(first), static_cast<unsigned long long>(seed),
               seconds);
        // Teardown also runs after a broken case. The time printed above covers the cases alone,
        // since the clock starts after setup and stops before this.
        if (d->teardown != nullptr) {
            d->teardown();
        }
        for (size_t k = 0; k < fault_names.size(); ++k) {
            printf("  known fault met in %llu cases (first: --case %llu): %s\n",
                   static_cast<unsigned long long>(fault_counts[k]),
                   static_cast<unsigned long long>(fault_first[k]), fault_names[k].c_str());
        }
        fflush(stdout);
        if (broken) {
            ++failed;
        } else {
            ++passed;
        }
    }
    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
