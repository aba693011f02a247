/*
 * Turns A1-style references and typed text into workbook cells and evaluates one formula at a
 * time, without a recalculation pass. The functions that work on a cell resolve it through
 * harness_ref, which creates a missing sheet; evaluation then looks for a formula at that position
 * and otherwise reads the stored cell. An evaluated result is only returned, and reaches the grid
 * through store_cell_result alone.
 */
#include "support/formula_harness.h"

#include <gtest/gtest.h>

#include "bloomberg/bloomberg_functions.h"
#include "formula/parse/tokens.h"
#include "model/format/display_text.h"

// The suites evaluate with every family the program registers at start-up.
static const bool k_families_registered = (register_bloomberg_functions(), true);

ParsedRef harness_ref(Workbook& wb, std::string_view ref) {
    std::string sheet_name = "Sheet1";
    // Searched from the right, so a "!" inside a quoted sheet name stays part of the name.
    size_t bang = ref.rfind('!');
    std::string_view cell = ref;
    if (bang != std::string_view::npos) {
        std::string_view name = ref.substr(0, bang);
        if (name.size() >= 2 && name.front() == '\'' && name.back() == '\'') name = name.substr(1, name.size() - 2);
        sheet_name = std::string(name);
        cell = ref.substr(bang + 1);
    }
    // An empty workbook gets Sheet1 first even when the reference names another sheet: "Data!B2"
    // then gives Sheet1 and Data, with sheet index 1.
    if (wb.sheets.empty()) wb.sheets.push_back(new_sheet("Sheet1", 1, 1));
    ParsedRef out;
    size_t i = 0;
    for (; i < wb.sheets.size(); ++i)
        if (wb.sheets[i].name == sheet_name) break;
    if (i == wb.sheets.size()) wb.sheets.push_back(new_sheet(sheet_name, 1, 1));
    out.sheet = (uint32_t)i;
    std::string plain;
    // Dollar signs are dropped, so "$B$2" and "B2" reach the same cell.
    for (char c : cell)
        if (c != '$') plain.push_back(c);
    auto a1 = parse_a1_cell(plain);
    if (!a1) {
        ADD_FAILURE() << "bad reference " << ref;
        // The failure is recorded but the test goes on, with row and column 0 of the resolved
        // sheet.
        return out;
    }
    out.row = (uint32_t)a1->row;
    out.col = (uint32_t)a1->col;
    return out;
}

void type_cell(Workbook& wb, std::string_view ref, std::string text) {
    ParsedRef r = harness_ref(wb, ref);
    Sheet& s = wb.sheets[r.sheet];
    // ParsedRef counts from A1 while the sheet's cells count from its origin, so the origin is
    // taken off before each access.
    set_cell_from_input(s, r.row - s.origin_row, r.col - s.origin_col, std::move(text));
}

std::optional<Value> eval_cell_value(Workbook& wb, std::string_view ref, bool with_programs) {
    ParsedRef r = harness_ref(wb, ref);
    const Sheet& s = wb.sheets[r.sheet];
    uint32_t gr = r.row - s.origin_row, gc = r.col - s.origin_col;
    auto f = s.formulas.find(CellKey{gr, gc});
    if (f == s.formulas.end()) return stored_cell_value(wb.sheets, r.sheet, gr, gc);
    EvalContext ctx = build_eval_context(wb.sheets, r.sheet, wb.ast_cache);
    ctx.shapes = wb.engine.shapes;
    ctx.bloomberg_client = wb.bloomberg_client.get();
    if (with_programs) ctx.program_cache = &engine_cache(wb.program_cache);
    EvalMemo memo;
    EvalStack stack;
    eval_stack_start(stack, EvalCell{r.sheet, gr, gc});
    SharedText text = f->second;
    return eval_formula(ctx, text, memo, stack);
}

std::string eval_cell_text(Workbook& wb, std::string_view ref, bool with_programs) {
    std::optional<Value> v = eval_cell_value(wb, ref, with_programs);
    if (!v) return "<no value>";
    return value_display_text(*v);
}

void store_cell_result(Workbook& wb, std::string_view ref) {
    std::optional<Value> v = eval_cell_value(wb, ref);
    // Without a value the grid and the generation stay as they are.
    if (!v) return;
    ParsedRef r = harness_ref(wb, ref);
    Sheet& s = wb.sheets[r.sheet];
    s.grid[r.row - s.origin_row][r.col - s.origin_col] = value_to_cell(std::move(*v));
    s.generation += 1;
}

void check_formulas(std::initializer_list<CellInput> cells, std::initializer_list<FormulaCase> cases,
                    std::string (*render)(const Value&)) {
    Workbook wb;
    wb.sheets.push_back(new_sheet("Sheet1", 1, 1));
    for (const CellInput& c : cells) type_cell(wb, c.ref, c.text);
    uint32_t row = 1;
    for (const FormulaCase& c : cases) {
        // The first case goes to AZ1, the second to AZ2 and so on. Earlier cases stay in the
        // workbook, so a later one can refer to them.
        std::string ref = "AZ" + std::to_string(row++);
        type_cell(wb, ref, c.formula);
        if (!render) {
            EXPECT_EQ(eval_cell_text(wb, ref), c.expected) << "formula: " << c.formula;
            continue;
        }
        std::optional<Value> v = eval_cell_value(wb, ref);
        EXPECT_EQ(v ? render(*v) : "<no value>", c.expected) << "formula: " << c.formula;
    }
}

// The lookup uses the relative form, so the text need not be the one that filled the cache. The
// cache keeps ownership of the returned shape.
const FormulaShape* shape_of_text(const AstCache& cache, std::string_view text) {
    std::string form;
    uint32_t row, col;
    if (!formula_relative_key(formula_body(text), form, row, col)) return nullptr;
    auto it = cache.shapes.find(form);
    return it == cache.shapes.end() ? nullptr : it->second.get();
}
