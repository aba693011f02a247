// Whole-workbook calculation: error results read back as errors, one dependency order over
// every sheet, and incremental results that equal a full evaluation.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "files/load/open_file.h"
#include "formula/calc/eval_batch.h"
#include "formula/calc/recalc.h"
#include "formula/eval/value.h"
#include "model/workbook.h"
#include "support/formula_harness.h"

namespace {

// What a cell shows: numbers with %.15g, texts as they are, "" for Empty.
std::string shown(const Sheet& s, uint64_t row, uint64_t col) {
    const Cell& c = cell_at(s, row, col);
    char buf[40];
    switch (c.kind) {
    case CellKind::Empty: return "";
    case CellKind::Number:
    case CellKind::DateTime: snprintf(buf, sizeof buf, "%.15g", c.number); return buf;
    case CellKind::Text: return std::string(c.text());
    case CellKind::Bool: return c.boolean ? "TRUE" : "FALSE";
    }
    return "?";
}

// The cell's display at "Sheet!A1" (or "A1" on the first sheet).
std::string shown_at(Workbook& wb, const char* ref) {
    ParsedRef p = harness_ref(wb, ref);
    const Sheet& s = wb.sheets[p.sheet];
    return shown(s, p.row - s.origin_row, p.col - s.origin_col);
}

// ---------------------------------------------------------------------------
// error results read back as errors

TEST(StoredErrors, ReadAsErrorsAcrossSheetsRangesAndLookups) {
    Workbook wb = new_workbook_record();
    type_cell(wb, "A1", "0");
    type_cell(wb, "S2!A1", "=1/0");
    type_cell(wb, "S2!A2", "#N/A");          // a typed text, not a result
    type_cell(wb, "S2!A3", "4");
    type_cell(wb, "S2!C1", "1");
    type_cell(wb, "S2!D1", "=NA()");
    type_cell(wb, "S2!C2", "2");
    type_cell(wb, "S2!D2", "#REF!");         // typed
    recalc_sheet(wb, 1, false);
    ASSERT_EQ(shown_at(wb, "S2!A1"), "#DIV/0!");
    struct { const char* formula; const char* want; } cases[] = {
        {"=ISERROR(S2!A1)", "TRUE"},
        {"=IFERROR(S2!A1,\"caught\")", "caught"},
        {"=S2!A1*2", "#DIV/0!"},
        {"=S2!A1", "#DIV/0!"},
        {"=ISTEXT(S2!A2)", "TRUE"},
        {"=ISERROR(S2!A2)", "FALSE"},
        {"=S2!A2&\"x\"", "#N/Ax"},
        {"=SUM(S2!A1:A3)", "#DIV/0!"},
        {"=SUM(S2!A2:A3)", "4"},
        {"=COUNTA(S2!A1:A3)", "3"},
        {"=ISNA(VLOOKUP(1,S2!C1:D2,2,FALSE))", "TRUE"},
        {"=ISTEXT(VLOOKUP(2,S2!C1:D2,2,FALSE))", "TRUE"},
        {"=IFERROR(INDEX(S2!D1:D2,1),\"none\")", "none"},
    };
    int row = 1;
    for (auto& c : cases) {
        std::string ref = "Z" + std::to_string(row++);
        type_cell(wb, ref, c.formula);
        EXPECT_EQ(eval_cell_text(wb, ref), c.want) << c.formula;
    }
    // The stack machine's path reads them the same way.
    type_cell(wb, "Y1", "=S2!A1*2+A1");
    EXPECT_EQ(eval_cell_text(wb, "Y1", true), "#DIV/0!");
}

TEST(StoredErrors, OutsideTheDirtySetOfAnEdit) {
    Workbook wb = new_workbook_record();
    type_cell(wb, "A1", "1");
    type_cell(wb, "C1", "=1/0");
    type_cell(wb, "C2", "=IFERROR(C1+A1,\"caught\")");
    recalc_all_sheets(wb);
    EXPECT_EQ(shown_at(wb, "C2"), "caught");
    // C1 does not read A1: the edit evaluates C2 alone and reads C1 as stored.
    type_cell(wb, "A1", "2");
    recalc_edited_range(wb, 0, 0, 0, 0, 0);
    EXPECT_EQ(shown_at(wb, "C2"), "caught");
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// one dependency order for the whole workbook

// Types a cell, then the edit's recalculation, as the window does.
void edit_at(Workbook& wb, const char* ref, const char* text) {
    type_cell(wb, ref, text);
    ParsedRef p = harness_ref(wb, ref);
    const Sheet& s = wb.sheets[p.sheet];
    recalc_edited_range(wb, p.sheet, p.row - s.origin_row, p.col - s.origin_col, p.row - s.origin_row,
                        p.col - s.origin_col);
}

// Summary reads Calc, which reads Inputs: each earlier sheet reads a later one.
Workbook three_sheets() {
    Workbook wb = new_workbook_record();
    wb.sheets.push_back(new_sheet("Summary", 4, 4));
    type_cell(wb, "Summary!A1", "=Calc!A1+1");
    type_cell(wb, "Summary!A2", "=Inputs!A1");
    type_cell(wb, "Summary!A3", "=SUM(Calc!A1:A300)");
    type_cell(wb, "Summary!A4", "=SUM(Inputs!B:B)");
    type_cell(wb, "Calc!A1", "=Inputs!A1*2");
    type_cell(wb, "Calc!A2", "=Summary!A2*3");  // back to an earlier sheet
    type_cell(wb, "Inputs!A1", "5");
    type_cell(wb, "Inputs!B7", "1");
    return wb;
}

TEST(WorkbookOrder, WholeRecalculationFollowsReadsNotSheetOrder) {
    Workbook wb = three_sheets();
    recalc_all_sheets(wb);
    EXPECT_EQ(shown_at(wb, "Summary!A1"), "11");
    EXPECT_EQ(shown_at(wb, "Summary!A2"), "5");
    EXPECT_EQ(shown_at(wb, "Calc!A2"), "15");
    EXPECT_EQ(shown_at(wb, "Summary!A3"), "25");
    EXPECT_EQ(shown_at(wb, "Summary!A4"), "1");
}

TEST(WorkbookOrder, EditsReachDependentsOnEverySheet) {
    Workbook wb = three_sheets();
    recalc_all_sheets(wb);
    edit_at(wb, "Inputs!A1", "10");
    EXPECT_EQ(shown_at(wb, "Summary!A1"), "21");
    EXPECT_EQ(shown_at(wb, "Summary!A2"), "10");
    EXPECT_EQ(shown_at(wb, "Calc!A2"), "30");
    EXPECT_EQ(shown_at(wb, "Summary!A3"), "50");
    edit_at(wb, "Inputs!B9000", "4");  // a whole column, past the stored rows
    EXPECT_EQ(shown_at(wb, "Summary!A4"), "5");
    // A formula typed on a sheet others read.
    edit_at(wb, "Calc!A1", "=Inputs!A1+1");
    EXPECT_EQ(shown_at(wb, "Summary!A1"), "12");
    EXPECT_EQ(shown_at(wb, "Summary!A3"), "41");
    // A whole-sheet recalculation of one sheet brings the sheets reading it along.
    wb.sheets[2].grid[0][0] = Cell::make_number(1);
    recalc_sheet_full(wb, 2);
    EXPECT_EQ(shown_at(wb, "Summary!A1"), "3");
    EXPECT_EQ(shown_at(wb, "Calc!A2"), "3");
}

TEST(WorkbookOrder, ManualModeWaitsForRecalculation) {
    Workbook wb = three_sheets();
    recalc_all_sheets(wb);
    wb.manual_calculation = true;
    edit_at(wb, "Inputs!A1", "10");
    EXPECT_EQ(shown_at(wb, "Summary!A1"), "11");
    EXPECT_TRUE(wb.recalculation_pending);
    recalc_all_traced(wb);
    EXPECT_EQ(shown_at(wb, "Summary!A1"), "21");
    EXPECT_FALSE(wb.recalculation_pending);
}

TEST(WorkbookOrder, CyclesAcrossSheetsGiveTheCycleError) {
    Workbook wb = new_workbook_record();
    type_cell(wb, "A1", "=S2!A1+1");
    type_cell(wb, "B1", "=A1*2");    // reads the cycle
    type_cell(wb, "C1", "=S2!B1");   // reads a sheet of the cycle, not the cycle
    type_cell(wb, "S2!A1", "=S3!A1");
    type_cell(wb, "S2!B1", "7");
    type_cell(wb, "S3!A1", "=Sheet1!A1");
    recalc_all_sheets(wb);
    for (const char* ref : {"A1", "B1", "S2!A1", "S3!A1"}) EXPECT_EQ(shown_at(wb, ref), "#CIRC!") << ref;
    EXPECT_EQ(shown_at(wb, "C1"), "7");
    edit_at(wb, "S2!B1", "8");
    EXPECT_EQ(shown_at(wb, "C1"), "8");
    // Breaking the cycle by an edit on another sheet.
    edit_at(wb, "S3!A1", "1");
    EXPECT_EQ(shown_at(wb, "S2!A1"), "1");
    EXPECT_EQ(shown_at(wb, "A1"), "2");
    EXPECT_EQ(shown_at(wb, "B1"), "4");
    edit_at(wb, "S3!A1", "=A1");
    EXPECT_EQ(shown_at(wb, "B1"), "#CIRC!");
}

// Chains far longer than the evaluation's depth limit: the whole recalculation and an edit
// at the chain's start give every link its value.
TEST(WorkbookOrder, ChainsLongerThanTheDepthLimitGetValues) {
    const uint32_t rows = 30000;
    for (bool backward : {false, true}) {
        Workbook wb = new_workbook_record();
        wb.engine.depth_limit = 2000;
        wb.sheets.push_back(new_sheet("Sheet1", rows, 2));
        Sheet& s = wb.sheets[0];
        for (uint32_t r = 0; r < rows; ++r) {
            s.grid[r][0] = Cell::make_number(1);
            // Forward: B(n) = B(n-1) + A(n); backward: B(n) = B(n+1) + A(n).
            uint32_t first = backward ? rows - 1 : 0;
            uint32_t prev = backward ? r + 2 : r;
            s.formulas[{r, 1}] = make_shared_text(r == first ? "=A" + std::to_string(r + 1)
                                                             : "=B" + std::to_string(prev) + "+A" + std::to_string(r + 1));
        }
        s.formula_revision += 1;
        recalc_all_sheets(wb);
        uint32_t wrong = 0;
        for (uint32_t r = 0; r < rows; ++r) {
            double want = backward ? rows - r : r + 1;
            if (s.grid[r][1].kind != CellKind::Number || s.grid[r][1].number != want) ++wrong;
        }
        EXPECT_EQ(wrong, 0u) << (backward ? "backward" : "forward");
        uint32_t top = backward ? rows - 1 : 0, end = backward ? 0 : rows - 1;
        s.grid[top][0] = Cell::make_number(3);
        recalc_edited_range(wb, 0, top, 0, top, 0);
        EXPECT_EQ(shown(s, end, 1), std::to_string(rows + 2)) << (backward ? "backward" : "forward");
    }
}


// Two sheets reading each other through spills: a formula on the first sheet reading only
// spilled cells (not the anchor) of the second, and spilling itself; formulas on the second
// reading that spill. The graph sees no edge from an anchor to its spilled cells, so the
// first sheet's formula may come first. The whole recalculation, an edit that changes the
// spill, one that makes it larger and one that makes it smaller.
TEST(WorkbookOrder, SpillsInsideSheetsReadingEachOther) {
    Workbook wb = new_workbook_record();
    wb.sheets.push_back(new_sheet("First", 6, 6));
    wb.sheets.push_back(new_sheet("Second", 6, 6));
    type_cell(wb, "First!A1", "=SORT(Second!C2:C3,1,-1)");
    type_cell(wb, "First!B1", "=SUM(Second!C2:C4)");
    type_cell(wb, "Second!D1", "=First!A2+1");
    type_cell(wb, "Second!E1", "=First!A2*2");
    type_cell(wb, "Second!C1", "=SEQUENCE(3)");
    recalc_all_sheets(wb);
    struct Want { const char* ref; const char* want; };
    auto check = [&](const char* when, std::initializer_list<Want> wants) {
        for (const Want& w : wants) EXPECT_EQ(shown_at(wb, w.ref), w.want) << w.ref << ", " << when;
    };
    check("whole", {{"Second!C3", "3"}, {"First!A1", "3"}, {"First!A2", "2"}, {"Second!D1", "3"}, {"First!B1", "5"},
                    {"Second!E1", "4"}});
    edit_at(wb, "Second!C1", "=SEQUENCE(3,1,2)");
    check("edit", {{"Second!C3", "4"}, {"First!A1", "4"}, {"First!A2", "3"}, {"Second!D1", "4"}, {"First!B1", "7"},
                   {"Second!E1", "6"}});
    edit_at(wb, "Second!C1", "=SEQUENCE(4,1,2,2)");
    check("larger", {{"Second!C4", "8"}, {"First!A1", "6"}, {"First!A2", "4"}, {"Second!D1", "5"}, {"First!B1", "18"},
                     {"Second!E1", "8"}});
    edit_at(wb, "Second!C1", "=SEQUENCE(2,1,5)");
    check("smaller", {{"Second!C3", ""}, {"Second!C4", ""}, {"First!A1", "6"}, {"First!B1", "6"}});
}

// A book saved without results whose formulas read spill anchors and spilled cells, on the
// anchor's sheet and on another: each reader sees what the cells show once the spills are
// laid out (an anchor its first element, a blocked anchor "#SPILL!", a formula reading an
// empty cell 0), whichever path computes the results and whether a reader comes before or
// after the cell it reads.
TEST(WorkbookOrder, ReadersOfSpillsSeeWhatTheCellsShow) {
    auto book = [] {
        Workbook wb = new_workbook_record();
        wb.sheets.push_back(new_sheet("Main", 6, 6));
        wb.sheets.push_back(new_sheet("Other", 4, 4));
        type_cell(wb, "Other!A1", "=Main!A2+Main!B1");
        type_cell(wb, "Other!A2", "=Main!D1");
        type_cell(wb, "Main!B1", "=MAX(A1:A1,0)");
        type_cell(wb, "Main!B2", "=A3*10");
        type_cell(wb, "Main!B3", "=B2+1");
        type_cell(wb, "Main!E1", "=A1");
        type_cell(wb, "Main!A1", "=SEQUENCE(3)");
        type_cell(wb, "Main!C1", "=SEQUENCE(2)");
        type_cell(wb, "Main!C2", "x");  // blocks C1
        type_cell(wb, "Main!D1", "=C1&\"\"");
        type_cell(wb, "Main!D2", "=ISTEXT(C1)");
        type_cell(wb, "Main!D3", "=COUNTIF(C1:C1,\"#SPILL!\")");
        type_cell(wb, "Main!F1", "=SUM(A1:A3)");
        type_cell(wb, "Main!F2", "=COUNT(F3:F3)");
        type_cell(wb, "Main!F3", "=F6");  // an empty cell: the result 0
        return wb;
    };
    struct Path {
        const char* name;
        void (*run)(Workbook&);
    };
    const Path paths[] = {
        {"whole recalculation", [](Workbook& wb) { recalc_all_sheets(wb); }},
        {"whole recalculation twice", [](Workbook& wb) { recalc_all_sheets(wb); recalc_all_sheets(wb); }},
        {"missing results", [](Workbook& wb) { recalc_formulas_without_values(wb, false); }},
        {"missing results, then a whole recalculation",
         [](Workbook& wb) { recalc_formulas_without_values(wb, false); recalc_all_sheets(wb); }},
        {"every formula on load", [](Workbook& wb) { recalc_formulas_without_values(wb, true); }},
    };
    struct Want { const char* ref; const char* want; };
    const Want wants[] = {
        {"Main!A3", "3"},       {"Main!B1", "1"},       {"Main!B2", "30"},  {"Main!B3", "31"},
        {"Main!E1", "1"},       {"Main!E2", ""},        {"Main!C1", "#SPILL!"}, {"Main!D1", "#SPILL!"},
        {"Main!D2", "TRUE"},    {"Main!D3", "1"},       {"Main!F1", "6"},   {"Other!A1", "3"},
        {"Main!F2", "1"},       {"Main!F3", "0"},       {"Other!A2", "#SPILL!"},
    };
    for (const Path& path : paths) {
        Workbook wb = book();
        path.run(wb);
        for (const Want& w : wants) EXPECT_EQ(shown_at(wb, w.ref), w.want) << w.ref << ", " << path.name;
        EXPECT_EQ(wb.sheets[0].spills.size(), 1u) << path.name;
    }
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// differential: incremental results equal a full evaluation in dependency order

// A generated formula and the cells it reads (sheet, grid row, grid column).
struct GenCell {
    std::string text;
    std::vector<EvalCell> reads;
};

constexpr uint32_t GEN_SHEETS = 3, GEN_ROWS = 6, GEN_COLS = 3;

std::string gen_name(uint32_t s) { return "P" + std::to_string(s + 1); }

std::string gen_ref(uint32_t own, EvalCell c) {
    std::string a1 = column_label(c.col) + std::to_string(c.row + 1);
    return c.sheet == own ? a1 : gen_name(c.sheet) + "!" + a1;
}

struct Gen {
    uint64_t state;
    uint32_t next(uint32_t n) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (uint32_t)((state >> 33) % n);
    }
    EvalCell cell() { return EvalCell{next(GEN_SHEETS), next(GEN_ROWS), next(GEN_COLS)}; }
};

// A number, an error, a cell read, a chain link or a range over any sheet.
GenCell gen_cell(Gen& g, uint32_t own) {
    GenCell out;
    switch (g.next(7)) {
    case 0: out.text = std::to_string(g.next(20)); return out;
    case 1: out.text = g.next(2) ? "=1/0" : "=NA()"; return out;
    case 2: {
        EvalCell a = g.cell();
        out.reads = {a};
        out.text = "=" + gen_ref(own, a) + "*2+1";
        return out;
    }
    case 3: case 4: {
        EvalCell a = g.cell(), b = g.cell();
        out.reads = {a, b};
        out.text = "=" + gen_ref(own, a) + "+" + gen_ref(own, b);
        return out;
    }
    default: {
        uint32_t s = g.next(GEN_SHEETS), r = g.next(GEN_ROWS - 1), c = g.next(GEN_COLS);
        EvalCell top{s, r, c}, bottom{s, r + 1 + g.next(GEN_ROWS - 1 - r), c};
        for (uint32_t k = top.row; k <= bottom.row; ++k) out.reads.push_back(EvalCell{s, k, c});
        std::string range = column_label(c) + std::to_string(top.row + 1) + ":" + column_label(c) + std::to_string(bottom.row + 1);
        out.text = "=SUM(" + (s == own ? range : gen_name(s) + "!" + range) + ")";
        return out;
    }
    }
}

// A cycle on one sheet gives the evaluator's error: "#CIRC!" where the cycle closes, or an
// error met first on the way (=A1+B1 with A1 an error). Where the reference has the cycle
// error, any error text matches; everywhere else the texts are equal.
bool same_results(const std::vector<std::string>& got, const std::vector<std::string>& want, std::string& where) {
    for (size_t i = 0; i < got.size(); ++i) {
        bool ok = got[i] == want[i] || (want[i] == "#CIRC!" && error_code_from_text(got[i]) != ErrorCode::None);
        if (!ok) {
            where = "cell " + std::to_string(i) + ": got " + got[i] + ", want " + want[i];
            return false;
        }
    }
    return got.size() == want.size();
}

std::vector<std::string> all_shown(const Workbook& wb) {
    std::vector<std::string> out;
    for (uint32_t s = 0; s < GEN_SHEETS; ++s)
        for (uint32_t r = 0; r < GEN_ROWS; ++r)
            for (uint32_t c = 0; c < GEN_COLS; ++c) out.push_back(shown(wb.sheets[s], r, c));
    return out;
}

// The reference: the cells of a cycle get the cycle error, then every other formula cell is
// evaluated after the cells it reads, each reading stored cells only.
std::vector<std::string> reference_results(const std::vector<GenCell>& cells) {
    Workbook wb = new_workbook_record();
    for (uint32_t s = 0; s < GEN_SHEETS; ++s) wb.sheets.push_back(new_sheet(gen_name(s), GEN_ROWS, GEN_COLS));
    auto at = [](EvalCell c) { return (c.sheet * GEN_ROWS + c.row) * GEN_COLS + c.col; };
    auto cell_of = [](uint32_t i) {
        return EvalCell{i / (GEN_ROWS * GEN_COLS), i / GEN_COLS % GEN_ROWS, i % GEN_COLS};
    };
    uint32_t n = GEN_SHEETS * GEN_ROWS * GEN_COLS;
    for (uint32_t i = 0; i < n; ++i) {
        EvalCell c = cell_of(i);
        set_cell_from_input(wb.sheets[c.sheet], c.row, c.col, cells[i].text);
    }
    auto is_formula = [&](uint32_t i) { return cells[i].text.rfind("=", 0) == 0; };
    // A formula cell is in a cycle when it reaches itself through what it reads.
    std::vector<uint8_t> in_cycle(n, 0);
    for (uint32_t i = 0; i < n; ++i) {
        if (!is_formula(i)) continue;
        std::vector<uint8_t> seen(n, 0);
        std::vector<uint32_t> work{i};
        while (!work.empty() && !in_cycle[i]) {
            uint32_t k = work.back();
            work.pop_back();
            for (EvalCell q : cells[k].reads) {
                uint32_t j = at(q);
                if (j == i) in_cycle[i] = 1;
                if (!seen[j] && is_formula(j)) { seen[j] = 1; work.push_back(j); }
            }
        }
    }
    for (uint32_t i = 0; i < n; ++i)
        if (in_cycle[i]) {
            EvalCell c = cell_of(i);
            wb.sheets[c.sheet].grid[c.row][c.col] = Cell::make_text("#CIRC!");
        }
    // The other formula cells after what they read: a depth-first walk's finishing order.
    std::vector<uint8_t> done(n, 0);
    std::vector<uint32_t> order;
    for (uint32_t root = 0; root < n; ++root) {
        if (done[root] || !is_formula(root) || in_cycle[root]) continue;
        std::vector<std::pair<uint32_t, size_t>> stack{{root, 0}};
        done[root] = 1;
        while (!stack.empty()) {
            auto& [k, next] = stack.back();
            if (next < cells[k].reads.size()) {
                uint32_t j = at(cells[k].reads[next++]);
                if (!done[j] && is_formula(j) && !in_cycle[j]) {
                    done[j] = 1;
                    stack.push_back({j, 0});
                }
                continue;
            }
            order.push_back(k);
            stack.pop_back();
        }
    }
    CellKeySet none;
    for (uint32_t i : order) {
        EvalCell c = cell_of(i);
        Sheet& s = wb.sheets[c.sheet];
        EvalContext ctx = build_eval_context(wb.sheets, c.sheet, wb.ast_cache, &none);
        EvalMemo memo;
        EvalStack stack;
        eval_stack_start(stack, c);
        SharedText text = s.formulas.at(CellKey{c.row, c.col});
        std::optional<Value> v = eval_formula(ctx, text, memo, stack);
        if (v) s.grid[c.row][c.col] = value_to_cell(std::move(*v));
    }
    return all_shown(wb);
}

TEST(WorkbookDifferential, IncrementalResultsEqualAFullEvaluationInOrder) {
    int compared = 0, with_cycles = 0;
    for (uint64_t seed = 1; seed <= 60; ++seed) {
        Gen g{seed * 0x9e3779b97f4a7c15ull};
        std::vector<GenCell> cells((size_t)GEN_SHEETS * GEN_ROWS * GEN_COLS);
        Workbook wb = new_workbook_record();
        for (uint32_t s = 0; s < GEN_SHEETS; ++s) wb.sheets.push_back(new_sheet(gen_name(s), GEN_ROWS, GEN_COLS));
        for (uint32_t s = 0; s < GEN_SHEETS; ++s)
            for (uint32_t r = 0; r < GEN_ROWS; ++r)
                for (uint32_t c = 0; c < GEN_COLS; ++c) {
                    GenCell gc = gen_cell(g, s);
                    set_cell_from_input(wb.sheets[s], r, c, gc.text);
                    cells[(s * GEN_ROWS + r) * GEN_COLS + c] = std::move(gc);
                }
        recalc_all_sheets(wb);
        std::string where;
        ASSERT_TRUE(same_results(all_shown(wb), reference_results(cells), where)) << "seed " << seed << " full, " << where;
        for (int e = 0; e < 12; ++e) {
            EvalCell at = g.cell();
            GenCell gc = gen_cell(g, at.sheet);
            set_cell_from_input(wb.sheets[at.sheet], at.row, at.col, gc.text);
            recalc_edited_range(wb, at.sheet, at.row, at.col, at.row, at.col);
            cells[(at.sheet * GEN_ROWS + at.row) * GEN_COLS + at.col] = std::move(gc);
            std::vector<std::string> want = reference_results(cells);
            ASSERT_TRUE(same_results(all_shown(wb), want, where)) << where << ", seed " << seed << " edit " << e << " at sheet " << at.sheet << " row "
                                           << at.row << " col " << at.col;
            compared += 1;
            for (const std::string& t : want) with_cycles += t == "#CIRC!";
        }
    }
    EXPECT_GT(with_cycles, 0);  // the generator made cycles
    EXPECT_EQ(compared, 60 * 12);
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// no stale result

TEST(NoStaleResult, FormulasThatCannotBeEvaluatedShowName) {
    const char* texts[] = {"=A1*3+FOO", "=SUMM(A1:A5)", "=SUM(A1:)", "=(1+"};
    for (const char* text : texts) {
        Workbook wb = new_workbook_record();
        type_cell(wb, "A1", "4");
        type_cell(wb, "B1", "=A1*5");
        recalc_all_sheets(wb);
        ASSERT_EQ(shown_at(wb, "B1"), "20");
        edit_at(wb, "B1", text);
        EXPECT_EQ(shown_at(wb, "B1"), "#NAME?") << text;
        EXPECT_EQ(*wb.sheets[0].formulas.at(CellKey{0, 1}), text);  // kept as typed
        recalc_all_sheets(wb);
        EXPECT_EQ(shown_at(wb, "B1"), "#NAME?") << text << ", whole recalculation";
    }
}

// A loaded formula of that kind keeps what its file stored until something it reads changes.
TEST(NoStaleResult, LoadedResultStaysUntilEvaluated) {
    Workbook wb = new_workbook_record();
    wb.sheets.push_back(new_sheet("Sheet1", 3, 3));
    Sheet& s = wb.sheets[0];
    s.grid[0][0] = Cell::make_number(1);
    s.formulas[{0, 1}] = make_shared_text("=A1+LATER()");
    s.grid[0][1] = Cell::make_number(7);  // as stored
    s.formula_revision += 1;
    edit_at(wb, "C3", "2");  // unrelated
    EXPECT_EQ(shown_at(wb, "B1"), "7");
    edit_at(wb, "A1", "2");
    EXPECT_EQ(shown_at(wb, "B1"), "#NAME?");
}

// Formulas reading one that cannot be evaluated see "#NAME?" once it is evaluated again, on
// its own sheet (in the same batch) and on others, never the value its file stored.
TEST(NoStaleResult, ReadersSeeNameOnceItIsEvaluated) {
    struct Case { const char* reader; const char* want; };
    const Case cases[] = {
        {"=B1*2", "#NAME?"},
        {"=SUM(B1:B2)", "#NAME?"},
        {"=IFERROR(B1,\"caught\")", "caught"},
        {"=ISERROR(B1)", "TRUE"},
        {"=Other!A1+1", "#NAME?"},
    };
    for (bool whole : {false, true}) {
        Workbook wb = new_workbook_record();
        wb.sheets.push_back(new_sheet("Sheet1", 8, 4));
        wb.sheets.push_back(new_sheet("Other", 2, 2));
        Sheet& s = wb.sheets[0];
        s.grid[0][0] = Cell::make_number(1);
        s.formulas[{0, 1}] = make_shared_text("=A1+LATER()");
        s.grid[0][1] = Cell::make_number(7);  // as stored
        for (uint32_t i = 0; i < std::size(cases); ++i) {
            s.formulas[{i, 2}] = make_shared_text(cases[i].reader);
            s.grid[i][2] = Cell::make_number(14);  // as stored
        }
        s.formula_revision += 1;
        wb.sheets[1].formulas[{0, 0}] = make_shared_text("=Sheet1!B1*3");
        wb.sheets[1].grid[0][0] = Cell::make_number(21);
        wb.sheets[1].formula_revision += 1;
        if (whole) recalc_all_sheets(wb);
        else edit_at(wb, "A1", "2");
        EXPECT_EQ(shown_at(wb, "B1"), "#NAME?");
        EXPECT_EQ(shown_at(wb, "Other!A1"), "#NAME?") << (whole ? "whole" : "edit");
        for (uint32_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(shown_at(wb, ("C" + std::to_string(i + 1)).c_str()), cases[i].want)
                << cases[i].reader << (whole ? ", whole recalculation" : ", edit");
    }
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// a file saved without results, with spills

// Every cell of every sheet as shown, one line each.
std::vector<std::string> shown_cells(const Workbook& wb) {
    std::vector<std::string> out;
    for (const Sheet& s : wb.sheets)
        for (uint64_t r = 0; r < s.grid.size(); ++r)
            for (uint64_t c = 0; c < s.grid[r].size(); ++c)
                out.push_back(s.name + "!" + column_label(c) + std::to_string(r + 1) + " " + shown(s, r, c));
    return out;
}

// openpyxl's book without results (fixtures/make_spill_readers.sh): dynamic arrays read by
// formulas on their own sheet and on another sheet that comes first, one spill blocked.
// Opening computes what F9 computes.
TEST(MissingResults, OpenedBookWithSpillsShowsWhatF9Shows) {
    Workbook wb = new_workbook_record();
    open_file(wb, std::filesystem::path(QX_SOURCE_DIR) / "tests/formula/calc/fixtures/spill_readers.xlsx");
    ASSERT_FALSE(wb.error_notice);
    ASSERT_EQ(wb.sheets.size(), 2u);
    struct Want { const char* ref; const char* want; };
    const Want wants[] = {
        {"Main!A4", "4"},       {"Main!B1", "10"},      {"Main!B2", "30"},      {"Main!B3", "40"},
        {"Main!D2", "8"},       {"Main!E1", "3"},       {"Main!F1", "#SPILL!"}, {"Main!F3", ""},
        {"Main!G1", "#SPILL!"}, {"Main!H1", "1"},       {"Main!H2", "1"},       {"Main!H3", "7"},
        {"Calc!A1", "8"},       {"Calc!A2", "26"},      {"Calc!A3", "48"},      {"Calc!A4", "#SPILL!"},
        {"Calc!D1", "4"},       {"Calc!B2", "9"},
    };
    for (const Want& w : wants) EXPECT_EQ(shown_at(wb, w.ref), w.want) << w.ref << ", opened";
    EXPECT_EQ(wb.sheets[1].spills.size(), 2u);
    EXPECT_EQ(wb.sheets[1].blocked_spills.size(), 1u);
    EXPECT_EQ(wb.sheets[0].spills.size(), 1u);
    std::vector<std::string> opened = shown_cells(wb);
    recalc_all_traced(wb);
    std::vector<std::string> f9 = shown_cells(wb);
    EXPECT_EQ(opened, f9);
}

// ---------------------------------------------------------------------------
// sheets named like columns and cells

// LibreOffice's save of an openpyxl book whose sheets are named A, AB, X1, R1C1 and RC: it
// writes every reference to them unquoted (A!C2, X1!C3, R1C1!C4) beside its results.
TEST(SheetNames, UnquotedNamesThatLookLikeReferencesAgreeWithLibreOffice) {
    Workbook wb = new_workbook_record();
    open_file(wb, std::filesystem::path(QX_SOURCE_DIR) / "tests/formula/calc/fixtures/sheet_names.xlsx");
    ASSERT_FALSE(wb.error_notice);
    const Sheet& main = wb.sheets[0];
    ASSERT_EQ(main.name, "Main");
    std::vector<std::pair<CellKey, std::string>> stored;
    for (const auto& [key, text] : main.formulas) stored.push_back({key, shown(main, key.row, key.col)});
    ASSERT_EQ(stored.size(), 9u);
    recalc_all_sheets(wb);
    for (const auto& [key, want] : stored)
        EXPECT_EQ(shown(wb.sheets[0], key.row, key.col), want) << *wb.sheets[0].formulas.find(key)->second;
    // An edit on a sheet named like a column reaches its readers.
    edit_at(wb, "A!C2", "7");
    EXPECT_EQ(shown_at(wb, "Main!A1"), "7");
    EXPECT_EQ(shown_at(wb, "Main!A2"), "19");
}

// ---------------------------------------------------------------------------
// Typed into the window: unquoted names that look like columns, cells, R1C1 references or
// values, and the names quoted.
TEST(SheetNames, TypedUnquotedNamesReadTheirSheets) {
    const char* names[] = {"A", "AB", "X1", "XFD", "R1C1", "TRUE", "C", "A1B"};
    Workbook wb = new_workbook_record();
    wb.sheets.push_back(new_sheet("Sheet1", 4, 4));
    for (const char* n : names) wb.sheets.push_back(new_sheet(n, 4, 4));
    double base = 1;
    for (const char* n : names) {
        type_cell(wb, std::string("'") + n + "'!C2", std::to_string((long long)(2 * base)));
        type_cell(wb, std::string("'") + n + "'!C3", std::to_string((long long)(3 * base)));
        base *= 10;
    }
    struct { const char* formula; const char* want; } cases[] = {
        {"=A!C2", "2"},           {"=SUM(A!C2:C5)", "5"},     {"=AB!C2*2", "40"},
        {"=X1!C3", "300"},        {"='X1'!C3", "300"},        {"=XFD!C2", "2000"},
        {"=R1C1!C2", "20000"},    {"=TRUE!C2", "200000"},     {"=C!C2", "2000000"},
        {"=A1B!C2", "20000000"},  {"=SUM(A!C:C)", "5"},       {"=SUM(A!2:3)", "5"},
        {"=a!c2+ab!c3", "32"},    {"=$A!C2", "2"},            {"=SUM(C!C2:C3)", "5000000"},
    };
    int row = 1;
    for (const auto& c : cases) {
        std::string ref = "A" + std::to_string(row++);
        type_cell(wb, ref, c.formula);
        EXPECT_EQ(eval_cell_text(wb, ref), c.want) << c.formula;
    }
    edit_at(wb, "A!C2", "9");
    EXPECT_EQ(shown_at(wb, "A1"), "9");
    EXPECT_EQ(shown_at(wb, "A2"), "12");
}

}  // namespace
