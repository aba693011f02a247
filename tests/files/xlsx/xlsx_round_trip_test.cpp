// Files we write, loaded back by our own reader: the same cells and formulas, at the same addresses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "files/load/load_workbook.h"
#include "files/save/save_workbook.h"
#include "files/load/open_file.h"
#include "model/format/display_text.h"
#include "model/format/number_format.h"
#include "model/workbook.h"
#include "support/test_support.h"

// Saves workbooks to a temporary directory, loads them back and compares cells, formulas, layout
// and looks. The first test checks plain values and formulas; the second goes through save_xlsx
// and open_file, then saves the loaded workbook once more and compares that with the starting one
// too. expect_sheets_alike turns each saved grid index into a loaded one through the two origins,
// as the reader may choose another origin. cell_look and format_effect reduce styles to comparable
// values, because the same look can be stored in different ways. formula_text gives "" both for no
// entry and for a null text.
static std::string formula_text(const Sheet& s, uint32_t r, uint32_t c) {
    auto it = s.formulas.find(CellKey{r, c});
    return it == s.formulas.end() || !it->second ? "" : *it->second;
}

TEST(XlsxRoundTrip, ValuesFormulasAndOriginsComeBack) {
    TempDir dir;
    Workbook wb;
    Sheet a = new_sheet("Values", 3, 3);
    // The markup characters and quotes must be escaped in the XML and unescaped on load for this
    // text to compare equal.
    a.grid[0] = {Cell::make_number(1.25), Cell::make_text("t <&> \"q\""), Cell::make_bool(false)};
    // -0.1 has no exact binary form and 1e21 is usually printed with an exponent, so both test how
    // numbers are turned into text and back.
    a.grid[1] = {Cell::make_number(-0.1), Cell::make_number(1e21), Cell::make_text("#DIV/0!")};
    a.grid[2] = {Cell::make_number(2.5), Cell::make_text("xy"), Cell::make_bool(true)};
    // Keys are zero-based {row, column}. The stored values already agree with the formulas: A1 is
    // 1.25, so =A1*2 sits on 2.5 and =A1>1 on true. The comparison therefore holds whether a value
    // is read or calculated.
    a.formulas[{1, 2}] = make_shared_text("=1/0");
    a.formulas[{2, 0}] = make_shared_text("=A1*2");
    a.formulas[{2, 1}] = make_shared_text("=\"x\"&\"y\"");
    a.formulas[{2, 2}] = make_shared_text("=A1>1");
    wb.sheets.push_back(std::move(a));
    Sheet b = new_sheet("Offset", 2, 2);
    // Grid index {0, 0} is now C5 and {1, 1} is D6, so =C5*2 below takes 5 and belongs with the
    // stored 10.
    b.origin_row = 4;
    b.origin_col = 2;
    b.grid[0][0] = Cell::make_number(5);
    b.grid[1][1] = Cell::make_number(10);
    b.formulas[{1, 1}] = make_shared_text("=C5*2");
    b.hidden = true;
    wb.sheets.push_back(std::move(b));
    ASSERT_EQ(save_workbook(wb, dir.path / "r.xlsx"), std::nullopt);

    Workbook back;
    load_workbook(back, dir.path / "r.xlsx");
    // The streamed part is evaluated only on failure, so the empty optional is not dereferenced
    // when the load succeeds.
    ASSERT_FALSE(back.error_notice) << *back.error_notice;
    // A fatal check, because the sheets are indexed right after it.
    ASSERT_EQ(back.sheets.size(), 2u);
    const Sheet& va = back.sheets[0];
    EXPECT_EQ(va.name, "Values");
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t c = 0; c < 3; ++c) {
            EXPECT_TRUE(cells_equal(cell_at(va, r, c), cell_at(wb.sheets[0], r, c))) << r << "," << c;
            // Compares only whether a formula is present; the text of one is checked by substring
            // below, with or without its leading "=".
            EXPECT_EQ(formula_text(va, r, c).empty(), formula_text(wb.sheets[0], r, c).empty()) << r << "," << c;
        }
    EXPECT_NE(formula_text(va, 2, 0).find("A1*2"), std::string::npos);
    const Sheet& vb = back.sheets[1];
    EXPECT_EQ(vb.name, "Offset");
    // Wherever the reader puts its origin, A1 addresses are what must agree.
    auto at = [&](uint32_t row, uint32_t col) { return cell_at(vb, row - vb.origin_row, col - vb.origin_col); };
    // Row 4, column 2 is C5. With a loaded origin of {0, 0} this reads index {4, 2}, with {4, 2}
    // it reads {0, 0}.
    EXPECT_EQ(at(4, 2).kind, CellKind::Number);
    EXPECT_EQ(at(4, 2).number, 5);
    EXPECT_EQ(at(5, 3).number, 10);
    EXPECT_NE(formula_text(vb, 5 - vb.origin_row, 3 - vb.origin_col).find("C5*2"), std::string::npos);
}

// What a cell looks like, whether a CellStyle or an imported CellFormat holds it:
// absent parts are the grid's defaults, and a number format is its code text.
struct CellLook {
    std::string format, shown;
    // In pixels, at 4/3 pixel to a point.
    float size = 0;
    uint16_t font = 0;
    bool bold = false, italic = false;
    std::optional<Rgba> text, fill;
    uint8_t align = ALIGN_LEFT;
};

// Custom formats are indexes into one sheet's own list, so two sheets may number the same code
// differently. Turning the format into text makes them comparable.
static std::string format_effect(const Sheet& s, const NumberFormat& f) {
    switch (f.kind) {
    case NumberFormatKind::General: return "General";
    case NumberFormatKind::Number: return number_format_code(f);
    case NumberFormatKind::DateTime: return "datetime " + std::to_string(f.datetime_variant);
    case NumberFormatKind::Text: return "@";
    case NumberFormatKind::Custom:
        // An index past the list falls back to General instead of reading out of bounds.
        if (f.custom_index >= s.custom_formats.size()) return "General";
        {
            // A custom code that names a plain number format is that format.
            std::vector<std::string> codes;
            // The scratch list stands in for the sheet's own codes, which stay untouched as the
            // sheet is const.
            NumberFormat plain = classify_format_code(s.custom_formats[f.custom_index], codes);
            // The recursion goes one step at most, since it is entered only when the classified
            // kind is no longer Custom.
            return plain.kind == NumberFormatKind::Custom ? s.custom_formats[f.custom_index] : format_effect(s, plain);
        }
    }
    return "?";
}

// Used on saved and loaded sheets alike, so whatever is normalised here is a difference the tests
// accept.
static CellLook cell_look(const Sheet& s, uint64_t r, uint64_t c) {
    CellStyle e = effective_cell_style(s, r, c, true);
    CellLook l;
    const NumberFormat nf = effective_number_format(s, r, c);
    const Cell& cell = cell_at(s, r, c);
    // An unformatted date is drawn as a date, with its time of day when it has one.
    const bool has_time = std::fabs(cell.number - std::trunc(cell.number)) > 1e-9;
    // A date in xlsx is a number with a date format, so a date saved without a format comes back
    // with one. Naming the implied format makes both sides equal: 45000.5 has a fraction and gets
    // date and time, 45000 gets the date alone.
    l.format = nf.kind == NumberFormatKind::General && cell.kind == CellKind::DateTime
                   ? format_effect(s, NumberFormat::datetime(has_time ? DATETIME_DATE_TIME : DATETIME_DATE))
                   : format_effect(s, nf);
    // Drawn with the real format, not the implied one above, so the visible text is an independent
    // check.
    l.shown = format_cell_display(s.custom_formats, cell, nf);
    // The default is 11 points, about 14.67 pixels.
    l.size = e.font_size.value_or(11 * 1.3333334f);
    l.font = e.font_id.value_or(0);
    l.bold = e.bold;
    l.italic = e.italic;
    l.text = e.text_colour;
    l.fill = e.fill_colour;
    // An absent alignment and ALIGN_NONE both mean that the cell's kind decides.
    if (e.align && *e.align != ALIGN_NONE) {
        l.align = *e.align;
    } else {
        // Unaligned cells are drawn by their kind, so an explicit left on text looks the same.
        CellKind k = cell_at(s, r, c).kind;
        l.align = k == CellKind::Number || k == CellKind::DateTime ? ALIGN_RIGHT
                  : k == CellKind::Bool                           ? ALIGN_CENTER
                                                                  : ALIGN_LEFT;
    }
    return l;
}

template <class T>
static T at_or_zero(const std::vector<T>& v, int64_t i) {
    // The per-row and per-column lists may be shorter than the sheet. A missing entry counts as 0,
    // so {0, 1} equals {0, 1, 0, 0}.
    return i >= 0 && (uint64_t)i < v.size() ? v[(size_t)i] : T(0);
}

// Every saved Sheet against its loaded one, by worksheet address, styles by effect.
static void expect_sheets_alike(const Workbook& wb, const Workbook& back) {
    // A failed ASSERT leaves only this helper; the test that called it carries on.
    ASSERT_EQ(back.sheets.size(), wb.sheets.size());
    for (size_t i = 0; i < wb.sheets.size(); ++i) {
        const Sheet& o = wb.sheets[i];
        const Sheet& l = back.sheets[i];
        SCOPED_TRACE(o.name);
        EXPECT_EQ(l.name, o.name);
        // Grid index in the loaded sheet of the saved sheet's grid index.
        const int64_t dr = (int64_t)o.origin_row - (int64_t)l.origin_row;
        // With a saved origin column of 1 and a loaded one of 0, dc is 1 and saved column 0 is
        // found at loaded column 1.
        const int64_t dc = (int64_t)o.origin_col - (int64_t)l.origin_col;
        // The loaded origin must not lie after the saved one, or the offsets would be negative and
        // wrap in the unsigned indexes below.
        ASSERT_GE((int64_t)o.origin_row, (int64_t)l.origin_row);
        ASSERT_GE((int64_t)o.origin_col, (int64_t)l.origin_col);
        for (uint32_t r = 0; r < sheet_row_count(o); ++r)
            for (uint32_t c = 0; c < sheet_column_count(o); ++c) {
                SCOPED_TRACE(testing::Message() << "grid " << r << "," << c);
                const uint64_t lr = r + dr, lc = c + dc;
                EXPECT_TRUE(cells_equal(cell_at(l, lr, lc), cell_at(o, r, c)));
                // Leading "=" signs are stripped from both texts, so storing a formula with or
                // without one makes no difference.
                std::string want = formula_text(o, r, c), got = formula_text(l, (uint32_t)lr, (uint32_t)lc);
                while (!want.empty() && want[0] == '=') want.erase(0, 1);
                while (!got.empty() && got[0] == '=') got.erase(0, 1);
                EXPECT_EQ(got, want);
                // Each look is taken from its own sheet, because format indexes mean something
                // only there.
                CellLook wl = cell_look(o, r, c), gl = cell_look(l, lr, lc);
                EXPECT_EQ(gl.format, wl.format);
                EXPECT_EQ(gl.shown, wl.shown);
                // Sizes may pass through points and back to pixels, so a small rounding difference
                // is allowed.
                EXPECT_NEAR(gl.size, wl.size, 0.01);
                EXPECT_EQ(gl.font, wl.font);
                EXPECT_EQ(gl.bold, wl.bold);
                EXPECT_EQ(gl.italic, wl.italic);
                EXPECT_EQ(gl.text, wl.text);
                EXPECT_EQ(gl.fill, wl.fill);
                EXPECT_EQ(gl.align, wl.align);
                // Only tells whether a merge covers the cell; its extent is compared below.
                EXPECT_EQ(merged_span_at(l.merged, lr, lc).has_value(), merged_span_at(o.merged, r, c).has_value());
            }
        // Equal counts, together with finding every saved range below, rule out extra merges in
        // the loaded sheet.
        ASSERT_EQ(l.merged.ranges.size(), o.merged.ranges.size());
        for (const auto& [anchor, last] : o.merged.ranges) {
            // Ranges map the anchor to the last cell, inclusive. With offsets 2 and 1, {1, 3} to
            // {2, 4} is expected at {3, 4} to {4, 5}.
            auto it = l.merged.ranges.find(CellKey{uint32_t(anchor.row + dr), uint32_t(anchor.col + dc)});
            ASSERT_NE(it, l.merged.ranges.end());
            EXPECT_EQ(it->second.row, last.row + dr);
            EXPECT_EQ(it->second.col, last.col + dc);
        }
        // At least 4 columns and 5 rows, the lengths of the longest lists set in the test below,
        // so a 2 by 2 sheet is also checked for stray entries past its grid.
        const uint64_t cols = std::max<uint64_t>(sheet_column_count(o), 4), rows = std::max<uint64_t>(sheet_row_count(o), 5);
        for (uint64_t c = 0; c < cols; ++c) {
            SCOPED_TRACE(testing::Message() << "column " << c);
            EXPECT_EQ(at_or_zero(l.column_widths, c + dc), at_or_zero(o.column_widths, c));
            EXPECT_EQ(at_or_zero(l.hidden_columns, c + dc), at_or_zero(o.hidden_columns, c));
            EXPECT_EQ(at_or_zero(l.column_outline_levels, c + dc), at_or_zero(o.column_outline_levels, c));
        }
        for (uint64_t r = 0; r < rows; ++r) {
            SCOPED_TRACE(testing::Message() << "row " << r);
            // The heights are held through a pointer, which must be set in both sheets.
            EXPECT_EQ(at_or_zero(*l.row_heights, r + dr), at_or_zero(*o.row_heights, r));
            EXPECT_EQ(at_or_zero(l.hidden_rows, r + dr), at_or_zero(o.hidden_rows, r));
            EXPECT_EQ(at_or_zero(l.row_outline_levels, r + dr), at_or_zero(o.row_outline_levels, r));
        }
        // No zoom is the same as 100 percent.
        EXPECT_EQ(l.zoom.value_or(100), o.zoom.value_or(100));
        EXPECT_EQ(l.tab_colour, o.tab_colour);
        EXPECT_EQ(l.hidden, o.hidden);
    }
}

// The full open path (values, formulas, layout) against the Sheets that were saved:
// every comparison is by worksheet address, and styles by their effect.
TEST(XlsxRoundTrip, LayoutAndStylesComeBackThroughOpenFile) {
    TempDir dir;
    Workbook wb;
    Sheet a = new_sheet("Styled", 6, 5);
    a.origin_row = 2;  // data starts at B3
    a.origin_col = 1;
    a.grid[0] = {Cell::make_text("head"), Cell::make_number(1234.5), Cell::make_number(0.25), Cell::make_bool(true),
                 Cell::make_text("x")};
    // The last cell is empty because the merge set below covers it.
    a.grid[1] = {Cell::make_number(3), Cell::make_number(4), Cell::make_number(7), Cell::make_text("merged"), Cell{}};
    a.grid[2][0] = Cell::make_number(12.5);
    a.grid[2][1] = Cell::make_text("left");
    a.grid[3][2] = Cell::make_number(-8);
    a.grid[5][4] = Cell::make_number(99);
    a.grid[5][0] = Cell::make_datetime(45000.5);  // its date-and-time format is its own style
    // This date and the next have no style of their own, so they go through the implied format in
    // cell_look: one whole day, one with a time (0.75 is 18:00).
    a.grid[5][1] = Cell::make_datetime(45000);
    a.grid[5][2] = Cell::make_datetime(45000.75);
    // Formulas use worksheet addresses while keys use grid indexes. {1, 2} is D4, and B4+C4 is
    // 3+4, the stored 7; {3, 2} is D6, and -C4*2 is the stored -8.
    a.formulas[{1, 2}] = make_shared_text("=B4+C4");
    a.formulas[{3, 2}] = make_shared_text("=-C4*2");
    a.merged.ranges[{1, 3}] = CellKey{2, 4};
    // The lookup is built from the ranges, so it has to follow every change to them.
    rebuild_merged_lookup(a.merged);
    // Indexed by grid column, not worksheet column: 140 belongs to grid column 2, which is D. A 0
    // compares the same as no entry.
    a.column_widths = {91, 0, 140, 35};
    *a.row_heights = {0, 32, 0, 0, 20};
    a.hidden_columns = {0, 1};
    a.hidden_rows = {0, 0, 0, 1};
    a.column_outline_levels = {0, 0, 1, 2};
    a.row_outline_levels = {0, 1, 1, 2};
    a.zoom = 150;
    a.tab_colour = Rgba{0x12, 0x34, 0x56, 255};
    // Interned before the styles are filled in, as styled[4] needs the index.
    const uint32_t kg = intern_custom_format(a, "0.000\" kg\"");
    struct StyledCell {
        uint32_t row, col;
        CellStyle style;
    };
    std::vector<StyledCell> styled(8);
    styled[0] = {0, 0, {}};
    styled[0].style.bold = true;
    styled[0].style.font_size = 16;  // 12 points
    styled[0].style.font_id = 4;
    styled[1] = {0, 1, {}};
    styled[1].style.number_format = NumberFormat::number(true, false, false, false, 2);
    styled[1].style.text_colour = Rgba{200, 10, 20, 255};
    styled[2] = {0, 2, {}};
    styled[2].style.number_format = NumberFormat::number(false, true, false, false, 1);
    styled[2].style.fill_colour = Rgba{255, 255, 0, 255};
    styled[2].style.align = ALIGN_CENTER;
    styled[3] = {1, 3, {}};  // the merge anchor
    styled[3].style.italic = true;
    styled[3].style.align = ALIGN_CENTER;
    styled[3].style.fill_colour = Rgba{0, 128, 255, 255};
    styled[4] = {2, 0, {}};
    styled[4].style.number_format = NumberFormat::custom(kg);
    styled[4].style.align = ALIGN_RIGHT;
    styled[4].style.italic = true;
    styled[4].style.bold = true;
    styled[5] = {3, 2, {}};
    styled[5].style.number_format = NumberFormat::text();
    styled[5].style.font_id = 9;
    styled[5].style.font_size = 24;  // 18 points
    styled[5].style.text_colour = Rgba{0, 90, 0, 255};
    styled[6] = {4, 4, {}};  // a styled empty cell past the stored values
    styled[6].style.fill_colour = Rgba{1, 2, 3, 255};
    styled[7] = {2, 1, {}};  // left on text looks as unaligned text does
    styled[7].style.align = ALIGN_LEFT;
    styled[7].style.bold = true;
    styled.push_back({5, 4, {}});  // a number the user aligned left stays left
    styled.back().style.align = ALIGN_LEFT;
    styled.push_back({5, 0, {}});
    styled.back().style.number_format = NumberFormat::datetime(DATETIME_DATE_TIME);
    // Each entry names a different cell, so none overwrites another and their order does not
    // matter.
    for (const StyledCell& s : styled) a.styles[{s.row, s.col}] = s.style;
    wb.sheets.push_back(std::move(a));
    Sheet b = new_sheet("Plain", 2, 2);
    b.grid[0][0] = Cell::make_text("only");
    b.grid[1][1] = Cell::make_number(2);
    b.formulas[{1, 1}] = make_shared_text("=1+1");
    wb.sheets.push_back(std::move(b));
    ASSERT_EQ(save_xlsx(wb, dir.path / "styled.xlsx"), std::nullopt);

    Workbook back;
    open_file(back, dir.path / "styled.xlsx");
    ASSERT_FALSE(back.error_notice) << *back.error_notice;
    ASSERT_EQ(back.sheets.size(), 2u);
    {
        // Not defaults against defaults: the loaded look comes from imported formats.
        const Sheet& l = back.sheets[0];
        // The cell with the custom code: grid {2, 0} plus the saved origin {2, 1} is B5, then the
        // loaded origin is taken off.
        const uint64_t r = 2 + 2 - l.origin_row, c = 0 + 1 - l.origin_col;
        CellLook look = cell_look(l, r, c);
        EXPECT_EQ(look.format, "0.000\" kg\"");
        EXPECT_EQ(look.align, ALIGN_RIGHT);
        EXPECT_TRUE(look.bold && look.italic);
    }
    expect_sheets_alike(wb, back);

    // Saved again from the reloaded workbook, the looks now come from imported formats.
    ASSERT_EQ(save_xlsx(back, dir.path / "again.xlsx"), std::nullopt);
    Workbook again;
    open_file(again, dir.path / "again.xlsx");
    ASSERT_FALSE(again.error_notice) << *again.error_notice;
    // Compared with the first workbook, not with the reloaded one, so a loss in either pass shows.
    expect_sheets_alike(wb, again);
}
