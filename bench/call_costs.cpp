// The cost of single platform calls that varnek makes besides the ones the
// delete baseline makes, each timed over many calls in a row:
//
//     call_costs FILE > TARGET
//
// - the natural comparison (StrCmpLogicalW, loaded from SHLWAPI.DLL as varnek
//   loads it) while qsort sorts 10,000 names given in a shuffled order;
// - GetFileAttributesW and GetFullPathNameW on FILE;
// - GetConsoleMode, GetConsoleScreenBufferInfo and a one-byte WriteFile on the
//   standard output handle, and a one-byte fputc to stdout, so that
//   redirecting standard output (to a file, to the null device) shows what
//   each costs there;
// - a result line ("Deleted   " and a name, 36 bytes with CR LF) put into stdout's
//   buffer, with and without a flush after it: varnek flushes a redirected
//   standard stream after every line, so the difference is what that costs
//   per deleted item.
//
// The results go to standard error, one "name: microseconds per call" line
// each, because standard output is what is being measured.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

static const int COSTS_NAMES = 10000;
static const int COSTS_CALLS = 10000;

typedef int(WINAPI* LogicalCompare)(const wchar_t* left, const wchar_t* right);

// The comparison routine for qsort, which passes no context: the loaded
// routine and the count of calls live here for the one sort.
static LogicalCompare costs_compare_routine = nullptr;
static long costs_compare_calls = 0;

static int compare_names(const void* left, const void* right) {
    costs_compare_calls += 1;
    return costs_compare_routine(*static_cast<const wchar_t* const*>(left),
                                 *static_cast<const wchar_t* const*>(right));
}

static double elapsed_us(const LARGE_INTEGER& from, const LARGE_INTEGER& to,
                         const LARGE_INTEGER& frequency) {
    return static_cast<double>(to.QuadPart - from.QuadPart) * 1e6 /
           static_cast<double>(frequency.QuadPart);
}

static void report(const char* name, double total_us, long calls) {
    fprintf(stderr, "%s: %.2f us per call (%ld calls)\n", name, total_us / calls, calls);
}

static int measure_sort(const LARGE_INTEGER& frequency) {
    HMODULE library = LoadLibraryW(L"SHLWAPI.DLL");
    if (!library) {
        return 1;
    }
    // GetProcAddress gives a generic function pointer; going through void*
    // turns it into the routine's own type.
    costs_compare_routine = reinterpret_cast<LogicalCompare>(
        reinterpret_cast<void*>(GetProcAddress(library, "StrCmpLogicalW")));
    if (!costs_compare_routine) {
        return 1;
    }
    wchar_t** names = static_cast<wchar_t**>(malloc(COSTS_NAMES * sizeof(wchar_t*)));
    wchar_t* text = static_cast<wchar_t*>(malloc(COSTS_NAMES * 16 * sizeof(wchar_t)));
    if (!names || !text) {
        free(names);
        free(text);
        return 1;
    }
    // A stride that is prime to the count visits every number once, in an
    // order far from sorted.
    for (int i = 0; i < COSTS_NAMES; ++i) {
        names[i] = text + i * 16;
        swprintf(names[i], 16, L"file_%06d.txt", (i * 7919) % COSTS_NAMES);
    }
    LARGE_INTEGER from;
    LARGE_INTEGER to;
    QueryPerformanceCounter(&from);
    qsort(names, COSTS_NAMES, sizeof(wchar_t*), compare_names);
    QueryPerformanceCounter(&to);
    double total = elapsed_us(from, to, frequency);
    report("StrCmpLogicalW", total, costs_compare_calls);
    fprintf(stderr, "sorting %d names: %.1f ms, %.2f us per name\n", COSTS_NAMES, total / 1000,
            total / COSTS_NAMES);
    free(names);
    free(text);
    return 0;
}

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        fputs("usage: call_costs FILE > TARGET\n", stderr);
        return 2;
    }
    const wchar_t* file = argv[1];
    LARGE_INTEGER frequency;
    LARGE_INTEGER from;
    LARGE_INTEGER to;
    QueryPerformanceFrequency(&frequency);
    int failed = measure_sort(frequency);

    QueryPerformanceCounter(&from);
    for (int i = 0; i < COSTS_CALLS; ++i) {
        if (GetFileAttributesW(file) == INVALID_FILE_ATTRIBUTES) {
            failed = 1;
        }
    }
    QueryPerformanceCounter(&to);
    report("GetFileAttributesW", elapsed_us(from, to, frequency), COSTS_CALLS);

    wchar_t full[MAX_PATH];
    QueryPerformanceCounter(&from);
    for (int i = 0; i < COSTS_CALLS; ++i) {
        if (GetFullPathNameW(file, MAX_PATH, full, nullptr) == 0) {
            failed = 1;
        }
    }
    QueryPerformanceCounter(&to);
    report("GetFullPathNameW", elapsed_us(from, to, frequency), COSTS_CALLS);

    // On anything but a console these two fail; the time is what the
    // failure costs.
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    QueryPerformanceCounter(&from);
    for (int i = 0; i < COSTS_CALLS; ++i) {
        GetConsoleMode(output, &mode);
    }
    QueryPerformanceCounter(&to);
    report("GetConsoleMode on standard output", elapsed_us(from, to, frequency), COSTS_CALLS);

    CONSOLE_SCREEN_BUFFER_INFO info;
    QueryPerformanceCounter(&from);
    for (int i = 0; i < COSTS_CALLS; ++i) {
        GetConsoleScreenBufferInfo(output, &info);
    }
    QueryPerformanceCounter(&to);
    report("GetConsoleScreenBufferInfo on standard output", elapsed_us(from, to, frequency),
           COSTS_CALLS);

    DWORD written = 0;
    QueryPerformanceCounter(&from);
    for (int i = 0; i < COSTS_CALLS; ++i) {
        if (!WriteFile(output, "x", 1, &written, nullptr)) {
            failed = 1;
        }
    }
    QueryPerformanceCounter(&to);
    report("WriteFile of one byte to standard output", elapsed_us(from, to, frequency),
           COSTS_CALLS);

    // The runtime's stream: on a character device it keeps no buffer, so
    // every byte is a write of its own through the runtime's checks.
    QueryPerformanceCounter(&from);
    for (int i = 0; i < COSTS_CALLS; ++i) {
        if (fputc('x', stdout) == EOF) {
            failed = 1;
        }
    }
    fflush(stdout);
    QueryPerformanceCounter(&to);
    report("fputc of one byte to stdout", elapsed_us(from, to, frequency), COSTS_CALLS);

    static const char line[] = "Deleted   file_000123.txt, a name.\n";
    const size_t line_bytes = sizeof(line) - 1;
    QueryPerformanceCounter(&from);
    for (int i = 0; i < COSTS_CALLS; ++i) {
        if (fwrite(line, 1, line_bytes, stdout) != line_bytes) {
            failed = 1;
        }
    }
    fflush(stdout);
    QueryPerformanceCounter(&to);
    report("fwrite of a 36-byte line to stdout, buffered", elapsed_us(from, to, frequency),
           COSTS_CALLS);

    QueryPerformanceCounter(&from);
    for (int i = 0; i < COSTS_CALLS; ++i) {
        if (fwrite(line, 1, line_bytes, stdout) != line_bytes || fflush(stdout) != 0) {
            failed = 1;
        }
    }
    QueryPerformanceCounter(&to);
    report("fwrite of a 36-byte line to stdout and fflush", elapsed_us(from, to, frequency),
           COSTS_CALLS);
    return failed;
}
