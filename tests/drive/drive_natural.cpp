// Driver of the natural order of names. Each case draws three names with
// long shared prefixes, digit runs (leading zeros, long numbers, other digit
// blocks), case differences and close mutations of each other, and holds both
// the program's order (compare_names_natural) and the built-in one
// (natural_compare_fallback) to an order's laws on them: every name equals
// itself, swapping two names flips the sign, and the three are ordered
// transitively. The program's order must give StrCmpLogicalW's sign on every
// pair; the built-in one must give it where the two are meant to agree
// (ASCII letters, dots and blanks, numbers without leading zeros of at most
// nine digits).
#include <windows.h>

#include <string>

#include "drive.h"
#include "fs/natural_order.h"

namespace {

typedef int(WINAPI* LogicalCompare)(const wchar_t*, const wchar_t*);
LogicalCompare system_compare = nullptr;

int natural_setup() {
    HMODULE module = LoadLibraryW(L"SHLWAPI.DLL");
    if (module == nullptr) {
        return 1;
    }
    FARPROC address = GetProcAddress(module, "StrCmpLogicalW");
    system_compare = reinterpret_cast<LogicalCompare>(reinterpret_cast<void (*)(void)>(address));
    return system_compare == nullptr ? 1 : 0;
}

const wchar_t AGREEING_TEXT[] = L"abzABZ. ";
const wchar_t ANY_TEXT[] = L"abzABZ. -_~'(\x00e9\x00c9\x00df\x4e2d\x0131\x0130\xd83d\xde00\xff21\x0301\x00b2";
const wchar_t OTHER_DIGITS[] = {0xFF10, 0x0660, 0x0966, 0x0E50};

// A number: "0" or 1-9 and up to max_digits - 1 more; with zeros, leading
// zeros first; with other blocks, the digits of another block at times.
void append_number(Rng* rng, std::wstring* name, uint32_t max_digits, bool zeros, bool blocks) {
    if (zeros && one_in(rng, 3)) {
        name->append(1 + next_below(rng, 3), L'0');
    }
    wchar_t zero = blocks && one_in(rng, 6) ? pick_item(rng, OTHER_DIGITS) : L'0';
    if (one_in(rng, 8)) {
        name->push_back(zero);
        return;
    }
    uint32_t digits = 1 + next_below(rng, max_digits);
    name->push_back(static_cast<wchar_t>(zero + 1 + next_below(rng, 9)));
    for (uint32_t k = 1; k < digits; ++k) {
        name->push_back(static_cast<wchar_t>(zero + next_below(rng, 10)));
    }
}

bool is_digit_char(wchar_t c) {
    return digit_zero(c) != 0;
}

// Pieces of text and numbers; two numbers never touch, so that every digit
// run is one number as drawn.
std::wstring generate_tail(Rng* rng, bool agreeing, uint32_t pieces) {
    std::wstring name;
    for (uint32_t k = 0; k < pieces; ++k) {
        bool after_digit = !name.empty() && is_digit_char(name.back());
        if (!after_digit && one_in(rng, 3)) {
            append_number(rng, &name, agreeing ? 9 : 24, !agreeing, !agreeing);
        } else if (agreeing) {
            name.push_back(pick(rng, AGREEING_TEXT));
        } else {
            name.push_back(pick(rng, ANY_TEXT));
        }
    }
    return name;
}

// A close relative: a letter's case, a digit, a character inserted or removed.
std::wstring relative_of(Rng* rng, const std::wstring& name, bool agreeing) {
    std::wstring result = name;
    if (result.empty()) {
        return L"a";
    }
    uint32_t at = next_below(rng, static_cast<uint32_t>(result.size()));
    wchar_t c = result[at];
    switch (next_below(rng, 4)) {
    case 0:
        if ((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z')) {
            result[at] = static_cast<wchar_t>(c ^ 0x20);
        }
        break;
    case 1:
        // A digit other than the first of its run, so that no leading zero
        // appears in the agreeing class.
        if (c >= L'0' && c <= L'9' && at > 0 && is_digit_char(result[at - 1])) {
            result[at] = static_cast<wchar_t>(L'0' + next_below(rng, 10));
        }
        break;
    case 2:
        if (!is_digit_char(c) && (at == 0 || !is_digit_char(result[at - 1]))) {
            result.insert(result.begin() + at, agreeing ? pick(rng, AGREEING_TEXT) : pick(rng, ANY_TEXT));
        }
        break;
    default:
        if (result.size() > 1 && !is_digit_char(c) &&
            !(at > 0 && at + 1 < result.size() && is_digit_char(result[at - 1]) &&
              is_digit_char(result[at + 1]))) {
            result.erase(result.begin() + at);
        }
        break;
    }
    return result;
}

std::wstring shared_prefix(Rng* rng, bool agreeing) {
    if (one_in(rng, 3)) {
        return L"";
    }
    uint32_t length = one_in(rng, 3) ? 150 + next_below(rng, 200) : next_below(rng, 30);
    std::wstring prefix;
    while (prefix.size() < length) {
        prefix += generate_tail(rng, agreeing, 4);
    }
    // A prefix may end in the middle of a number, so that the names part
    // inside a digit run.
    if (one_in(rng, 2)) {
        bool after_digit = !prefix.empty() && is_digit_char(prefix.back());
        if (!after_digit) {
            prefix.push_back(static_cast<wchar_t>(L'1' + next_below(rng, 9)));
        }
        prefix.append(next_below(rng, 3), static_cast<wchar_t>(L'0' + next_below(rng, 10)));
    }
    return prefix;
}

// The tail glued to a prefix that may end in digits: in the agreeing class
// it must not start with a zero after a digit-less prefix.
std::wstring name_from(Rng* rng, const std::wstring& prefix, bool agreeing) {
    std::wstring tail = generate_tail(rng, agreeing, 1 + next_below(rng, 6));
    if (!prefix.empty() && is_digit_char(prefix.back()) && !tail.empty() && is_digit_char(tail[0])) {
        // The tail continues the prefix's number: fine, the number just grows,
        // unless that makes it too long for the agreeing class.
        if (agreeing) {
            tail.insert(tail.begin(), L'a');
        }
    }
    return prefix + tail;
}

// Whether every digit run of name is a number the system reads as the
// built-in order does: "0" or no leading zero, at most nine ASCII digits.
bool in_agreeing_class(const std::wstring& name) {
    for (size_t k = 0; k < name.size();) {
        wchar_t c = name[k];
        if (!is_digit_char(c)) {
            if (wcschr(AGREEING_TEXT, c) == nullptr) {
                return false;
            }
            ++k;
            continue;
        }
        size_t end = k;
        while (end < name.size() && is_digit_char(name[end])) {
            if (name[end] < L'0' || name[end] > L'9') {
                return false;
            }
            ++end;
        }
        if (end - k > 9 || (name[k] == L'0' && end - k > 1)) {
            return false;
        }
        k = end;
    }
    return true;
}

int sign(int value) {
    return (value > 0) - (value < 0);
}

// The laws of an order on three names; 0 when they hold.
int check_order(const char* label, int (*compare)(const wchar_t*, const wchar_t*),
                const std::wstring* names, CaseReport* report) {
    int s[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            s[i][j] = sign(compare(names[i].c_str(), names[j].c_str()));
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (s[i][i] != 0) {
            return fail(report, "%s: name %d is not equal to itself", label, i);
        }
        for (int j = 0; j < 3; ++j) {
            if (s[i][j] != -s[j][i]) {
                return fail(report, "%s: names %d and %d give %d and %d", label, i, j, s[i][j], s[j][i]);
            }
            for (int k = 0; k < 3; ++k) {
                bool broken = (s[i][j] <= 0 && s[j][k] <= 0 && s[i][k] > 0) ||
                              (s[i][j] == 0 && s[j][k] == 0 && s[i][k] != 0) ||
                              (s[i][j] < 0 && s[j][k] <= 0 && s[i][k] >= 0);
                if (broken) {
                    return fail(report, "%s is not transitive: %d against %d gives %d, %d against %d gives %d, "
                                "%d against %d gives %d", label, i, j, s[i][j], j, k, s[j][k], i, k, s[i][k]);
                }
            }
        }
    }
    return 0;
}

int program_order(const wchar_t* a, const wchar_t* b) {
    return compare_names_natural(a, b);
}

int builtin_order(const wchar_t* a, const wchar_t* b) {
    return natural_compare_fallback(a, b);
}

int natural_case(Rng* rng, CaseReport* report) {
    bool agreeing = one_in(rng, 2);
    std::wstring prefix = shared_prefix(rng, agreeing);
    std::wstring names[3];
    names[0] = name_from(rng, prefix, agreeing);
    for (int k = 1; k < 3; ++k) {
        switch (next_below(rng, 3)) {
        case 0:
            names[k] = relative_of(rng, names[next_below(rng, static_cast<uint32_t>(k))], agreeing);
            break;
        case 1:
            names[k] = name_from(rng, prefix, agreeing);
            break;
        default:
            names[k] = name_from(rng, shared_prefix(rng, agreeing), agreeing);
            break;
        }
    }
    for (int k = 0; k < 3; ++k) {
        char label[8];
        snprintf(label, sizeof(label), "name %d", k);
        note_text(report, label, names[k]);
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            int system = sign(system_compare(names[i].c_str(), names[j].c_str()));
            int program = sign(compare_names_natural(names[i].c_str(), names[j].c_str()));
            if (program != system) {
                return fail(report, "compare_names_natural gives %d for names %d and %d, StrCmpLogicalW %d",
                            program, i, j, system);
            }
            if (in_agreeing_class(names[i]) && in_agreeing_class(names[j])) {
                int builtin = sign(natural_compare_fallback(names[i].c_str(), names[j].c_str()));
                if (builtin != system) {
                    return fail(report, "natural_compare_fallback gives %d for names %d and %d, "
                                "StrCmpLogicalW %d", builtin, i, j, system);
                }
            }
        }
    }
    if (check_order("compare_names_natural", program_order, names, report) != 0 ||
        check_order("natural_compare_fallback", builtin_order, names, report) != 0) {
        return 1;
    }
    return 0;
}

}  // namespace

extern const Driver NATURAL_ORDER_DRIVERS[] = {
    {"natural_order", "natural order: an order's laws, and StrCmpLogicalW's sign", natural_setup,
     natural_case, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
