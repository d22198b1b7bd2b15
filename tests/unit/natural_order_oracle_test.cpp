// The built-in natural order held against the system's StrCmpLogicalW on
// generated names of ASCII letters, digits, dots and blanks; and the
// program's natural order, which passes over a shared start of two names
// before it asks the system, held against the system's routine on whole
// names: sets of names that share long starts and hold numbers (with leading
// zeros), letters in both cases, punctuation, blanks, combining marks,
// precomposed and non-Latin letters and digits of other blocks.
//
// Where the two are meant to agree, and where they part by design:
// - Agreement: names whose digit runs are "0" or start with 1 to 9 and have at
//   most nine digits. Within that class two numbers of equal value are
//   written alike, and every value fits the 32-bit integer that the system
//   routine reads a number into, so the sign of every comparison must match.
// - Leading zeros: numbers of equal value written with different leading
//   zeros ("x007" and "x7", "0" and "00"). The system routine under Wine
//   calls such names equal; the built-in order breaks the tie by a
//   case-insensitive locale comparison of the whole names, so that a sorted
//   directory listing has a defined order. Everywhere else in this class the
//   two agree.
// - Long numbers: digit runs above 2147483647. The system routine under Wine
//   reads them into a 32-bit integer, which overflows: "a6449976290" sorts before
//   "a644997629" there; the built-in order compares numbers of any length by
//   value. Here the built-in order is held against the numbers' values.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/ascii_chars.h"
#include "fs/name_list.h"
#include "fs/natural_order.h"
#include "list_names.h"
#include "random_cases.h"

namespace {

typedef int(WINAPI* LogicalCompare)(const wchar_t*, const wchar_t*);

int sign(int value) {
    return (value > 0) - (value < 0);
}

// The system's natural comparison, loaded the way the program loads it.
LogicalCompare load_logical_compare() {
    HMODULE module = LoadLibraryW(L"SHLWAPI.DLL");
    if (module == nullptr) {
        return nullptr;
    }
    FARPROC address = GetProcAddress(module, "StrCmpLogicalW");
    return reinterpret_cast<LogicalCompare>(reinterpret_cast<void (*)(void)>(address));
}

const wchar_t TEXT_CHARACTERS[] = L"abzABZ. ";

// Appends a digit run. With leading_zeros, the run may start with zeros;
// otherwise it is "0" or starts with 1 to 9. max_digits bounds its length
// (the leading zeros not counted).
void append_number(Rng* rng, std::wstring* name, bool leading_zeros, uint32_t max_digits) {
    if (leading_zeros) {
        uint32_t zeros = next_below(rng, 4);
        name->append(zeros, L'0');
    }
    if (next_below(rng, 8) == 0) {
        name->push_back(L'0');
        return;
    }
    uint32_t digits = 1 + next_below(rng, max_digits);
    name->push_back(static_cast<wchar_t>(L'1' + next_below(rng, 9)));
    for (uint32_t k = 1; k < digits; ++k) {
        name->push_back(static_cast<wchar_t>(L'0' + next_below(rng, 10)));
    }
}

// A name of one to six pieces, each a text character or a number. Two
// numbers never stand side by side, so every digit run is one number as
// generated.
std::wstring generate_name(Rng* rng, bool leading_zeros, uint32_t max_digits) {
    std::wstring name;
    uint32_t pieces = 1 + next_below(rng, 6);
    for (uint32_t k = 0; k < pieces; ++k) {
        bool after_digit = !name.empty() && is_ascii_digit(name.back());
        if (!after_digit && next_below(rng, 3) == 0) {
            append_number(rng, &name, leading_zeros, max_digits);
        } else {
            name.push_back(TEXT_CHARACTERS[next_below(rng, 8)]);
        }
    }
    return name;
}

// A close relative of a name, so that comparisons run deep into both: one
// letter's case flipped, one character replaced, inserted or removed, or one
// digit changed.
std::wstring mutate_name(Rng* rng, const std::wstring& name) {
    std::wstring result = name;
    uint32_t position = next_below(rng, static_cast<uint32_t>(result.size()));
    wchar_t c = result[position];
    switch (next_below(rng, 5)) {
    case 0:
        if (c >= L'a' && c <= L'z') {
            result[position] = static_cast<wchar_t>(c - L'a' + L'A');
        } else if (c >= L'A' && c <= L'Z') {
            result[position] = static_cast<wchar_t>(c - L'A' + L'a');
        }
        break;
    case 1:
        if (!is_ascii_digit(c)) {
            result[position] = TEXT_CHARACTERS[next_below(rng, 8)];
        }
        break;
    case 2:
        // Splitting a number could leave a leading zero on its second half.
        if (!is_ascii_digit(c) || position == 0 || !is_ascii_digit(result[position - 1])) {
            result.insert(result.begin() + position, TEXT_CHARACTERS[next_below(rng, 8)]);
        }
        break;
    case 3:
        // Removing the only character between two numbers would join them.
        if (result.size() > 1 && !is_ascii_digit(c) &&
            !(position > 0 && position + 1 < result.size() &&
              is_ascii_digit(result[position - 1]) && is_ascii_digit(result[position + 1]))) {
            result.erase(result.begin() + position);
        }
        break;
    default:
        // A digit other than a run's first keeps the run free of new leading
        // zeros; a run's first digit stays from 1 to 9.
        if (is_ascii_digit(c) && c != L'0') {
            bool first = position == 0 || !is_ascii_digit(result[position - 1]);
            result[position] = static_cast<wchar_t>(first ? L'1' + next_below(rng, 9)
                                                          : L'0' + next_below(rng, 10));
        }
        break;
    }
    return result;
}

// The name with every number reduced to its value's digits and every letter
// folded: two names with the same key differ only in leading zeros or case.
std::wstring equivalence_key(const std::wstring& name) {
    std::wstring key;
    size_t i = 0;
    while (i < name.size()) {
        if (is_ascii_digit(name[i])) {
            size_t start = i;
            while (start < name.size() && name[start] == L'0') {
                ++start;
            }
            size_t end = start;
            while (end < name.size() && is_ascii_digit(name[end])) {
                ++end;
            }
            key += L'#';
            key += name.substr(start, end - start);
            key += L'#';
            i = end;
        } else {
            wchar_t c = name[i];
            key += (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
            ++i;
        }
    }
    return key;
}

// The system's case-insensitive comparison of two whole names.
int whole_name_order(const std::wstring& a, const std::wstring& b) {
    int result = CompareStringW(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, a.c_str(), -1,
                                b.c_str(), -1);
    return result == 0 ? 0 : result - CSTR_EQUAL;
}

class NaturalOrderOracle : public testing::Test {
protected:
    static LogicalCompare system_compare;

    static void SetUpTestSuite() { system_compare = load_logical_compare(); }

    void SetUp() override {
        ASSERT_NE(system_compare, nullptr) << "SHLWAPI.DLL has no StrCmpLogicalW here";
    }

    // A generated pair: half the time two independent names, half the time a
    // name and a close relative of it.
    static void generate_pair(Rng* rng, bool leading_zeros, uint32_t max_digits,
                              std::wstring* a, std::wstring* b) {
        *a = generate_name(rng, leading_zeros, max_digits);
        *b = next_below(rng, 2) == 0 ? generate_name(rng, leading_zeros, max_digits)
                                     : mutate_name(rng, *a);
    }
};

LogicalCompare NaturalOrderOracle::system_compare = nullptr;

TEST_F(NaturalOrderOracle, AgreesWithTheSystemWhereNumbersAreWrittenAlike) {
    Rng rng = {0x243F6A8885A308D3ull};
    for (int n = 0; n < 4000; ++n) {
        std::wstring a;
        std::wstring b;
        generate_pair(&rng, false, 9, &a, &b);
        int expected = sign(system_compare(a.c_str(), b.c_str()));
        ASSERT_EQ(sign(natural_compare_fallback(a.c_str(), b.c_str())), expected)
            << "case " << n << ": " << testing::PrintToString(a) << " against "
            << testing::PrintToString(b);
        ASSERT_EQ(sign(natural_compare_fallback(b.c_str(), a.c_str())), -expected)
            << "case " << n << " reversed";
    }
}

TEST_F(NaturalOrderOracle, LeadingZerosOnlyBreakTheSystemsTies) {
    Rng rng = {0x13198A2E03707344ull};
    int ties_broken = 0;
    for (int n = 0; n < 4000; ++n) {
        std::wstring a;
        std::wstring b;
        generate_pair(&rng, true, 9, &a, &b);
        // A third of the pairs differ in their leading zeros alone.
        if (next_below(&rng, 3) == 0) {
            b = a;
            for (size_t k = 0; k < b.size(); ++k) {
                bool run_start = is_ascii_digit(b[k]) && (k == 0 || !is_ascii_digit(b[k - 1]));
                if (run_start && next_below(&rng, 2) == 0) {
                    b.insert(k, 1, L'0');
                    ++k;
                }
            }
        }
        int system = sign(system_compare(a.c_str(), b.c_str()));
        int fallback = sign(natural_compare_fallback(a.c_str(), b.c_str()));
        if (system == 0 && equivalence_key(a) == equivalence_key(b)) {
            ASSERT_EQ(fallback, sign(whole_name_order(a, b)))
                << "case " << n << ": " << testing::PrintToString(a) << " against "
                << testing::PrintToString(b);
            ties_broken += fallback != 0 ? 1 : 0;
        } else {
            ASSERT_EQ(fallback, system)
                << "case " << n << ": " << testing::PrintToString(a) << " against "
                << testing::PrintToString(b);
        }
    }
    // The generator must have produced the class it is about.
    EXPECT_GT(ties_broken, 100);
}

// The value order of two digit strings without leading zeros.
int value_order(const std::wstring& x, const std::wstring& y) {
    if (x.size() != y.size()) {
        return x.size() < y.size() ? -1 : 1;
    }
    return sign(x.compare(y));
}

TEST_F(NaturalOrderOracle, LongNumbersCompareByValue) {
    Rng rng = {0xA4093822299F31D0ull};
    for (int n = 0; n < 3000; ++n) {
        std::wstring x;
        std::wstring y;
        uint32_t digits_x = 8 + next_below(&rng, 20);
        uint32_t digits_y = next_below(&rng, 4) == 0 ? 8 + next_below(&rng, 20) : digits_x;
        x.push_back(static_cast<wchar_t>(L'1' + next_below(&rng, 9)));
        for (uint32_t k = 1; k < digits_x; ++k) {
            x.push_back(static_cast<wchar_t>(L'0' + next_below(&rng, 10)));
        }
        if (digits_y == digits_x && next_below(&rng, 2) == 0) {
            // The same number with one digit changed somewhere.
            y = x;
            uint32_t position = 1 + next_below(&rng, digits_x - 1);
            y[position] = static_cast<wchar_t>(L'0' + next_below(&rng, 10));
        } else {
            y.push_back(static_cast<wchar_t>(L'1' + next_below(&rng, 9)));
            for (uint32_t k = 1; k < digits_y; ++k) {
                y.push_back(static_cast<wchar_t>(L'0' + next_below(&rng, 10)));
            }
        }
        std::wstring a = L"a" + x + L".b";
        std::wstring b = L"a" + y + L".b";
        int expected = value_order(x, y);
        ASSERT_EQ(sign(natural_compare_fallback(a.c_str(), b.c_str())), expected)
            << "case " << n << ": " << testing::PrintToString(a) << " against "
            << testing::PrintToString(b);
    }
}

TEST_F(NaturalOrderOracle, TheProgramsNaturalOrderIsTheSystemsWhereItLoads) {
    Rng rng = {0x082EFA98EC4E6C89ull};
    for (int n = 0; n < 2000; ++n) {
        std::wstring a;
        std::wstring b;
        generate_pair(&rng, true, 12, &a, &b);
        ASSERT_EQ(sign(compare_names_natural(a.c_str(), b.c_str())),
                  sign(system_compare(a.c_str(), b.c_str())))
            << "case " << n << ": " << testing::PrintToString(a) << " against "
            << testing::PrintToString(b);
    }
}

// The pieces of the names of the prefix tests: letters in both cases, a
// letter with its accent precomposed and as a combining sequence, letters
// that some locales expand or join, punctuation (the hyphen and the
// apostrophe among it, which the word sort weighs last), blanks, combining
// marks on their own, Greek, Cyrillic, CJK, kana (with the length mark) and
// Hangul, and digits of other blocks.
const wchar_t* const PREFIX_PIECES[] = {
    L"a", L"b", L"n", L"z", L"A", L"B", L"N", L"Z", L"e", L"E", L"\x00e9", L"\x00c9",
    L"e\x0301", L"\x00df", L"ss", L"\x00e6", L"ae", L"ch", L"ll", L"dz",
    L" ", L" ", L".", L".", L"_", L"_", L"-", L"-", L"'", L"'", L"(", L")", L"[", L"]",
    L",", L"~", L"!", L"&", L"+", L"#", L";", L"=", L"@", L"`", L"{",
    L"\x0301", L"\x0308", L"\x0327",
    L"\x03b1", L"\x0391", L"\x0436", L"\x0416", L"\x65e5", L"\x672c", L"\x3042", L"\x30a2",
    L"\x30fc", L"\xac00", L"\xff10", L"\xff15", L"\x0661",
};
const uint32_t PREFIX_PIECE_COUNT = sizeof(PREFIX_PIECES) / sizeof(PREFIX_PIECES[0]);

// A number of one to twelve ASCII digits, often with leading zeros: runs
// above the 32-bit range are included, where the system routine under Wine
// overflows, since the program must follow it there too.
void append_prefix_number(Rng* rng, std::wstring* text) {
    uint32_t zeros = next_below(rng, 3) == 0 ? next_below(rng, 4) : 0;
    text->append(zeros, L'0');
    uint32_t digits = 1 + next_below(rng, next_below(rng, 4) == 0 ? 12 : 4);
    for (uint32_t k = 0; k < digits; ++k) {
        text->push_back(static_cast<wchar_t>(L'0' + next_below(rng, 10)));
    }
}

// pieces pieces: a number a fifth of the time, otherwise a piece of the table.
std::wstring prefix_text(Rng* rng, uint32_t pieces) {
    std::wstring text;
    for (uint32_t k = 0; k < pieces; ++k) {
        if (next_below(rng, 5) == 0) {
            append_prefix_number(rng, &text);
        } else {
            text += PREFIX_PIECES[next_below(rng, PREFIX_PIECE_COUNT)];
        }
    }
    return text;
}

// A relative of a name that differs from it late, so that the two share a
// long start: from a point in its second half on, the end is cut off and a
// new one written, or one character there has its case flipped, is replaced
// by a piece, or is removed.
std::wstring late_relative(Rng* rng, const std::wstring& name) {
    std::wstring result = name;
    size_t size = result.size();
    size_t position = size / 2 + next_below(rng, static_cast<uint32_t>(size - size / 2));
    wchar_t c = result[position];
    switch (next_below(rng, 4)) {
    case 0:
        result.erase(position);
        result += prefix_text(rng, 1 + next_below(rng, 4));
        break;
    case 1:
        if (c >= L'a' && c <= L'z') {
            result[position] = static_cast<wchar_t>(c - L'a' + L'A');
        } else if (c >= L'A' && c <= L'Z') {
            result[position] = static_cast<wchar_t>(c - L'A' + L'a');
        } else {
            result.insert(position, L"0");
        }
        break;
    case 2:
        result.replace(position, 1, PREFIX_PIECES[next_below(rng, PREFIX_PIECE_COUNT)]);
        break;
    default:
        result.erase(position, 1);
        break;
    }
    return result.empty() ? name : result;
}

// A set of names of which many share long starts: a few stems of up to about
// 200 characters, each name a stem with an end of its own or a late relative
// of a name made before.
std::vector<std::wstring> prefix_rich_names(Rng* rng, uint32_t count) {
    std::vector<std::wstring> stems;
    uint32_t stem_count = 1 + next_below(rng, 4);
    for (uint32_t k = 0; k < stem_count; ++k) {
        stems.push_back(prefix_text(rng, next_below(rng, 60)));
    }
    std::vector<std::wstring> names;
    while (names.size() < count) {
        if (!names.empty() && next_below(rng, 3) == 0) {
            names.push_back(
                late_relative(rng, names[next_below(rng, static_cast<uint32_t>(names.size()))]));
        } else {
            std::wstring name = stems[next_below(rng, stem_count)];
            name += prefix_text(rng, 1 + next_below(rng, 6));
            names.push_back(name);
        }
    }
    return names;
}

NameListHandle* list_of(const std::vector<std::wstring>& names) {
    NameListHandle* handle = name_list_new();
    for (const std::wstring& name : names) {
        if (name_list_append(handle, name.c_str()) != 0) {
            name_list_release(handle);
            return nullptr;
        }
    }
    return handle;
}

LogicalCompare sorted_by_system = nullptr;

int compare_by_system(const void* x, const void* y) {
    return sorted_by_system(*static_cast<const wchar_t* const*>(x),
                            *static_cast<const wchar_t* const*>(y));
}

// The names sorted the way the program sorts a directory, but with the
// system routine on the whole names: the same qsort from the same order, so
// that both sorts make the same moves exactly when every comparison agrees.
Names sorted_with_system(LogicalCompare system, const std::vector<std::wstring>& names) {
    std::vector<const wchar_t*> index;
    for (const std::wstring& name : names) {
        index.push_back(name.c_str());
    }
    sorted_by_system = system;
    qsort(index.data(), index.size(), sizeof(const wchar_t*), compare_by_system);
    return Names(index.begin(), index.end());
}

// Sorts the names with the program's natural order and with the system's,
// compares the two lists whole, and every pair of names both ways. Counts
// the pairs in which the program passed over at least 16 characters.
void check_name_set(LogicalCompare system, const std::vector<std::wstring>& names,
                    const char* what, int* long_skips) {
    NameListHandle* handle = list_of(names);
    ASSERT_NE(handle, nullptr);
    ListMark start = {0, 0};
    ASSERT_EQ(name_list_sort(handle, start, ORDER_NATURAL), 0);
    Names program = read_names(handle);
    name_list_release(handle);
    Names expected = sorted_with_system(system, names);
    ASSERT_EQ(program.size(), expected.size()) << what;
    if (program != expected) {
        size_t at = 0;
        while (program[at] == expected[at]) {
            ++at;
        }
        FAIL() << what << ": the sorted lists part at place " << at << " of " << names.size()
               << ": " << testing::PrintToString(program[at]) << " where the system has "
               << testing::PrintToString(expected[at]);
    }

    for (size_t x = 0; x < names.size(); ++x) {
        for (size_t y = x + 1; y < names.size(); ++y) {
            const wchar_t* a = names[x].c_str();
            const wchar_t* b = names[y].c_str();
            int expected = sign(system(a, b));
            ASSERT_EQ(sign(compare_names_natural(a, b)), expected)
                << what << ": " << testing::PrintToString(names[x]) << " against "
                << testing::PrintToString(names[y]);
            ASSERT_EQ(sign(compare_names_natural(b, a)), sign(system(b, a)))
                << what << " reversed: " << testing::PrintToString(names[x]);
            *long_skips += natural_skip_length(a, b) >= 16 ? 1 : 0;
        }
    }
}

TEST_F(NaturalOrderOracle, SetsWithLongSharedStartsSortAsTheSystemSortsThem) {
    Rng rng = {0x452821E638D01377ull};
    int long_skips = 0;
    for (int set = 0; set < 24; ++set) {
        std::vector<std::wstring> names = prefix_rich_names(&rng, 120);
        check_name_set(system_compare, names, ("set " + std::to_string(set)).c_str(),
                       &long_skips);
        if (HasFatalFailure()) {
            return;
        }
    }
    // The sets must have given the program long starts to pass over.
    EXPECT_GT(long_skips, 20000);
}

// Names as folders of logs and exports hold them: one long start of 64 or
// 200 characters, then a numbered end, with the numbers at several widths
// and some names in another case, with a hyphen, an apostrophe, a combining
// mark or a blank just after the shared start.
TEST_F(NaturalOrderOracle, NumberedNamesBehindALongStartSortAsTheSystemSortsThem) {
    Rng rng = {0xBE5466CF34E90C6Cull};
    const wchar_t* const ends[] = {L"", L"-", L"'", L"\x0301", L" ", L"A", L"a", L".", L"_0"};
    int long_skips = 0;
    for (size_t length : {64u, 200u}) {
        std::wstring start = L"service.production.eu west_node (17) export, ";
        while (start.size() < length - 12) {
            start += L"n";
        }
        start += L"_";
        std::vector<std::wstring> names;
        for (int k = 0; k < 160; ++k) {
            std::wstring name = start;
            if (next_below(&rng, 4) == 0) {
                name += ends[next_below(&rng, 9)];
            }
            append_prefix_number(&rng, &name);
            name += next_below(&rng, 5) == 0 ? L".TXT" : L".txt";
            names.push_back(name);
        }
        check_name_set(system_compare, names, length == 64 ? "about 64" : "about 200",
                       &long_skips);
        if (HasFatalFailure()) {
            return;
        }
    }
    EXPECT_GT(long_skips, 10000);
}

}  // namespace
