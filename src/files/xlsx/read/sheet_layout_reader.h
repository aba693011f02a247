// sheet_layout_reader.h: the layout of one worksheet part, read as a stream.
//
// Usage:
//   ZipStream s;  zip_stream_open(zip, zip_find(zip, "xl/worksheets/sheet1.xml"), s, &err);
//   XmlReader r;  xml_reader_init_stream(r, zip_stream_xml_source, &s, 8192);
//   SheetLayoutResult got = parse_sheet_visuals(r, formats, any_visible, theme, rich);
//
// Index:
//   worksheet limits, MergedRange, SheetLayout, SheetLayoutResult, parse_sheet_visuals,
//   parse_sheet_visuals_every_event
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <stop_token>
#include <vector>

#include "files/package/xml_reader.h"
#include "files/xlsx/read/shared_strings.h"
#include "files/xlsx/read/theme_colours.h"
#include "model/cell.h"
#include "model/format/cell_format.h"
#include "model/sheet.h"
#include "model/worksheet_limits.h"


struct MergedRange {
    uint32_t first_row = 0, first_col = 0, last_row = 0, last_col = 0;
    friend bool operator==(const MergedRange&, const MergedRange&) = default;
};

// All indexes 0-based, in the file's own coordinates, within the worksheet limits.
// Contents of a file that the program reads past and a save does not write.
enum : uint8_t {
    UNKEPT_COMMENTS = 1, UNKEPT_HYPERLINKS = 2, UNKEPT_VALIDATION = 4, UNKEPT_CONDITIONAL = 8,
    UNKEPT_PICTURES = 16, UNKEPT_PIVOTS = 32, UNKEPT_TABLES = 64, UNKEPT_MACRO_PROJECT = 128,
};

struct SheetLayout {
    std::map<uint64_t, float> column_widths;  // pixels
    std::map<uint64_t, float> row_heights;    // pixels
    std::vector<MergedRange> merged_ranges;   // more than one cell each
    std::vector<uint64_t> hidden_columns;
    std::vector<uint64_t> hidden_rows;
    std::vector<std::pair<uint64_t, uint8_t>> column_outline_levels;  // levels other than 0
    std::vector<std::pair<uint64_t, uint8_t>> row_outline_levels;
    std::optional<uint16_t> zoom;     // 10..400
    uint64_t frozen_rows = 0, frozen_cols = 0;  // absolute, from the first view's frozen pane
    std::optional<PaneSplit> pane_split;        // the first view's pane when it is not frozen
    uint8_t unkept = 0;  // UNKEPT_* bits: what the sheet holds that a save does not write
    bool show_grid_lines = true, show_headings = true;  // the sheet view's
    std::optional<CellKey> active_cell;  // the sheet view's cursor, in worksheet cells
    float default_column_width = 0;   // pixels, 0 = none given
    float default_row_height = 0;
    CellKeyMap<uint16_t> cell_style_ids;     // only formats with a visible style
    // Whole-row formats (<row s customFormat="1">) and whole-column ones (<col style>),
    // as written: cells without a format of their own take the row's, else the column's.
    std::map<uint64_t, uint16_t> row_style_ids;
    std::vector<std::array<uint64_t, 3>> column_style_ids;  // first column, last column, format
    CellKeyMap<uint64_t> rich_string_cells;  // only strings in the rich map
};

struct SheetLayoutResult {
    SheetLayout layout;
    std::optional<Rgba> tab_colour;
};

// Never fails; stops at the first print-setup element. Merges are read from the first
// mergeCells only. Column widths in characters become pixels with `digit_width`, the
// widest digit of the workbook's default font (StylesTable::digit_width). Once `stop` is
// requested (a load asked to stop) it ends at the next row, with what it read so far.
SheetLayoutResult parse_sheet_visuals(XmlReader& reader, const std::vector<CellFormat>& cell_formats,
                                      bool any_visible_style, const ThemeColours& theme,
                                      const RichStrings& rich_strings, float digit_width = 7,
                                      const std::stop_token& stop = {});
// The same reading with every event of the tokenizer looked at: slower, and what
// parse_sheet_visuals must give for every input.
SheetLayoutResult parse_sheet_visuals_every_event(XmlReader& reader, const std::vector<CellFormat>& cell_formats,
                                                  bool any_visible_style, const ThemeColours& theme,
                                                  const RichStrings& rich_strings, float digit_width = 7);
