// driver_tree.h: what feeds a number, as an indented text tree of the cells its
// formula names, theirs, and so on.
//
// Index:
//   TraceResult, trace_cell        the entry: sheet by name, cell by A1 text, caps clamped
//   DriverTreeTrace, trace_driver_tree
//   parse_a1_cell_ref              "$b$7", " B7 " -> (row 6, column 1)
//   extract_formula_refs           up to 24 reference texts of a formula, first appearance
//   parse_reference_at             one cell address of the scanner
//   TRACE_* caps
//
// One line per cell: "- Sheet!B7 = value · row label · =formula", two blanks of indent per
// level; " ↩" marks a formula cell met again (not opened again); a range of more than 8
// cells is one summary line "- Sheet!B2:B40 (39 cells, 30 numeric, sum 1234)"; a missing
// sheet gives "(sheet not found)", a cell off the grid "(outside grid)"; past the node cap
// one "… (node limit reached)" line is written and nothing more.
//
// Reference scanner grammar, over the formula's characters:
//   'quoted name' !        pending sheet ('' inside is one apostrophe)
//   "string literal"        skipped
//   white space, "!"        kept the pending sheet; any other non-letter drops it
//   word !                  pending sheet (a word is letters, digits, "." and "_")
//   address !               pending sheet (a sheet named like a cell, Q1!A1)
//   address (               a function name (LOG10)
//   address [: address]     a reference, "Sheet!" before it when a sheet is pending
//   address = [$] 1-3 letters [$] 1-7 digits
// The workbook is only read; everything runs on the caller's thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/sheet.h"

inline constexpr uint64_t TRACE_MAX_DEPTH = 32;
inline constexpr uint64_t TRACE_MIN_NODES = 8;
inline constexpr uint64_t TRACE_MAX_NODES = 2000;
inline constexpr size_t TRACE_MAX_REFS = 24;

// The tree text, or the error text ("no sheet named ...", "bad cell reference ...").
struct TraceResult {
    bool ok = false;
    std::string text;
};

// Depth 0 is 1 and anything above 32 is 32; nodes are clamped to 8..2000. Every line ends
// with a line feed.
TraceResult trace_cell(const std::vector<Sheet>& sheets, std::string_view sheet, std::string_view cell,
                       uint64_t max_depth, uint64_t max_nodes);

struct TracedCell {
    uint64_t sheet;
    uint32_t row, col;
    friend bool operator==(const TracedCell&, const TracedCell&) = default;
};
struct TracedCellHash {
    size_t operator()(const TracedCell& c) const {
        return (size_t)((c.sheet * 0x9e3779b97f4a7c15ull) ^ (((uint64_t)c.row << 32) | c.col));
    }
};

struct DriverTreeTrace {
    const std::vector<Sheet>* sheets = nullptr;
    std::unordered_set<TracedCell, TracedCellHash> visited;  // absolute 0-based coordinates
    uint64_t nodes = 0;
    uint64_t max_depth = 1;
    uint64_t max_nodes = TRACE_MIN_NODES;
    std::string output;
};

// Appends the lines of one cell (absolute 0-based row and column) and its subtree.
void trace_driver_tree(DriverTreeTrace& trace, uint64_t sheet, uint32_t row, uint32_t col, uint64_t depth);

// 0-based (row, column); none for a text that is no single A1 cell or whose row does not fit 32 bits.
std::optional<std::pair<uint32_t, uint32_t>> parse_a1_cell_ref(std::string_view text);

std::vector<std::string> extract_formula_refs(std::string_view formula);

struct ScannedAddress {
    std::string text;  // letters upper-cased, digits as written, no "$"
    size_t end = 0;    // position after the digits
};
std::optional<ScannedAddress> parse_reference_at(const std::u32string& chars, size_t pos);
