// Array formulas of the reference workbooks, recomputed and compared cell by cell with the
// areas their authoring program spilled them over and the results it stored there. The cells
// are read out by openpyxl (dump_corpus_arrays.py), so this checks the functions, not our
// file reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include "formula/calc/recalc.h"
#include "model/format/display_text.h"
#include "support/corpus_cells.h"
#include "support/formula_harness.h"
#include "support/test_support.h"

namespace {

// The loop runs one step past the last character, so the end of the line closes a field just as a
// tab does. Empty fields are kept: two tabs in a row give an empty string between them, and an
// empty line gives one empty field. read_corpus relies on this, since it picks fields by position
// and count.
std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> f;
    size_t start = 0;
    for (size_t i = 0; i <= line.size(); ++i)
        if (i == line.size() || line[i] == '\t') {
            f.push_back(line.substr(start, i - start));
            start = i + 1;
        }
    return f;
}

// The kind decides how same_cell reads the text: n is parsed as a number, b must be TRUE or FALSE,
// s and e are compared as display text.
struct StoredValue {
    std::string kind, text;  // n, s, b, e, or "" for an empty cell
};

struct ArrayFormula {
    std::string file, sheet, anchor, formula;
    uint32_t rows = 0, cols = 0;
    // Element (r, c) sits at r * cols + c, so in an area of 2 rows and 3 columns the last element,
    // (1, 2), is stored[5].
    std::vector<StoredValue> stored;  // row by row
};

struct CorpusFile {
    std::vector<std::vector<std::string>> cells;  // c lines: sheet, cell, kind, content
    std::vector<ArrayFormula> arrays;
};

// Groups the dump's lines by file name. Tabs separate the fields, and the free-text ones are
// unescaped only after the split. A line that fits neither shape below is passed over silently.
std::map<std::string, CorpusFile> read_corpus(const std::string& dump) {
    std::map<std::string, CorpusFile> out;
    std::istringstream in(dump);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f = split_tabs(line);
        if (f.size() == 6 && f[0] == "c") {
            // The file name becomes the map key, so the kept row is one shorter than its line:
            // index 0 is the sheet, 1 the cell, 2 the kind, 3 the content.
            out[f[1]].cells.push_back({unescape_corpus_field(f[2]), f[3], f[4], unescape_corpus_field(f[5])});
        } else if (f.size() >= 7 && f[0] == "a") {
            ArrayFormula a{f[1], unescape_corpus_field(f[2]), f[3], unescape_corpus_field(f[6]), (uint32_t)std::stoul(f[4]),
                           (uint32_t)std::stoul(f[5]), {}};
            // Fields 0 to 6 describe the formula; each one from 7 on is a stored value written
            // kind:text.
            for (size_t i = 7; i < f.size(); ++i) {
                // Only the first colon separates, so a text may hold colons itself: s:10:30 is the
                // text 10:30.
                size_t colon = f[i].find(':');
                a.stored.push_back({f[i].substr(0, colon), unescape_corpus_field(f[i].substr(colon + 1))});
            }
            out[f[1]].arrays.push_back(std::move(a));
        }
    }
    return out;
}

bool same_cell(const Cell& ours, const StoredValue& s) {
    if (s.kind == "n") {
        double y = std::strtod(s.text.c_str(), nullptr);
        // The tolerance is relative for large values and absolute below 1: a stored 2000000 allows
        // a difference of 0.002, a stored 0.5 one of 1e-9.
        return ours.kind == CellKind::Number && std::fabs(ours.number - y) <= 1e-9 * std::fmax(1.0, std::fabs(y));
    }
    if (s.kind == "b") return ours.kind == CellKind::Bool && (ours.boolean ? "TRUE" : "FALSE") == s.text;
    // A stored error is also expected as a Text cell, one whose display text is the error's name.
    if (s.kind == "s" || s.kind == "e") return ours.kind == CellKind::Text && cell_display_text(ours) == s.text;
    return ours.kind == CellKind::Empty;
}

// The authoring program sorts numbers, then texts (number texts among them), then errors,
// then blanks; here number texts sort as their numbers, blanks as 0, and errors are
// incomparable, staying where the stable sort leaves them.
#define SORT_ORDER "number texts and blanks sort as numbers, errors are incomparable"
// Keys have the form file!sheet!anchor, exactly as both tests build them in their variable where.
// The first test demands that these formulas still differ; the second skips them.
const std::map<std::string, const char*> EXPECTED_DIFFERENCES = {
    {"LOOKUP_AND_REFERENCE_SORT.xlsx!Sheet1!D1", SORT_ORDER},
    {"LOOKUP_AND_REFERENCE_SORT.xlsx!Sheet1!E1", SORT_ORDER},
    {"LOOKUP_AND_REFERENCE_SORT.xlsx!Sheet1!J1", SORT_ORDER},
    {"LOOKUP_AND_REFERENCE_SORT.xlsx!Sheet1!M1", SORT_ORDER},
    {"LOOKUP_AND_REFERENCE_SORT.xlsx!Sheet1!F1", "SORT takes one to three arguments (no by-column flag)"},
};
#undef SORT_ORDER

std::map<std::string, CorpusFile> read_corpus_files() {
    std::filesystem::path script = std::filesystem::path(QX_SOURCE_DIR) / "tests/formula/dump_corpus_arrays.py";
    std::string files;
    for (const auto& f : corpus_files()) files += " '" + f.string() + "'";
    std::string dump;
    // A failing script gives an empty map, which both tests report through
    // ASSERT_FALSE(corpus.empty()).
    if (run_command("python3 '" + script.string() + "'" + files + " 2>/dev/null", &dump) != 0) return {};
    return read_corpus(dump);
}

// Read once per test run: the dump starts a Python process over the whole corpus.
const std::map<std::string, CorpusFile>& load_corpus() {
    // Initialized on the first call, which the tests make only after their openpyxl check, so a
    // skipped run never starts the dump.
    static const std::map<std::string, CorpusFile> corpus = read_corpus_files();
    return corpus;
}

// The file's cells in a workbook, leaving out the cells of spilled areas (recalculation
// fills them) and typing each array formula at its anchor.
Workbook corpus_workbook(const CorpusFile& f) {
    Workbook wb;
    // All sheets are added before any reference is resolved, because r.sheet indexes wb.sheets and
    // a later push_back could invalidate the Sheet reference held while cells are filled.
    for (const auto& c : f.cells) {
        bool known = false;
        for (const Sheet& s : wb.sheets) known = known || s.name == c[0];
        if (!known) wb.sheets.push_back(new_sheet(c[0], 1, 1));
    }
    // A sheet may have array formulas but no plain cells, so it has to be added here.
    for (const ArrayFormula& a : f.arrays) {
        bool known = false;
        for (const Sheet& s : wb.sheets) known = known || s.name == a.sheet;
        if (!known) wb.sheets.push_back(new_sheet(a.sheet, 1, 1));
    }
    // The bounds are half-open: an area of 2 rows and 3 columns anchored at C2 covers C2:E3. The
    // anchor counts as inside, so its own c line is dropped too and the formula is typed later.
    auto inside_area = [&](const std::string& sheet, const ParsedRef& r) {
        for (const ArrayFormula& a : f.arrays) {
            if (a.sheet != sheet) continue;
            ParsedRef p = harness_ref(wb, "'" + a.sheet + "'!" + a.anchor);
            if (r.row >= p.row && r.row < p.row + a.rows && r.col >= p.col && r.col < p.col + a.cols) return true;
        }
        return false;
    };
    for (const auto& c : f.cells) {
        std::string ref = "'" + c[0] + "'!" + c[1];
        ParsedRef r = harness_ref(wb, ref);
        if (inside_area(c[0], r)) continue;
        Sheet& s = wb.sheets[r.sheet];
        while (s.grid.size() <= r.row) append_row(s);
        while (sheet_column_count(s) <= r.col) append_column(s);
        if (s.grid[r.row].size() <= r.col) s.grid[r.row].resize(r.col + 1);
        // Only formulas go through input parsing. The other kinds are built directly, so a text
        // that looks like a number stays a text.
        if (c[2] == "f") set_cell_from_input(s, r.row, r.col, c[3]);
        else if (c[2] == "n") s.grid[r.row][r.col] = Cell::make_number(std::strtod(c[3].c_str(), nullptr));
        else if (c[2] == "b") s.grid[r.row][r.col] = Cell::make_bool(c[3] == "TRUE");
        else s.grid[r.row][r.col] = Cell::make_text(c[3]);
    }
    for (const ArrayFormula& a : f.arrays) type_cell(wb, "'" + a.sheet + "'!" + a.anchor, a.formula);
    return wb;
}

// Each array formula's value, element by element as recalculation would store it.
TEST(ArrayCorpus, ResultsAgreeWithTheStoredAreas) {
    if (run_command("python3 -c 'import openpyxl' 2>/dev/null") != 0) GTEST_SKIP() << "openpyxl is missing";
    const std::map<std::string, CorpusFile>& corpus = load_corpus();
    ASSERT_FALSE(corpus.empty()) << "no reference workbooks read from " << corpus_dir();
    // The prefixes are optional and the name must be followed directly by a parenthesis, so
    // _xlfn._xlws.SORT( matches but SORTBY( does not. The search finds nested calls as well.
    const std::regex ours_re("\\b(_xlfn\\.)?(_xlws\\.)?(FILTER|UNIQUE|SORT|SEQUENCE|MAKEARRAY|MAP|REDUCE|SCAN|BYROW|BYCOL)\\(",
                             std::regex::icase);
    size_t checked = 0, unsupported = 0;
    for (const auto& [file, f] : corpus) {
        if (f.arrays.empty()) continue;
        Workbook wb = corpus_workbook(f);
        for (const ArrayFormula& a : f.arrays) {
            if (!std::regex_search(a.formula, ours_re)) continue;
            if (!corpus_formula_computable(a.formula)) {
                ++unsupported;
                continue;
            }
            ++checked;
            std::string where = file + "!" + a.sheet + "!" + a.anchor;
            // No recalculation has run here: the anchor's formula is evaluated by itself, and the
            // whole array is compared as a value.
            std::optional<Value> v = eval_cell_value(wb, "'" + a.sheet + "'!" + a.anchor);
            // Stays false when there is no value, so that case fails as a mismatch showing <no
            // value>.
            bool same = false;
            std::string ours = "<no value>";
            if (v) {
                std::vector<Cell> cells;
                // A result that is not an array counts as 1x1 and agrees only with a stored area
                // of one cell.
                uint32_t rows = 1, cols = 1;
                if (v->kind == ValueKind::Array && v->array) {
                    rows = v->array->rows;
                    cols = v->array->cols;
                    for (const Value& e : v->array->items) cells.push_back(value_to_cell(e));
                } else {
                    cells.push_back(value_to_cell(*v));
                }
                // The size check comes first because the loop below indexes a.stored by the
                // position in cells.
                same = rows == a.rows && cols == a.cols && cells.size() == a.stored.size();
                for (size_t i = 0; same && i < cells.size(); ++i) same = same_cell(cells[i], a.stored[i]);
                ours = std::to_string(rows) + "x" + std::to_string(cols);
                // Only the message is cut to 12 elements; the comparison above covers them all.
                for (size_t i = 0; i < cells.size() && i < 12; ++i) ours += " " + cell_display_text(cells[i]);
            }
            auto expected = EXPECTED_DIFFERENCES.find(where);
            // A listed formula that starts to agree fails the test, which keeps the list from
            // going stale.
            if (expected != EXPECTED_DIFFERENCES.end()) {
                EXPECT_FALSE(same) << where << " now agrees; drop it from the list (" << expected->second << ")";
                continue;
            }
            std::string stored = std::to_string(a.rows) + "x" + std::to_string(a.cols);
            for (size_t i = 0; i < a.stored.size() && i < 12; ++i) stored += " " + a.stored[i].text;
            EXPECT_TRUE(same) << where << " " << a.formula << ":\n  ours   " << ours << "\n  stored " << stored;
        }
    }
    std::printf("array corpus: %zu formulas checked, %zu not computable here\n", checked, unsupported);
    // Guards against a pass with next to nothing compared, for instance if the pattern stopped
    // matching. Listed differences count here, but not in the test below.
    EXPECT_GT(checked, 15u);
}

// The same formulas spilled by a recalculation of every sheet: the stored cells of each
// area must be the results the authoring program stored there.
TEST(ArrayCorpus, SpilledAreasAgreeAfterRecalculation) {
    if (run_command("python3 -c 'import openpyxl' 2>/dev/null") != 0) GTEST_SKIP() << "openpyxl is missing";
    const std::map<std::string, CorpusFile>& corpus = load_corpus();
    ASSERT_FALSE(corpus.empty()) << "no reference workbooks read from " << corpus_dir();
    const std::regex ours_re("\\b(_xlfn\\.)?(_xlws\\.)?(FILTER|UNIQUE|SORT|SEQUENCE|MAKEARRAY|MAP|REDUCE|SCAN|BYROW|BYCOL)\\(",
                             std::regex::icase);
    size_t checked = 0;
    for (const auto& [file, f] : corpus) {
        if (f.arrays.empty()) continue;
        Workbook wb = corpus_workbook(f);
        // Must run before the grid is read: corpus_workbook left the spilled cells out, so until
        // now they hold no results.
        recalc_all_sheets(wb);
        for (const ArrayFormula& a : f.arrays) {
            if (!std::regex_search(a.formula, ours_re) || !corpus_formula_computable(a.formula)) continue;
            std::string where = file + "!" + a.sheet + "!" + a.anchor;
            if (EXPECTED_DIFFERENCES.count(where)) continue;
            ++checked;
            ParsedRef p = harness_ref(wb, "'" + a.sheet + "'!" + a.anchor);
            const Sheet& s = wb.sheets[p.sheet];
            std::string ours, stored;
            bool same = true;
            for (uint32_t r = 0; r < a.rows; ++r)
                for (uint32_t c = 0; c < a.cols; ++c) {
                    // The reference counts from the sheet's start, the grid from its origin: with
                    // p.row 5, origin_row 2 and r 1, the grid row is 4.
                    uint32_t gr = p.row - s.origin_row + r, gc = p.col - s.origin_col + c;
                    // An area may reach past the grid or past a short row; such a position reads
                    // as a default Cell.
                    Cell cell = gr < s.grid.size() && gc < s.grid[gr].size() ? s.grid[gr][gc] : Cell{};
                    const StoredValue& want = a.stored[(size_t)r * a.cols + c];
                    same = same && same_cell(cell, want);
                    ours += " " + cell_display_text(cell);
                    stored += " " + want.text;
                }
            EXPECT_TRUE(same) << where << " " << a.formula << ":\n  ours  " << ours << "\n  stored" << stored;
        }
    }
    EXPECT_GT(checked, 15u);
}

}  // namespace
