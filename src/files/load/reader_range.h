// reader_range.h: the value and formula ranges our spreadsheet-file reader delivers.
//
// Index:
//   ReaderValueKind, ReaderCell    one typed cell of a value range
//   ValueRange                     sparse cells of a sheet with their bounding box
//   FormulaCell, FormulaRange      formula texts of a sheet, shared formulas expanded
//   PreparedFormula                a formula text as the Sheet keeps it
//
// Ranges are sparse: a list of the cells that exist, in row-major order, plus the
// smallest rectangle holding them. A file with cells at A1 and XFD1048576 costs two
// entries, not 17 billion positions.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/worksheet_limits.h"


enum class ReaderValueKind : uint8_t {
    Empty = 0,     // a formula cell without a cached value (present for the bounds)
    Integer,       // `integer`
    Float,         // `number`
    Text,          // text in the range's pool, possibly empty
    Bool,          // `boolean`
    DateTime,      // `number` is a date serial (date-time or duration format)
    IsoDateTime,   // ISO 8601 date-time text the reader could not turn into a serial
    IsoDuration,   // ISO 8601 duration text
    Error,         // error text ("#DIV/0!" ...) in the pool
};

struct ReaderCell {
    uint32_t row = 0, col = 0;  // 0-based worksheet coordinates
    ReaderValueKind kind = ReaderValueKind::Empty;
    bool boolean = false;
    uint32_t text_length = 0;
    union {
        double number;
        int64_t integer;
        uint64_t text_offset;  // into ValueRange::text_pool
    };
    ReaderCell() : number(0) {}
};

// Cells in row-major order, each position once. Bounds are meaningful only when
// `cells` is not empty.
// An array formula's range: its anchor (0-based worksheet row and column) and size.
struct ReaderArrayArea {
    uint32_t row = 0, col = 0, rows = 0, cols = 0;
};

struct ValueRange {
    uint32_t start_row = 0, start_col = 0, end_row = 0, end_col = 0;
    std::vector<ReaderCell> cells;
    std::string text_pool;  // texts of Text, Error and ISO cells, back to back
    // Array formulas over more than one cell, whose other cells hold the array's values.
    std::vector<ReaderArrayArea> array_areas;
    uint64_t missing_shared_strings = 0;  // shared-string cells left empty: the table lacks their index
};

inline bool value_range_empty(const ValueRange& r) { return r.cells.empty(); }
inline std::string_view reader_cell_text(const ValueRange& r, const ReaderCell& c) {
    return std::string_view(r.text_pool.data() + c.text_offset, c.text_length);
}

// Appends a cell whose value is text of the given kind.
void value_range_push_text(ValueRange& r, uint32_t row, uint32_t col, ReaderValueKind kind, std::string_view text);
void value_range_push_number(ValueRange& r, uint32_t row, uint32_t col, ReaderValueKind kind, double number);
// Sorts cells into row-major order (a later duplicate wins) and computes the bounds.
void value_range_finish(ValueRange& r);

// A formula text at absolute worksheet coordinates, without the leading "=" while it
// sits in a FormulaRange.
struct FormulaCell {
    uint32_t row = 0, col = 0;
    std::string text;
};

struct FormulaRange {
    uint32_t start_row = 0, start_col = 0, end_row = 0, end_col = 0;
    std::vector<FormulaCell> cells;  // non-empty texts, row-major, each position once
};

void formula_range_finish(FormulaRange& r);

// A formula text as the Sheet keeps it ("=" first, prefixes gone: prepare_formula_text,
// sheet_from_range.h) at worksheet coordinates; no text while it waits for one.
struct PreparedFormula {
    uint32_t row = 0, col = 0;
    std::shared_ptr<const std::string> text;
};
