// The record of a run: its times and path fields, a record written and read
// back, its byte bound, the newest record and the mark of an undo, and the
// trimming of the folder to the newest records.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "record/record_fields.h"
#include "record/record_folder.h"
#include "record/record_reader.h"
#include "record/run_record.h"
#include "temp_folder.h"

namespace {

// Ticks in one second: a FILETIME counts steps of 100 nanoseconds.
const uint64_t SECOND = 10000000;
// 2026-12-21T14:30:15.1234567Z
const uint64_t A_MOMENT = 134423370151234567ULL;

// The buffer starts full of x, so a terminator the writer left out is not supplied by zeroed
// memory. The text itself is 28 characters long.
std::string time_text(uint64_t ticks) {
    char out[64];
    memset(out, 'x', sizeof out);
    record_time_text(ticks, out);
    return out;
}

TEST(RecordTime, IsUtcWithSevenDecimalsAndReadsBackExactly) {
    EXPECT_EQ(time_text(A_MOMENT), "2026-12-21T14:30:15.1234567Z");
    EXPECT_EQ(time_text(0), "1601-01-01T00:00:00.0000000Z");
    // Taking the 1234567 ticks off leaves a whole second, which still shows all seven decimals.
    EXPECT_EQ(time_text(A_MOMENT - 1234567), "2026-12-21T14:30:15.0000000Z");
    // Past the year 9999 (and past the largest FILETIME) the epoch stands in.
    EXPECT_EQ(time_text(2650467744000000000ULL), "1601-01-01T00:00:00.0000000Z");
    EXPECT_EQ(time_text(0xFFFFFFFFFFFFFFFFULL), "1601-01-01T00:00:00.0000000Z");
    // The last moment is one tick below the first value above that falls back to the epoch, so the
    // two together fix the upper limit.
    const uint64_t moments[] = {0, 1, SECOND - 1, A_MOMENT, A_MOMENT + 9999999,
                                // 2000-02-29T23:59:59.9999999Z, a leap day's last tick,
                                // and the last tick of 9999.
                                125963423999999999ULL, 2650467743999999999ULL};
    for (uint64_t moment : moments) {
        std::string text = time_text(moment);
        // Starts at 1 so that the moment 0 would fail if the parser reported success without
        // storing a value.
        uint64_t back = 1;
        EXPECT_EQ(record_parse_time(text.c_str(), text.size(), &back), 0) << text;
        EXPECT_EQ(back, moment) << text;
    }
}

// 1900 is divisible by 4 but also by 100 and not by 400, so its February has 28 days.
TEST(RecordTime, RefusesEveryOtherText) {
    const char* const texts[] = {
        "",
        "2026-12-21T14:30:15.123456Z",    // six decimals
        "2026-12-21T14:30:15.12345678Z",  // eight
        "2026-12-21T14:30:15.1234567",    // no Z
        "2026-12-21 14:30:15.1234567Z",   // no T
        "2026-02-30T14:30:15.1234567Z",   // no such day
        "2001-02-29T14:30:15.1234567Z",   // no leap year (Wine's SystemTimeToFileTime takes it)
        "1900-02-29T00:00:00.0000000Z",
        "2026-04-31T00:00:00.0000000Z",
        "2026-12-21T24:00:00.0000000Z",   // no such hour
        "2026-12-21T14:60:15.1234567Z",
        "2026-12-21T14:30:60.1234567Z",
        "2026-13-21T14:30:15.1234567Z",
        "+026-12-21T14:30:15.1234567Z",
        "2026-12-21T14:30:15.123456 Z",
        "1600-12-31T23:59:59.9999999Z",   // before the FILETIME epoch
    };
    for (const char* text : texts) {
        // The 77 is a marker: a refused text must leave the caller's value as it was.
        uint64_t ticks = 77;
        EXPECT_EQ(record_parse_time(text, strlen(text), &ticks), 1) << text;
        EXPECT_EQ(ticks, 77u) << text;
    }
}

// A result of length 0 means refusal here, so it is turned into a text that no valid field in
// these tests yields. The capacity is in UTF-16 units and includes the terminator.
std::wstring unescaped(const std::string& field, size_t capacity = 512) {
    std::vector<wchar_t> out(capacity, L'#');
    size_t length = record_unescape_text(field.data(), field.size(), out.data(), capacity);
    if (length == 0) {
        return L"<refused>";
    }
    EXPECT_EQ(out[length], L'\0');
    return std::wstring(out.data(), length);
}

TEST(RecordPath, UndoesThePlanEscapesOfEveryText) {
    const wchar_t* const texts[] = {
        L"C:\\work\\a.txt",
        L"Z:\\tmp\\100%\\x",
        L"tab\there\r\nand\x7f",
        (L"n\x00e9" L"e \x65e5\x672c\x8a9e"),
        L"\xd83d\xde00 smile",
        // Lone surrogates of a Windows name.
        L"a\xd800z",
        L"\xdc00",
        L"\xdbff\xdbff\xdfff",
    };
    for (const wchar_t* text : texts) {
        char field[4096];
        size_t length = field_escape_text(text, field, sizeof field);
        ASSERT_NE(length, 0u);
        EXPECT_EQ(unescaped(std::string(field, length)), text) << field;
    }
}

// Escapes are judged by the bytes they stand for: %C0%80 is refused like the raw overlong pair,
// while the escaped bytes of a lone surrogate pass in the test above.
TEST(RecordPath, RefusesAFieldThatIsNotOfTheForm) {
    const char* const fields[] = {
        "",
        "a%2",            // an escape cut short
        "a%zz",
        "a%2g",
        "%00",            // a NUL
        "a\x01z",         // a control byte unescaped
        "a\x7fz",
        "\xe9t\xe9",      // Latin-1, no UTF-8
        "\xc0\x80",       // overlong
        "%C0%80",
        "\xe6\x97",       // cut short
        "\xf4\x90\x80\x80", // beyond U+10FFFF
    };
    for (const char* field : fields) {
        EXPECT_EQ(unescaped(field), L"<refused>") << field;
    }
    // Three characters and the terminator need 4 units, so a capacity of 3 refuses the field.
    EXPECT_EQ(unescaped("abc", 4), L"abc");
    EXPECT_EQ(unescaped("abc", 3), L"<refused>");
    // The limit counts units, not input bytes: these four bytes become a surrogate pair, which
    // needs 3 units with its terminator.
    EXPECT_EQ(unescaped("\xf0\x9f\x98\x80", 3), L"\xd83d\xde00");
    EXPECT_EQ(unescaped("\xf0\x9f\x98\x80", 2), L"<refused>");
}

class RunRecordTest : public TempFolderTest {
protected:
    RunRecordTest() : TempFolderTest(L"record_") {}

    // The names of the folder's files, sorted.
    std::vector<std::wstring> names() const {
        std::vector<std::wstring> found;
        WIN32_FIND_DATAW entry;
        HANDLE search = FindFirstFileW((folder_ + L"\\*").c_str(), &entry);
        if (search == INVALID_HANDLE_VALUE) {
            return found;
        }
        do {
            // Folders are skipped, which also drops the entries for the folder itself and its
            // parent.
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                found.push_back(entry.cFileName);
            }
        } while (FindNextFileW(search, &entry));
        FindClose(search);
        // The order in which a search returns entries depends on the file system. As the stamps
        // are hex of fixed width, sorting by name puts records in order of time, and the tests
        // index into the result on that ground.
        std::sort(found.begin(), found.end());
        return found;
    }

    // Gives 16 hex digits of stamp, a dash and 8 digits of process id. The stamp is printed in two
    // halves because unsigned long has 32 bits on Windows; the zero padding keeps the order of
    // names equal to the order of stamps.
    static std::wstring stamp_name(uint64_t stamp, uint32_t pid, const wchar_t* extension) {
        wchar_t name[64];
        swprintf(name, 64, L"%08lX%08lX-%08lX%ls", static_cast<unsigned long>(stamp >> 32),
                 static_cast<unsigned long>(stamp & 0xFFFFFFFF), static_cast<unsigned long>(pid),
                 extension);
        return name;
    }

    // A record of a run written through the writer.
    std::wstring write_run(const std::vector<std::wstring>& paths, uint64_t started,
                           uint64_t ended, int permanent = 0, int folders = 0,
                           RunStop stopped = STOP_NONE) {
        RunRecord record;
        run_record_init(&record, folder_.c_str(), permanent, folders, started);
        for (size_t i = 0; i < paths.size(); ++i) {
            // Every third item's facts could not be read.
            ItemFacts facts = {i % 3 != 2, 1000 * i, started - (i + 1) * SECOND};
            run_record_item(&record, static_cast<int>(i % 2), paths[i].c_str(),
                            started + (i + 1) * SECOND, &facts);
        }
        EXPECT_EQ(run_record_finish(&record, stopped, ended), 0);
        return file(stamp_name(ended, GetCurrentProcessId(), L".run"));
    }
};

TEST_F(RunRecordTest, ARunWithoutItemsWritesNothing) {
    RunRecord record;
    run_record_init(&record, folder_.c_str(), 0, 0, A_MOMENT);
    EXPECT_EQ(run_record_finish(&record, STOP_ABORTED, A_MOMENT + SECOND), 0);
    EXPECT_TRUE(names().empty());
    wchar_t newest[MAX_PATH + 64];
    EXPECT_EQ(run_record_newest(folder_.c_str(), newest, MAX_PATH + 64), 1);
}

TEST_F(RunRecordTest, WritesItsRecordsInOrderAndReadsThemBack) {
    std::vector<std::wstring> paths = {L"C:\\work\\a.txt", L"C:\\work\\box",
                                       L"Z:\\tmp\\100%\\\x65e5\x672c.txt", L"C:\\t\ta\xd800"};
    std::wstring path = write_run(paths, A_MOMENT, A_MOMENT + 9 * SECOND, 0, 1, STOP_ABORTED);
    EXPECT_EQ(names(), std::vector<std::wstring>({stamp_name(A_MOMENT + 9 * SECOND,
                                                              GetCurrentProcessId(), L".run")}));
    EXPECT_EQ(read_bytes(path),
              "varnek-run\t2\n"
              "started\t2026-12-21T14:30:15.1234567Z\n"
              "action\ttrash\n"
              "take\tfiles-and-folders\n"
              "item\tfile\t2026-12-21T14:30:16.1234567Z\t0\t2026-12-21T14:30:14.1234567Z\t"
              "C:\\work\\a.txt\n"
              "item\tfolder\t2026-12-21T14:30:17.1234567Z\t1000\t2026-12-21T14:30:13.1234567Z\t"
              "C:\\work\\box\n"
              "item\tfile\t2026-12-21T14:30:18.1234567Z\t-\t-\t"
              "Z:\\tmp\\100%25\\\xe6\x97\xa5\xe6\x9c\xac.txt\n"
              "item\tfolder\t2026-12-21T14:30:19.1234567Z\t3000\t2026-12-21T14:30:11.1234567Z\t"
              "C:\\t%09a%ED%A0%80\n"
              "stopped\taborted\n"
              "ended\t2026-12-21T14:30:24.1234567Z\n"
              "end\t4\n");

    RecordRead read;
    ASSERT_EQ(run_record_read(path.c_str(), &read), 0);
    EXPECT_EQ(read.started, A_MOMENT);
    EXPECT_EQ(read.ended, A_MOMENT + 9 * SECOND);
    EXPECT_EQ(read.permanent, 0);
    EXPECT_EQ(read.folders, 1);
    EXPECT_EQ(read.stopped, 1);
    EXPECT_EQ(read.unrecorded, 0u);
    ASSERT_EQ(read.count, paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(read.items[i].path, paths[i]);
        EXPECT_EQ(read.items[i].folder, static_cast<int>(i % 2));
        EXPECT_EQ(read.items[i].when, A_MOMENT + (i + 1) * SECOND);
        EXPECT_EQ(read.items[i].known, i % 3 != 2 ? 1 : 0);
        if (i % 3 != 2) {
            EXPECT_EQ(read.items[i].size, 1000 * i);
            EXPECT_EQ(read.items[i].written, A_MOMENT - (i + 1) * SECOND);
        }
    }
    EXPECT_EQ(read.form, 2);
    run_record_release(&read);
}

// Takes the opposite settings of the test above: permanent gives the action remove instead of
// trash, and without folders the record says files.
TEST_F(RunRecordTest, ARunWithUSaysSo) {
    std::wstring path = write_run({L"C:\\work\\a.txt"}, A_MOMENT, A_MOMENT + SECOND, 1, 0);
    RecordRead read;
    ASSERT_EQ(run_record_read(path.c_str(), &read), 0);
    EXPECT_EQ(read.permanent, 1);
    EXPECT_EQ(read.folders, 0);
    EXPECT_EQ(read.stopped, 0);
    // The leading LF ties the match to the start of a line, and the two lines must follow one
    // another directly.
    EXPECT_NE(read_bytes(path).find("\naction\tremove\ntake\tfiles\n"), std::string::npos);
    run_record_release(&read);
}

TEST_F(RunRecordTest, ItemsBeyondTheByteBoundAreCountedNotRecorded) {
    RunRecord record;
    run_record_init(&record, folder_.c_str(), 0, 0, A_MOMENT);
    // The head takes 74 bytes, each item line 62, and 256 stay free for the
    // end: four items fit in 600 bytes.
    record.byte_limit = 600;
    for (int i = 0; i < 20; ++i) {
        wchar_t path[64];
        swprintf(path, 64, L"C:\\work\\item%02d.txt", i);
        run_record_item(&record, 0, path, A_MOMENT + SECOND, nullptr);
    }
    ASSERT_EQ(run_record_finish(&record, STOP_NONE, A_MOMENT + 2 * SECOND), 0);
    std::wstring path = file(stamp_name(A_MOMENT + 2 * SECOND, GetCurrentProcessId(), L".run"));
    EXPECT_LE(read_bytes(path).size(), 600u);
    RecordRead read;
    ASSERT_EQ(run_record_read(path.c_str(), &read), 0);
    EXPECT_EQ(read.count, 4u);
    EXPECT_EQ(read.unrecorded, 16u);
    EXPECT_EQ(std::wstring(read.items[3].path), L"C:\\work\\item03.txt");
    run_record_release(&read);
}

// Lines of nearly 100 bytes times 3000 make more than 290000 bytes, well over the 3 * 65536 =
// 196608 asked for below. An item lost or torn where one buffer ends and the next begins would
// spoil the count or the last path.
TEST_F(RunRecordTest, ALongRunIsWrittenAcrossManyBuffers) {
    std::vector<std::wstring> paths;
    for (int i = 0; i < 3000; ++i) {
        paths.push_back(L"C:\\work\\a rather long folder name\\and another\\item" +
                        std::to_wstring(i) + L".txt");
    }
    std::wstring path = write_run(paths, A_MOMENT, A_MOMENT + 4000 * SECOND);
    EXPECT_GT(read_bytes(path).size(), 3u * 65536);
    RecordRead read;
    ASSERT_EQ(run_record_read(path.c_str(), &read), 0);
    ASSERT_EQ(read.count, paths.size());
    EXPECT_EQ(std::wstring(read.items[2999].path), paths[2999]);
    EXPECT_EQ(read.items[2999].when, A_MOMENT + 3000 * SECOND);
    run_record_release(&read);
}

TEST_F(RunRecordTest, AFolderThatCannotBeWrittenFailsTheRecordAndLeavesNothing) {
    std::wstring missing = folder_ + L"\\not-there";
    RunRecord record;
    run_record_init(&record, missing.c_str(), 0, 0, A_MOMENT);
    run_record_item(&record, 0, L"C:\\work\\a.txt", A_MOMENT + SECOND, nullptr);
    EXPECT_EQ(run_record_finish(&record, STOP_NONE, A_MOMENT + 2 * SECOND), 1);
    EXPECT_TRUE(names().empty());
}

TEST_F(RunRecordTest, ARecordThatIsNotWholeOrOfAnotherFormIsRefused) {
    const std::string head = "varnek-run\t1\nstarted\t2026-12-21T14:30:15.1234567Z\n"
                             "action\ttrash\ntake\tfiles\n";
    const std::string item = "item\tfile\t2026-12-21T14:30:16.1234567Z\tC:\\a.txt\n";
    const std::string tail = "ended\t2026-12-21T14:30:17.1234567Z\nend\t1\n";
    const std::string whole = head + item + tail;
    const std::string head2 = "varnek-run\t2" + head.substr(head.find('\n'));
    const std::string texts[] = {
        "",
        whole.substr(0, whole.size() - 1),                   // no LF at the end
        head + item,                                         // no end
        head + item + "ended\t2026-12-21T14:30:17.1234567Z\n",
        head + item + "ended\t2026-12-21T14:30:17.1234567Z\nend\t2\n", // wrong count
        head + item + tail + item,                           // after the end
        "varnek-run\t3\n" + whole.substr(head.find('\n') + 1),
        // Form 1 items in a record of form 2, and the other way round.
        "varnek-run\t2\n" + whole.substr(head.find('\n') + 1),
        head + "item\tfile\t2026-12-21T14:30:16.1234567Z\t5\t2026-12-21T14:30:16.1234567Z"
               "\tC:\\a.txt\n" + tail,
        head2 + "item\tfile\t2026-12-21T14:30:16.1234567Z\t5\t-\tC:\\a.txt\n" + tail,
        head2 + "item\tfile\t2026-12-21T14:30:16.1234567Z\t-5\t2026-12-21T14:30:16.1234567Z"
                "\tC:\\a.txt\n" + tail,
        head + "item\tlink\t2026-12-21T14:30:16.1234567Z\tC:\\a.txt\n" + tail,
        head + "item\tfile\t2026-12-21 14:30:16\tC:\\a.txt\n" + tail,
        head + "item\tfile\t2026-12-21T14:30:16.1234567Z\tC:\\a%zz\n" + tail,
        head + "item\tfile\t2026-12-21T14:30:16.1234567Z\t\n" + tail,
        head + "item\tfile\t2026-12-21T14:30:16.1234567Z\tC:\\a.txt\textra\n" + tail,
        head + item + "stopped\tbored\n" + tail,
        head + item + "stopped\taborted\nunrecorded\t3\n" + tail, // out of order
        head + item + "unrecorded\t-3\n" + tail,
        head + "\n" + item + tail,                           // an empty line
        head + item.substr(0, item.size() - 1) + "\r\n" + tail,
        "action\ttrash\n" + whole,
    };
    int index = 0;
    for (const std::string& text : texts) {
        std::wstring path = make_file(L"case" + std::to_wstring(index++) + L".run", text);
        RecordRead read;
        EXPECT_EQ(run_record_read(path.c_str(), &read), 1) << text;
        EXPECT_EQ(read.items, nullptr);
        EXPECT_EQ(read.count, 0u);
    }
    std::wstring path = make_file(L"whole.run", head + item + "unrecorded\t3\nstopped\taborted\n" +
                                                    tail);
    RecordRead read;
    ASSERT_EQ(run_record_read(path.c_str(), &read), 0);
    EXPECT_EQ(read.unrecorded, 3u);
    EXPECT_EQ(read.stopped, 1);
    EXPECT_EQ(read.count, 1u);
    // A record of form 1 is read still; its items have no facts.
    EXPECT_EQ(read.form, 1);
    EXPECT_EQ(read.items[0].known, 0);
    run_record_release(&read);
}

TEST_F(RunRecordTest, ARecordWrittenAgainKeepsOnlyTheItemsLeftAndItsName) {
    std::vector<std::wstring> paths = {L"C:\\work\\a.txt", L"C:\\work\\box",
                                       L"C:\\work\\c.txt", L"C:\\work\\d.txt"};
    std::wstring path = write_run(paths, A_MOMENT, A_MOMENT + 9 * SECOND, 0, 1);
    RecordRead read;
    ASSERT_EQ(run_record_read(path.c_str(), &read), 0);
    const unsigned char keep[] = {0, 1, 1, 0};
    ASSERT_EQ(run_record_rewrite(path.c_str(), &read, keep), 0);
    run_record_release(&read);
    EXPECT_EQ(names(), std::vector<std::wstring>({stamp_name(A_MOMENT + 9 * SECOND,
                                                              GetCurrentProcessId(), L".run")}));
    EXPECT_EQ(read_bytes(path),
              "varnek-run\t2\n"
              "started\t2026-12-21T14:30:15.1234567Z\n"
              "action\ttrash\n"
              "take\tfiles-and-folders\n"
              "item\tfolder\t2026-12-21T14:30:17.1234567Z\t1000\t2026-12-21T14:30:13.1234567Z\t"
              "C:\\work\\box\n"
              "item\tfile\t2026-12-21T14:30:18.1234567Z\t-\t-\tC:\\work\\c.txt\n"
              "ended\t2026-12-21T14:30:24.1234567Z\n"
              "end\t2\n");
    ASSERT_EQ(run_record_read(path.c_str(), &read), 0);
    EXPECT_EQ(read.count, 2u);
    run_record_release(&read);
}

// The older run is written first and ends two seconds earlier. Undoing the newer one makes the
// older one the newest, and undoing both leaves none.
TEST_F(RunRecordTest, TheNewestRunComesFirstAndAnUndoneOneIsPassedOver) {
    std::wstring older = write_run({L"C:\\a"}, A_MOMENT, A_MOMENT + SECOND);
    std::wstring newer = write_run({L"C:\\b"}, A_MOMENT + 2 * SECOND, A_MOMENT + 3 * SECOND);
    // A file of another name is nobody's record.
    make_file(L"FFFFFFFFFFFFFFFF-0000000X.run", "varnek-run\t1\n");
    make_file(L"notes.txt", "mine");
    wchar_t newest[MAX_PATH + 64];
    ASSERT_EQ(run_record_newest(folder_.c_str(), newest, MAX_PATH + 64), 0);
    EXPECT_EQ(std::wstring(newest), newer);
    ASSERT_EQ(run_record_mark_undone(newest), 0);
    EXPECT_FALSE(exists(newer));
    // Marking renames the record instead of deleting it; cutting 4 characters takes off the .run
    // ending.
    EXPECT_TRUE(exists(newer.substr(0, newer.size() - 4) + L".undone"));
    ASSERT_EQ(run_record_newest(folder_.c_str(), newest, MAX_PATH + 64), 0);
    EXPECT_EQ(std::wstring(newest), older);
    ASSERT_EQ(run_record_mark_undone(newest), 0);
    EXPECT_EQ(run_record_newest(folder_.c_str(), newest, MAX_PATH + 64), 1);
    // A folder that does not exist gives the same answer as one without records.
    EXPECT_EQ(run_record_newest((folder_ + L"\\none").c_str(), newest, MAX_PATH + 64), 1);
}

TEST_F(RunRecordTest, TrimmingKeepsTheNewestRecordsWithinBothBounds) {
    // Twelve records of 100 bytes, every third one undone, and files that
    // are not records.
    for (unsigned i = 0; i < 12; ++i) {
        // Stamps one tick apart give names in the order of i; 0, 3, 6 and 9 are the undone ones.
        make_file(stamp_name(A_MOMENT + i, 7, i % 3 == 0 ? L".undone" : L".run"),
                  std::string(100, 'r'));
    }
    make_file(L"notes.txt", std::string(5000, 'n'));
    make_file(L"0123-4567.run", "x");
    // The byte bound of 1 MiB is far off, so the limit of ten decides: 0 and 1 go and 2 to 11
    // stay. Undone records take up places like the others, and with the two foreign files 12 names
    // are left.
    ASSERT_EQ(run_record_trim(folder_.c_str(), 10, 1u << 20), 0);
    std::vector<std::wstring> left = names();
    ASSERT_EQ(left.size(), 12u);
    EXPECT_EQ(left[0], L"0123-4567.run");
    EXPECT_EQ(left[1], stamp_name(A_MOMENT + 2, 7, L".run"));
    EXPECT_EQ(left[10], stamp_name(A_MOMENT + 11, 7, L".run"));
    EXPECT_EQ(left[11], L"notes.txt");

    // At most 450 bytes: the newest four.
    ASSERT_EQ(run_record_trim(folder_.c_str(), 10, 450), 0);
    left = names();
    ASSERT_EQ(left.size(), 6u);
    EXPECT_EQ(left[1], stamp_name(A_MOMENT + 8, 7, L".run"));
    EXPECT_EQ(left[4], stamp_name(A_MOMENT + 11, 7, L".run"));

    // The newest one stays even when it alone is larger than the bound.
    ASSERT_EQ(run_record_trim(folder_.c_str(), 10, 50), 0);
    left = names();
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(left[1], stamp_name(A_MOMENT + 11, 7, L".run"));
}

// The two names carry the same stamp and differ in the process id. What sets the files apart is
// the last write time, so that decides, not the stamp in the name.
TEST_F(RunRecordTest, TrimmingRemovesAPartialRecordOnlyWhenItIsStale) {
    std::wstring stale = make_file(stamp_name(A_MOMENT, 1, L".partial"), "varnek-run\t1\n");
    std::wstring fresh = make_file(stamp_name(A_MOMENT, 2, L".partial"), "varnek-run\t1\n");
    // The right to write attributes is enough to set file times, and the content is left alone.
    HANDLE file = CreateFileW(stale.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // A FILETIME holds the low 32 bits first and the high ones second. The time is 48 hours before
    // A_MOMENT.
    FILETIME old = {static_cast<DWORD>(A_MOMENT - 3600 * 48 * SECOND),
                    static_cast<DWORD>((A_MOMENT - 3600 * 48 * SECOND) >> 32)};
    // Sets the last write time alone; the creation and access times stay as they are.
    ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &old));
    // The handle was opened without sharing, so the trimming could not delete the file while it is
    // open.
    CloseHandle(file);
    ASSERT_EQ(run_record_trim(folder_.c_str(), 10, 1u << 20), 0);
    EXPECT_FALSE(exists(stale));
    EXPECT_TRUE(exists(fresh));
}

// No trimming is called here, so the writer has to do it on its own when it finishes a run.
TEST_F(RunRecordTest, TheWriterKeepsTenRecords) {
    // The runs end at 10 * i + 1 seconds, which gives 13 different names. With ten kept, runs 0 to
    // 2 go and the oldest one left is run 3, which ended at 31 seconds.
    for (unsigned i = 0; i < 13; ++i) {
        write_run({L"C:\\work\\a.txt"}, A_MOMENT + 10 * i * SECOND,
                  A_MOMENT + (10 * i + 1) * SECOND);
    }
    std::vector<std::wstring> left = names();
    ASSERT_EQ(left.size(), RECORD_RUNS_KEPT);
    EXPECT_EQ(left[0], stamp_name(A_MOMENT + 31 * SECOND, GetCurrentProcessId(), L".run"));
}

} // namespace
