// The threads evaluation runs on: started once and reused by every recalculation, stacks
// as large as the limits allow, the depth guard scaled to the stack a thread got, fewer
// workers (or none) when threads cannot start.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "formula/calc/eval_batch.h"
#include "formula/calc/eval_threads.h"
#include "formula/calc/recalc.h"
#include "formula/eval/eval.h"
#include "model/workbook.h"

namespace {

struct ThreadLimitsScope {
    explicit ThreadLimitsScope(EvalThreadLimits limits) { set_eval_thread_limits(limits); }
    ~ThreadLimitsScope() { set_eval_thread_limits({}); }
};

std::string shown(const Sheet& s, uint64_t row, uint64_t col) {
    const Cell& c = cell_at(s, row, col);
    if (c.kind == CellKind::Number) {
        char buf[40];
        snprintf(buf, sizeof buf, "%.15g", c.number);
        return buf;
    }
    if (c.kind == CellKind::Text) return std::string(c.text());
    return c.kind == CellKind::Empty ? "" : "?";
}

// `sheets` sheets of A1 = its number and B1 = =A1+1.
Workbook book_of_sheets(uint32_t sheets) {
    Workbook wb = new_workbook_record();
    for (uint32_t i = 0; i < sheets; ++i) {
        wb.sheets.push_back(new_sheet("S" + std::to_string(i + 1), 1, 2));
        wb.sheets.back().grid[0][0] = Cell::make_number(i);
        set_cell_from_input(wb.sheets.back(), 0, 1, "=A1+1");
    }
    return wb;
}

// One sheet of `rows` rows: A = the row number, B = =A{n}*2, C = =B{n+1}+C{n+1} (a chain
// from the last row up, each link also reading the next row's B), so cells read cells of
// other chunks.
Workbook chain_sheet(uint32_t rows) {
    Workbook wb = new_workbook_record();
    wb.sheets.push_back(new_sheet("Sheet1", rows, 3));
    Sheet& s = wb.sheets[0];
    // Inserted from the chain's far end, so that the map's order (insertion order) meets
    // each cell after the one it reads, as a file listing them that way would.
    for (uint32_t r = rows; r-- > 0;) {
        std::string n = std::to_string(r + 1), next = std::to_string(r + 2);
        s.grid[r][0] = Cell::make_number(r + 1);
        set_cell_from_input(s, r, 1, "=A" + n + "*2");
        set_cell_from_input(s, r, 2, r + 1 == rows ? "=B" + n : "=B" + next + "+C" + next);
    }
    return wb;
}

// A running chain down column A: A1 = 1, A{n} = =A{n-1}+1, read from its far end only.
Workbook running_chain(uint32_t rows) {
    Workbook wb = new_workbook_record();
    wb.sheets.push_back(new_sheet("Sheet1", rows, 1));
    Sheet& s = wb.sheets[0];
    s.grid[0][0] = Cell::make_number(1);
    for (uint32_t r = 1; r < rows; ++r) s.formulas[CellKey{r, 0}] = make_shared_text("=A" + std::to_string(r) + "+1");
    s.formula_revision = 1;
    return wb;
}

std::string evaluate_one(Workbook& wb, uint32_t row) {
    std::vector<CellResult> r = evaluate_cells(wb, 0, {CellKey{row, 0}}, nullptr);
    if (r.size() != 1) return "<no result>";
    if (r[0].value.kind == ValueKind::Number) return std::to_string((long long)r[0].value.number);
    if (r[0].value.kind == ValueKind::Error) return error_text(r[0].value.error);
    return "?";
}

// Each recalculation after the first makes no thread: not one per sheet, not one per batch.
TEST(EvalThreads, RecalculationsReuseTheirThreads) {
    struct Case {
        const char* name;
        Workbook wb;
        PerfProfile profile;
        uint64_t check_sheet, check_row, check_col;
        std::string want;
    };
    std::vector<Case> cases;
    cases.push_back({"40 sheets of one formula", book_of_sheets(40), PerfProfile::Balanced, 39, 0, 1, "40"});
    cases.push_back({"a sheet on the workers", chain_sheet(3000), PerfProfile::Balanced, 0, 0, 2, "9008998"});
    cases.push_back({"a sheet on one thread", chain_sheet(3000), PerfProfile::LowMemory, 0, 0, 2, "9008998"});
    for (Case& c : cases) {
        c.wb.perf_profile = c.profile;
        c.wb.engine.eval_threads = 4;
        recalc_all_sheets(c.wb);  // the first may start the threads
        Cell first = c.wb.sheets[0].grid[0][0];
        uint64_t before = eval_threads_started();
        for (int i = 0; i < 5; ++i) {
            recalc_all_sheets(c.wb);
            c.wb.sheets[0].grid[0][0] = Cell::make_number(100 + i);  // an edit, and its dependents
            recalc_edited_range(c.wb, 0, 0, 0, 0, 0);
        }
        c.wb.sheets[0].grid[0][0] = first;
        recalc_edited_range(c.wb, 0, 0, 0, 0, 0);
        EXPECT_EQ(eval_threads_started() - before, 0u) << c.name;
        EXPECT_EQ(shown(c.wb.sheets[c.check_sheet], c.check_row, c.check_col), c.want) << c.name;
    }
}

// Waits up to ten seconds for `counter` to reach `want`; false when it did not.
bool wait_for_count(const std::atomic<size_t>& counter, size_t want) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (counter.load() < want) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Tasks that note the thread they ran on, on a big-stack thread.
struct OnCaller {
    size_t count = 0;
    unsigned workers = 0;
    pthread_t caller{};
    pthread_t ran_on[16] = {};
    uint64_t threads_made = 0;
    bool ok = false;
};

void tasks_on_caller(void* p) {
    OnCaller& run = *static_cast<OnCaller*>(p);
    run.caller = pthread_self();
    uint64_t before = eval_threads_started();
    run.ok = run_eval_tasks(run.count, run.workers, [](void* q, size_t i) {
        static_cast<OnCaller*>(q)->ran_on[i] = pthread_self();
    }, &run);
    run.threads_made = eval_threads_started() - before;
}

// The thread a batch is handed over on takes its tasks too: a batch of one task runs there
// alone, and one handed over while every worker is busy runs there whole, waiting for no
// worker and starting none.
TEST(EvalThreads, TheCallingThreadTakesTasksOfItsBatch) {
    unsigned alive = eval_workers_ready(4);
    ASSERT_GE(alive, 1u);

    OnCaller one;
    one.count = 1;
    one.workers = 4;
    run_with_eval_stack(tasks_on_caller, &one);
    ASSERT_TRUE(one.ok);
    EXPECT_TRUE(pthread_equal(one.ran_on[0], one.caller)) << "a batch of one task went to a worker";
    EXPECT_EQ(one.threads_made, 0u);

    // Every worker (and the thread that hands them over, which takes one) kept busy by tasks
    // that wait until released.
    alive = eval_workers_ready(MAX_EVAL_THREADS);
    struct Busy {
        std::atomic<size_t> started{0};
        std::atomic<bool> release{false};
        size_t count = 0;
    } busy;
    busy.count = alive + 1;
    std::thread holder([&busy] {
        run_with_eval_stack([](void* p) {
            Busy& b = *static_cast<Busy*>(p);
            run_eval_tasks(b.count, (unsigned)b.count, [](void* q, size_t) {
                Busy& bq = *static_cast<Busy*>(q);
                bq.started.fetch_add(1);
                while (!bq.release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }, &b);
        }, &busy);
    });
    bool all_busy = wait_for_count(busy.started, busy.count);

    OnCaller four;
    four.count = 4;
    four.workers = 4;
    run_with_eval_stack(tasks_on_caller, &four);
    busy.release.store(true);
    holder.join();
    ASSERT_TRUE(all_busy) << "the busy batch did not start " << busy.count << " tasks";
    ASSERT_TRUE(four.ok);
    for (size_t i = 0; i < four.count; ++i)
        EXPECT_TRUE(pthread_equal(four.ran_on[i], four.caller)) << "task " << i << " waited for another thread";
    EXPECT_EQ(four.threads_made, 0u);
}

// A recalculation of small batches runs them on the calling thread: 40 sheets of one formula
// hand nothing over. A small batch deeper than the calling thread's stack holds runs again
// on a big-stack thread and gets its value.
TEST(EvalThreads, SmallBatchesRunOnTheCallingThread) {
    Workbook wb = book_of_sheets(40);
    recalc_all_sheets(wb);
    uint64_t before = eval_jobs_handed_over();
    for (int i = 0; i < 3; ++i) {
        wb.sheets[0].grid[0][0] = Cell::make_number(10 + i);
        recalc_edited_range(wb, 0, 0, 0, 0, 0);
        recalc_all_sheets(wb);
    }
    EXPECT_EQ(eval_jobs_handed_over() - before, 0u);
    EXPECT_EQ(shown(wb.sheets[0], 0, 1), "13");
    EXPECT_EQ(shown(wb.sheets[39], 0, 1), "40");

    const uint32_t rows = 20000;  // deeper than the test thread's guard allows
    ASSERT_LT(eval_thread_depth_limit(), 2 * rows);
    Workbook chain = running_chain(rows);
    before = eval_jobs_handed_over();
    EXPECT_EQ(evaluate_one(chain, rows - 1), std::to_string(rows));
    EXPECT_EQ(eval_jobs_handed_over() - before, 1u);
}

TEST(EvalThreads, DepthGuardScalesWithTheStack) {
    EXPECT_EQ(eval_depth_limit_for_stack(EVAL_STACK_BYTES), EVAL_DEPTH_LIMIT);
    EXPECT_EQ(eval_depth_limit_for_stack(EVAL_STACK_BYTES * 4), EVAL_DEPTH_LIMIT);
    uint32_t last = EVAL_DEPTH_LIMIT;
    for (size_t bytes = EVAL_STACK_BYTES / 2; bytes >= ((size_t)1 << 20); bytes /= 2) {
        uint32_t limit = eval_depth_limit_for_stack(bytes);
        EXPECT_LT(limit, last) << bytes;
        EXPECT_GE(limit, 16u) << bytes;
        // Never more levels per byte than the full stack holds.
        EXPECT_LE((double)limit / (double)bytes, (double)EVAL_DEPTH_LIMIT / (double)EVAL_STACK_BYTES) << bytes;
        last = limit;
    }
    EXPECT_GE(eval_depth_limit_for_stack(0), 1u);
    // The test's own thread: the guard fits the stack the system gave it.
    EXPECT_LT(eval_thread_depth_limit(), EVAL_DEPTH_LIMIT);
}

// A chain deeper than the stack a thread could get gives the depth error; one within it
// gives its value; on the workers or on one thread, with every thread or none.
TEST(EvalThreads, SmallStacksGiveTheDepthErrorNeverACrash) {
    struct Case {
        const char* name;
        EvalThreadLimits limits;
        uint32_t rows;
        std::string want;
    };
    const size_t eight_mib = (size_t)8 << 20;
    const Case cases[] = {
        {"8 MiB stacks, shallow", {eight_mib, -1}, 300, "300"},
        {"8 MiB stacks, deep", {eight_mib, -1}, 60000, "#CALC!"},
        {"no thread starts, shallow", {0, 0}, 300, "300"},
        {"no thread starts, deep", {0, 0}, 60000, "#CALC!"},
        {"full stacks, deep", {}, 60000, "60000"},
    };
    for (const Case& c : cases) {
        Workbook wb = running_chain(c.rows);
        ThreadLimitsScope limits(c.limits);
        EXPECT_EQ(evaluate_one(wb, c.rows - 1), c.want) << c.name;
    }
}

// Eight chunks on as many workers as could start, or on none: the results of one thread.
TEST(EvalThreads, FewerWorkersThanChunksGiveTheSameResults) {
    Workbook reference = chain_sheet(4000);
    reference.engine.eval_threads = 8;
    reference.perf_profile = PerfProfile::LowMemory;
    recalc_all_sheets(reference);
    for (int64_t starts : {0, 1, 2, 3}) {
        Workbook wb = chain_sheet(4000);
        wb.perf_profile = PerfProfile::Balanced;
        ThreadLimitsScope limits({0, starts});
        recalc_all_sheets(wb);
        for (uint32_t r = 0; r < 4000; r += 97)
            for (uint32_t c = 1; c < 3; ++c)
                ASSERT_EQ(shown(wb.sheets[0], r, c), shown(reference.sheets[0], r, c)) << starts << " starts, row " << r;
        // Incremental: an edit read by every chain cell, on a worker's full stack (with none,
        // the chain is deeper than the test's own thread holds: the depth error case above).
        if (starts == 0) continue;
        wb.sheets[0].grid[3999][0] = Cell::make_number(1);
        recalc_edited_range(wb, 0, 3999, 0, 3999, 0);
        EXPECT_EQ(shown(wb.sheets[0], 0, 2), "15996002") << starts;
    }
}

}  // namespace
