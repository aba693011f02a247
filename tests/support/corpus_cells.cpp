/*
 * Rebuilds dumped spreadsheet files as workbooks and compares recomputed formulas with the results
 * stored beside them. A Python script prints tab-separated records, which become CorpusCell
 * values; the checker groups them by file, fills one workbook per group and evaluates the formulas
 * that the caller's pattern selects. Formulas the engine cannot compute are first reduced to their
 * stored results, so that they do not spoil the cells reading them. A workbook must be filled
 * completely before evaluation starts, since its formulas read each other's cells.
 */
#include "support/corpus_cells.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

#include "formula/eval/builtins.h"
#include "formula/parse/ast.h"
#include "formula/parse/tokens.h"
#include "support/formula_harness.h"
#include "support/test_support.h"

// A backslash takes the next character with it: the four characters a\tb become a, a tab and b,
// and a doubled backslash becomes one. A backslash at the very end has no partner and is kept.
std::string unescape_corpus_field(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            char c = s[++i];
            out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
        } else {
            out += s[i];
        }
    }
    return out;
}

namespace {

// Splits on raw tabs before undoing escapes, so an escaped tab inside a value cannot start an
// extra field.
std::vector<CorpusCell> read_cells(const std::string& text) {
    std::vector<CorpusCell> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        size_t start = 0;
        // Runs one step past the last character so that the final field is pushed too; a trailing
        // tab therefore gives an empty last field.
        for (size_t i = 0; i <= line.size(); ++i)
            if (i == line.size() || line[i] == '\t') {
                f.push_back(line.substr(start, i - start));
                start = i + 1;
            }
        // Anything but exactly seven fields is passed over, blank lines included.
        if (f.size() != 7) continue;
        // The order follows CorpusCell's members, because this is aggregate initialisation.
        out.push_back({f[0], unescape_corpus_field(f[1]), f[2], f[3], unescape_corpus_field(f[4]), f[5], unescape_corpus_field(f[6])});
    }
    return out;
}

// An error is kept as its text, such as "#N/A". Kinds not listed here, the empty one included,
// give a default Cell.
Cell stored_cell(const std::string& kind, const std::string& text) {
    if (kind == "n") return Cell::make_number(std::strtod(text.c_str(), nullptr));
    if (kind == "b") return Cell::make_bool(text == "TRUE");
    if (kind == "s" || kind == "e") return Cell::make_text(text);
    return Cell{};
}

}  // namespace

bool dump_corpus_cells(std::vector<CorpusCell>& out, std::string& why_not) {
    std::filesystem::path script = std::filesystem::path(QX_SOURCE_DIR) / "tests/formula/dump_corpus_cells.py";
    // Probed separately from the dump so that the two outcomes differ: here the caller gets false
    // and a reason, while a failing script records a test failure, leaves `out` untouched and
    // still returns true.
    if (run_command("python3 -c 'import openpyxl' 2>/dev/null") != 0) {
        why_not = "openpyxl is missing";
        return false;
    }
    std::string files;
    // Quoted one by one so that a path with spaces stays a single shell argument.
    for (const auto& f : corpus_files()) files += " '" + f.string() + "'";
    std::string dump;
    if (run_command("python3 '" + script.string() + "'" + files + " 2>/dev/null", &dump) != 0)
        ADD_FAILURE() << "the corpus dump failed";
    else
        out = read_cells(dump);
    return true;
}

void put_corpus_cell(Workbook& wb, const CorpusCell& c) {
    ParsedRef r = harness_ref(wb, "'" + c.sheet + "'!" + c.cell);
    Sheet& s = wb.sheets[r.sheet];
    while (s.grid.size() <= r.row) append_row(s);
    while (sheet_column_count(s) <= r.col) append_column(s);
    if (c.kind == "f") {
        // Typing the formula registers it with the sheet; the stored result then goes into the
        // grid by hand, so no evaluation is needed to fill the cell.
        set_cell_from_input(s, r.row, r.col, c.content);
        if (s.grid[r.row].size() <= r.col) s.grid[r.row].resize(r.col + 1);
        s.grid[r.row][r.col] = stored_cell(c.cached_kind, c.cached);  // as a loaded file holds it
    } else {
        if (s.grid[r.row].size() <= r.col) s.grid[r.row].resize(r.col + 1);
        s.grid[r.row][r.col] = stored_cell(c.kind, c.content);
    }
}

bool corpus_result_agrees(const Value& ours, const CorpusCell& c) {
    if (c.cached_kind == "n") {
        std::optional<double> x = ours.kind == ValueKind::Number ? std::optional<double>(ours.number) : std::nullopt;
        double y = std::strtod(c.cached.c_str(), nullptr);
        // The tolerance is relative for large results and has a floor for small ones: a stored
        // 2000 allows 2e-6, a stored 0.001 allows 1e-9. A result that is not a number fails
        // through the empty `x`.
        return x && std::fabs(*x - y) <= 1e-9 * std::fmax(1.0, std::fabs(y));
    }
    if (c.cached_kind == "b") return ours.kind == ValueKind::Bool && (ours.boolean ? "TRUE" : "FALSE") == c.cached;
    if (c.cached_kind == "e") return ours.kind == ValueKind::Error && value_display_text(ours) == c.cached;
    // A formula stored without a result matches an empty value as well as an empty text.
    if (c.cached_kind == "") return ours.kind == ValueKind::Empty || (ours.kind == ValueKind::Text && ours.text.empty());
    return ours.kind == ValueKind::Text && ours.text == c.cached;
}

// Looks at function tokens alone, so a call the tokenizer reads as a plain name passes here; the
// caller finds those by evaluating. LET and LAMBDA are let through by their own ids, without a
// builtin entry.
bool corpus_formula_computable(const std::string& formula) {
    if (!parse_formula(formula)) return false;
    std::optional<std::vector<FormulaToken>> tokens = tokenize_formula(formula_body(strip_function_prefixes(formula)));
    if (!tokens) return false;
    for (const FormulaToken& t : *tokens)
        if (t.kind == TokenKind::Function && !builtin_entry(t.function) && t.function != FN_LET && t.function != FN_LAMBDA)
            return false;
    return true;
}

CorpusTally check_corpus_formulas(const std::vector<CorpusCell>& cells, const std::regex& ours,
                                  const std::map<std::string, const char*>& expected_differences,
                                  const std::map<std::string, const char*>& expected_different_files) {
    CorpusTally tally;
    std::map<std::string, std::vector<const CorpusCell*>> by_file;
    // These pointers refer into the caller's vector, which must not change during the check. Cells
    // keep their dumped order within a file, and that order decides the order of the sheets.
    for (const CorpusCell& c : cells) by_file[c.file].push_back(&c);
    for (const auto& [file, list] : by_file) {
        if (expected_different_files.count(file)) continue;
        Workbook wb;
        // Sheets in file order (the harness would otherwise start with a "Sheet1").
        for (const CorpusCell* c : list) {
            bool known = false;
            for (const Sheet& s : wb.sheets) known = known || s.name == c->sheet;
            if (!known) wb.sheets.push_back(new_sheet(c->sheet, 1, 1));
        }
        for (const CorpusCell* c : list) put_corpus_cell(wb, *c);
        // A formula we cannot compute stands as the value the file stored: evaluated, it would
        // give "#NAME?" to every formula reading it. Besides unknown functions, a call of an
        // unknown name (a function this engine does not know is read as one) gives no value.
        std::set<const CorpusCell*> not_computable;
        // Collected first and removed in a second loop, so that each trial evaluation sees the
        // other formulas still in place and the outcome does not depend on cell order.
        for (const CorpusCell* c : list)
            if (c->kind == "f" && (!corpus_formula_computable(c->content) ||
                                   !eval_cell_value(wb, "'" + c->sheet + "'!" + c->cell)))
                not_computable.insert(c);
        for (const CorpusCell* c : not_computable) {
            ParsedRef r = harness_ref(wb, "'" + c->sheet + "'!" + c->cell);
            Sheet& s = wb.sheets[r.sheet];
            // With the formula gone, readers get the stored result already in the grid. Formula
            // keys count from the sheet's origin, hence the subtraction, and the revision moves
            // only if something was erased.
            if (s.formulas.erase(CellKey{r.row - s.origin_row, r.col - s.origin_col})) s.formula_revision += 1;
        }
        for (const CorpusCell* c : list) {
            if (c->kind != "f" || !std::regex_search(c->content, ours)) continue;
            if (not_computable.count(c)) {
                ++tally.unsupported;
                continue;
            }
            std::string where = file + "!" + c->sheet + "!" + c->cell;
            std::optional<Value> v = eval_cell_value(wb, "'" + c->sheet + "'!" + c->cell);
            ++tally.checked;
            // A formula that yields no value counts as a disagreement.
            bool same = v && corpus_result_agrees(*v, *c);
            auto expected = expected_differences.find(where);
            if (expected != expected_differences.end()) {
                EXPECT_FALSE(same) << where << " now agrees; drop it from the list (" << expected->second << ")";
                continue;
            }
            EXPECT_TRUE(same) << where << " " << c->content << ": ours " << (v ? value_display_text(*v) : "<no value>")
                              << ", stored " << c->cached;
        }
    }
    return tally;
}
