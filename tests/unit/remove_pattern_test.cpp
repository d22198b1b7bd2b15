// A name whose walk breaks off: a search of one of its folders that ends
// before the folder's last entry has not shown everything the name matches,
// so nothing of it goes and the name is refused, in a preview's plan and in a
// real run alike. The files beside the named folder are the victims.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "delete/remove_pattern.h"
#include "delete/run_settings.h"
#include "delete/run_state.h"
#include "fs/folder_search.h"
#include "temp_folder.h"

namespace {

class BrokenWalkTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(make_temp_folder(L"walkbreak_", &root_));
        folder_ = root_ + L"\\named";
        ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
        for (const wchar_t* name : {L"\\a.txt", L"\\b.txt", L"\\c.txt"}) {
            write_bytes(folder_ + name, "named");
        }
        victim_ = root_ + L"\\victim.txt";
        write_bytes(victim_, "victim");
        settings_ = {};
        limits_ = {};
        init_run_settings(&settings_, &limits_);
        settings_.permanent = 1;
    }
    void TearDown() override {
        folder_search_break_after_for_tests(0);
        remove_tree(root_);
    }

    // One name through a run of its own; the plan's text when plan is set.
    uint32_t run_name(const std::wstring& name, const wchar_t* plan, uint32_t* refused) {
        RunState state;
        EXPECT_EQ(run_state_open(&state, &settings_, plan, 0), RUN_STATE_READY);
        uint32_t count = remove_file_spec(name.c_str(), &settings_, &state);
        *refused = state.tally.refused;
        EXPECT_EQ(run_state_close(&state), 0);
        return count;
    }

    std::wstring root_;
    std::wstring folder_;
    std::wstring victim_;
    RunSettings settings_;
    FilterLimits limits_;
};

TEST_F(BrokenWalkTest, ANameWhoseSearchBreaksOffIsRefusedAndNothingOfItGoes) {
    std::wstring name = folder_ + L"\\*.txt";
    std::wstring plan = root_ + L"\\plan.txt";
    // The search breaks off among the three files, and after the last one,
    // before it has said that there are no more.
    for (unsigned entries : {1u, 2u, 3u}) {
        SCOPED_TRACE(entries);
        for (int preview : {1, 0}) {
            settings_.preview = preview;
            folder_search_break_after_for_tests(entries);
            uint32_t refused = 0;
            uint32_t count = run_name(name, preview ? plan.c_str() : nullptr, &refused);
            folder_search_break_after_for_tests(0);
            EXPECT_EQ(count, 0u);
            EXPECT_EQ(refused, 1u);
            if (preview) {
                std::string text = read_bytes(plan);
                EXPECT_NE(text.find("\nrefused\tsearch-broken\t"), std::string::npos) << text;
                EXPECT_EQ(text.find("\nitem\t"), std::string::npos) << text;
            }
            for (const wchar_t* file : {L"\\a.txt", L"\\b.txt", L"\\c.txt"}) {
                EXPECT_TRUE(exists(folder_ + file));
            }
            EXPECT_EQ(read_bytes(victim_), "victim");
        }
    }
    // Searched to its end, the same name previews its three files.
    settings_.preview = 1;
    uint32_t refused = 0;
    EXPECT_EQ(run_name(name, plan.c_str(), &refused), 3u);
    EXPECT_EQ(refused, 0u);
    EXPECT_EQ(read_bytes(plan).find("search-broken"), std::string::npos);
}

} // namespace
