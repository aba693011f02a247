// ref_rewrite.h: moving references in formula text, A1 text of rectangles,
// and the list of references inside a parsed formula.
//
// Index:
//   FormulaRef
//   shift_formula_references   re-render a formula with relative parts moved
//   rename_sheet_references    re-render a formula with a sheet's references renamed
//   format_range_address       "C5" or "A1:B2"
//   collect_formula_refs       every cell and range reference, in formula order
//   collect_shape_refs, shape_ref_at   the same as written, and read at a base
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct FormulaAst;
struct ShapeRef;

// One reference found in a formula. A cell has min == max and only the
// first sheet name; a range keeps the names of both ends as written.
struct FormulaRef {
    bool is_range = false;
    uint32_t row_min = 0, col_min = 0, row_max = 0, col_max = 0;
    std::optional<std::string> sheet_first, sheet_second;
};

// The formula with every relative row and column moved by the offsets (stopping
// at row 1 and column A), rendered from its tokens with no spaces and a leading
// "=". Offsets (0, 0) return the text as it is. Absent when it does not tokenize.
std::optional<std::string> shift_formula_references(std::string_view text, int64_t row_offset, int64_t col_offset);

// The formula with every reference naming `old_name` (ASCII case ignored, as sheets
// are looked up) naming `new_name`, quoted where needed, rendered as above. Absent
// when no reference names the sheet or the text does not tokenize.
std::optional<std::string> rename_sheet_references(std::string_view text, std::string_view old_name,
                                                   std::string_view new_name);

// "C5" when both corners are the same cell, otherwise the corners in the given order.
std::string format_range_address(uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2);

// Appends the references of a tree parsed at A1 (parse_formula), depth first, left to right.
void collect_formula_refs(const FormulaAst& tree, std::vector<FormulaRef>& out);
// The same as written (relative parts kept as distances from the tree's base).
void collect_shape_refs(const FormulaAst& tree, std::vector<ShapeRef>& out);
// One of them read at a base.
FormulaRef shape_ref_at(const ShapeRef& r, uint32_t base_row, uint32_t base_col);
