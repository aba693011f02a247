// The recalculation paths against each other: the stack machine with the tree
// path, the sequential road with the workers (which build the dependency graph too),
// trees shared by filled copies with each text parsed on its own. Whole workbooks are compared cell by cell (exact numbers,
// spill areas, blocked anchors), on the reference workbooks and on generated ones
// with references across sheets, ranges, running totals, spills and cycles, and on
// filled-down blocks whose copies mix "$" anchors and cross the sheet's edges.
//
// Index:
//   PathSetting, snapshot, recalc_on_path
//   random workbooks
//   filled-down workbooks
//   tests
//
// The position path also keeps the sheet's index between batches and evaluates cells that
// read no formula first; both are checked against the formula map's path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "files/load/open_file.h"
#include "formula/calc/eval_batch.h"
#include "formula/calc/formula_cache.h"
#include "formula/calc/recalc.h"
#include "formula/graph/dependency_graph.h"
#include "formula/graph/workbook_graph.h"
#include "model/format/display_text.h"
#include "model/workbook.h"
#include "support/test_support.h"

namespace {

// ---- PathSetting, snapshot, recalc_on_path ----

struct PathSetting {
    const char* name;
    bool tree_only;    // programs off: every formula on the tree road
    unsigned workers;  // 0: the sequential road; else the graph is built on workers too
    bool by_position = true;  // large batches find formula cells by the store's slots
    bool shared_trees = true; // filled copies share one tree read at each text's base
};
// The reference: every cell found by probing the formula map, every formula a tree of
// its own text.
const PathSetting TREE{"tree road, sequential, formula map, each text parsed", true, 0, false, false};
const PathSetting TREE_SHARED{"tree road, sequential, formula map", true, 0, false};
const PathSetting TREE_INDEXED{"tree road, sequential", true, 0};
const PathSetting FAST{"stack machine, sequential", false, 0};
const PathSetting FAST_WORKERS{"stack machine, 8 workers", false, 8};
const PathSetting FAST_TWO{"stack machine, 3 workers", false, 3};
const PathSetting* const PATHS[] = {&TREE, &TREE_SHARED, &TREE_INDEXED, &FAST, &FAST_WORKERS, &FAST_TWO};

// Formulas whose result is the clock or a random draw, different on every run.
bool reads_clock_or_chance(const Sheet& s, uint32_t row, uint32_t col) {
    auto it = s.formulas.find(CellKey{row, col});
    if (it == s.formulas.end()) return false;
    std::string upper(*it->second);
    for (char& ch : upper) ch = (char)std::toupper((unsigned char)ch);
    for (const char* name : {"NOW(", "TODAY(", "RAND(", "RANDBETWEEN(", "RANDARRAY("})
        if (upper.find(name) != std::string::npos) return true;
    return false;
}

// One line per stored cell, exact: kind and the number's bits, the text or the flag.
std::vector<std::string> snapshot(const Workbook& wb) {
    std::vector<std::string> out;
    char buf[64];
    for (const Sheet& s : wb.sheets) {
        for (uint64_t r = 0; r < s.grid.size(); ++r) {
            for (uint64_t c = 0; c < s.grid[r].size(); ++c) {
                const Cell& cell = s.grid[r][c];
                if (cell.is_empty() || reads_clock_or_chance(s, (uint32_t)r, (uint32_t)c)) continue;
                std::string line = s.name + "!" + column_label(c) + std::to_string(r + 1) + " ";
                switch (cell.kind) {
                case CellKind::Empty: break;
                case CellKind::Number:
                case CellKind::DateTime: {
                    uint64_t bits;
                    std::memcpy(&bits, &cell.number, sizeof bits);
                    snprintf(buf, sizeof buf, "%s %.17g %016llx", cell.kind == CellKind::Number ? "n" : "d", cell.number,
                             (unsigned long long)bits);
                    line += buf;
                    break;
                }
                case CellKind::Text: line += "t " + std::string(cell.text()); break;
                case CellKind::Bool: line += cell.boolean ? "b TRUE" : "b FALSE"; break;
                }
                out.push_back(std::move(line));
            }
        }
        for (const auto& [key, area] : s.spills) {
            snprintf(buf, sizeof buf, " spill %ux%u", area.rows, area.cols);
            out.push_back(s.name + "!" + column_label(key.col) + std::to_string(key.row + 1) + buf);
        }
        for (const CellKey& key : s.blocked_spills)
            out.push_back(s.name + "!" + column_label(key.col) + std::to_string(key.row + 1) + " blocked");
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Sets the path on the workbook for the calls inside fn, then puts its defaults back.
void on_path(const PathSetting& setting, Workbook& wb, const std::function<void()>& fn) {
    wb.perf_profile = setting.workers == 0 ? PerfProfile::LowMemory : PerfProfile::Balanced;
    EngineOptions kept = wb.engine;
    wb.engine.programs = !setting.tree_only;
    wb.engine.eval_threads = setting.workers;
    wb.engine.formula_slots = setting.by_position;
    wb.engine.shapes = setting.shared_trees;
    fn();
    wb.engine = kept;
}

// The first line where two snapshots part, or "" when they are equal.
std::string first_difference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return "'" + a[i] + "' vs '" + b[i] + "'";
    if (a.size() != b.size())
        return a.size() > b.size() ? "only in the first: '" + a[n] + "'" : "only in the second: '" + b[n] + "'";
    return "";
}

// A change made to a workbook between recalculations, named for the failure message.
struct Change {
    const char* name;
    std::function<void(Workbook&)> apply;
};

// Each path runs `steps` on a workbook of its own, a copy of one `make` gave (a generated
// book holds no caches or graph yet, so the copies share nothing a path fills): every one
// must leave what the tree road leaves.
void expect_every_path_as_the_tree(const std::string& what, const std::function<Workbook()>& make,
                                   const std::function<void(Workbook&)>& steps) {
    const Workbook made = make();
    std::vector<std::string> want;
    for (const PathSetting* setting : PATHS) {
        Workbook wb = made;
        on_path(*setting, wb, [&] { steps(wb); });
        std::vector<std::string> got = snapshot(wb);
        if (setting == &TREE) {
            want = got;
            continue;
        }
        EXPECT_EQ(first_difference(want, got), "") << what << ", " << setting->name;
    }
}

// ---- random workbooks ----

constexpr uint32_t RANDOM_ROWS = 120, RANDOM_COLS = 8;
const char* const RANDOM_SHEETS[] = {"Sheet1", "Data", "Other Sheet"};

struct Gen {
    std::mt19937 rng;
    uint32_t sheet = 0, row = 0;  // the cell being written
    uint32_t pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng); }
    bool chance(uint32_t percent) { return pick(100) < percent; }
};

// References point back: to rows above on the same sheet, or to earlier sheets,
// so the workbooks hold no cycles and read no other sheet's stale results (cycles
// have their own test below).
std::string sheet_prefix(Gen& g) {
    if (g.sheet == 0 || !g.chance(20)) return "";
    uint32_t s = g.pick(g.sheet);
    return s == 2 ? "'Other Sheet'!" : std::string(RANDOM_SHEETS[s]) + "!";
}

uint32_t row_above(Gen& g) {
    return g.chance(70) ? g.row - 1 - g.pick(std::min(g.row, 3u)) : g.pick(g.row);
}

std::string cell_ref(Gen& g) {
    if (g.row == 0) return std::to_string(g.pick(9));
    std::string col = column_label(g.pick(RANDOM_COLS));
    return (g.chance(15) ? "$" : "") + col + (g.chance(15) ? "$" : "") + std::to_string(row_above(g) + 1);
}

std::string range_ref(Gen& g) {
    if (g.row == 0) return "1,2";
    uint32_t c0 = g.pick(RANDOM_COLS), c1 = std::min(RANDOM_COLS - 1, c0 + g.pick(3));
    uint32_t r1 = row_above(g), r0 = r1 - std::min(r1, g.pick(12));
    return sheet_prefix(g) + column_label(c0) + std::to_string(r0 + 1) + ":" + column_label(c1) + std::to_string(r1 + 1);
}

std::string expr(Gen& g, int depth);

// IF as the stack machine runs it and as it hands to the tree road: every comparison, a
// value as the condition, two arguments, cells (texts, booleans, blanks, errors) anywhere.
std::string if_expr(Gen& g, int depth) {
    static const char* const ops[] = {"=", "<>", "<", "<=", ">", ">="};
    std::string cond = expr(g, depth - 1);
    if (!g.chance(25)) {
        cond += ops[g.pick(6)];
        cond += expr(g, depth - 1);
    }
    std::string f = "IF(" + cond + "," + expr(g, depth - 1);
    if (!g.chance(25)) f += "," + expr(g, depth - 1);
    return f + ")";
}

std::string expr(Gen& g, int depth) {
    uint32_t k = depth <= 0 ? g.pick(3) : g.pick(19);
    switch (k) {
    case 0: return std::to_string(g.pick(20));
    case 1: case 2: {
        std::string ref = cell_ref(g);
        return (ref[0] == '$' || std::isalpha((unsigned char)ref[0]) ? sheet_prefix(g) : "") + ref;
    }
    case 3: return expr(g, depth - 1) + "+" + expr(g, depth - 1);
    case 4: return expr(g, depth - 1) + "*" + expr(g, depth - 1);
    case 5: return expr(g, depth - 1) + "/" + expr(g, depth - 1);
    case 6: return "(" + expr(g, depth - 1) + "-" + expr(g, depth - 1) + ")^2";
    case 7: return "SUM(" + range_ref(g) + ")";
    case 8: return "AVERAGE(" + range_ref(g) + ")";
    case 9: return "MAX(" + range_ref(g) + ",0)";
    case 10: return "COUNT(" + range_ref(g) + ")";
    case 11: return "IF(" + expr(g, depth - 1) + ">" + expr(g, depth - 1) + "," + expr(g, depth - 1) + "," + expr(g, depth - 1) + ")";
    case 12: return "ROUND(" + expr(g, depth - 1) + ",2)";
    case 13: return "IFERROR(" + expr(g, depth - 1) + ",-1)";
    case 14: return "SQRT(ABS(" + expr(g, depth - 1) + "))";
    case 15: return "-" + cell_ref(g) + "%";
    case 16: return "LEN(" + cell_ref(g) + "&\"x\")";
    case 17: return if_expr(g, depth);
    default: return "COUNTIF(" + range_ref(g) + ",\">2\")";
    }
}

// Whole-formula shapes: mostly expressions, some spills and running totals. Only
// formulas that give a value: one that gives none (a range times a number, a function
// not served) keeps its cell as it was, or reads as 0 where another formula evaluated it
// first, which a batch cut between workers decides.
std::string formula(Gen& g, bool spills = true) {
    uint32_t k = g.pick(20);
    if (k == 0 && spills) return "=SEQUENCE(" + std::to_string(1 + g.pick(4)) + "," + std::to_string(1 + g.pick(2)) + ")";
    if (k == 2 && g.row > 0) return "=" + column_label(g.pick(RANDOM_COLS)) + std::to_string(g.row) + "+1";  // a chain
    return "=" + expr(g, 3);
}

std::string plain_value(Gen& g) {
    switch (g.pick(8)) {
    case 0: return "";
    case 1: return "text " + std::to_string(g.pick(5));
    case 2: return g.chance(50) ? "TRUE" : "FALSE";
    case 3: return "#N/A";
    case 4: return std::to_string(g.pick(1000)) + "." + std::to_string(g.pick(100));
    default: return std::to_string((int)g.pick(200) - 50);
    }
}

Workbook random_workbook(uint32_t seed, bool spills = true) {
    Gen g{std::mt19937(seed)};
    Workbook wb = new_workbook_record();
    for (const char* name : RANDOM_SHEETS) wb.sheets.push_back(new_sheet(name, RANDOM_ROWS, RANDOM_COLS));
    for (g.sheet = 0; g.sheet < 3; ++g.sheet) {
        Sheet& s = wb.sheets[g.sheet];
        for (g.row = 0; g.row < RANDOM_ROWS; ++g.row)
            for (uint32_t c = 0; c < RANDOM_COLS; ++c) set_cell_from_input(s, g.row, c, g.chance(70) ? formula(g, spills) : plain_value(g));
    }
    return wb;
}

// Another generated sheet in the place of sheet `index`, at that sheet's formula revision.
void put_other_sheet(Workbook& wb, size_t index, uint32_t seed) {
    Workbook other = random_workbook(seed, false);
    uint64_t revision = wb.sheets[index].formula_revision;
    wb.sheets[index] = other.sheets[0];
    wb.sheets[index].formula_revision = revision;
}

// ---- filled-down workbooks ----

// Blocks of one formula filled down and right, as a user fills them: each copy's
// relative parts move with it, "$" parts stay; a part moved above row 1 or left of
// column A is written #REF!, one moved past the last row or column is written as it
// falls. Formulas read value columns and blocks to their left, and earlier sheets, so
// the books hold no cycles.
struct FilledSheet {
    const char* name;
    const char* prefix;
    uint32_t origin_row, origin_col, rows;
};
const FilledSheet FILLED_SHEETS[] = {
    {"Sheet1", "Sheet1!", 0, 0, 40},
    {"Edge", "Edge!", (uint32_t)WORKSHEET_ROWS - 16, (uint32_t)WORKSHEET_COLUMNS - 9, 16},  // up to XFD1048576
    {"Other Sheet", "'Other Sheet'!", 3, 1, 30},
};
constexpr uint32_t FILLED_COLS = 9;                           // 0-2 values, blocks 3-5 and 6-8
constexpr uint32_t FILLED_BLOCKS[2][2] = {{3, 5}, {6, 8}};

// One part of a reference: moving (a distance from the copy's cell) or fixed ("$").
struct PartSpec {
    bool fixed = false;
    int64_t value = 0;  // fixed: the A1 index; moving: the distance
};
struct RefSpec {
    int sheet = -1;  // -1: no prefix
    PartSpec row, col;
};

std::string part_text(const PartSpec& p, int64_t at, bool column, bool& off_sheet) {
    int64_t v = p.fixed ? p.value : at + p.value;
    if (v < 0) off_sheet = true;
    if (off_sheet) return "";
    return (p.fixed ? "$" : "") + (column ? column_label((uint64_t)v) : std::to_string(v + 1));
}

// The reference as the copy at A1 (row, col) writes it.
std::string ref_text(const RefSpec& r, int64_t row, int64_t col) {
    bool off = false;
    std::string c = part_text(r.col, col, true, off), w = part_text(r.row, row, false, off);
    if (off) return "#REF!";
    return (r.sheet >= 0 ? FILLED_SHEETS[r.sheet].prefix : "") + c + w;
}

std::string range_text(const RefSpec& a, const RefSpec& b, int64_t row, int64_t col) {
    RefSpec b2 = b;
    b2.sheet = -1;
    std::string x = ref_text(a, row, col), y = ref_text(b2, row, col);
    if (x == "#REF!" || y == "#REF!") return "#REF!";
    return x + ":" + y;
}

// A whole column (or, from another sheet, a whole row) moving or fixed.
std::string line_text(const RefSpec& r, int64_t row, int64_t col, bool whole_row) {
    bool off = false;
    std::string p = whole_row ? part_text(r.row, row, false, off) : part_text(r.col, col, true, off);
    if (off) return "#REF!";
    return (r.sheet >= 0 ? FILLED_SHEETS[r.sheet].prefix : "") + p + ":" + p;
}

struct FilledGen {
    std::mt19937 rng;
    uint32_t pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng); }
    bool chance(uint32_t percent) { return pick(100) < percent; }
};

// A reference for a block [b0, b1] of sheet s: to a column left of the block on the same
// sheet, or anywhere on an earlier sheet.
RefSpec block_ref(FilledGen& g, uint32_t s, uint32_t b0, uint32_t b1) {
    const FilledSheet& sh = FILLED_SHEETS[s];
    RefSpec r;
    if (s > 0 && g.chance(30)) {
        r.sheet = (int)g.pick(s);
        const FilledSheet& o = FILLED_SHEETS[r.sheet];
        r.row.fixed = g.chance(40);
        r.row.value = r.row.fixed ? o.origin_row + g.pick(o.rows + 2) : (int64_t)o.origin_row - sh.origin_row + (int64_t)g.pick(9) - 4;
        r.col.fixed = g.chance(40);
        r.col.value = r.col.fixed ? o.origin_col + g.pick(FILLED_COLS + 1) : (int64_t)o.origin_col - sh.origin_col + (int64_t)g.pick(12) - 6;
        return r;
    }
    r.row.fixed = g.chance(25);
    r.row.value = r.row.fixed ? sh.origin_row + g.pick(sh.rows) : (int64_t)g.pick(7) - 3;
    r.col.fixed = g.chance(25);
    if (r.col.fixed) {
        r.col.value = sh.origin_col + g.pick(b0);
    } else {
        // Left of the block from every column of it; from its first columns this may fall off column A.
        int64_t lo = -(int64_t)(b1 + 1), hi = (int64_t)b0 - b1 - 1;
        r.col.value = lo + (int64_t)g.pick((uint32_t)(hi - lo + 1));
    }
    return r;
}

// A formula template for a block, rendered for each copy.
struct BlockFormula {
    uint32_t kind = 0;
    RefSpec a, b, c, d;
    bool whole_row = false;
    std::string at(int64_t row, int64_t col) const {
        std::string x = ref_text(a, row, col), y = ref_text(b, row, col);
        switch (kind) {
        case 0: return "=" + x + "*2+" + y;
        case 1: return "=SUM(" + range_text(c, d, row, col) + ")";
        case 2: return "=IF(" + x + ">" + y + "," + x + "-" + y + ",0)";
        case 3: return "=ROUND(" + x + "/3,2)";
        case 4: return "=COUNT(" + line_text(c, row, col, whole_row) + ")+" + x;
        case 5: return "=LET(v," + x + ",v+" + y + ")";
        case 6: return "=SUM(MAP(" + range_text(c, d, row, col) + ",LAMBDA(v,v+" + x + ")))";
        case 7: return "=IFERROR(" + x + "/" + y + ",-1)";
        case 8: return "=" + x + "&\"|\"&" + y;
        case 9: return "=AVERAGE(" + range_text(c, d, row, col) + ")-$" + column_label(0) + "$1";
        case 10: return "=IF(" + x + "<>" + y + "," + y + ")";
        case 11: return "=IF(" + x + "," + x + "-1," + y + ")+IF(" + y + "<=" + x + ",1,-1)";
        default: return "=SUMIF(" + range_text(c, d, row, col) + ",\">2\"," + range_text(c, d, row, col) + ")+" + x + "%";
        }
    }
};

BlockFormula block_formula(FilledGen& g, uint32_t s, uint32_t b0, uint32_t b1) {
    BlockFormula f;
    f.kind = g.pick(13);
    f.a = block_ref(g, s, b0, b1);
    f.b = block_ref(g, s, b0, b1);
    f.c = block_ref(g, s, b0, b1);
    f.d = block_ref(g, s, b0, b1);
    f.d.sheet = f.c.sheet;
    if (f.c.sheet >= 0) {
        // The second corner on the same sheet as the first, a few cells away.
        f.d.row = f.c.row;
        f.d.row.value += g.pick(4);
        f.d.col = f.c.col;
        f.d.col.value += g.pick(3);
    }
    // Whole rows only of another sheet: one of this sheet would hold the formula itself.
    f.whole_row = f.c.sheet >= 0 && g.chance(50);
    return f;
}

Workbook filled_workbook(uint32_t seed) {
    FilledGen g{std::mt19937(seed)};
    Workbook wb = new_workbook_record();
    for (uint32_t s = 0; s < 3; ++s) {
        const FilledSheet& fs = FILLED_SHEETS[s];
        wb.sheets.push_back(new_sheet(fs.name, fs.rows, FILLED_COLS));
        Sheet& sheet = wb.sheets.back();
        sheet.origin_row = fs.origin_row;
        sheet.origin_col = fs.origin_col;
        for (uint32_t r = 0; r < fs.rows; ++r) {
            for (uint32_t c = 0; c < 3; ++c) {
                uint32_t k = g.pick(10);
                std::string v = k == 0 ? "" : k == 1 ? "text" : k == 2 ? "TRUE" : std::to_string((int)g.pick(40) - 10);
                set_cell_from_input(sheet, r, c, v);
            }
        }
        for (const auto& block : FILLED_BLOCKS) {
            BlockFormula f = block_formula(g, s, block[0], block[1]);
            for (uint32_t r = 0; r < fs.rows; ++r)
                for (uint32_t c = block[0]; c <= block[1]; ++c)
                    set_cell_from_input(sheet, r, c, f.at((int64_t)fs.origin_row + r, (int64_t)fs.origin_col + c));
        }
    }
    return wb;
}

// ---- tests ----

TEST(PathDifferential, RandomWorkbooksGiveOneResultOnEveryPath) {
    for (uint32_t seed = 1; seed <= 8; ++seed)
        expect_every_path_as_the_tree("seed " + std::to_string(seed), [&] { return random_workbook(seed); },
                                      [](Workbook& wb) { recalc_all_sheets(wb); });
}

// Edits after a whole recalculation: the first rows feed chains and ranges below, so
// dirty sets are large (restricted batches) and small; each path evaluates them its way.
TEST(PathDifferential, EditsGiveOneResultOnEveryPath) {
    for (uint32_t seed = 11; seed <= 14; ++seed)
        expect_every_path_as_the_tree("seed " + std::to_string(seed), [&] { return random_workbook(seed, false); },
                                      [](Workbook& wb) {
                                          recalc_all_sheets(wb);
                                          for (uint32_t edit = 0; edit < 6; ++edit) {
                                              uint64_t sheet = edit % 3;
                                              uint32_t row = edit < 3 ? 0 : edit, col = (edit * 3) % RANDOM_COLS;
                                              set_cell_from_input(wb.sheets[sheet], row, col, std::to_string(edit * 7 + 1));
                                              recalc_edited_range(wb, sheet, row, col, row, col);
                                          }
                                          // A rectangle edit over the first rows of every column.
                                          for (uint32_t r = 0; r < 4; ++r)
                                              for (uint32_t c = 0; c < RANDOM_COLS; ++c)
                                                  set_cell_from_input(wb.sheets[0], r, c, std::to_string(r + c));
                                          recalc_edited_range(wb, 0, 0, 0, 3, RANDOM_COLS - 1);
                                      });
}

// Large batches keep the sheet's formula store between recalculations; formula edits, a
// sheet put in another's place (with the same revision) and sheets moving must each be seen.
TEST(PathDifferential, KeptIndexFollowsEveryChangeOfFormulas) {
    const Change changes[] = {
        {"formulas typed over formulas, values and blanks",
         [](Workbook& wb) {
             Gen g{std::mt19937(77)};
             Sheet& s = wb.sheets[0];
             for (g.row = 10; g.row < 40; ++g.row)
                 for (uint32_t c = 0; c < RANDOM_COLS; c += 2) set_cell_from_input(s, g.row, c, formula(g, false));
         }},
        {"formulas replaced by values",
         [](Workbook& wb) {
             for (uint32_t r = 0; r < RANDOM_ROWS; r += 3) set_cell_from_input(wb.sheets[0], r, 1, std::to_string(r));
         }},
        {"another sheet put in its place, same revision", [](Workbook& wb) { put_other_sheet(wb, 0, 99); }},
        {"the sheet copied, then the original deleted",
         [](Workbook& wb) {
             Sheet copy = wb.sheets[0];
             wb.sheets.insert(wb.sheets.begin() + 1, std::move(copy));
             wb.sheets.erase(wb.sheets.begin());
             set_cell_from_input(wb.sheets[0], 5, 5, "=F1*100");
         }},
    };
    for (const Change& change : changes)
        expect_every_path_as_the_tree(change.name, [] { return random_workbook(21, false); }, [&](Workbook& wb) {
            recalc_all_sheets(wb);
            change.apply(wb);
            recalc_all_sheets(wb);
            recalc_all_sheets(wb);  // from kept paths
        });
}

// A cell's store raises its sheet's generation when the cell changes, whichever thread stores
// it: workers storing their own rows of numbers count as the one thread laying them out does.
// A second recalculation changes nothing.
TEST(PathDifferential, GenerationCountsEveryChangedCellOnEveryPath) {
    const PathSetting* const by_position[] = {&TREE_INDEXED, &FAST, &FAST_WORKERS, &FAST_TWO};
    for (uint32_t seed = 41; seed <= 44; ++seed) {
        const Workbook made = random_workbook(seed, false);
        std::vector<uint64_t> want;
        for (const PathSetting* setting : by_position) {
            Workbook wb = made;
            std::vector<uint64_t> got;
            on_path(*setting, wb, [&] {
                recalc_all_sheets(wb);
                for (const Sheet& s : wb.sheets) got.push_back(s.generation);
                recalc_all_sheets(wb);
                for (const Sheet& s : wb.sheets) got.push_back(s.generation);
            });
            if (setting == by_position[0]) {
                want = got;
                continue;
            }
            EXPECT_EQ(want, got) << "seed " << seed << ", " << setting->name;
        }
    }
}

// Every sheet's graph built before the whole recalculation, as after opening a file, and the
// formula map changed or not since.
TEST(PathDifferential, GraphBuiltBeforeRecalculationGivesOneResultOnEveryPath) {
    const Change changes[] = {
        {"nothing changed", [](Workbook&) {}},
        {"formulas typed after the graphs",
         [](Workbook& wb) {
             Gen g{std::mt19937(78)};
             Sheet& s = wb.sheets[2];
             for (g.row = 5; g.row < 30; ++g.row)
                 for (uint32_t c = 1; c < RANDOM_COLS; c += 3) set_cell_from_input(s, g.row, c, formula(g, false));
         }},
        {"another sheet put in the last one's place, same revision", [](Workbook& wb) { put_other_sheet(wb, 2, 98); }},
        {"the last sheet put back from a copy of it",
         [](Workbook& wb) {
             Sheet copy = wb.sheets[2];
             wb.sheets[2] = copy;
         }},
    };
    for (const Change& change : changes)
        expect_every_path_as_the_tree(change.name, [] { return random_workbook(31, false); }, [&](Workbook& wb) {
            for (uint64_t s = 0; s < wb.sheets.size(); ++s) build_dependency_graph(wb, s);
            change.apply(wb);
            recalc_all_sheets(wb);
        });
}

// Past the depth limit a sheet evaluates in dependency order, in batches whose chains stay
// inside the limit: every path gives every cell its value, and the same values.
// Workers cut the formula map's order the same way on either path, so workers are compared
// with workers.
TEST(PathDifferential, DepthLimitGivesOneResultOnEachPath) {
    const PathSetting PROBES{"stack machine, sequential, formula map", false, 0, false};
    const PathSetting PROBES_WORKERS{"stack machine, 3 workers, formula map", false, 3, false};
    const std::pair<const PathSetting*, const PathSetting*> pairs[] = {{&PROBES, &FAST}, {&PROBES_WORKERS, &FAST_TWO}};
    for (auto [reference, checked] : pairs) for (uint32_t limit : {40u, 100u, 1000u}) {
        std::vector<std::string> want;
        for (const PathSetting* setting : {reference, checked}) {
            Workbook wb = new_workbook_record();
            wb.sheets.push_back(new_sheet("Sheet1", 600, 3));
            Sheet& s = wb.sheets[0];
            // B is a running total of C, each C a leaf reading A, read before the chain goes on.
            for (uint32_t r = 0; r < 600; ++r) {
                std::string n = std::to_string(r + 1);
                set_cell_from_input(s, r, 0, std::to_string(r % 9));
                set_cell_from_input(s, r, 2, "=A" + n + "*2");
                set_cell_from_input(s, r, 1, r == 0 ? "=C1" : "=C" + n + "+B" + std::to_string(r));
            }
            on_path(*setting, wb, [&] {
                recalc_all_sheets(wb);  // every program compiled, so leaves go first next time
                wb.engine.depth_limit = limit;
                recalc_all_sheets(wb);
            });
            std::vector<std::string> got = snapshot(wb);
            if (setting == reference) {
                want = got;
                // The chain is deeper than the limit, yet no cell gives "#CALC!".
                EXPECT_EQ(std::find_if(got.begin(), got.end(), [](const std::string& l) {
                    return l.find("#CALC!") != std::string::npos;
                }), got.end()) << limit;
                continue;
            }
            EXPECT_EQ(first_difference(want, got), "") << "limit " << limit << ", " << setting->name;
        }
    }
}

// Cycles through parts of a formula whose values are not needed: the IF branch not taken,
// what follows an error. Every path evaluates the cells read there on demand, so a cycle
// through the formula's own cell gives them "#CIRC!" alike. Workers cut the formula map's
// order the same way on either path, so workers are compared with workers.
TEST(PathDifferential, CyclesThroughUnneededPartsGiveOneResultOnEachPath) {
    const PathSetting TREE_WORKERS{"tree road, 3 workers", true, 3};
    const std::pair<const PathSetting*, const PathSetting*> pairs[] = {
        {&TREE, &FAST}, {&TREE_INDEXED, &FAST}, {&TREE_WORKERS, &FAST_TWO}};
    const char* const forms[] = {
        "=IF(A#>0,1,C#)", "=IF(A#<=0,C#,2)", "=IF(A#,C#*2)", "=A#*2+C#", "=IF(A#>0,1,SUM(C#:C#))",
        "=IF(A#>0,IF(A#>1,1,C#),C#)", "=ROUND(A#/0,2)+C#", "=IF(A#>0,A#)+C#",
    };
    const char* const values[] = {"5", "-5", "t", "=NA()", "", "TRUE", "0.5"};
    constexpr uint32_t ROWS = 300;
    for (auto [reference, checked] : pairs) {
        std::vector<std::string> want;
        for (const PathSetting* setting : {reference, checked}) {
            Workbook wb = new_workbook_record();
            wb.sheets.push_back(new_sheet("Sheet1", ROWS, 3));
            Sheet& s = wb.sheets[0];
            for (uint32_t r = 0; r < ROWS; ++r) {
                std::string n = std::to_string(r + 1), f = forms[r % std::size(forms)];
                for (size_t at = f.find('#'); at != std::string::npos; at = f.find('#')) f.replace(at, 1, n);
                set_cell_from_input(s, r, 0, values[(r / std::size(forms)) % std::size(values)]);
                set_cell_from_input(s, r, 1, f);
                set_cell_from_input(s, r, 2, r % 3 ? "=B" + n + "+1" : "=SUM(B" + n + ":B" + n + ")");
            }
            on_path(*setting, wb, [&] { recalc_all_sheets(wb); });
            std::vector<std::string> got = snapshot(wb);
            if (setting == reference) {
                want = got;
                EXPECT_NE(std::find_if(got.begin(), got.end(), [](const std::string& l) {
                    return l.find("#CIRC!") != std::string::npos;
                }), got.end());
                continue;
            }
            EXPECT_EQ(first_difference(want, got), "") << setting->name << " against " << reference->name;
        }
    }
}

TEST(PathDifferential, FilledDownCopiesGiveWhatEachTextGivesAlone) {
    size_t off_top_or_left = 0, past_last_row = 0, anchored = 0, other_sheet = 0;
    for (uint32_t seed = 21; seed <= 32; ++seed) {
        const Workbook made = filled_workbook(seed);
        std::vector<std::string> want;
        for (const PathSetting* setting : PATHS) {
            Workbook wb = made;
            on_path(*setting, wb, [&] {
                recalc_all_sheets(wb);
                // An edit in the first rows reaches the copies through the graph.
                set_cell_from_input(wb.sheets[0], 0, 1, "7");
                recalc_edited_range(wb, 0, 0, 1, 0, 1);
                set_cell_from_input(wb.sheets[1], 2, 0, "-3");
                recalc_edited_range(wb, 1, 2, 0, 2, 0);
            });
            std::vector<std::string> got = snapshot(wb);
            if (setting == &TREE) {
                want = got;
                continue;
            }
            EXPECT_EQ(first_difference(want, got), "") << "seed " << seed << ", " << setting->name;
            if (setting->shared_trees && setting->workers == 0) {
                // The copies share their trees: a handful of forms (edge copies have their own).
                size_t formulas = 0;
                for (const Sheet& s : wb.sheets) formulas += s.formulas.size();
                EXPECT_LT(engine_cache(wb.ast_cache).shapes.size() * 4, formulas) << "seed " << seed;
            }
        }
        // The generator does write the cases the test is about.
        for (const Sheet& s : made.sheets) {
            for (const auto& [key, text] : s.formulas) {
                off_top_or_left += text->find("#REF!") != std::string::npos;
                past_last_row += text->find("104857") != std::string::npos && text->find("1048577") != std::string::npos;
                anchored += text->find('$') != std::string::npos;
                other_sheet += text->find('!') != std::string::npos && text->find("#REF!") == std::string::npos;
            }
        }
    }
    EXPECT_GT(off_top_or_left, 0u);
    EXPECT_GT(past_last_row, 0u);
    EXPECT_GT(anchored, 0u);
    EXPECT_GT(other_sheet, 0u);
}

// A workbook whose formulas hold no value, as a file that stored no results opens: computing
// the missing results gives one result on every path, and what a whole recalculation gives,
// spills and their readers included; a second whole recalculation changes nothing.
TEST(PathDifferential, MissingResultsGiveWhatAWholeRecalculationGives) {
    struct Book {
        std::string name;
        std::function<Workbook()> make;
    };
    std::vector<Book> books;
    for (uint32_t seed = 51; seed <= 52; ++seed) {
        books.push_back({"random, seed " + std::to_string(seed), [seed] { return random_workbook(seed, false); }});
        books.push_back({"random with spills, seed " + std::to_string(seed), [seed] { return random_workbook(seed); }});
        books.push_back({"filled down, seed " + std::to_string(seed), [seed] { return filled_workbook(seed); }});
    }
    for (const Book& book : books) {
        const Workbook made = book.make();
        expect_every_path_as_the_tree(book.name, [&] { return made; }, [](Workbook& wb) { recalc_formulas_without_values(wb, false); });
        Workbook whole = made;
        recalc_all_sheets(whole);
        Workbook missing = made;
        recalc_formulas_without_values(missing, false);
        EXPECT_EQ(first_difference(snapshot(whole), snapshot(missing)), "") << book.name;
        std::vector<std::string> once = snapshot(whole);
        recalc_all_sheets(whole);
        EXPECT_EQ(first_difference(once, snapshot(whole)), "") << book.name << ", recalculated again";
    }
}

TEST(PathDifferential, ReferenceWorkbooksGiveOneResultOnEveryPath) {
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus_dir())) {
        if (entry.path().extension() != ".xlsx") continue;
        files += 1;
        std::vector<std::string> want;
        for (const PathSetting* setting : PATHS) {
            Workbook wb = new_workbook_record();
            open_file(wb, entry.path());
            ASSERT_FALSE(wb.error_notice) << entry.path();
            on_path(*setting, wb, [&] { recalc_all_sheets(wb); });
            std::vector<std::string> got = snapshot(wb);
            if (setting == &TREE) {
                want = got;
                continue;
            }
            EXPECT_EQ(first_difference(want, got), "") << entry.path().filename() << ", " << setting->name;
        }
    }
    EXPECT_GE(files, 40u);
}

// The links between sheets, read from each text's own tree (shapes off) or from the shapes
// of the sheet's formula store, are the same links in the same order, on books reading
// other sheets by name (quoted, any case, whole rows and columns, ranges cut by an origin).
TEST(PathDifferential, SheetLinksAreTheSameFromTextsAndFromShapes) {
    auto links_text = [](Workbook& wb) {
        const WorkbookLinks& l = workbook_links(wb);
        std::string out;
        for (size_t s = 0; s < l.from.size(); ++s)
            for (const SheetLink& k : l.from[s])
                out += std::to_string(s) + ">" + std::to_string(k.target) + " " + std::to_string(k.row_min) + "," +
                       std::to_string(k.col_min) + ":" + std::to_string(k.row_max) + "," + std::to_string(k.col_max) +
                       " @" + std::to_string(k.reader.row) + "," + std::to_string(k.reader.col) + "\n";
        for (size_t s = 0; s < l.reads.size(); ++s)
            for (uint32_t t : l.reads[s]) out += "reads " + std::to_string(s) + ">" + std::to_string(t) + "\n";
        return out;
    };
    size_t links = 0;
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        for (bool filled : {false, true}) {
            Workbook texts = filled ? filled_workbook(seed) : random_workbook(seed);
            Workbook shapes = texts;
            texts.engine.shapes = false;
            shapes.engine.shapes = true;
            std::string want = links_text(texts);
            EXPECT_EQ(links_text(shapes), want) << (filled ? "filled " : "random ") << seed;
            links += (size_t)std::count(want.begin(), want.end(), '@');
        }
    }
    EXPECT_GT(links, 100u);  // the books do read other sheets
}

}  // namespace

