// The cost of single platform calls that varnek makes besides the ones the
// delete baseline makes, each timed over many calls in a row:
//
//     call_costs FILE > TARGET
//
// - the natural comparison (StrCmpLogicalW, loaded from SHLWAPI.DLL as varnek
//   loads it) while qsort sorts 10,000 names given in a shuffled order;
// - the same for 10,000 names of 16, 64 and 200 characters that share all
//   but their number (the names of the benchmark's long-name folders), once
//   with StrCmpLogicalW on the whole names and once with varnek's own natural
//   comparison, which passes over the shared start before it calls it;
// - GetFileAttributesW on FILE and on a name beside it that does not exist,
//   FindFirstFileW (with its FindClose) on FILE and on the missing name, and
//   GetFullPathNameW on FILE (under Wine what the missing name costs grows
//   with the number of names in FILE's folder);
// - under Wine the two reads varnek makes of every item it deletes, both by
//   the item's exact Unix path (\\?\unix\...): the read before the shell call
//   on FILE, and the check after it, which meets a name that is gone;
// - GetConsoleMode, GetConsoleScreenBufferInfo and a one-byte WriteFile on the
//   standard output handle, and a one-byte fputc to stdout, so that
//   redirecting standard output (to a file, to the null device) shows what
//   each costs there;
// - a result line ("Deleted   " and a name, 36 bytes with CR LF) put into stdout's
//   buffer, with and without a flush after it: varnek flushes a redirected
//   standard stream after every line, so the difference is what that costs
//   per deleted item;
// - varnek's own result line for an item ("Deleted   " and FILE's path) through
//   its output layer, which writes a redirected standard output as UTF-16 and
//   flushes it after every line;
// - the record of a run, which varnek keeps for -undo: one item record of
//   FILE's path with the clock read that goes with it, as varnek adds it for
//   every item that went, and the end of a record of COSTS_CALLS such items
//   (the last buffer written, the file flushed, named and the folder trimmed),
//   in a folder beside FILE;
// - under Wine the link test of a file item, which opens FILE through its
//   folder's Unix path and reads the name of its handle (its folder's facts
//   are kept from the item before, as in a run), and beside it the final
//   path of FILE's handle opened by its Windows path, which the link test
//   asks where the cheaper test cannot tell.
//
// The results go to standard error, one "name: microseconds per call" line
// each, because standard output is what is being measured.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <initializer_list>

#include "app/process_env.h"
#include "base/wine_host.h"
#include "delete/link_policy.h"
#include "record/run_record.h"
#include "delete/shell_delete.h"
#include "fs/full_path.h"
#include "fs/natural_order.h"
#include "io/stream_mode.h"
#include "io/formatted_output.h"
#include "io/text_output.h"

static const int COSTS_NAMES = 10000;
static const int COSTS_CALLS = 10000;
// Wine looks for a name that is not there through the whole folder (its
// names are matched without regard to case), so in a large folder these
// calls cost milliseconds: fewer of them are timed.
static const int COSTS_MISSING_CALLS = 1000;
// The shared start of the long names, repeated and cut to length; the
// benchmark driver makes its long-name folders the same way.
static const wchar_t COSTS_NAME_STEM[] = L"service.production.nightly-export ";
static const size_t COSTS_LONGEST_NAME = 200;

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

// Times `calls` reads of a path's attributes and reports them under label.
// present says whether the path is there; a read that says otherwise makes
// the result 1.
static int measure_attribute_reads(const LARGE_INTEGER& frequency, const wchar_t* path,
                                   int present, int calls, const char* label) {
    int failed = 0;
    LARGE_INTEGER from;
    LARGE_INTEGER to;
    QueryPerformanceCounter(&from);
    for (int i = 0; i < calls; ++i) {
        if ((GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) != (present != 0)) {
            failed = 1;
        }
    }
    QueryPerformanceCounter(&to);
    report(label, elapsed_us(from, to, frequency), calls);
    return failed;
}

// Sorts COSTS_NAMES names with the comparison given and reports the cost
// of one comparison. With length 0 the names are "file_000123.txt", else
// names of that many characters: the stem, cut to fit, then "_000123.txt".
static int measure_sort(const LARGE_INTEGER& frequency, LogicalCompare routine,
                        const char* label, size_t length) {
    const size_t stride = COSTS_LONGEST_NAME + 1;
    wchar_t** names = static_cast<wchar_t**>(malloc(COSTS_NAMES * sizeof(wchar_t*)));
    wchar_t* text = static_cast<wchar_t*>(malloc(COSTS_NAMES * stride * sizeof(wchar_t)));
    if (!names || !text) {
        free(names);
        free(text);
        return 1;
    }
    const size_t stem_length = wcslen(COSTS_NAME_STEM);
    const size_t number_part = 11;  // "_000123.txt"
    // A stride that is prime to the count visits every number once, in an
    // order far from sorted.
    for (int i = 0; i < COSTS_NAMES; ++i) {
        wchar_t* name = text + i * stride;
        names[i] = name;
        int number = (i * 7919) % COSTS_NAMES;
        if (length == 0) {
            swprintf(name, stride, L"file_%06d.txt", number);
            continue;
        }
        size_t start = length - number_part;
        for (size_t k = 0; k < start; ++k) {
            name[k] = COSTS_NAME_STEM[k % stem_length];
        }
        swprintf(name + start, stride - start, L"_%06d.txt", number);
    }
    costs_compare_routine = routine;
    costs_compare_calls = 0;
    LARGE_INTEGER from;
    LARGE_INTEGER to;
    QueryPerformanceCounter(&from);
    qsort(names, COSTS_NAMES, sizeof(wchar_t*), compare_names);
    QueryPerformanceCounter(&to);
    double total = elapsed_us(from, to, frequency);
    report(label, total, costs_compare_calls);
    if (length == 0) {
        fprintf(stderr, "sorting %d names: %.1f ms, %.2f us per name\n", COSTS_NAMES,
                total / 1000, total / COSTS_NAMES);
    }
    free(names);
    free(text);
    return 0;
}

static int WINAPI program_natural_order(const wchar_t* left, const wchar_t* right) {
    return compare_names_natural(left, right);
}

// The system routine on whole names, and the program's natural order, on
// the names of every length.
static int measure_sorts(const LARGE_INTEGER& frequency) {
    HMODULE library = LoadLibraryW(L"SHLWAPI.DLL");
    if (!library) {
        return 1;
    }
    // GetProcAddress gives a generic function pointer; going through void*
    // turns it into the routine's own type.
    LogicalCompare system = reinterpret_cast<LogicalCompare>(
        reinterpret_cast<void*>(GetProcAddress(library, "StrCmpLogicalW")));
    if (!system) {
        return 1;
    }
    int failed = measure_sort(frequency, system, "StrCmpLogicalW", 0);
    for (size_t length : {static_cast<size_t>(16), static_cast<size_t>(64), COSTS_LONGEST_NAME}) {
        char label[128];
        snprintf(label, sizeof label, "StrCmpLogicalW, %u-character names sharing a start",
                 static_cast<unsigned>(length));
        failed |= measure_sort(frequency, system, label, length);
        snprintf(label, sizeof label,
                 "varnek's natural comparison, %u-character names sharing a start",
                 static_cast<unsigned>(length));
        failed |= measure_sort(frequency, program_natural_order, label, length);
    }
    return failed;
}

// The record of a run of COSTS_CALLS items of path, in a folder beside it
// that is removed again.
static int measure_record(const LARGE_INTEGER& frequency, const wchar_t* path) {
    wchar_t folder[MAX_PATH + 32];
    const wchar_t* name = wcsrchr(path, L'\\');
    size_t length = name != nullptr ? static_cast<size_t>(name - path) : 0;
    if (length == 0 || length + 16 >= MAX_PATH) {
        return 1;
    }
    swprintf(folder, MAX_PATH + 32, L"%.*ls\\record-costs", static_cast<int>(length), path);
    if (!CreateDirectoryW(folder, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        return 1;
    }
    LARGE_INTEGER from;
    LARGE_INTEGER to;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    RunRecord record;
    run_record_init(&record, folder, 0, 0,
                    (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
    QueryPerformanceCounter(&from);
    for (int i = 0; i < COSTS_CALLS; ++i) {
        GetSystemTimeAsFileTime(&now);
        ItemFacts facts = {1, 1234, (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime};
        run_record_item(&record, 0, path,
                        (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime,
                        &facts);
    }
    QueryPerformanceCounter(&to);
    report("the record of one item (run_record_item and its clock read)",
           elapsed_us(from, to, frequency), COSTS_CALLS);
    QueryPerformanceCounter(&from);
    int failed = run_record_finish(&record, STOP_NONE,
                                   (static_cast<uint64_t>(now.dwHighDateTime) << 32) |
                                       now.dwLowDateTime);
    QueryPerformanceCounter(&to);
    char label[96];
    snprintf(label, sizeof label, "the end of a record of %d items (run_record_finish)",
             COSTS_CALLS);
    report(label, elapsed_us(from, to, frequency), 1);
    // The folder holds the one record now.
    WIN32_FIND_DATAW found;
    wchar_t pattern[MAX_PATH + 40];
    swprintf(pattern, MAX_PATH + 40, L"%ls\\*.run", folder);
    HANDLE search = FindFirstFileW(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) {
        failed = 1;
    } else {
        do {
            wchar_t file[MAX_PATH + 80];
            swprintf(file, MAX_PATH + 80, L"%ls\\%ls", folder, found.cFileName);
            DeleteFileW(file);
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(folder);
    return failed;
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
    // The program's natural order takes its lock and loads its routine the
    // way the program does.
    if (init_environment(argc, argv) != 0) {
        fputs("call_costs: start-up failed\n", stderr);
        return 2;
    }
    int failed = measure_sorts(frequency);

    failed |= measure_attribute_reads(frequency, file, 1, COSTS_CALLS,
                                      "GetFileAttributesW on an existing file");

    // A name beside FILE that is not there: what asking about an item that
    // has gone costs.
    size_t file_length = wcslen(file);
    wchar_t* missing = static_cast<wchar_t*>(malloc((file_length + 16) * sizeof(wchar_t)));
    if (!missing) {
        return 2;
    }
    swprintf(missing, file_length + 16, L"%ls.missing", file);
    failed |= measure_attribute_reads(frequency, missing, 0, COSTS_MISSING_CALLS,
                                      "GetFileAttributesW on a missing file");

    WIN32_FIND_DATAW found;
    QueryPerformanceCounter(&from);
    for (int i = 0; i < COSTS_CALLS; ++i) {
        HANDLE search = FindFirstFileW(file, &found);
        if (search == INVALID_HANDLE_VALUE) {
            failed = 1;
        } else {
            FindClose(search);
        }
    }
    QueryPerformanceCounter(&to);
    report("FindFirstFileW and FindClose on an existing file", elapsed_us(from, to, frequency),
           COSTS_CALLS);

    QueryPerformanceCounter(&from);
    for (int i = 0; i < COSTS_MISSING_CALLS; ++i) {
        HANDLE search = FindFirstFileW(missing, &found);
        if (search != INVALID_HANDLE_VALUE) {
            FindClose(search);
            failed = 1;
        }
    }
    QueryPerformanceCounter(&to);
    report("FindFirstFileW on a missing file", elapsed_us(from, to, frequency),
           COSTS_MISSING_CALLS);

    // The same two reads the way varnek makes them under Wine: by the exact
    // Unix path, where a name that is gone costs no search of its folder.
    wchar_t exact[2 * MAX_PATH + 16];
    size_t exact_length = unix_item_path(file, exact, 2 * MAX_PATH);
    if (exact_length != 0) {
        failed |= measure_attribute_reads(
            frequency, exact, 1, COSTS_CALLS,
            "GetFileAttributesW on an existing file by its exact Unix path");
        wcscpy(exact + exact_length, L".missing");
        failed |= measure_attribute_reads(
            frequency, exact, 0, COSTS_CALLS,
            "GetFileAttributesW on a missing file by its exact Unix path");
    }
    free(missing);

    failed |= measure_record(frequency, file);

    if (runs_under_wine()) {
        FolderFinalPath* kept = static_cast<FolderFinalPath*>(calloc(1, sizeof(FolderFinalPath)));
        if (kept == nullptr || file_is_link(file, kept) != 0) {
            failed = 1;
        } else {
            QueryPerformanceCounter(&from);
            for (int i = 0; i < COSTS_CALLS; ++i) {
                failed |= file_is_link(file, kept);
            }
            QueryPerformanceCounter(&to);
            report("the link test of a file under Wine (file_is_link, an open by the Unix path and "
                   "the handle's name)",
                   elapsed_us(from, to, frequency), COSTS_CALLS);
        }
        free(kept);
        // What the link test asks where the cheaper one cannot tell: the
        // file's final path, by its Windows path.
        wchar_t reached[FOLDER_FINAL_CHARS + MAX_PATH];
        QueryPerformanceCounter(&from);
        for (int i = 0; i < COSTS_CALLS; ++i) {
            if (final_path_name(file, 0, reached, FOLDER_FINAL_CHARS + MAX_PATH) == 0) {
                failed = 1;
            }
        }
        QueryPerformanceCounter(&to);
        report("the final path of a file (final_path_name, an open by the Windows path and "
               "GetFinalPathNameByHandleW)",
               elapsed_us(from, to, frequency), COSTS_CALLS);
    }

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

    // Last, because the stream is UTF-16 from here on, as in a run of varnek
    // with its standard output redirected.
    select_stream_encoding(stdout, ENCODING_UTF16);
    QueryPerformanceCounter(&from);
    for (int i = 0; i < COSTS_CALLS; ++i) {
        if (print_stdout(L"Deleted   %s\n", file) < 0) {
            failed = 1;
        }
    }
    QueryPerformanceCounter(&to);
    report("varnek's result line for FILE, UTF-16 and flushed", elapsed_us(from, to, frequency),
           COSTS_CALLS);
    return failed;
}
