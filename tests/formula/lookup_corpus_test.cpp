// Criteria and lookup formulas of the reference workbooks, recomputed and compared with the
// results their authoring program stored. The cells are read out by openpyxl
// (dump_corpus_cells.py), so this checks the functions, not our file reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "formula/ast.h"
#include "formula/builtins.h"
#include "formula/tokens.h"
#include "support/formula_harness.h"
#include "support/test_support.h"

namespace {

// One line of the dump, its seven fields in the order read_cells fills them. A `kind` of "f" means
// that `content` is a formula, and `cached_kind` and `cached` then hold its stored result. The
// other kinds are the codes stored_cell reads: "n", "b", "s" and "e".
struct CorpusCell {
    std::string file, sheet, cell, kind, content, cached_kind, cached;
};

// A backslash takes the next character with it, so an escaped backslash followed by t gives a
// backslash and a t, not a tab. A lone backslash at the very end is kept as it is.
std::string unescape(const std::string& s) {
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

// Fields are split before they are unescaped, so a tab inside a cell's text, written as an escape,
// cannot pass for a separator.
std::vector<CorpusCell> read_cells(const std::string& text) {
    std::vector<CorpusCell> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        size_t start = 0;
        // Runs one step past the last character so that the final field is pushed too, even when
        // empty: "a" and a tab give the two fields "a" and "".
        for (size_t i = 0; i <= line.size(); ++i)
            if (i == line.size() || line[i] == '\t') {
                f.push_back(line.substr(start, i - start));
                start = i + 1;
            }
        // A line with any other field count is dropped without a message; the test's minimum cell
        // count catches a dump that is broken as a whole.
        if (f.size() != 7) continue;
        out.push_back({f[0], unescape(f[1]), f[2], f[3], unescape(f[4]), f[5], unescape(f[6])});
    }
    return out;
}

// Errors are held as text cells, and a kind not listed here, the empty one included, gives an
// empty cell.
Cell stored_cell(const std::string& kind, const std::string& text) {
    if (kind == "n") return Cell::make_number(std::strtod(text.c_str(), nullptr));
    if (kind == "b") return Cell::make_bool(text == "TRUE");
    if (kind == "s" || kind == "e") return Cell::make_text(text);
    return Cell{};
}

// The sheet must already be in the workbook, because the parsed reference is used as an index into
// wb.sheets. The grid grows to reach the cell.
void put_cell(Workbook& wb, const CorpusCell& c) {
    ParsedRef r = harness_ref(wb, "'" + c.sheet + "'!" + c.cell);
    Sheet& s = wb.sheets[r.sheet];
    while (s.grid.size() <= r.row) append_row(s);
    while (sheet_column_count(s) <= r.col) append_column(s);
    if (c.kind == "f") {
        // The input goes in first and the stored result after it, so the grid ends up with the
        // stored result whatever this call wrote there.
        set_cell_from_input(s, r.row, r.col, c.content);
        if (s.grid[r.row].size() <= r.col) s.grid[r.row].resize(r.col + 1);
        s.grid[r.row][r.col] = stored_cell(c.cached_kind, c.cached);  // as a loaded file holds it
    } else {
        // A row's own vector may be shorter than the sheet's column count, so it is widened before
        // being indexed.
        if (s.grid[r.row].size() <= r.col) s.grid[r.row].resize(r.col + 1);
        s.grid[r.row][r.col] = stored_cell(c.kind, c.content);
    }
}

bool same_result(const Value& ours, const CorpusCell& c) {
    if (c.cached_kind == "n") {
        std::optional<double> x = ours.kind == ValueKind::Number ? std::optional<double>(ours.number) : std::nullopt;
        double y = std::strtod(c.cached.c_str(), nullptr);
        // The tolerance is relative above magnitude 1 and absolute below it: a stored 2000 allows
        // a difference of 2e-6, a stored 0.001 allows 1e-9. A result that is not a number fails.
        return x && std::fabs(*x - y) <= 1e-9 * std::fmax(1.0, std::fabs(y));
    }
    if (c.cached_kind == "b") return ours.kind == ValueKind::Bool && (ours.boolean ? "TRUE" : "FALSE") == c.cached;
    if (c.cached_kind == "e") return ours.kind == ValueKind::Error && value_display_text(ours) == c.cached;
    // A stored blank result agrees with either an empty value or an empty text.
    if (c.cached_kind == "") return ours.kind == ValueKind::Empty || (ours.kind == ValueKind::Text && ours.text.empty());
    return ours.kind == ValueKind::Text && ours.text == c.cached;
}

// Cells where the stored result follows rules this engine does not have, each with why.
const std::map<std::string, const char*> EXPECTED_DIFFERENCES = {
    {"LOOKUP_AND_REFERENCE_XMATCH.xlsx!Sheet1!D6", "match mode 3 (regular expressions) is not provided"},
    {"LOOKUP_AND_REFERENCE_XMATCH.xlsx!Sheet1!D7", "match mode 3 (regular expressions) is not provided"},
    {"LOOKUP_AND_REFERENCE_HVLOOKUP.xlsx!HLOOKUP!R2", "an Error range-lookup flag reads as FALSE, not passed on"},
    {"LOOKUP_AND_REFERENCE_HVLOOKUP.xlsx!HLOOKUP!N12", "a table that is no range is \"#VALUE!\""},
    {"LOOKUP_AND_REFERENCE_HVLOOKUP.xlsx!HLOOKUP!N14", "a table that is no range is \"#VALUE!\""},
    {"LOOKUP_AND_REFERENCE_HVLOOKUP.xlsx!VLOOKUP!N12", "a table that is no range is \"#VALUE!\""},
    {"LOOKUP_AND_REFERENCE_HVLOOKUP.xlsx!VLOOKUP!N14", "a table that is no range is \"#VALUE!\""},
    {"STATISTICAL_COUNT.xlsx!Sheet1!E13", "a formula cell is never blank, even with an empty-text result"},
    {"STATISTICAL_COUNT.xlsx!Sheet1!F13", "a formula cell is never blank, even with an empty-text result"},
    {"STATISTICAL_COUNT.xlsx!Sheet1!E17", "a single cell arrives as its value, and an empty-text value is blank"},
    {"STATISTICAL_COUNT.xlsx!Sheet1!G17", "a single cell arrives as its value, and an empty-text value is blank"},
};

// Workbooks whose cases probe rules where this engine differs by design, so that nearly
// every cell would need its own entry above.
const std::map<std::string, const char*> EXPECTED_DIFFERENT_FILES = {
    {"STATISTICAL_COUNTIF.xlsx",
     "criteria here follow other rules: number texts compare as numbers, booleans as 1 and 0, error "
     "cells and error criteria never match, formula cells with empty results are not blank"},
};

// Whether the formula parses and names only functions that are served (other families
// land separately; until then their cells are not ours to judge).
bool computable(const std::string& formula) {
    if (!parse_formula(formula)) return false;
    std::optional<std::vector<FormulaToken>> tokens = tokenize_formula(formula_body(strip_function_prefixes(formula)));
    if (!tokens) return false;
    // LET and LAMBDA are let through by name, without needing an entry among the builtins.
    for (const FormulaToken& t : *tokens)
        if (t.kind == TokenKind::Function && !builtin_entry(t.function) && t.function != FN_LET && t.function != FN_LAMBDA)
            return false;
    return true;
}

TEST(LookupCorpus, StoredResultsAgree) {
    const char* override_dir = std::getenv("QX_CORPUS");  // for worktrees elsewhere
    // An override that is set but empty counts as unset.
    std::filesystem::path corpus = override_dir && *override_dir ? override_dir : QX_CORPUS_DIR;
    std::filesystem::path script = std::filesystem::path(QX_SOURCE_DIR) / "tests/formula/dump_corpus_cells.py";
    if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    // A missing corpus or openpyxl skips the test, but once both are there a failing dump script
    // fails it.
    if (run_command("python3 -c 'import openpyxl' 2>/dev/null") != 0) GTEST_SKIP() << "openpyxl is missing";
    std::string files;
    for (const auto& e : std::filesystem::directory_iterator(corpus))
        if (e.path().extension() == ".xlsx") files += " '" + e.path().string() + "'";
    std::string dump;
    ASSERT_EQ(run_command("python3 '" + script.string() + "'" + files + " 2>/dev/null", &dump), 0);
    std::vector<CorpusCell> cells = read_cells(dump);
    ASSERT_GT(cells.size(), 1000u);

    // Picks the formulas to check; all other cells are still loaded as their inputs. XMATCH needs
    // its own alternative because the word boundary keeps MATCH from matching inside it.
    const std::regex ours_re(
        "\\b(COUNTIFS?|SUMIFS?|AVERAGEIFS?|COUNTA|COUNTBLANK|SUMPRODUCT|MATCH|INDEX|VLOOKUP|HLOOKUP|"
        "_xlfn\\.XLOOKUP|_xlfn\\.XMATCH)\\(",
        std::regex::icase);
    std::map<std::string, std::vector<const CorpusCell*>> by_file;
    // The pointers stay valid because `cells` is not changed after this.
    for (const CorpusCell& c : cells) by_file[c.file].push_back(&c);
    size_t checked = 0, unsupported = 0;
    for (const auto& [file, list] : by_file) {
        Workbook wb;
        // Sheets in file order (the harness would otherwise start with a "Sheet1").
        for (const CorpusCell* c : list) {
            bool known = false;
            for (const Sheet& s : wb.sheets) known = known || s.name == c->sheet;
            if (!known) wb.sheets.push_back(new_sheet(c->sheet, 1, 1));
        }
        // Every cell is placed before any is evaluated, since a formula may refer to cells later
        // in the list.
        for (const CorpusCell* c : list) put_cell(wb, *c);
        if (EXPECTED_DIFFERENT_FILES.count(file)) continue;
        for (const CorpusCell* c : list) {
            if (c->kind != "f" || !std::regex_search(c->content, ours_re)) continue;
            if (!computable(c->content)) {
                ++unsupported;
                continue;
            }
            // Builds the same "file!sheet!cell" form as the keys of EXPECTED_DIFFERENCES, such as
            // "STATISTICAL_COUNT.xlsx!Sheet1!E13".
            std::string where = file + "!" + c->sheet + "!" + c->cell;
            std::optional<Value> v = eval_cell_value(wb, "'" + c->sheet + "'!" + c->cell);
            ++checked;
            // An evaluation that gives no value counts as a disagreement.
            bool same = v && same_result(*v, *c);
            auto expected = EXPECTED_DIFFERENCES.find(where);
            // Listed cells are tested the other way round: agreement is the failure, so an entry
            // cannot outlive its reason unnoticed once its cell is checked.
            if (expected != EXPECTED_DIFFERENCES.end()) {
                EXPECT_FALSE(same) << where << " now agrees; drop it from the list (" << expected->second << ")";
                continue;
            }
            EXPECT_TRUE(same) << where << " " << c->content << ": ours " << (v ? value_display_text(*v) : "<no value>")
                              << ", stored " << c->cached;
        }
    }
    std::printf("corpus: %zu cells checked, %zu not computable here\n", checked, unsupported);
    // Keeps the test from passing with hardly anything compared, for example if computable
    // rejected nearly every formula.
    EXPECT_GT(checked, 50u) << unsupported << " cells use functions not served yet or other syntax";
}

}  // namespace
