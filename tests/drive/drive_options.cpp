// Drivers of the option pass: read_option on every kind of option word (the
// single-letter switches, -s:N, the size and date keywords, look-alike
// dashes and slashes, names), the keyword match under it, and the number
// parser under that. Each is held to a model written from the rules of the
// option pass, and the number parser also to the C runtime's _wcstoi64 where
// the two are meant to agree.
#include <cerrno>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "app/option_pass.h"
#include "delete/run_settings.h"
#include "drive.h"
#include "parse/date_expr.h"
#include "parse/option_values.h"

namespace {

// Unsigned 128-bit arithmetic lets the models below multiply first and compare with a 32- or
// 64-bit limit afterwards, with no need to foresee an overflow.
typedef unsigned __int128 Wide;

// Characters that hostile option words are made of: digits, letters near the
// keywords, separators, blanks, signs, the look-alike dashes and slashes that
// best-fit mapping turns into - and /, non-ASCII digits.
const wchar_t OPTION_NOISE[] =
    L"0123456789:,xXaAsSmMiInN -+/\t.\x00e9\xff11\x0661\xff0d\x2212\x2010\x2011\xff0f\x2215"
    L"\x2044";

// The first digit may be 0, so the text can carry leading zeros, and 20 or more digits can exceed
// 64 bits. A length of 0 gives an empty text.
std::wstring digits_of(Rng* rng, uint32_t length) {
    std::wstring text;
    for (uint32_t k = 0; k < length; ++k) {
        text.push_back(static_cast<wchar_t>(L'0' + next_below(rng, 10)));
    }
    return text;
}

// Decimal numbers near the edges that the option pass must respect.
std::wstring interesting_decimal(Rng* rng) {
    // The pairs sit on both sides of the unsigned 32-bit, signed 64-bit and unsigned 64-bit
    // limits. The entries with leading zeros separate length from value: as a depth,
    // 00000000004294967295 still fits 32 bits, while as a size its leading 0 selects octal and the
    // 9 ends the reading.
    static const wchar_t* const EDGES[] = {
        L"0",          L"1",          L"4294967295",          L"4294967296",
        L"4294967294", L"18446744073709551615", L"18446744073709551616",
        L"9223372036854775807", L"9223372036854775808", L"99999999999999999999999",
        L"00000000004294967295", L"000",
    };
    switch (next_below(rng, 4)) {
    case 0:
        return pick_item(rng, EDGES);
    case 1:
        return digits_of(rng, 1 + next_below(rng, 25));
    default:
        // The random shift spreads the values over all lengths. Without it nearly every number
        // would have close to the full count of digits.
        return std::to_wstring(next_value(rng) >> next_below(rng, 64));
    }
}

// ---------------------------------------------------------------- -s:N

// The rules of -s: nothing after the letter, or ":" and ASCII digits whose
// value fits 32 bits unsigned, and nothing after them.
struct DepthModel {
    // At most one of invalid and plain is 1. depth means something only when both are 0, because a
    // bare -s says nothing about the depth.
    int invalid;
    int plain;
    uint32_t depth;
};

// The model starts out as invalid, so each early return below is a rejection. The argument must
// hold at least the switch and its letter, since index 2 is read for any size other than 2.
DepthModel model_depth(const std::wstring& argument) {
    DepthModel m = {1, 0, 0};
    if (argument.size() == 2) {
        m.invalid = 0;
        m.plain = 1;
        return m;
    }
    // Both a wrong character after the letter and a colon with nothing behind it end here: -sx and
    // -s: are invalid.
    if (argument[2] != L':' || argument.size() == 3) {
        return m;
    }
    Wide value = 0;
    for (size_t k = 3; k < argument.size(); ++k) {
        wchar_t c = argument[k];
        if (c < L'0' || c > L'9') {
            return m;
        }
        value = value * 10 + static_cast<unsigned>(c - L'0');
        // Testing after every digit keeps value below ten times the limit, so a text of any length
        // cannot wrap. 4294967295 passes and 4294967296 is rejected at its last digit, while
        // leading zeros cost nothing.
        if (value > 0xFFFFFFFFu) {
            return m;
        }
    }
    m.invalid = 0;
    m.depth = static_cast<uint32_t>(value);
    return m;
}

std::wstring depth_text(Rng* rng) {
    std::wstring text;
    if (!one_in(rng, 6)) {
        text += L":";
        text += interesting_decimal(rng);
    }
    return text;
}

// ------------------------------------------------- -max: / -min: and keywords

int fold(wchar_t c) {
    // The cast to an unsigned 16-bit value keeps characters above ASCII positive, so they order
    // after all keyword letters. Only A to Z are folded; an accented capital stays as it is.
    unsigned u = static_cast<unsigned short>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<int>(u - 'A' + 'a') : static_cast<int>(u);
}

// match_keyword_prefix by its rules.
int model_keyword_prefix(const std::wstring& text, const wchar_t* keyword) {
    size_t n = wcslen(keyword);
    for (size_t k = 0; k < n; ++k) {
        // Past its end the text counts as 0, which is below every keyword letter. Against "max",
        // "ma" therefore gives -1, "mix" gives 1 because i is above a, and "maximum" gives 0
        // because only the keyword's length is compared.
        int t = k < text.size() ? fold(text[k]) : 0;
        int w = fold(keyword[k]);
        if (t == 0 || t != w) {
            return t > w ? 1 : -1;
        }
    }
    return 0;
}

// parse_integer by its rules; separators null for none.
struct IntegerModel {
    // result is 0 for a number in range and 1 otherwise. Out of range, value is held at the nearer
    // 64-bit limit and end still lies after the last digit; with no number at all, value and end
    // are both 0, even if blanks or a sign were passed.
    int result;
    int64_t value;
    size_t end;
};

int digit_in_radix(wchar_t c) {
    if (c >= L'0' && c <= L'9') {
        return c - L'0';
    }
    if (c >= L'a' && c <= L'z') {
        return c - L'a' + 10;
    }
    if (c >= L'A' && c <= L'Z') {
        return c - L'A' + 10;
    }
    // 99 is above the largest radix, 36, so any other character, the null included, ends the
    // digits.
    return 99;
}

// Reads in a fixed order: blanks, one sign, the radix prefix, then digits mixed with separators.
// Each stage moves p on, and p is where the end is reported.
IntegerModel model_parse_integer(const std::wstring& text, int radix, const wchar_t* separators) {
    IntegerModel none = {1, 0, 0};
    if (radix < 0 || radix == 1 || radix > 36) {
        return none;
    }
    size_t p = 0;
    // Past the end of the text this yields a null, so looking one character ahead is allowed and
    // the digit loop stops there by itself.
    auto at = [&](size_t k) { return k < text.size() ? text[k] : L'\0'; };
    while (at(p) == L' ' || (at(p) >= L'\t' && at(p) <= L'\r')) {
        ++p;
    }
    bool negative = false;
    if (at(p) == L'+' || at(p) == L'-') {
        negative = at(p) == L'-';
        ++p;
    }
    // Radix 0 takes its radix from the text: 0x means 16, another leading 0 means 8, anything else
    // 10. Only 0x is skipped; the octal 0 stays as a digit, so that "0" alone still reads as a
    // number.
    bool hex_prefix = at(p) == L'0' && (at(p + 1) == L'x' || at(p + 1) == L'X');
    if (radix == 0) {
        radix = hex_prefix ? 16 : at(p) == L'0' ? 8 : 10;
        p += hex_prefix ? 2 : 0;
    } else if (radix == 16 && hex_prefix) {
        p += 2;
    }
    size_t start = p;
    Wide magnitude = 0;
    bool huge = false;
    for (;;) {
        wchar_t c = at(p);
        // Separators are tested before digits, so with the set "0" the text "105" in radix 10
        // reads as 15. The null must be excluded first, because wcschr finds the terminator of the
        // set and the loop would then never leave the end of the text.
        if (separators != nullptr && c != L'\0' && wcschr(separators, c) != nullptr) {
            ++p;
            continue;
        }
        int digit = digit_in_radix(c);
        if (digit >= radix) {
            break;
        }
        magnitude = magnitude * static_cast<unsigned>(radix) + static_cast<unsigned>(digit);
        // Beyond 2^64 the value is out of range for either sign, so it is pinned at 2^65 and
        // cannot outgrow 128 bits. The loop goes on regardless, since end must lie after the last
        // digit.
        if (magnitude > (static_cast<Wide>(1) << 64)) {
            huge = true;
            magnitude = static_cast<Wide>(1) << 65;
        }
        ++p;
    }
    // start lies after any 0x, so a bare "0x" is no number. A separator moves p too: with the set
    // "," the text "," reads as 0 and ends at 1.
    if (p == start) {
        return none;
    }
    IntegerModel m;
    m.end = p;
    Wide limit = static_cast<Wide>(INT64_MAX);
    if (!negative) {
        m.result = (huge || magnitude > limit) ? 1 : 0;
        m.value = m.result ? INT64_MAX : static_cast<int64_t>(magnitude);
    } else {
        // The negative side reaches one further: 9223372036854775808 is out of range without a
        // minus and valid with it.
        m.result = (huge || magnitude > limit + 1) ? 1 : 0;
        // A magnitude of exactly 2^63 has its own case, because it has no positive 64-bit form
        // that could be negated.
        m.value = m.result                ? INT64_MIN
                  : magnitude == limit + 1 ? INT64_MIN
                                           : -static_cast<int64_t>(magnitude);
    }
    return m;
}

std::wstring generate_size_text(Rng* rng) {
    static const wchar_t* const KEYWORDS[] = {L"max", L"min", L"MAX", L"Min", L"mIn", L"ma",
                                              L"mi", L"maximum", L"mix", L"m", L"mAx"};
    std::wstring text = pick_item(rng, KEYWORDS);
    if (!one_in(rng, 10)) {
        text += L":";
    }
    switch (next_below(rng, 5)) {
    case 0:
        text += L"0x";
        // Up to 2 zeros and up to 17 digits follow the prefix, so the value may be missing, fit,
        // or run past 64 bits.
        text += std::wstring(next_below(rng, 3), L'0');
        for (uint32_t k = next_below(rng, 18); k > 0; --k) {
            text.push_back(L"0123456789abcdefABCDEF"[next_below(rng, 22)]);
        }
        break;
    case 1:
        text += L"0";
        for (uint32_t k = next_below(rng, 24); k > 0; --k) {
            // One digit in five is drawn from all ten, so an 8 or 9 turns up at times. It ends the
            // octal reading early and makes the whole value invalid.
            text.push_back(static_cast<wchar_t>(L'0' + next_below(rng, one_in(rng, 5) ? 10 : 8)));
        }
        break;
    default: {
        // Decimal with digit groups, some in odd places.
        std::wstring digits = interesting_decimal(rng);
        // Starting at 1 keeps a digit right after the colon, as the rules demand. The size is read
        // again on each round because the insertions lengthen the text, and commas may pile up.
        for (size_t k = 1; k < digits.size(); ++k) {
            if (one_in(rng, 4)) {
                digits.insert(k, next_below(rng, 3) == 0 ? L",," : L",");
            }
        }
        text += digits;
        break;
    }
    }
    if (one_in(rng, 3)) {
        text = mutate_text(rng, text, OPTION_NOISE, 3);
    }
    // read_option gets a null-terminated string, while the model goes by size(). Cutting at the
    // first null makes both see the same text.
    size_t nul = text.find(L'\0');
    if (nul != std::wstring::npos) {
        text.resize(nul);
    }
    return text;
}

// What the option pass does with -max:/-min: by its rules: -1 for neither
// keyword, 0 valid (value set), 1 invalid.
int model_size_option(const std::wstring& text, int64_t* value, bool* is_max) {
    // The two failures must stay apart: -mix is no size option and leaves the records alone, but
    // -maximum:5 matches the keyword, so it returns 1 and the caller still expects the limits to
    // be attached.
    bool max = model_keyword_prefix(text, L"max") == 0;
    bool min = !max && model_keyword_prefix(text, L"min") == 0;
    if (!max && !min) {
        return -1;
    }
    *is_max = max;
    // Five characters are the keyword, the colon and one digit. Asking for a digit here rejects
    // "max: 5", "max:+5" and "max:,5", which the number parser alone would accept.
    if (text.size() < 5 || text[3] != L':' || text[4] < L'0' || text[4] > L'9') {
        return 1;
    }
    std::wstring rest = text.substr(4);
    // With radix 0 and commas as separators, "1,000" gives 1000, "010" gives 8 and "0x10" gives
    // 16. The number must also use up the whole rest, so "10k" is invalid.
    IntegerModel m = model_parse_integer(rest, 0, L",");
    if (m.result != 0 || m.end != rest.size()) {
        return 1;
    }
    *value = m.value;
    return 0;
}

// Date values for -after: and -before:: valid in several forms, near-valid,
// and none at all.
std::wstring date_text(Rng* rng) {
    // Possible and impossible dates stand side by side: 29 February exists in 2000 but not in
    // 1900. No expected values are kept here; option_case gets them from parse_date_limit.
    static const wchar_t* const DATES[] = {
        L"2000-12-21,14:30", L"2000-12-21", L"14:30", L"2000/12/21 14:30:15.250", L"30daysago",
        L"1monthsago", L"0secondslater", L"2000-02-30", L"2000-13-01", L"2000-12-21,24:00",
        L"1600-01-01", L"70000daysago", L"65535daysago", L"30DaysAgo", L"2000-12-21 ", L"",
        L"2000-02-29", L"1900-02-29", L"14:30.5", L"21.12.2000", L"2000-12-21,,14:30",
    };
    std::wstring text = pick_item(rng, DATES);
    if (one_in(rng, 3)) {
        text = mutate_text(rng, text, L"0123456789-/.,: daysgoDA", 2);
    }
    return text;
}

// One option word of any kind: the switch character (real, look-alike or
// none), a letter, and what may follow it.
std::wstring generate_option(Rng* rng) {
    // The real switch characters are listed twice to be drawn more often than each look-alike, so
    // that more of the words get past the first test.
    static const wchar_t SWITCHES[] = L"--//\xff0d\x2212\x2010\x2011\xff0f\x2215\x2044@a";
    static const wchar_t LETTERS[] = L"?dhrsuznlwmabeDHRSUZNLWMABExXcC\x00e9\xff24:1-0";
    std::wstring argument(1, pick(rng, SWITCHES));
    wchar_t letter = pick(rng, LETTERS);
    wchar_t lower = (letter >= L'A' && letter <= L'Z') ? static_cast<wchar_t>(letter + 32) : letter;
    if (lower == L'm') {
        argument += generate_size_text(rng);
        if (letter == L'M') {
            argument[1] = L'M';
        }
    } else if (lower == L'a' || lower == L'b') {
        static const wchar_t* const KEYWORDS[] = {L"after", L"AFTER", L"After", L"afte", L"afterx",
                                                  L"before", L"BEFORE", L"bEfOrE", L"befor", L"b"};
        std::wstring keyword = pick_item(rng, KEYWORDS);
        // A keyword for the other side is replaced by the correct spelling of the drawn side. The
        // keyword brings its own first letter, so the drawn one is not added.
        if ((lower == L'a') != (keyword[0] == L'a' || keyword[0] == L'A')) {
            keyword = lower == L'a' ? L"after" : L"before";
        }
        argument += keyword;
        if (!one_in(rng, 10)) {
            argument += L":";
        }
        argument += date_text(rng);
    } else {
        // The coin tosses in the conditions below let a word fall through: half of the u words try
        // -undo, half of the rest -utf8, and what remains is mostly the plain letter.
        argument.push_back(letter);
        if (lower == L's') {
            argument += depth_text(rng);
        } else if (lower == L'u' && one_in(rng, 2)) {
            // The word -undo, in any letter case, and words that are near it.
            static const wchar_t* const UNDO_TAILS[] = {
                L"ndo",    L"NDO",     L"nDo",     L"nd",     L"ndox",  L"ndo:",
                L"ndo:1",  L"ndo ",    L"n\x00f0o", L"ndo:0", L"ndo:12", L"ndo:9999",
                L"ndo:10000", L"ndo:1x", L"ndo:-1", L"Ndo:007", L"ndo::1", L"ndo:\x0661"};
            // The 18 is the length of the list above, as are the 8, 8 and 6 in the branches below.
            // Each must change together with its list, or entries go unused or the index runs past
            // the end.
            argument += UNDO_TAILS[next_below(rng, 18)];
        } else if (lower == L'u' && one_in(rng, 2)) {
            // The word -utf8, and words near it.
            static const wchar_t* const UTF8_TAILS[] = {L"tf8", L"TF8", L"tF8", L"tf", L"tf8x",
                                                        L"tf-8", L"tf8:", L"tf16"};
            argument += UTF8_TAILS[next_below(rng, 8)];
        } else if (lower == L'-' && one_in(rng, 2)) {
            // --help, and words near it.
            static const wchar_t* const HELP_TAILS[] = {L"help", L"HELP", L"Help", L"hel",
                                                        L"helpx", L"h", L"help:", L"-help"};
            argument += HELP_TAILS[next_below(rng, 8)];
        } else if (lower == L'l' && one_in(rng, 2)) {
            static const wchar_t* const PLAN_TAILS[] = {L":", L":plan.txt", L":\\?\\C:\\p",
                                                        L"::", L": ", L"x:plan"};
            argument += PLAN_TAILS[next_below(rng, 6)];
        } else if (one_in(rng, 4)) {
            // A tail on a single-letter switch makes the word invalid, but the model still expects
            // the letter's own effect.
            argument += one_in(rng, 2) ? L"x" : L":1";
        }
    }
    if (one_in(rng, 5)) {
        argument = mutate_text(rng, argument, OPTION_NOISE, 2);
    }
    // The cut may leave nothing at all. argument[0] then reads as a null, and the model takes the
    // word for a name.
    size_t nul = argument.find(L'\0');
    if (nul != std::wstring::npos) {
        argument.resize(nul);
    }
    return argument;
}

wchar_t lower_ascii(wchar_t c) {
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// The limits members are compared as pointers, which shows only whether the filter was attached.
// The values behind them are left to same_limits.
bool same_records(const RunSettings& a, const RunSettings& b) {
    return a.folders == b.folders && a.hidden == b.hidden && a.read_only == b.read_only &&
           a.recurse == b.recurse && a.permanent == b.permanent && a.quiet == b.quiet &&
           a.no_summary == b.no_summary && a.preview == b.preview && a.max_depth == b.max_depth &&
           a.limits == b.limits && a.exit_detail == b.exit_detail &&
           a.nul_lists == b.nul_lists;
}

bool same_limits(const FilterLimits& a, const FilterLimits& b) {
    return a.latest_write == b.latest_write && a.earliest_write == b.earliest_write &&
           a.max_size == b.max_size && a.min_size == b.min_size;
}

// Computes what the rules say into the want copies, runs read_option once on the real records, and
// compares everything, so that a field changed without cause fails the case as much as a wrong
// result does.
int option_case(Rng* rng, CaseReport* report) {
    std::wstring argument = generate_option(rng);
    note_text(report, "argument", argument);

    // The records as an earlier argument left them.
    RunSettings options = {};
    // Odd starting values make a write to a field that the option should leave alone visible.
    options.max_depth = 0xDEADBEEF;
    options.recurse = static_cast<int32_t>(next_below(rng, 2));
    FilterLimits limits = {0x1111, 0x2222, 0x3333333333333333, 0x4444};
    // An earlier -l:FILE keeps its name; on a pass without one, the first
    // names the file.
    OptionPass pass = {};
    pass.last_invalid = 7;
    pass.plain_previews = 2;
    pass.plan_files = static_cast<int>(next_below(rng, 2));
    if (pass.plan_files != 0) {
        pass.plan_file = L"earlier";
    }
    // read_option may change pass, so the state before the call is kept to tell later whether a
    // plan file had already been named.
    const OptionPass pass_before = pass;
    RunSettings want = options;
    FilterLimits want_limits = limits;
    OptionPass want_pass = pass;
    // Every branch that does not set expected leaves the word invalid, and so does a word that no
    // branch takes.
    int expected = OPTION_INVALID;
    bool date_value = false;

    // Only the ASCII dash and slash make an option, so a word led by a look-alike must come back
    // as a name. The comparison also holds is_option_argument to exactly 0 or 1.
    int option = argument[0] == L'-' || argument[0] == L'/';
    if (is_option_argument(argument.c_str()) != option) {
        return fail(report, "is_option_argument gave %d", is_option_argument(argument.c_str()));
    }
    // A lone switch character gets the null as its letter and ends up invalid. The test for null
    // before wcschr below is needed because wcschr would find it at the end of the letter list.
    wchar_t letter = argument.size() > 1 ? lower_ascii(argument[1]) : L'\0';
    // The order of the branches matters. Whole words come before single letters, because -undo
    // would otherwise count as -u with a tail and set permanent. A prefix match together with an
    // exact size means that the word is the keyword and nothing more.
    if (!option) {
        expected = OPTION_NAME;
        want_pass.name_seen = 1;
    } else if (argument.size() == 5 && model_keyword_prefix(argument.substr(1), L"undo") == 0) {
        // -undo, the whole word, in any case of its ASCII letters.
        want_pass.undo = 1;
        expected = OPTION_TAKEN;
    } else if (argument.size() == 6 && argument[1] == L'-' && argument[0] == L'-' &&
               model_keyword_prefix(argument.substr(2), L"help") == 0) {
        // --help, the whole word, is -?.
        want_pass.usage_requested = 1;
        expected = OPTION_TAKEN;
    } else if (argument.size() == 5 && model_keyword_prefix(argument.substr(1), L"utf8") == 0) {
        want_pass.utf8_output = 1;
        expected = OPTION_TAKEN;
    } else if (argument.size() == 2 && letter == L'0') {
        want.nul_lists = 1;
        expected = OPTION_TAKEN;
    } else if (argument.size() > 5 && model_keyword_prefix(argument.substr(1), L"undo") == 0 &&
               argument[5] == L':') {
        // -undo:N: one to four ASCII digits, N at least 1.
        std::wstring digits = argument.substr(6);
        // The digits are checked before stoul sees them, since it throws on a text without a
        // number. 007 gives run 7; 0 and the five digits of 10000 stay invalid, and neither sets
        // permanent, because this branch has already taken the word.
        bool plain = !digits.empty() && digits.size() <= 4 &&
                     digits.find_first_not_of(L"0123456789") == std::wstring::npos;
        unsigned run = plain ? static_cast<unsigned>(std::stoul(digits)) : 0;
        if (run != 0) {
            want_pass.undo = 1;
            want_pass.undo_run = run;
            expected = OPTION_TAKEN;
        }
    } else if (letter == L'l') {
        // -l, or -l:FILE with a FILE of at least one character.
        want.preview = 1;
        // preview is already set at this point, so -lx and -l: are invalid and yet switch the
        // preview on.
        if (argument.size() == 2) {
            ++want_pass.plain_previews;
            expected = OPTION_TAKEN;
        } else if (argument[2] == L':' && argument.size() > 3) {
            ++want_pass.plan_files;
            expected = OPTION_TAKEN;
        }
    } else if (letter != L'\0' && wcschr(L"?dhruznwe", letter) != nullptr) {
        int32_t* flag = letter == L'd'   ? &want.folders
                        : letter == L'h' ? &want.hidden
                        : letter == L'r' ? &want.read_only
                        : letter == L'u' ? &want.permanent
                        : letter == L'n' ? &want.quiet
                        : letter == L'z' ? &want.no_summary
                        : letter == L'e' ? &want.exit_detail
                                         : nullptr;
        // The flag is set before the length is judged, so -hx is expected to return OPTION_INVALID
        // with hidden set. Only ? and w have no flag here, as their marks live in the pass record.
        if (flag != nullptr) {
            *flag = 1;
        } else if (letter == L'?') {
            want_pass.usage_requested = 1;
        } else {
            want_pass.wide_output = 1;
        }
        expected = argument.size() == 2 ? OPTION_TAKEN : OPTION_INVALID;
    } else if (letter == L's') {
        DepthModel m = model_depth(argument);
        // Even an invalid -s turns recursion on. -s:0 stores depth 0 and turns it off again, while
        // a bare -s leaves max_depth at its earlier value.
        want.recurse = 1;
        if (!m.invalid && !m.plain) {
            want.max_depth = m.depth;
            want.recurse = m.depth != 0;
        }
        expected = m.invalid ? OPTION_INVALID : OPTION_TAKEN;
    } else if (letter == L'm') {
        int64_t value = 0;
        bool is_max = false;
        int size = model_size_option(argument.substr(1), &value, &is_max);
        // A recognised keyword attaches the limits even when its value is bad; the limit itself
        // changes only for a valid one.
        if (size >= 0) {
            want.limits = &limits;
        }
        if (size == 0) {
            (is_max ? want_limits.max_size : want_limits.min_size) = value;
        }
        expected = size == 0 ? OPTION_TAKEN : OPTION_INVALID;
    } else if (letter == L'a' || letter == L'b') {
        const wchar_t* keyword = letter == L'a' ? L"after" : L"before";
        if (model_keyword_prefix(argument.substr(1), keyword) == 0) {
            want.limits = &limits;
            size_t rest = 1 + wcslen(keyword);
            uint64_t value = 0;
            bool colon = rest < argument.size() && argument[rest] == L':';
            // The expected date comes from parse_date_limit itself, so this case checks how
            // read_option hands the value on, not how dates are read. After a matching keyword, a
            // missing colon counts as a bad date, not as an invalid option.
            if (colon && parse_date_limit(argument.c_str() + rest + 1, &value, letter == L'b') == 0) {
                (letter == L'a' ? want_limits.earliest_write : want_limits.latest_write) = value;
                expected = OPTION_TAKEN;
                date_value = true;
            } else {
                expected = OPTION_BAD_DATE;
            }
        }
    }

    int result = read_option(argument.c_str(), &options, &limits, &pass);
    if (result != expected) {
        return fail(report, "read_option gave %d, the rules say %d", result, expected);
    }
    // A relative date is read from the clock twice here, a second apart at
    // most.
    if (date_value) {
        uint64_t* got = letter == L'a' ? &limits.earliest_write : &limits.latest_write;
        uint64_t* model = letter == L'a' ? &want_limits.earliest_write : &want_limits.latest_write;
        // The values are unsigned, so the smaller is taken from the larger. Within the tolerance
        // the model adopts the value that was read, which lets the exact comparison below stand; a
        // wider gap is left to fail there.
        if (*got != *model && (*got > *model ? *got - *model : *model - *got) <= 10000000ull) {
            *model = *got;
        }
    }
    // No branch changes want_pass.last_invalid, so read_option must leave the 7 in place even for
    // an invalid word. plan_file is missing here because it is compared on its own below.
    if (!same_records(options, want) || !same_limits(limits, want_limits) ||
        pass.usage_requested != want_pass.usage_requested ||
        pass.wide_output != want_pass.wide_output || pass.name_seen != want_pass.name_seen ||
        pass.last_invalid != want_pass.last_invalid ||
        pass.plain_previews != want_pass.plain_previews ||
        pass.plan_files != want_pass.plan_files || pass.undo != want_pass.undo ||
        pass.utf8_output != want_pass.utf8_output ||
        pass.undo_run != want_pass.undo_run) {
        return fail(report, "the records differ from the rules' (max_depth %u, recurse %d, limits %s, "
                    "max %lld, min %lld)", options.max_depth, options.recurse,
                    options.limits == nullptr ? "none" : "set", static_cast<long long>(limits.max_size),
                    static_cast<long long>(limits.min_size));
    }

    // The first -l:FILE names its file by the text after the colon, in the
    // argument itself; any other argument leaves the name of an earlier one.
    const wchar_t* want_file = expected == OPTION_TAKEN && letter == L'l' &&
                                       argument.size() > 3 && pass_before.plan_files == 0
                                   ? argument.c_str() + 3
                                   : want_pass.plan_file;
    // This compares addresses, not texts: for -l:plan.txt the name must point at the fourth
    // character of the argument, so an equal copy elsewhere would fail.
    if (pass.plan_file != want_file) {
        return fail(report, "read_option left the plan file %s",
                    pass.plan_file == nullptr ? "unset" : escaped_text(pass.plan_file).c_str());
    }

    // The keyword match, for each keyword of the option pass.
    if (argument.size() > 1) {
        std::wstring text = argument.substr(1);
        static const wchar_t* const KEYWORDS[] = {L"max", L"min", L"after", L"before"};
        for (const wchar_t* keyword : KEYWORDS) {
            // The preset shows up a length that was never written. The keyword's length is
            // required whether or not the text matches.
            size_t length = 12345;
            int match = match_keyword_prefix(text.c_str(), keyword, &length);
            if (match != model_keyword_prefix(text, keyword) || length != wcslen(keyword)) {
                return fail(report, "match_keyword_prefix(%s) gave %d and length %u, expected %d",
                            escaped_text(keyword).c_str(), match, static_cast<unsigned>(length),
                            model_keyword_prefix(text, keyword));
            }
        }
    }
    return 0;
}

// ---------------------------------------------------------- parse_integer

const wchar_t NUMBER_NOISE[] = L"0123456789abcdefxXzZ+- \t\n,._\x00e9\xff11\x0661\x3000";

std::wstring generate_number_text(Rng* rng, int radix) {
    static const wchar_t BLANKS[] = L" \t\n\v\f\r";
    std::wstring text;
    for (uint32_t k = one_in(rng, 4) ? 1 + next_below(rng, 3) : 0; k > 0; --k) {
        text.push_back(pick(rng, BLANKS));
    }
    if (one_in(rng, 3)) {
        text.push_back(one_in(rng, 2) ? L'-' : L'+');
    }
    int written = radix;
    if (radix == 0) {
        uint32_t kind = next_below(rng, 3);
        text += kind == 0 ? L"0x" : kind == 1 ? L"0" : L"";
        // The digits are written in the radix that the prefix announces, so that most of these
        // texts are whole numbers before mutation.
        written = kind == 0 ? 16 : kind == 1 ? 8 : 10;
    } else if (radix == 16 && one_in(rng, 2)) {
        text += L"0X";
    }
    // The radixes -1, 1 and 37 are there to be refused, but the text still needs digits. In radix
    // 1 the loop below would never end, and 37 would index past the letter z.
    if (written < 2 || written > 36) {
        written = 10;
    }
    // A value near the 64-bit edges, written in the radix, sometimes longer.
    uint64_t value = 0;
    switch (next_below(rng, 4)) {
    case 0:
        // Draws the five values from two below INT64_MAX to two above it, which covers 2^63, valid
        // only behind a minus.
        value = static_cast<uint64_t>(INT64_MAX) - 2 + next_below(rng, 5);
        break;
    case 1:
        value = UINT64_MAX - next_below(rng, 3);
        break;
    default:
        value = next_value(rng) >> next_below(rng, 64);
        break;
    }
    std::wstring digits;
    // Remainders come lowest digit first, so each goes in at the front. Testing at the end makes
    // the value 0 produce one digit.
    do {
        digits.insert(digits.begin(), L"0123456789abcdefghijklmnopqrstuvwxyz"[value % written]);
        value /= static_cast<uint64_t>(written);
    } while (value != 0);
    if (one_in(rng, 5)) {
        digits += digits_of(rng, 1 + next_below(rng, 3));
    }
    text += digits;
    if (one_in(rng, 2)) {
        text = mutate_text(rng, text, NUMBER_NOISE, 3);
    }
    size_t nul = text.find(L'\0');
    if (nul != std::wstring::npos) {
        text.resize(nul);
    }
    return text;
}

// Keeps digits such as \xff11 out of the comparison with the runtime, which may read them where
// parse_integer's rules do not.
bool all_ascii(const std::wstring& text) {
    for (wchar_t c : text) {
        if (static_cast<unsigned>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

int integer_case(Rng* rng, CaseReport* report) {
    // Radix 0 is repeated to give the prefix rules more draws; -1, 1 and 37 lie just outside what
    // the rules accept.
    static const int RADIXES[] = {0, 0, 0, 0, 2, 8, 10, 10, 16, 16, 36, -1, 1, 37};
    // A null and an empty set must both mean no separators. The set "0" turns a digit into a
    // separator and so tests which of the two is looked at first.
    static const wchar_t* const SEPARATOR_SETS[] = {nullptr, L"", L",", L",", L",_ ", L"0"};
    int radix = pick_item(rng, RADIXES);
    const wchar_t* separators = pick_item(rng, SEPARATOR_SETS);
    std::wstring text = generate_number_text(rng, radix);
    note_text(report, "text", text);
    note_value(report, "radix", radix);
    note_text(report, "separators", separators);

    // When nothing can be read the rules want 0, so the preset exposes a call that leaves value
    // unwritten.
    int64_t value = 0x5A5A5A5A;
    const wchar_t* end = nullptr;
    int result = parse_integer(&value, text.c_str(), &end, radix, separators);
    // Checked before the subtraction, which makes sense only for a pointer into the text. The
    // position just after the last character is allowed.
    if (end == nullptr || end < text.c_str() || end > text.c_str() + text.size()) {
        return fail(report, "end lies outside the text");
    }
    size_t end_at = static_cast<size_t>(end - text.c_str());
    IntegerModel m = model_parse_integer(text, radix, separators);
    if (result != m.result || value != m.value || end_at != m.end) {
        return fail(report, "result %d value %lld end %u; the rules say %d %lld %u", result,
                    static_cast<long long>(value), static_cast<unsigned>(end_at), m.result,
                    static_cast<long long>(m.value), static_cast<unsigned>(m.end));
    }
    // The optional outputs change nothing about the reading.
    if (parse_integer(nullptr, text.c_str(), nullptr, radix, separators) != result) {
        return fail(report, "the result changes without value and end");
    }
    // Without separators, an ASCII text reads as the C runtime reads it.
    bool no_separators = separators == nullptr || separators[0] == L'\0';
    // The radix is limited because the runtime treats one outside 0 and 2 to 36 as an invalid
    // parameter, not as a failed reading.
    if (no_separators && radix >= 0 && radix != 1 && radix <= 36 && all_ascii(text)) {
        wchar_t* runtime_end = nullptr;
        // A successful call does not clear errno, so an ERANGE left by an earlier case would pass
        // for an overflow in this one.
        errno = 0;
        int64_t runtime_value = _wcstoi64(text.c_str(), &runtime_end, radix);
        int range_error = errno == ERANGE;
        size_t runtime_at = static_cast<size_t>(runtime_end - text.c_str());
        // The runtime has no result code, so one is formed: an end at the start of the text means
        // no number, and ERANGE means that the value was clamped.
        int runtime_result = (runtime_at == 0 || range_error) ? 1 : 0;
        if (value != runtime_value || end_at != runtime_at || result != runtime_result) {
            return fail(report, "_wcstoi64 reads %lld, end %u, result %d",
                        static_cast<long long>(runtime_value), static_cast<unsigned>(runtime_at),
                        runtime_result);
        }
    }
    return 0;
}

}  // namespace

// A const object at namespace scope is otherwise internal to its file; extern lets other files
// link to the table. The last entry is all nulls.
extern const Driver OPTION_DRIVERS[] = {
    {"option_pass",
     "read_option on every kind of option word, and match_keyword_prefix, against the rules",
     nullptr, option_case, nullptr},
    {"parse_integer", "parse_integer against its rules and _wcstoi64", nullptr, integer_case,
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
