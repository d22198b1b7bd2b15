// The built-in natural order held against the system's StrCmpLogicalW on
// generated names of ASCII letters, digits, dots and blanks.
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

#include "fs/name_list.h"
#include "random_cases.h"

namespace {

typedef int(WINAPI* LogicalCompare)(const wchar_t*, const wchar_t*);

int sign(int value) {
    return (value > 0) - (value < 0);
}

bool is_ascii_digit(wchar_t c) {
    return c >= L'0' && c <= L'9';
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

}  // namespace
