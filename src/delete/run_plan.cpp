// The plan file, written line by line through the shared writer of the
// program's files for scripts.
#include "delete/run_plan.h"

#include <cstdlib>

#include "base/wine_host.h"
#include "record/line_writer.h"

struct RunPlan {
    LineWriter writer;
    uint32_t items;
};

RunPlan* run_plan_start(const wchar_t* path, int preview, int permanent, int folders) {
    RunPlan* plan = static_cast<RunPlan*>(malloc(sizeof(RunPlan)));
    if (plan == nullptr) {
        return nullptr;
    }
    line_writer_init(&plan->writer, INVALID_HANDLE_VALUE, nullptr, nullptr);
    plan->items = 0;
    if (line_writer_start(&plan->writer) != 0 ||
        (plan->writer.file = line_file_create(path, CREATE_ALWAYS)) == INVALID_HANDLE_VALUE) {
        (void)line_writer_close(&plan->writer, 0);
        free(plan);
        return nullptr;
    }
    LineWriter* writer = &plan->writer;
    line_start(writer, LINE_PLAN_HEAD);
    line_count(writer, 1);
    line_end(writer);
    line_start(writer, LINE_PREVIEW);
    line_word(writer, WORDS_ANSWER, preview ? ANSWER_YES : ANSWER_NO);
    line_end(writer);
    line_action_and_take(writer, permanent, folders);
    return plan;
}

void run_plan_list(RunPlan* plan, ListKind kind, const wchar_t* name) {
    if (plan == nullptr) {
        return;
    }
    line_start(&plan->writer, LINE_LIST);
    line_word(&plan->writer, WORDS_LIST, kind);
    line_text(&plan->writer, name);
    line_end(&plan->writer);
}

// The path field and the Unix path that Wine makes of it ("-": none).
static void put_paths(LineWriter* writer, const wchar_t* path) {
    line_text(writer, path);
    char* unix_path = wine_unix_path(path);
    if (unix_path != nullptr && unix_path[0] != '\0') {
        line_bytes(writer, unix_path);
    } else {
        line_none(writer);
    }
    wine_free(unix_path);
}

void run_plan_item(RunPlan* plan, int folder, const wchar_t* full_path) {
    if (plan == nullptr) {
        return;
    }
    line_start(&plan->writer, LINE_ITEM);
    line_word(&plan->writer, WORDS_ITEM, folder ? KIND_FOLDER : KIND_FILE);
    put_paths(&plan->writer, full_path);
    line_end(&plan->writer);
    ++plan->items;
}

void run_plan_refused(RunPlan* plan, PlanRefusal reason, const wchar_t* shown,
                      const wchar_t* full) {
    if (plan == nullptr) {
        return;
    }
    line_start(&plan->writer, LINE_REFUSED);
    line_word(&plan->writer, WORDS_REFUSAL, reason);
    if (full != nullptr) {
        put_paths(&plan->writer, full);
    } else {
        line_text(&plan->writer, shown);
        line_none(&plan->writer);
    }
    line_end(&plan->writer);
}

void run_plan_invalid(RunPlan* plan, const wchar_t* argument) {
    if (plan == nullptr) {
        return;
    }
    line_start(&plan->writer, LINE_INVALID);
    line_text(&plan->writer, argument);
    line_end(&plan->writer);
}

void run_plan_stopped(RunPlan* plan, RunStop why) {
    if (plan == nullptr) {
        return;
    }
    line_start(&plan->writer, LINE_STOPPED);
    line_word(&plan->writer, WORDS_STOP, why);
    line_end(&plan->writer);
}

int run_plan_close(RunPlan* plan) {
    if (plan == nullptr) {
        return 1;
    }
    line_start(&plan->writer, LINE_END);
    line_count(&plan->writer, plan->items);
    line_end(&plan->writer);
    int failed = line_writer_close(&plan->writer, 1);
    free(plan);
    return failed;
}
