// Undoing a run: the record read back, the bin listed once, each recorded
// item matched, checked and restored through the shell, the last one first,
// so that a folder comes back before anything that went into it later.
#include "undo/undo_run.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "base/path_limits.h"
#include "base/wine_host.h"
#include "undo/bin_times.h"
#include "undo/recycle_bin.h"
#include "record/record_folder.h"
#include "record/record_reader.h"
#include "undo/restore_place.h"
#include "delete/run_plan.h"
#include "record/run_record.h"
#include "undo/undo_names.h"
#include "io/formatted_output.h"
#include "io/text_output.h"
#include "res/messages.h"

// How the items are shown and counted: the settings of the command line
// (-n, -l) and the tally for -e (null: not kept).
struct UndoReport {
    const RunSettings* settings;
    RunTally* tally;
    RunPlan* plan;             // -l:FILE, or null
    const UndoNames* names;    // the names of the command line
};

// The item's path as its lines show it: from the current folder when it lies
// inside it (compared exactly), else in full.
static const wchar_t* shown_path(const wchar_t* path, const wchar_t* here, size_t here_length) {
    if (here_length != 0 && wcsncmp(path, here, here_length) == 0 && path[here_length] != L'\0') {
        return path + here_length;
    }
    return path;
}

// The line of an item that is not restored: its path and why.
static void echo_refused(unsigned reason, const wchar_t* shown, const UndoReport* report) {
    if (report->settings->quiet) {
        return;
    }
    print_stdout(L"%s - %s\n", shown, message_text(reason));
}

static void echo_restored(const wchar_t* shown, const UndoReport* report) {
    if (report->settings->quiet) {
        return;
    }
    // A preview lists with the word of -l.
    print_stdout(L"%s  %s\n", message_text(report->settings->preview ? MSG_SELECTED : MSG_RESTORED),
                 shown);
}

static void count_refused(const UndoReport* report) {
    if (report->tally != nullptr) {
        ++report->tally->refused;
    }
}

static void count_gone(const UndoReport* report) {
    if (report->tally != nullptr) {
        ++report->tally->unmatched;
    }
}

// A line of the catalogue with its one count.
static void print_counted(FILE* stream, unsigned id, uint32_t count) {
    const wchar_t* text = message_text(id);
    const wchar_t* count_at = wcsstr(text, L"%d");
    if (count_at != nullptr) {
        print_stream(stream, L"%.*s%u%s\n", static_cast<int>(count_at - text), text,
                     static_cast<unsigned>(count), count_at + 2);
    }
}

// How items are compared. Under Wine by the Unix path Wine makes of each: a
// Linux name is matched exactly, and a path reached through another drive
// letter is the same item. Wine makes none for a path whose folder is not
// there (a file that went before its folder did, while the folder is in the
// bin too, or a file whose folder was removed since); such a path is
// compared by its text, exactly. On Windows every path is compared by its
// text without regard to case, as its file systems compare names.
static int compare_text(const wchar_t* a, const wchar_t* b) {
    if (runs_under_wine()) {
        int result = wcscmp(a, b);
        return result < 0 ? -1 : result > 0 ? 1 : 0;
    }
    int result = CompareStringOrdinal(a, -1, b, -1, TRUE);
    return result == CSTR_LESS_THAN ? -1 : result == CSTR_GREATER_THAN ? 1 : 0;
}

static int compare_unix(const char* a, const char* b) {
    int result = strcmp(a, b);
    return result < 0 ? -1 : result > 0 ? 1 : 0;
}

// One entry of the bin's indexes: an item.
struct BinEntry {
    BinItem* item;
};

static int compare_by_text(const void* a, const void* b) {
    return compare_text(static_cast<const BinEntry*>(a)->item->original,
                        static_cast<const BinEntry*>(b)->item->original);
}

static int compare_by_unix(const void* a, const void* b) {
    return compare_unix(static_cast<const BinEntry*>(a)->item->unix_path,
                        static_cast<const BinEntry*>(b)->item->unix_path);
}

// The bin's items sorted twice: all of them by their text, and those with a
// Unix path by it.
struct BinIndex {
    BinEntry* by_text;
    size_t text_count;
    BinEntry* by_unix;
    size_t unix_count;
};

static int make_index(RecycleBin* bin, BinIndex* index) {
    index->by_text = static_cast<BinEntry*>(malloc((bin->count + 1) * sizeof(BinEntry)));
    index->by_unix = static_cast<BinEntry*>(malloc((bin->count + 1) * sizeof(BinEntry)));
    index->text_count = 0;
    index->unix_count = 0;
    if (index->by_text == nullptr || index->by_unix == nullptr) {
        return 1;
    }
    for (size_t i = 0; i < bin->count; ++i) {
        index->by_text[index->text_count++].item = &bin->items[i];
        if (bin->items[i].unix_path != nullptr) {
            index->by_unix[index->unix_count++].item = &bin->items[i];
        }
    }
    qsort(index->by_text, index->text_count, sizeof(BinEntry), compare_by_text);
    qsort(index->by_unix, index->unix_count, sizeof(BinEntry), compare_by_unix);
    return 0;
}

static void release_index(BinIndex* index) {
    free(index->by_text);
    free(index->by_unix);
}

// What matching one recorded item found.
enum : int {
    MATCH_NONE,
    MATCH_ONE,
    MATCH_AMBIGUOUS,
};

struct Match {
    int kind;
    size_t index;
};

static const uint64_t TICKS_PER_SECOND = 10000000;

// 1 when the bin item is the recorded item as far as its facts tell: the
// same last-write time (to the second where the bin tells only that) and,
// for a file, the same size. A folder's size is not compared: Windows' bin
// shows the size of what it holds. An item recorded without facts (a
// record of form 1, or facts that could not be read) is told by its path
// and time alone; a recorded item with facts never matches a bin item that
// shows none.
static int facts_match(const RecordItem& item, const BinItem* candidate) {
    if (!item.known) {
        return 1;
    }
    if (!candidate->known ||
        (!item.folder && (!candidate->size_known || candidate->size != item.size))) {
        return 0;
    }
    if (candidate->written_exact) {
        return candidate->written == item.written;
    }
    // A variant date is rounded to the second: one second either way.
    uint64_t second = item.written / TICKS_PER_SECOND;
    uint64_t shown = candidate->written / TICKS_PER_SECOND;
    return shown + 1 >= second && shown <= second + 1;
}

// Weighs one bin item for the recorded item; keeps the newest.
static void weigh(const RecycleBin& bin, const BinItem* candidate, const RecordItem& item,
                  uint64_t low, uint64_t high, Match* best, uint64_t* best_when) {
    uint64_t when = 0;
    if (candidate->taken || !facts_match(item, candidate) ||
        !recycle_bin_deleted_between(candidate, low, high, &when)) {
        return;
    }
    if (best->kind == MATCH_NONE || when > *best_when) {
        best->kind = MATCH_ONE;
        best->index = static_cast<size_t>(candidate - bin.items);
        *best_when = when;
    } else if (when == *best_when) {
        best->kind = MATCH_AMBIGUOUS;
    }
}

// The bin item that the recorded item went to: its path and a deletion time
// between low and high, the newest of those.
static Match find_match(const RecycleBin& bin, const BinIndex& index, const RecordItem& item,
                        uint64_t low, uint64_t high) {
    const wchar_t* path = item.path;
    Match best = {};
    best.kind = MATCH_NONE;
    uint64_t best_when = 0;
    char* unix_path = wine_unix_path(path);
    if (unix_path != nullptr) {
        const BinEntry* end = index.by_unix + index.unix_count;
        for (const BinEntry* entry = std::lower_bound(
                 static_cast<const BinEntry*>(index.by_unix), end, unix_path,
                 [](const BinEntry& a, const char* key) {
                     return compare_unix(a.item->unix_path, key) < 0;
                 });
             entry != end && compare_unix(entry->item->unix_path, unix_path) == 0; ++entry) {
            weigh(bin, entry->item, item, low, high, &best, &best_when);
        }
    }
    // By the text: the items that have no Unix path to compare with this
    // one's, or all when this one has none.
    const BinEntry* end = index.by_text + index.text_count;
    for (const BinEntry* entry = std::lower_bound(
             static_cast<const BinEntry*>(index.by_text), end, path,
             [](const BinEntry& a, const wchar_t* key) {
                 return compare_text(a.item->original, key) < 0;
             });
         entry != end && compare_text(entry->item->original, path) == 0; ++entry) {
        if (unix_path == nullptr || entry->item->unix_path == nullptr) {
            weigh(bin, entry->item, item, low, high, &best, &best_when);
        }
    }
    wine_free(unix_path);
    return best;
}

// The line's reason for a place that is not free.
static unsigned place_reason(int state) {
    return state == PLACE_TAKEN         ? MSG_PATH_TAKEN
           : state == PLACE_WAY_CHANGED ? MSG_WAY_CHANGED
                                        : MSG_NOT_RESTORED;
}

// 1 when the item is back at its path, of its kind.
static int is_back(const wchar_t* path, int folder) {
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES &&
           ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == (folder != 0);
}

// What became of one recorded item.
enum : int {
    ITEM_STAYS = 0,   // refused: it stays in the bin, and in the record
    ITEM_BACK = 1,    // restored (with -l: would be)
    ITEM_GONE = 2,    // not in the bin, or removed for good: done with
};

// The line and the plan record of an item that is not restored.
static void refuse(unsigned reason, PlanRefusal word, const RecordItem& item,
                   const wchar_t* shown, const UndoReport* report) {
    echo_refused(reason, shown, report);
    run_plan_refused(report->plan, word, shown, item.path);
}

// Restores (or, with -l, lists) one recorded item.
static int undo_item(RecycleBin* bin, const BinIndex& index, const RecordItem& item, uint64_t low,
                     const wchar_t* shown, const UndoReport* report) {
    Match match = find_match(*bin, index, item, low, item.when);
    if (match.kind == MATCH_NONE) {
        // Restored already, or emptied from the bin, or the bin's item of
        // the path is not this one.
        count_gone(report);
        refuse(MSG_NOT_IN_BIN, PLAN_NOT_IN_BIN, item, shown, report);
        return ITEM_GONE;
    }
    if (match.kind == MATCH_AMBIGUOUS) {
        count_refused(report);
        refuse(MSG_BIN_AMBIGUOUS, PLAN_AMBIGUOUS, item, shown, report);
        return ITEM_STAYS;
    }
    bin->items[match.index].taken = 1;
    // Never replaced, never put back through a folder that is not the one
    // it went from; a path that cannot be read is not taken for free. The
    // name is held by a placeholder from the check until the restore.
    HANDLE placeholder = INVALID_HANDLE_VALUE;
    int state = restore_place_check(item.path);
    if (state == PLACE_FREE) {
        state = report->settings->preview ? restore_place_probe(item.path)
                                          : restore_place_take(item.path, &placeholder);
    }
    if (state != PLACE_FREE) {
        count_refused(report);
        refuse(place_reason(state),
               state == PLACE_TAKEN         ? PLAN_PATH_TAKEN
               : state == PLACE_WAY_CHANGED ? PLAN_WAY_CHANGED
                                            : PLAN_NOT_RESTORABLE,
               item, shown, report);
        return ITEM_STAYS;
    }
    if (report->settings->preview) {
        echo_restored(shown, report);
        run_plan_item(report->plan, item.folder, item.path);
        return ITEM_BACK;
    }
    restore_place_release(placeholder);
    // The shell's word alone is not taken: the item must be back.
    if (recycle_bin_restore(bin, match.index) != 0 || !is_back(item.path, item.folder)) {
        count_refused(report);
        echo_refused(MSG_NOT_RESTORED, shown, report);
        return ITEM_STAYS;
    }
    echo_restored(shown, report);
    return ITEM_BACK;
}

// The current folder's full path with a backslash at its end, into here
// (capacity PATH_CHARS); its length, or 0.
static size_t current_folder(wchar_t* here) {
    DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(PATH_CHARS), here);
    if (length == 0 || length + 1 >= PATH_CHARS) {
        here[0] = L'\0';
        return 0;
    }
    if (here[length - 1] != L'\\') {
        here[length++] = L'\\';
        here[length] = L'\0';
    }
    return length;
}

// Lists the chosen items of a run with -u: each was removed for good.
static void report_removed(const RecordRead& record, const unsigned char* chosen,
                           unsigned char* keep, const wchar_t* here, size_t here_length,
                           const UndoReport* report) {
    for (uint32_t i = record.count; i > 0 && !abort_requested; --i) {
        const RecordItem& item = record.items[i - 1];
        if (!chosen[i - 1]) {
            continue;
        }
        keep[i - 1] = 0;
        count_refused(report);
        refuse(MSG_REMOVED_FOR_GOOD, PLAN_REMOVED_FOR_GOOD, item,
               shown_path(item.path, here, here_length), report);
    }
}

static UndoResult undo_record(const RecordRead& record, const unsigned char* chosen,
                              unsigned char* keep, const UndoReport* report) {
    UndoResult result = {};
    result.outcome = UNDO_DONE;
    result.folders = record.folders;
    wchar_t here[PATH_CHARS];
    size_t here_length = current_folder(here);
    if (record.permanent) {
        report_removed(record, chosen, keep, here, here_length, report);
        if (record.unrecorded != 0) {
            count_refused(report);
        }
        return result;
    }
    RecycleBin bin;
    if (recycle_bin_open(&bin) != 0) {
        print_stream(stderr, L"%s\n", message_text(MSG_RECYCLE_BIN_ERROR));
        result.outcome = UNDO_FAILED;
        return result;
    }
    BinIndex index;
    if (make_index(&bin, &index) != 0) {
        release_index(&index);
        recycle_bin_close(&bin);
        print_stream(stderr, L"- %s\n", message_text(MSG_UNKNOWN_ERROR));
        result.outcome = UNDO_FAILED;
        return result;
    }
    for (uint32_t i = record.count; i > 0; --i) {
        if (abort_requested) {
            result.outcome = UNDO_ABORTED;
            break;
        }
        if (!chosen[i - 1]) {
            continue;
        }
        const RecordItem& item = record.items[i - 1];
        // The shell took the item after the item before it was done.
        uint64_t low = i > 1 ? record.items[i - 2].when : record.started;
        int outcome =
            undo_item(&bin, index, item, low, shown_path(item.path, here, here_length), report);
        result.restored += outcome == ITEM_BACK ? 1u : 0u;
        keep[i - 1] = outcome == ITEM_STAYS;
    }
    release_index(&index);
    recycle_bin_close(&bin);
    if (result.outcome == UNDO_DONE && record.unrecorded != 0 && report->names->count == 0) {
        count_refused(report);
        print_counted(stderr, MSG_UNRECORDED_ITEMS, record.unrecorded);
    }
    return result;
}

// After an undo that ended: the record goes (is marked undone) once each of
// its items is back or gone; else it keeps the items that stay. 0 on
// success.
static int settle_record(const wchar_t* path, const RecordRead& record,
                         const unsigned char* keep) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < record.count; ++i) {
        kept += keep[i];
    }
    if (kept == 0) {
        return run_record_mark_undone(path);
    }
    return kept == record.count ? 0 : run_record_rewrite(path, &record, keep);
}

// The names that chose no item of the run, each on a line of its own.
static void report_unchosen(const UndoNames& names, const UndoReport* report) {
    for (int i = 0; i < names.count; ++i) {
        if (!names.names[i].matched) {
            count_gone(report);
            if (!report->settings->quiet) {
                print_stdout(L"%s - %s\n", names.names[i].given, message_text(MSG_NOT_IN_RUN));
            }
        }
    }
}

UndoResult undo_run(const RunSettings* settings, RunTally* tally, const wchar_t* folder,
                    const UndoChoice* choice) {
    UndoNames names;
    UndoResult result = {};
    result.outcome = UNDO_NO_RUN;
    if (undo_names_make(&names, choice->names, choice->name_count, choice->recurse) != 0) {
        print_stream(stderr, L"- %s\n", message_text(MSG_UNKNOWN_ERROR));
        result.outcome = UNDO_FAILED;
        return result;
    }
    UndoReport way = {};
    way.settings = settings;
    way.tally = tally;
    way.plan = choice->plan;
    way.names = &names;
    const UndoReport* report = &way;
    wchar_t path[PATH_CHARS + 64];
    int found = run_record_nth(folder, choice->run, path, PATH_CHARS + 64);
    if (found > 0) {
        undo_names_release(&names);
        return result;
    }
    RecordRead record;
    if (found < 0 || run_record_read(path, &record) != 0) {
        if (found < 0) {
            wchar_t place[PATH_CHARS];
            const wchar_t* shown = folder;
            if (shown == nullptr) {
                shown = run_record_folder(place, PATH_CHARS, 0) != 0 ? place : L"";
            }
            print_stream(stderr, L"%s - \"%s\"\n", message_text(MSG_RUN_RECORD_ERROR), shown);
        } else {
            print_stream(stderr, L"%s - \"%s\"\n", message_text(MSG_RUN_RECORD_ERROR), path);
        }
        undo_names_release(&names);
        result.outcome = UNDO_FAILED;
        return result;
    }
    size_t flags = record.count + 1;
    unsigned char* chosen = static_cast<unsigned char*>(malloc(flags));
    unsigned char* keep = static_cast<unsigned char*>(malloc(flags));
    if (chosen == nullptr || keep == nullptr) {
        free(chosen);
        free(keep);
        run_record_release(&record);
        undo_names_release(&names);
        print_stream(stderr, L"- %s\n", message_text(MSG_UNKNOWN_ERROR));
        result.outcome = UNDO_FAILED;
        return result;
    }
    for (uint32_t i = 0; i < record.count; ++i) {
        chosen[i] = static_cast<unsigned char>(undo_names_choose(&names, record.items[i].path));
        keep[i] = 1;
    }
    result = undo_record(record, chosen, keep, report);
    if (result.outcome == UNDO_DONE) {
        report_unchosen(names, report);
    }
    if (result.outcome == UNDO_DONE && !report->settings->preview &&
        settle_record(path, record, keep) != 0) {
        print_stream(stderr, L"%s - \"%s\"\n", message_text(MSG_RUN_RECORD_ERROR), path);
        result.outcome = UNDO_FAILED;
    }
    free(chosen);
    free(keep);
    run_record_release(&record);
    undo_names_release(&names);
    return result;
}
