// The same-sheet dependency graph: contents, name resolution, origin, revision key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "formula/calc/formula_cache.h"
#include "formula/graph/dependency_graph.h"
#include "formula/parse/ref_rewrite.h"
#include "model/workbook.h"
#include "support/formula_harness.h"

namespace {

Workbook two_sheet_workbook() {
    Workbook wb = new_workbook_record();
    wb.sheets.push_back(new_sheet("Sheet1", 20, 10));
    wb.sheets.push_back(new_sheet("Sheet2", 20, 10));
    return wb;
}

void put_formula(Sheet& sheet, uint32_t row, uint32_t col, const std::string& text) {
    sheet.formulas[{row, col}] = make_shared_text(text);
    sheet.formula_revision += 1;
}

std::string cell_name(CellKey k) { return format_range_address(k.row, k.col, k.row, k.col); }

// Point entries sorted by cell ("A1 A1 B2"), or their count when there are many,
// then "|" and the large ranges in list order.
std::string describe(const DependencyGraph& g) {
    std::vector<CellKey> listed;
    for (const auto& [cell, deps] : g.points)
        for (size_t i = 0; i < deps.size(); ++i) listed.push_back(cell);
    std::sort(listed.begin(), listed.end(),
              [](CellKey a, CellKey b) { return a.row != b.row ? a.row < b.row : a.col < b.col; });
    std::string out;
    if (listed.size() > 8) {
        out = std::to_string(listed.size()) + " entries over " + std::to_string(g.points.size()) + " cells";
    } else {
        for (CellKey k : listed) out += (out.empty() ? "" : " ") + cell_name(k);
    }
    for (const RangeDependency& r : g.ranges)
        out += " | " + format_range_address(r.row_min, r.col_min, r.row_max, r.col_max);
    return out;
}

// Every dependent the graph lists is the one formula cell.
void expect_single_dependent(const DependencyGraph& g, CellKey formula_cell) {
    for (const auto& [cell, deps] : g.points)
        for (CellKey d : deps) EXPECT_EQ(d, formula_cell) << cell_name(cell);
    for (const RangeDependency& r : g.ranges) EXPECT_EQ((CellKey{r.dependent_row, r.dependent_col}), formula_cell);
}

TEST(DependencyGraph, ContentsOfOneFormula) {
    struct { const char* formula; const char* graph; } cases[] = {
        {"=A1+B2", "A1 B2"},
        {"=A1+A1", "A1 A1"},                    // one entry per reference
        {"=SUM(A1:B2,A1)", "A1 A1 B1 A2 B2"},
        {"=SUM(B2:A1)", "A1 B1 A2 B2"},
        {"=SUM(A1:P16)", "256 entries over 256 cells"},  // 256 cells: expanded
        {"=SUM(A1:P17)", " | A1:P17"},                    // 272 cells: one range
        {"=SUM(A1:A256)", "256 entries over 256 cells"},
        {"=SUM(A1:A257)", " | A1:A257"},
        {"=SUM(A1:IV1)", "256 entries over 256 cells"},
        {"=SUM(A1:IW1)", " | A1:IW1"},
        {"=SUM(A1:A300)+B1", "B1 | A1:A300"},
        {"=SUM(A1:XFD1048576)", " | A1:XFD1048576"},
        {"=SUM(C:C)", " | C1:C1048576"},          // whole columns and rows: one range each
        {"=SUM(2:2)+COUNT($A:$B)", " | A2:XFD2 | A1:B1048576"},
        // A factor of 2^32 rows must not wrap to a small count.
        {"=SUM(B1:B4294967296)", " | B1:B4294967296"},
        {"=SUM(A1:XFD4294967296)", " | A1:XFD4294967296"},
        {"=LET(x,A1:A3,SUM(x)+x)", "A1 A2 A3"},  // a LET range is collected once, where written
        {"=LAMBDA(v,v+C3)(D4)", "C3 D4"},
        {"=\"A1\"&total", ""},
        {"=SUM(A1", ""},                          // does not parse: adds nothing
        {"=#REF!+A1", ""},
    };
    for (auto& c : cases) {
        Workbook wb = two_sheet_workbook();
        put_formula(wb.sheets[0], 9, 2, c.formula);
        build_dependency_graph(wb, 0);
        ASSERT_TRUE(wb.dependency_graph) << c.formula;
        EXPECT_EQ(describe(*wb.dependency_graph), c.graph) << c.formula;
        expect_single_dependent(*wb.dependency_graph, {9, 2});
    }
}

TEST(DependencyGraph, SheetNamesResolveIgnoringAsciiCase) {
    struct { const char* formula; const char* graph; } cases[] = {
        {"=Sheet2!A1", ""},
        {"=sheet1!A1", "A1"},
        {"=SHEET1!A1+'Sheet1'!B1", "A1 B1"},
        {"=NoSuch!A1", ""},
        {"=SUM(Sheet1!A1:B1)", "A1 B1"},
        {"=SUM(Sheet2!A1:B1)", ""},
        {"=SUM(A1:Sheet2!B1)", "A1 B1"},         // the first end has no name: this sheet
        {"=SUM(A1:sheet1!B1)", "A1 B1"},
        // A named sheet that does not resolve drops the range: the evaluator
        // gives it no value, so reading this sheet's A1:B2 would be wrong.
        {"=SUM(NoSuch!A1:B2)", ""},
        {"=SUM(A1:NoSuch!B2)", ""},
        {"=SUM(NoSuch!A1:NoSuch!B2)", ""},
        {"=SUM(NoSuch!A1:Sheet1!B1)", "A1 B1"},  // the first matches no sheet: the second decides
        {"=SUM(NoSuch!A1:Sheet2!B1)", ""},
        {"=SUM(Sheet2!A1:Sheet1!B1)", ""},       // the first resolves, to another sheet
        {"=SUM(Sheet1!A1:Sheet2!B1)", "A1 B1"},
        {"=SUM(Sheet2!A1:A300)+sheet1!C1", "C1"},
    };
    for (auto& c : cases) {
        Workbook wb = two_sheet_workbook();
        put_formula(wb.sheets[0], 9, 2, c.formula);
        build_dependency_graph(wb, 0);
        EXPECT_EQ(describe(*wb.dependency_graph), c.graph) << c.formula;
    }
}

TEST(DependencyGraph, NameGoesToTheFirstMatchingSheet) {
    Workbook wb = two_sheet_workbook();
    wb.sheets[0].name = "Data";
    wb.sheets[1].name = "DATA";
    put_formula(wb.sheets[1], 0, 0, "=data!B1+DATA!B2+B3");
    build_dependency_graph(wb, 1);
    EXPECT_EQ(describe(*wb.dependency_graph), "B3");
    put_formula(wb.sheets[0], 0, 0, "=DATA!B1+B2");
    build_dependency_graph(wb, 0);
    EXPECT_EQ(describe(*wb.dependency_graph), "B1 B2");
}

TEST(DependencyGraph, GridPositionsFromTheOrigin) {
    struct { uint32_t origin_row, origin_col; const char* formula; const char* graph; } cases[] = {
        {2, 0, "=A5", "A3"},                      // grid (2, 0)
        {2, 0, "=A1", ""},                        // above the origin reads as Empty
        {2, 0, "=A3", "A1"},
        {2, 0, "=SUM(A1:A10)", "A1 A2 A3 A4 A5 A6 A7 A8"},  // grid rows 0 to 7
        {2, 0, "=SUM(A1:A2)", ""},                // wholly before the origin
        {2, 0, "=SUM(A1:A1000)", " | A1:A998"},
        {0, 3, "=SUM(A1:E1)+C7+D7", "A1 B1 A7"},
        {0, 3, "=SUM(A1:A300)", ""},
        {5, 5, "=SUM(A1:Z300)", " | A1:U295"},
        {5, 5, "=SUM(A1:G7)", "A1 B1 A2 B2"},
        // Cut to the origin first, then counted: 300 rows become 250.
        {50, 0, "=SUM(A1:A300)", "250 entries over 250 cells"},
    };
    for (auto& c : cases) {
        Workbook wb = two_sheet_workbook();
        wb.sheets[0].origin_row = c.origin_row;
        wb.sheets[0].origin_col = c.origin_col;
        put_formula(wb.sheets[0], 9, 2, c.formula);
        build_dependency_graph(wb, 0);
        EXPECT_EQ(describe(*wb.dependency_graph), c.graph)
            << c.formula << " origin (" << c.origin_row << ", " << c.origin_col << ")";
    }
}

TEST(DependencyGraph, ByKeyOfSheetAndFormulaRevision) {
    Workbook wb = two_sheet_workbook();
    put_formula(wb.sheets[0], 0, 1, "=A1");
    put_formula(wb.sheets[1], 0, 1, "=A2");
    EXPECT_FALSE(wb.dependency_graph);

    build_dependency_graph(wb, 0);
    auto first = wb.dependency_graph;
    ASSERT_TRUE(first);
    EXPECT_EQ(first->sheet_index, 0u);
    EXPECT_EQ(first->formula_revision, wb.sheets[0].formula_revision);
    build_dependency_graph(wb, 0);
    EXPECT_EQ(wb.dependency_graph, first);  // no formula change: not rebuilt

    build_dependency_graph(wb, 1);
    auto second = wb.dependency_graph;
    EXPECT_NE(second, first);
    EXPECT_EQ(second->sheet_index, 1u);
    EXPECT_EQ(describe(*second), "A2");
    build_dependency_graph(wb, 0);
    EXPECT_NE(wb.dependency_graph, first);   // switching back builds again
    EXPECT_NE(wb.dependency_graph, second);
    EXPECT_EQ(describe(*wb.dependency_graph), "A1");

    // A formula edit bumps the revision and the next build sees it.
    auto before_edit = wb.dependency_graph;
    set_cell_from_input(wb.sheets[0], 0, 2, "=B1+A3");
    build_dependency_graph(wb, 0);
    EXPECT_NE(wb.dependency_graph, before_edit);
    EXPECT_EQ(describe(*wb.dependency_graph), "A1 B1 A3");
    // Values do not touch the revision.
    auto after_edit = wb.dependency_graph;
    set_cell_from_input(wb.sheets[0], 5, 5, "42");
    build_dependency_graph(wb, 0);
    EXPECT_EQ(wb.dependency_graph, after_edit);
}

TEST(DependencyGraph, DirectDependentsPointsThenRanges) {
    Workbook wb = two_sheet_workbook();
    Sheet& s = wb.sheets[0];
    put_formula(s, 0, 1, "=A1*2");              // B1
    put_formula(s, 0, 2, "=SUM(A1:A300)");      // C1
    put_formula(s, 0, 3, "=A1+B1");             // D1
    put_formula(s, 0, 4, "=COUNT(A1:B1000)");   // E1
    build_dependency_graph(wb, 0);
    const DependencyGraph& g = *wb.dependency_graph;

    auto dependents = [&](CellKey k) {
        std::vector<CellKey> out;
        append_direct_dependents(g, k, out);
        return out;
    };
    std::vector<CellKey> a1 = dependents({0, 0});
    ASSERT_EQ(a1.size(), 4u);
    // The point vector (map order among B1 and D1), then the ranges in list order.
    std::vector<CellKey> points(a1.begin(), a1.begin() + 2);
    std::sort(points.begin(), points.end(), [](CellKey a, CellKey b) { return a.col < b.col; });
    EXPECT_EQ(points, (std::vector<CellKey>{{0, 1}, {0, 3}}));
    std::vector<CellKey> ranged(a1.begin() + 2, a1.end());
    std::vector<CellKey> list_order;
    for (const RangeDependency& r : g.ranges) list_order.push_back({r.dependent_row, r.dependent_col});
    EXPECT_EQ(ranged, list_order);

    EXPECT_EQ(dependents({0, 1}), (std::vector<CellKey>{{0, 3}, {0, 4}}));  // B1: D1, then E1's range
    EXPECT_EQ(dependents({299, 0}).size(), 2u);                             // both ranges
    EXPECT_EQ(dependents({300, 0}), (std::vector<CellKey>{{0, 4}}));
    EXPECT_EQ(dependents({999, 1}), (std::vector<CellKey>{{0, 4}}));
    EXPECT_TRUE(dependents({1000, 1}).empty());
    EXPECT_TRUE(dependents({0, 2}).empty());

    std::vector<CellKey> appended{{7, 7}};
    append_direct_dependents(g, {300, 0}, appended);
    EXPECT_EQ(appended, (std::vector<CellKey>{{7, 7}, {0, 4}}));
}

TEST(DependencyGraph, ParsesThroughTheWorkbookCache) {
    Workbook wb = two_sheet_workbook();
    wb.engine.shapes = false;
    put_formula(wb.sheets[0], 0, 1, "=SUM(");
    put_formula(wb.sheets[0], 1, 1, "=SUM(");
    put_formula(wb.sheets[0], 2, 1, "=A1*2");
    put_formula(wb.sheets[1], 0, 1, "=A1*2");
    build_dependency_graph(wb, 0);
    EXPECT_EQ(describe(*wb.dependency_graph), "A1");
    EXPECT_EQ(engine_cache(wb.ast_cache).parse_count, 2u);  // one parse per distinct text
    auto failed = engine_cache(wb.ast_cache).map.find(std::string_view("=SUM("));
    ASSERT_NE(failed, engine_cache(wb.ast_cache).map.end());
    EXPECT_FALSE(failed->second.has_value());  // the failure is cached
    build_dependency_graph(wb, 1);
    build_dependency_graph(wb, 0);
    EXPECT_EQ(engine_cache(wb.ast_cache).parse_count, 2u);
}

TEST(DependencyGraph, ParsesEachRelativeFormOnce) {
    Workbook wb = two_sheet_workbook();
    put_formula(wb.sheets[0], 0, 1, "=SUM(");
    put_formula(wb.sheets[0], 1, 1, "=SUM(");
    put_formula(wb.sheets[0], 2, 1, "=A1*2");
    put_formula(wb.sheets[0], 3, 1, "=A2*2");  // a filled copy: the same form
    put_formula(wb.sheets[1], 0, 1, "=A1*2");
    build_dependency_graph(wb, 0);
    EXPECT_EQ(describe(*wb.dependency_graph), "A1 A2");
    const AstCache& cache = engine_cache(wb.ast_cache);
    EXPECT_EQ(cache.parse_count, 2u);
    const FormulaShape* failed = shape_of_text(cache, "=SUM(");
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->tree.has_value());  // the failure is cached
    build_dependency_graph(wb, 1);
    build_dependency_graph(wb, 0);
    EXPECT_EQ(cache.parse_count, 2u);
}

// Formulas filled down columns, as a fill writes them ({n} the row's number, {n-1} the one
// above): the graph that keeps runs of one shape lists for every cell what the graph of each
// text parsed on its own lists, references cut by the origin, moving off the first row,
// anchored, mixed, large, on another sheet and runs broken by gaps and other formulas among
// them.
TEST(DependencyGraph, RunsListWhatEachTextLists) {
    struct Column { uint32_t col, first, last; const char* formula; };
    const Column columns[] = {
        {3, 0, 59, "=A{n}*2+B{n}"},
        {4, 0, 59, "=SUM(A{n}:C{n})"},
        {5, 0, 59, "=IF(D{n}>E{n},D{n}-E{n},0)"},
        {6, 0, 29, "=$A$4+A{n}*$B4"},
        {6, 40, 59, "=$A$4+A{n}*$B4"},                  // the same shape after a gap
        {7, 1, 59, "=H{n-1}+A{n-1}"},                     // a chain down its own column
        {8, 0, 59, "=SUM(A$4:A{n})"},                     // mixed: grows, then large
        {9, 0, 59, "=SUM($A$4:$C$6)+SUM(A{n}:A{n+300})"},  // fixed small, relative large
        {10, 2, 59, "=Sheet2!A{n}+A{n-2}"},               // another sheet; rows above the origin
        {11, 0, 59, "=B{n}*2"},
        {11, 20, 20, "=C{n}"},                            // another formula inside the run
        {12, 0, 59, "=SUM(A{n}:B{n+1},$C{n})+A$5"},
    };
    for (uint32_t origin_row : {0u, 3u}) {
        Workbook wb = two_sheet_workbook();
        Sheet& s = wb.sheets[0];
        s.origin_row = origin_row;
        for (const Column& c : columns) {
            for (uint32_t r = c.first; r <= c.last; ++r) {
                uint32_t n = r + origin_row + 1;
                std::string text = c.formula;
                for (auto [from, to] : {std::pair{"{n-1}", n - 1}, {"{n-2}", n - 2}, {"{n+1}", n + 1}, {"{n+300}", n + 300}, {"{n}", n}})
                    for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, std::strlen(from), std::to_string(to));
                s.formulas.insert_or_assign(CellKey{r, c.col}, make_shared_text(text));
            }
        }
        s.formula_revision = 1;
        wb.engine.shapes = false;
        build_dependency_graph(wb, 0);
        std::shared_ptr<const DependencyGraph> each_text = wb.dependency_graph;
        wb.dependency_graph.reset();
        wb.engine.shapes = true;
        build_dependency_graph(wb, 0);
        const DependencyGraph& runs = *wb.dependency_graph;
        EXPECT_TRUE(each_text->runs.empty());
        EXPECT_GE(runs.runs.size(), 10u) << "origin row " << origin_row;
        auto sorted = [](const DependencyGraph& g, CellKey k) {
            std::vector<CellKey> out;
            append_direct_dependents(g, k, out);
            std::sort(out.begin(), out.end(), [](CellKey a, CellKey b) { return a.row != b.row ? a.row < b.row : a.col < b.col; });
            return out;
        };
        for (uint32_t r = 0; r < 400; ++r)
            for (uint32_t c = 0; c < 14; ++c)
                ASSERT_EQ(sorted(runs, {r, c}), sorted(*each_text, {r, c})) << cell_name({r, c}) << ", origin row " << origin_row;
    }
}

TEST(DependencyGraphDeathTest, BadSheetIndexEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Workbook wb = two_sheet_workbook();
    EXPECT_DEATH(build_dependency_graph(wb, 2), "sheet index");
}

}  // namespace
