// The full path of a name without a base, held against GetFullPathNameW with
// a buffer large enough for any path: relative and absolute names, rooted
// and drive-relative ones, UNC and prefixed ones, with ".", ".." and repeated
// or forward separators, some of them near the 260 characters that the
// deletion gives the full path. The result must be the system's full path
// when it fits the caller's capacity and 0 when it does not.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>

#include "fs/full_path.h"
#include "random_cases.h"

namespace {

const size_t BIG = 32768;

template <size_t N>
const wchar_t* pick(Rng* rng, const wchar_t* const (&choices)[N]) {
    return choices[next_below(rng, static_cast<uint32_t>(N))];
}

const wchar_t* const PREFIXES[] = {
    L"", L"", L"", L"\\", L"/", L"C:", L"c:\\", L"C:/", L"Z:\\tmp\\", L"z:/tmp/", L".\\",
    L"..\\", L"../", L"\\\\srv\\share\\", L"//srv/share/", L"\\\\?\\C:\\", L"\\\\.\\", L"D:",
    L"\\\\",
};

const wchar_t* const COMPONENTS[] = {
    L"a", L"bb", L"Dir", L"x.txt", L".", L"..", L"..", L".", L"...", L"sp ace", L"dot.",
    L"blank ", L"nul.txt", L"A~1",
};

const wchar_t* const SEPARATORS[] = {L"\\", L"\\", L"/", L"\\\\", L"//", L"\\/", L"/\\"};

std::wstring generate_name(Rng* rng) {
    std::wstring name = pick(rng, PREFIXES);
    uint32_t components = next_below(rng, 7);
    for (uint32_t k = 0; k < components; ++k) {
        if (k > 0) {
            name += pick(rng, SEPARATORS);
        }
        if (next_below(rng, 12) == 0) {
            // A long component brings the full path near 260 characters.
            name.append(150 + next_below(rng, 120), static_cast<wchar_t>(L'a' + k));
        } else {
            name += pick(rng, COMPONENTS);
        }
    }
    if (next_below(rng, 6) == 0) {
        name += pick(rng, SEPARATORS);
    }
    return name;
}

TEST(FullPathOracle, FullPathsAreTheSystemsWhereTheyFit) {
    Rng rng = {0x7137449123EF65CDull};
    static wchar_t system_path[BIG];
    static wchar_t path[BIG];
    int fitted = 0;
    int too_long = 0;
    for (int n = 0; n < 4000; ++n) {
        std::wstring name = generate_name(&rng);
        DWORD exact = GetFullPathNameW(name.c_str(), static_cast<DWORD>(BIG), system_path, nullptr);
        ASSERT_LT(exact, BIG) << testing::PrintToString(name);

        // Mostly the deletion's 260, otherwise a capacity around the length.
        size_t capacity = 260;
        if (exact != 0 && next_below(&rng, 3) == 0) {
            capacity = exact + next_below(&rng, 3);
            capacity = capacity >= 1 ? capacity - 1 : 0;
        } else if (next_below(&rng, 20) == 0) {
            capacity = 0;
        }
        size_t expected = (exact != 0 && exact < capacity) ? exact : 0;
        wmemset(path, L'#', BIG);
        path[BIG - 1] = L'\0';
        size_t length = join_full_path(nullptr, name.c_str(), path, capacity);
        ASSERT_EQ(length, expected) << "case " << n << ": " << testing::PrintToString(name)
                                    << " capacity " << capacity << ", the system "
                                    << testing::PrintToString(std::wstring(system_path));
        if (expected != 0) {
            ASSERT_EQ(std::wstring(path), std::wstring(system_path))
                << "case " << n << ": " << testing::PrintToString(name);
            fitted += 1;
        } else if (exact != 0) {
            too_long += 1;
        }

        // Without a buffer: the length the full path would have.
        ASSERT_EQ(join_full_path(nullptr, name.c_str(), nullptr, 0), static_cast<size_t>(exact))
            << "case " << n << " without a buffer: " << testing::PrintToString(name);
    }
    // The generator must reach both outcomes often enough to matter.
    EXPECT_GT(fitted, 1000);
    EXPECT_GT(too_long, 300);
}

}  // namespace
