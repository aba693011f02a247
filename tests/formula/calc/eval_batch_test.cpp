// Batch evaluation: the choice of path, chunking, and equal results on both paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "formula/calc/eval_batch.h"
#include "formula/calc/formula_cache.h"
#include "formula/calc/formula_store.h"
#include "model/workbook.h"
#include "support/formula_harness.h"

namespace {

// Restores the processor-count default after a test that chose a thread count.
std::string describe_value(const Value& v) {
    switch (v.kind) {
    case ValueKind::Number: {
        char buf[40];
        snprintf(buf, sizeof buf, "%.17g", v.number);
        return buf;
    }
    case ValueKind::Text: return "'" + v.text;
    case ValueKind::Bool: return v.boolean ? "TRUE" : "FALSE";
    case ValueKind::Error: return error_text(v.error);
    case ValueKind::Empty: return "<empty>";
    case ValueKind::Array: return "<array>";
    case ValueKind::Lambda: return "<lambda>";
    }
    return "?";
}

std::vector<std::string> describe_results(const std::vector<CellResult>& results) {
    std::vector<std::string> out;
    for (const CellResult& r : results)
        out.push_back(std::to_string(r.row) + "," + std::to_string(r.col) + "=" + describe_value(r.value));
    return out;
}

TEST(EvalChunkSizes, PathAndChunks) {
    struct { size_t cells; PerfProfile profile; unsigned threads; std::vector<size_t> chunks; } cases[] = {
        {511, PerfProfile::Balanced, 8, {}},
        {512, PerfProfile::Balanced, 8, std::vector<size_t>(8, 64)},
        {512, PerfProfile::MaxSpeed, 8, std::vector<size_t>(8, 64)},
        {512, PerfProfile::LowMemory, 8, {}},
        {100000, PerfProfile::MinMemory, 8, {}},
        {1000, PerfProfile::Balanced, 4, {250, 250, 250, 250}},
        {1000, PerfProfile::Balanced, 16, std::vector<size_t>(8, 125)},  // at most 8 threads
        {513, PerfProfile::Balanced, 8, {65, 65, 65, 65, 65, 65, 65, 58}},
        {512, PerfProfile::Balanced, 1, {512}},
        {512, PerfProfile::Balanced, 0, {512}},
        {514, PerfProfile::Balanced, 3, {172, 172, 170}},
        {0, PerfProfile::Balanced, 8, {}},
    };
    for (auto& c : cases)
        EXPECT_EQ(eval_chunk_sizes(c.cells, c.profile, c.threads), c.chunks) << c.cells << " cells, " << c.threads;
    // Fewer chunks than threads when the last ones would be empty.
    EXPECT_EQ(eval_chunk_sizes(515, PerfProfile::Balanced, 7).size(), 7u);
    std::vector<size_t> odd = eval_chunk_sizes(520, PerfProfile::Balanced, 8);
    EXPECT_EQ(odd.size(), 8u);
}

TEST(EvalThreadCount, OptionAndCap) {
    EngineOptions options;
    options.eval_threads = 3;
    EXPECT_EQ(eval_thread_count(options), 3u);
    options.eval_threads = 50;
    EXPECT_EQ(eval_thread_count(options), MAX_EVAL_THREADS);
    options.eval_threads = 0;
    unsigned n = eval_thread_count(options);
    EXPECT_GE(n, 1u);
    EXPECT_LE(n, MAX_EVAL_THREADS);
}

// A sheet of mixed formulas whose cells read formula cells of other chunks,
// other sheets, texts and errors.
Workbook mixed_workbook(uint32_t rows) {
    Workbook wb = new_workbook_record();
    wb.sheets.push_back(new_sheet("Data", rows, 6));
    wb.sheets.push_back(new_sheet("Other", 4, 2));
    Sheet& s = wb.sheets[0];
    set_cell_from_input(wb.sheets[1], 0, 0, "7");
    for (uint32_t r = 0; r < rows; ++r) {
        std::string n = std::to_string(r + 1);
        set_cell_from_input(s, r, 0, std::to_string(r % 17));
        set_cell_from_input(s, r, 1, r % 5 == 0 ? "text" : std::to_string(r));
        // C reads the C and D cells of the row above (D of the last row for row 1).
        std::string up = std::to_string(r == 0 ? rows : r);
        set_cell_from_input(s, r, 2, r == 0 ? "=A1*2+D" + up : "=A" + n + "*2+C" + up + "*0+D" + up);
        set_cell_from_input(s, r, 3, "=IF(A" + n + ">8,B" + n + "&\"!\",A" + n + "/(A" + n + "-3))");
        set_cell_from_input(s, r, 4, "=SUMPRODUCT(A1:A" + n + ")+Other!A1");
        set_cell_from_input(s, r, 5, r % 7 == 0 ? "=nosuchname+1" : "=E" + n + "-C" + n);
    }
    return wb;
}

std::vector<CellKey> shuffled_formula_cells(const Sheet& s) {
    std::vector<CellKey> cells;
    for (const auto& entry : s.formulas) cells.push_back(entry.first);
    std::sort(cells.begin(), cells.end(),
              [](CellKey a, CellKey b) { return a.row != b.row ? a.row < b.row : a.col < b.col; });
    std::mt19937 rng(42);
    std::shuffle(cells.begin(), cells.end(), rng);
    cells.push_back({0, 0});   // a value cell: no record
    cells.push_back({900, 9}); // outside the grid: no record
    return cells;
}

TEST(EvaluateCells, SequentialAndParallelAgreeInRequestOrder) {
    Workbook wb = mixed_workbook(300);
    std::vector<CellKey> cells = shuffled_formula_cells(wb.sheets[0]);
    ASSERT_GE(cells.size(), 512u);

    wb.perf_profile = PerfProfile::LowMemory;
    std::vector<CellResult> sequential = evaluate_cells(wb, 0, cells, nullptr);
    // The unbound name gives no value: those cells and the value cells have no record.
    size_t no_value = 0;
    for (uint32_t r = 0; r < 300; r += 7) ++no_value;
    ASSERT_EQ(sequential.size(), wb.sheets[0].formulas.size() - no_value);
    size_t next = 0;
    for (const CellResult& r : sequential) {  // request order
        while (next < cells.size() && !(cells[next] == CellKey{r.row, r.col})) ++next;
        ASSERT_LT(next, cells.size()) << "out of request order at " << r.row << "," << r.col;
        ++next;
    }

    for (unsigned threads : {1u, 2u, 3u, 8u}) {
        Workbook fresh = mixed_workbook(300);
        fresh.engine.eval_threads = threads;
        fresh.perf_profile = PerfProfile::Balanced;
        std::vector<CellResult> parallel = evaluate_cells(fresh, 0, cells, nullptr);
        EXPECT_EQ(describe_results(parallel), describe_results(sequential)) << threads << " threads";
    }
    // Spot checks against hand-computed values: row 3 (A=3) divides by zero.
    auto find = [&](uint32_t row, uint32_t col) -> std::string {
        for (const CellResult& r : sequential)
            if (r.row == row && r.col == col) return describe_value(r.value);
        return "<none>";
    };
    EXPECT_EQ(find(3, 3), "#DIV/0!");
    EXPECT_EQ(find(9, 3), "'9!");            // A10 = 9 > 8: B10 joined with "!"
    EXPECT_EQ(find(10, 3), "'text!");
    EXPECT_EQ(find(2, 4), "10");             // 0+1+2 plus Other!A1
    EXPECT_EQ(find(7, 5), "<none>");
}

TEST(EvaluateCells, RestrictSetReadsOtherFormulasAsStored) {
    Workbook wb = new_workbook_record();
    wb.sheets.push_back(new_sheet("S", 10, 4));
    Sheet& s = wb.sheets[0];
    set_cell_from_input(s, 0, 0, "=B1+1");
    set_cell_from_input(s, 0, 1, "=5");
    s.grid[0][1] = Cell::make_number(100);  // B1's stale stored result
    CellKeySet only_a1{{0, 0}};
    std::vector<CellResult> restricted = evaluate_cells(wb, 0, {{0, 0}}, &only_a1);
    ASSERT_EQ(restricted.size(), 1u);
    EXPECT_EQ(describe_value(restricted[0].value), "101");
    std::vector<CellResult> open = evaluate_cells(wb, 0, {{0, 0}}, nullptr);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(describe_value(open[0].value), "6");
}

TEST(EvaluateCells, WorkersShareTheCacheAndMergeNewEntriesOnce) {
    Workbook wb = new_workbook_record();
    wb.engine.shapes = false;
    wb.engine.eval_threads = 4;
    wb.sheets.push_back(new_sheet("S", 2000, 3));
    Sheet& s = wb.sheets[0];
    for (uint32_t r = 0; r < 2000; ++r) {
        set_cell_from_input(s, r, 0, std::to_string(r));
        set_cell_from_input(s, r, 1, "=$A$1+1");  // one text in every chunk
        set_cell_from_input(s, r, 2, r < 1000 ? "=1+1" : "=2+2");
    }
    // A text parsed before the batch is read from the workbook's map, never parsed again.
    std::optional<SharedAst> before = get_or_parse_ast(engine_cache(wb.ast_cache), nullptr, make_shared_text("=1+1"));
    ASSERT_TRUE(before);
    std::vector<CellKey> cells;
    for (const auto& entry : s.formulas) cells.push_back(entry.first);
    std::vector<CellResult> results = evaluate_cells(wb, 0, cells, nullptr);
    EXPECT_EQ(results.size(), 4000u);
    EXPECT_EQ(engine_cache(wb.ast_cache).map.size(), 3u);  // one entry per text, whatever the chunks parsed
    auto kept = engine_cache(wb.ast_cache).map.find(std::string_view("=1+1"));
    ASSERT_NE(kept, engine_cache(wb.ast_cache).map.end());
    ASSERT_TRUE(kept->second);
    EXPECT_EQ(kept->second->get(), before->get());
    for (const CellResult& r : results) EXPECT_EQ(r.value.number, r.col == 1 ? 1 : (r.row < 1000 ? 2 : 4));
}

// Copies of one formula filled down compile to one program, whichever worker compiled them.
TEST(EvaluateCells, WorkerProgramsJoinTheInternedSet) {
    Workbook wb = new_workbook_record();
    wb.engine.shapes = false;
    wb.engine.eval_threads = 4;
    wb.sheets.push_back(new_sheet("S", 2000, 2));
    Sheet& s = wb.sheets[0];
    for (uint32_t r = 0; r < 2000; ++r) {
        set_cell_from_input(s, r, 0, std::to_string(r));
        set_cell_from_input(s, r, 1, "=A" + std::to_string(r + 1) + "*2");
    }
    std::vector<CellKey> cells;
    for (const auto& entry : s.formulas) cells.push_back(entry.first);
    std::vector<CellResult> results = evaluate_cells(wb, 0, cells, nullptr);
    ASSERT_EQ(results.size(), 2000u);
    for (const CellResult& r : results) EXPECT_EQ(r.value.number, 2.0 * r.row);
    ASSERT_EQ(engine_cache(wb.program_cache).map.size(), 2000u);
    EXPECT_EQ(engine_cache(wb.program_cache).interned.size(), 1u);
    const FormulaProgram* first = engine_cache(wb.program_cache).map.begin()->second.program.get();
    ASSERT_NE(first, nullptr);
    for (const auto& [text, entry] : engine_cache(wb.program_cache).map) EXPECT_EQ(entry.program.get(), first) << *text;
}

// With shared trees: one shape per relative form whatever the chunks parsed, and the
// copies filled down run its one program.
TEST(EvaluateCells, WorkersMergeOneShapePerForm) {
    Workbook wb = new_workbook_record();
    wb.engine.eval_threads = 4;
    wb.sheets.push_back(new_sheet("S", 2000, 4));
    Sheet& s = wb.sheets[0];
    for (uint32_t r = 0; r < 2000; ++r) {
        set_cell_from_input(s, r, 0, std::to_string(r));
        set_cell_from_input(s, r, 1, "=$A$1+1");  // one text in every chunk
        set_cell_from_input(s, r, 2, r < 1000 ? "=1+1" : "=2+2");
        set_cell_from_input(s, r, 3, "=A" + std::to_string(r + 1) + "*2");
    }
    std::vector<CellKey> cells;
    for (const auto& entry : s.formulas) cells.push_back(entry.first);
    std::vector<CellResult> results = evaluate_cells(wb, 0, cells, nullptr);
    ASSERT_EQ(results.size(), 6000u);
    for (const CellResult& r : results)
        EXPECT_EQ(r.value.number, r.col == 1 ? 1 : r.col == 3 ? 2.0 * r.row : (r.row < 1000 ? 2 : 4));
    const AstCache& asts = engine_cache(wb.ast_cache);
    EXPECT_EQ(asts.shapes.size(), 4u);
    // Every text has its shape in the sheet's store, whichever worker read it.
    const FormulaStore& store = kept_formula_store(wb, 0);
    ASSERT_EQ(store.cells.size(), 6000u);
    for (const StoreCell& c : store.cells) EXPECT_NE(c.shape, NO_STORE_SHAPE);
    EXPECT_EQ(store.shapes.size(), 4u);
    const FormulaShape* copies = shape_of_text(asts, "=A7*2");
    ASSERT_TRUE(copies && copies->program);
    EXPECT_EQ(copies, shape_of_text(asts, "=A1999*2"));
    // A second batch finds every text in the workbook's cache: nothing is parsed again.
    uint64_t parses = asts.parse_count;
    results = evaluate_cells(wb, 0, cells, nullptr);
    EXPECT_EQ(results.size(), 6000u);
    EXPECT_EQ(engine_cache(wb.ast_cache).parse_count, parses);
}

// Each workbook evaluates on its own options: one that parses texts alone on one thread and
// one on the fast paths, evaluated in turn, each keep to theirs and give the same values.
// (The batches are small enough to stay on the formula map's probes.)
TEST(EngineOptions, EachWorkbookKeepsItsOwn) {
    auto filled = [](bool shapes, unsigned threads) {
        Workbook wb = new_workbook_record();
        wb.engine.shapes = shapes;
        wb.engine.eval_threads = threads;
        wb.sheets.push_back(new_sheet("S", 300, 2));
        for (uint32_t r = 0; r < 300; ++r) {
            set_cell_from_input(wb.sheets[0], r, 0, std::to_string(r));
            set_cell_from_input(wb.sheets[0], r, 1, "=A" + std::to_string(r + 1) + "*2");
        }
        return wb;
    };
    Workbook alone = filled(false, 1), shared = filled(true, 4);
    std::vector<CellKey> cells;
    for (const auto& entry : alone.sheets[0].formulas) cells.push_back(entry.first);
    for (int round = 0; round < 2; ++round) {
        std::vector<CellResult> a = evaluate_cells(alone, 0, cells, nullptr);
        std::vector<CellResult> b = evaluate_cells(shared, 0, cells, nullptr);
        EXPECT_EQ(describe_results(a), describe_results(b)) << "round " << round;
    }
    EXPECT_EQ(engine_cache(alone.ast_cache).parse_count, 300u);  // every text on its own
    EXPECT_TRUE(engine_cache(alone.ast_cache).shapes.empty());
    EXPECT_EQ(engine_cache(shared.ast_cache).shapes.size(), 1u);  // one tree for the copies
    EXPECT_EQ(engine_cache(shared.ast_cache).parse_count, 1u);
    EXPECT_EQ(eval_batch_chunks(2000, alone).size(), 1u);
    EXPECT_EQ(eval_batch_chunks(2000, shared).size(), 0u);  // small for four threads: on one
    EXPECT_EQ(eval_batch_chunks(4 * EVAL_CELLS_PER_THREAD, shared).size(), 4u);
}

TEST(EvaluateCells, CellsWithoutAFormulaOrAParseHaveNoRecord) {
    for (PerfProfile profile : {PerfProfile::Balanced, PerfProfile::MinMemory}) {
        Workbook wb = new_workbook_record();
        wb.perf_profile = profile;
        wb.sheets.push_back(new_sheet("S", 600, 2));
        Sheet& s = wb.sheets[0];
        std::vector<CellKey> cells;
        for (uint32_t r = 0; r < 600; ++r) {
            set_cell_from_input(s, r, 0, r % 3 == 0 ? "=1+" : (r % 3 == 1 ? "=2*3" : "plain"));
            cells.push_back({r, 0});
        }
        std::vector<CellResult> results = evaluate_cells(wb, 0, cells, nullptr);
        ASSERT_EQ(results.size(), 200u);
        for (const CellResult& r : results) EXPECT_EQ(r.row % 3, 1u);
    }
}

// A formula without a value that another formula reads first: the reader sees "#NAME?",
// and the formula still has no record, on every path, by position or by map probe,
// whatever the batch size.
TEST(EvaluateCells, NoValueFormulaReadFirstStillHasNoRecord) {
    struct Road { PerfProfile profile; unsigned threads; bool by_position; };
    const Road roads[] = {{PerfProfile::LowMemory, 0, true},
                          {PerfProfile::LowMemory, 0, false},
                          {PerfProfile::Balanced, 3, true},
                          {PerfProfile::Balanced, 3, false}};
    for (uint32_t rows : {4u, 600u}) {
        for (const Road& path : roads) {
            Workbook wb = new_workbook_record();
            wb.engine.eval_threads = path.threads;
            wb.engine.formula_slots = path.by_position;
            wb.perf_profile = path.profile;
            wb.sheets.push_back(new_sheet("S", rows, 2));
            Sheet& s = wb.sheets[0];
            std::vector<CellKey> cells;
            for (uint32_t r = 0; r < rows; ++r) {
                std::string n = std::to_string(r + 1);
                set_cell_from_input(s, r, 0, "=nosuchname+1");  // no value; the cell stays empty
                set_cell_from_input(s, r, 1, "=A" + n + "+5");
                cells.push_back({r, 1});  // each reader comes before the cell it reads
                cells.push_back({r, 0});
            }
            std::vector<CellResult> results = evaluate_cells(wb, 0, cells, nullptr);
            ASSERT_EQ(results.size(), rows) << rows << " rows, " << path.threads << " threads";
            for (const CellResult& r : results) {
                EXPECT_EQ(r.col, 1u);
                EXPECT_EQ(describe_value(r.value), "#NAME?");
            }
        }
    }
}

TEST(EvaluateCellsDeathTest, BadSheetIndex) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Workbook wb = new_workbook_record();
    wb.sheets.push_back(new_sheet("S", 1, 1));
    EXPECT_DEATH(evaluate_cells(wb, 1, {}, nullptr), "sheet index");
}

}  // namespace
