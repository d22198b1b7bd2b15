// The words of the plan and of the run record: each table is whole and
// without a twin, a word is found by its text only, and the manual's tables
// list exactly the words the program writes.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/wine_host.h"
#include "record/file_words.h"

namespace {

std::set<std::string> program_words(WordKind kind) {
    std::set<std::string> words;
    for (int word = 0; word < file_word_count(kind); ++word) {
        words.insert(file_word(kind, word));
    }
    return words;
}

TEST(FileWords, EachTableIsWholeAndFindsItsOwnWordsOnly) {
    for (int k = 0; k < WORD_KINDS; ++k) {
        WordKind kind = static_cast<WordKind>(k);
        SCOPED_TRACE(word_kind_name(kind));
        ASSERT_GT(file_word_count(kind), 1);
        EXPECT_EQ(program_words(kind).size(), static_cast<size_t>(file_word_count(kind)))
            << "a word stands twice";
        for (int word = 0; word < file_word_count(kind); ++word) {
            const char* text = file_word(kind, word);
            EXPECT_EQ(file_word_find(kind, text, strlen(text)), word) << text;
            // A field that only begins or ends like the word is another.
            EXPECT_EQ(file_word_find(kind, text, strlen(text) - 1), -1) << text;
            std::string longer = std::string(text) + "x";
            EXPECT_EQ(file_word_find(kind, longer.c_str(), longer.size()), -1) << text;
        }
    }
    EXPECT_STREQ(file_word(WORDS_STOP, STOP_NONE), "unknown");
    EXPECT_STREQ(file_word(WORDS_REFUSAL, PLAN_NOT_RESTORABLE + 1), "unknown");
    EXPECT_STREQ(file_word(WORD_KINDS, 0), "unknown");
    EXPECT_EQ(file_word_find(WORDS_ITEM, "folder", 6), KIND_FOLDER);
    EXPECT_EQ(file_word_find(WORDS_ITEM, "Folder", 6), -1);
    EXPECT_EQ(file_word_find(WORD_KINDS, "file", 4), -1);
    EXPECT_EQ(file_word_count(WORD_KINDS), 0);
}

// The manual, as its tables stand: for each table, its head's first cell
// and its rows' cells.
struct ManualTable {
    std::string head;
    std::vector<std::vector<std::string>> rows;
};

std::vector<std::string> cells_of(const std::string& line) {
    std::vector<std::string> cells;
    std::string cell;
    for (size_t i = 1; i < line.size(); ++i) {
        if (line[i] == '|' && line[i - 1] != '\\') {
            size_t first = cell.find_first_not_of(' ');
            size_t last = cell.find_last_not_of(' ');
            cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
            cell.clear();
        } else {
            cell += line[i];
        }
    }
    return cells;
}

std::vector<ManualTable> manual_tables() {
    std::wstring path = VARNEK_MANUAL;
    std::ifstream file(path.c_str());
    std::vector<ManualTable> tables;
    std::string line;
    int in_table = 0;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.rfind("|", 0) != 0) {
            in_table = 0;
            continue;
        }
        if (!in_table) {
            tables.push_back({cells_of(line).at(0), {}});
            in_table = 1;
        } else if (line.rfind("|---", 0) != 0) {
            tables.back().rows.push_back(cells_of(line));
        }
    }
    return tables;
}

// The words in backticks of a text: `a` or `b`.
std::set<std::string> quoted_words(const std::string& text) {
    std::set<std::string> words;
    size_t at = 0;
    while ((at = text.find('`', at)) != std::string::npos) {
        size_t end = text.find('`', at + 1);
        if (end == std::string::npos) {
            break;
        }
        words.insert(text.substr(at + 1, end - at - 1));
        at = end + 1;
    }
    return words;
}

std::string unquoted(const std::string& cell) {
    std::set<std::string> words = quoted_words(cell);
    return words.size() == 1 ? *words.begin() : cell;
}

TEST(FileWords, TheManualsTablesListTheProgramsWords) {
    std::vector<ManualTable> tables = manual_tables();
    ASSERT_FALSE(tables.empty()) << "the manual cannot be read";
    // The record tables (the plan's and the run record's) name every record
    // and give the words of the fields that have a fixed set; a table of
    // its own lists each other kind.
    std::map<int, std::set<std::string>> manual;
    std::map<std::string, WordKind> field_kinds = {
        {"preview", WORDS_ANSWER}, {"action", WORDS_ACTION}, {"take", WORDS_TAKE}};
    std::map<std::string, WordKind> table_kinds = {
        {"Kind", WORDS_LIST}, {"Reason", WORDS_REFUSAL}, {"Stop", WORDS_STOP}};
    int record_tables = 0;
    for (const ManualTable& table : tables) {
        if (table.head == "Record") {
            ++record_tables;
            for (const std::vector<std::string>& row : table.rows) {
                std::string name = unquoted(row.at(0));
                manual[WORDS_LINE].insert(name);
                auto field = field_kinds.find(name);
                if (field != field_kinds.end()) {
                    for (const std::string& word : quoted_words(row.at(1))) {
                        manual[field->second].insert(word);
                    }
                }
                if (name == "item") {
                    // "`file` or `folder`, path, ...": the kind is the first field.
                    std::string kind = row.at(1).substr(0, row.at(1).find(','));
                    for (const std::string& word : quoted_words(kind)) {
                        manual[WORDS_ITEM].insert(word);
                    }
                }
            }
        }
        auto kind = table_kinds.find(table.head);
        if (kind != table_kinds.end()) {
            for (const std::vector<std::string>& row : table.rows) {
                manual[kind->second].insert(unquoted(row.at(0)));
            }
        }
    }
    EXPECT_EQ(record_tables, 2) << "the plan's table and the run record's";
    for (int k = 0; k < WORD_KINDS; ++k) {
        WordKind kind = static_cast<WordKind>(k);
        EXPECT_EQ(manual[k], program_words(kind)) << "the manual's words of " << word_kind_name(kind);
    }
}

} // namespace
