// Cell style resolution and the cell decorations, on a recording painter with a
// text measurer of fixed advance.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grid/cell_decorations.h"
#include "grid/cell_style_resolve.h"
#include "grid/fit_number.h"
#include "model/format/display_text.h"

namespace {

// Checks how a cell's look is resolved and drawn, without a window. The style tests compare
// colours, fonts and alignment worked out from a format, a user style and a fill. The drawing
// tests pass a Recorder as the painter and read the calls back as Recorded entries, which gives
// them both geometry and paint order. FixedMeasurer makes width depend on text length alone, so
// the number-fitting steps can be predicted exactly.
struct Recorded {
    bool fill = false;
    CellRect rect;
    CellPoint a, b;
    Rgba colour;
    float width = 0;
};

// Fills and lines share one list, so an index in ops is a position in paint order. A fill leaves
// the two points and the width at their defaults, and a line leaves the rectangle so.
struct Recorder final : CellPainter {
    std::vector<Recorded> ops;
    void fill_rect(const CellRect& r, Rgba c) override { ops.push_back(Recorded{true, r, {}, {}, c, 0}); }
    void line(CellPoint a, CellPoint b, Rgba c, float w) override { ops.push_back(Recorded{false, {}, a, b, c, w}); }
    std::vector<Recorded> lines() const {
        std::vector<Recorded> out;
        for (const Recorded& r : ops)
            if (!r.fill) out.push_back(r);
        return out;
    }
};

// Every character is 7 px wide; the texts tried are kept.
struct FixedMeasurer final : TextMeasurer {
    std::vector<std::string> tried;
    float text_width(std::string_view t, const CellTextStyle&) override {
        tried.emplace_back(t);
        // The size is in bytes, so 7 px per character holds for ASCII texts such as the numbers
        // used here.
        return 7.0f * float(t.size());
    }
};

constexpr Rgba BLACK{0, 0, 0, 255}, WHITE{255, 255, 255, 255}, GREY{80, 80, 80, 255};

// The green 26, 127, 55 gives 7.774 + 74.549 + 6.27 = 88.593, below the 140 limit, so it takes
// white text.
TEST(CellStyle, ContrastAgainstTheFill) {
    // L = 0.299 R + 0.587 G + 0.114 B: a grey of 140 gives exactly 140 (white), one above black.
    struct Case {
        Rgba fill, want;
    } cases[] = {
        {{140, 140, 140, 255}, WHITE}, {{141, 140, 140, 255}, BLACK}, {{255, 255, 255, 255}, BLACK},
        {{26, 127, 55, 255}, WHITE},   {{0, 0, 0, 255}, WHITE},
    };
    for (const Case& c : cases) EXPECT_EQ(contrast_text_colour(c.fill), c.want) << int(c.fill.r);
    // 140.01: R = G = B would not reach it; 0.299 * 141 + 0.587 * 140 + 0.114 * 140 = 140.299.
}

// The same format and style gain one colour source at a time while the weaker sources stay set, so
// each step shows which one wins: user style, then format, then contrast with the fill, then the
// default.
TEST(CellStyle, TextColourSizeAndFontPriorities) {
    CellFormat f;
    CellStyle s;
    EXPECT_EQ(resolve_text_style(f, s, 14.666667f, std::nullopt, GREY).colour, GREY) << "the default";
    EXPECT_EQ(resolve_text_style(f, s, 14.666667f, Rgba{255, 192, 0, 255}, GREY).colour, BLACK) << "contrast";
    f.text_colour = Rgba{200, 0, 0, 255};
    EXPECT_EQ(resolve_text_style(f, s, 14.666667f, Rgba{0, 0, 0, 255}, GREY).colour, (Rgba{200, 0, 0, 255}))
        << "imported over contrast";
    s.text_colour = Rgba{0, 0, 200, 255};
    EXPECT_EQ(resolve_text_style(f, s, 14.666667f, Rgba{0, 0, 0, 255}, GREY).colour, (Rgba{0, 0, 200, 255}))
        << "the CellStyle over the imported colour";
    CellFormat small;
    small.font_size = 4;
    // Sizes are held between 6 and 96: the format's 4 is raised to 6, and below, the style's 200
    // replaces that 4 and is lowered to 96.
    EXPECT_EQ(resolve_text_style(small, CellStyle{}, 14.666667f, std::nullopt, GREY).size, 6);
    CellStyle big;
    big.font_size = 200;
    EXPECT_EQ(resolve_text_style(small, big, 14.666667f, std::nullopt, GREY).size, 96);
    CellFormat narrow;
    narrow.font_id = 14;
    narrow.bold = true;
    CellStyle italic;
    italic.italic = true;
    // Bold comes from the format and italic from the user style, and both must survive. Bold shows
    // up in the family name, italic as a flag.
    CellTextStyle t = resolve_text_style(narrow, italic, 14.666667f, std::nullopt, GREY);
    EXPECT_STREQ(t.family, "TessaroluneTableAptosNarrowBold") << "bold ORed";
    EXPECT_TRUE(t.italic);
    EXPECT_STREQ(table_font_family_name(true, 14, false), "TessaroluneTableAptosNarrow");
    EXPECT_STREQ(table_font_family_name(true, 15, false), "TessaroluneTableCalibri");
    EXPECT_STREQ(table_font_family_name(false, 3, true), "TessaroluneTableCalibriBold");
    // EXPECT_EQ on C strings compares pointers, so both calls must return the same storage, not
    // merely equal text.
    EXPECT_EQ(table_font_family_name(true, 1, false), table_font_family_name(true, 1, false)) << "one fixed name";
    // Underline and strike from the format alone.
    CellFormat u;
    u.underline = 2;
    u.strikethrough = true;
    CellTextStyle ut = resolve_text_style(u, CellStyle{}, 14.666667f, std::nullopt, GREY);
    EXPECT_TRUE(ut.underline && ut.double_underline && ut.strikethrough);
    // A double underline sets its own bit in addition to the plain underline bit.
    EXPECT_EQ(text_flags(ut), TEXT_FLAG_UNDERLINE | TEXT_FLAG_DOUBLE_UNDERLINE | TEXT_FLAG_STRIKETHROUGH);
}

// A sheet with a style table: format 1 bold, red text, FFC000 fill and a red left border.
Sheet styled_sheet() {
    Sheet s = new_sheet("S", 4, 4);
    std::vector<CellFormat> table(2);
    table[1].bold = true;
    table[1].text_colour = Rgba{255, 0, 0, 255};
    table[1].fill_colour = Rgba{255, 192, 0, 255};
    table[1].borders[0].style = BORDER_SOLID;
    table[1].borders[0].colour = Rgba{255, 0, 0, 255};
    table[1].align = ALIGN_CENTER;
    s.cell_formats = std::make_shared<const std::vector<CellFormat>>(table);
    // The run puts table entry 1 on cell (0, 0) and leaves the cells used in row 1 without it, so
    // their alignment can follow from the kind of value.
    s.format_runs.runs = {FormatRun{0, 0, 0, 1}};
    s.format_runs.row_index = {FormatRowIndex{0, 0}};
    set_cell_from_input(s, 0, 0, "12");
    set_cell_from_input(s, 1, 0, "12");
    s.grid[1][1] = Cell::make_bool(true);
    set_cell_from_input(s, 1, 2, "text");
    return s;
}

TEST(CellStyle, ResolvedCellStyleAndFileColours) {
    Sheet s = styled_sheet();
    // The fill is an argument here, whereas resolve_cell_look finds the cell's fill itself.
    ResolvedCellStyle on = resolve_cell_style(s, 0, 0, 14.666667f, Rgba{255, 192, 0, 255}, BLACK, true);
    EXPECT_EQ(on.text.colour, (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(on.borders[0].style, BORDER_SOLID);
    EXPECT_EQ(on.h_align, ALIGN_CENTER);
    EXPECT_EQ(on.v_align, VALIGN_BOTTOM) << "bottom with a style table";
    // The last two flags are file colours, off here, and file mode, on here.
    CellLook look = resolve_cell_look(s, 0, 0, 14.666667f, BLACK, false, true);
    EXPECT_EQ(look.fill, WHITE) << "file colours off: the fill gone, the cell white";
    EXPECT_EQ(look.style.text.colour, BLACK) << "contrast against white, not the imported red";
    EXPECT_EQ(look.style.borders[0].style, BORDER_NONE);
    EXPECT_TRUE(look.style.text.bold) << "bold stays";
    EXPECT_EQ(look.style.h_align, ALIGN_CENTER) << "alignment stays";
    // A user fill stays with file colours off.
    s.styles[CellKey{0, 0}].fill_colour = Rgba{0, 0, 255, 255};
    EXPECT_EQ(resolve_cell_look(s, 0, 0, 14.666667f, BLACK, false, true).fill, (Rgba{0, 0, 255, 255}));
    // Alignment by kind; a CellStyle alignment wins.
    EXPECT_EQ(resolve_cell_style(s, 1, 0, 14.666667f, std::nullopt, BLACK, true).h_align, ALIGN_RIGHT);
    EXPECT_EQ(resolve_cell_style(s, 1, 1, 14.666667f, std::nullopt, BLACK, true).h_align, ALIGN_CENTER);
    EXPECT_EQ(resolve_cell_style(s, 1, 2, 14.666667f, std::nullopt, BLACK, true).h_align, ALIGN_LEFT);
    // Far outside the 4 by 4 sheet, a cell still resolves, with the alignment of text.
    EXPECT_EQ(resolve_cell_style(s, 900, 900, 14.666667f, std::nullopt, BLACK, true).h_align, ALIGN_LEFT);
    // The same number cell was right-aligned above, so only the user style can turn it left.
    s.styles[CellKey{1, 0}].align = ALIGN_LEFT;
    EXPECT_EQ(resolve_cell_style(s, 1, 0, 14.666667f, std::nullopt, BLACK, true).h_align, ALIGN_LEFT);
    Sheet plain = new_sheet("P", 2, 2);
    EXPECT_EQ(resolve_cell_style(plain, 0, 0, 14.666667f, std::nullopt, BLACK, true).v_align, VALIGN_CENTER);
    EXPECT_FALSE(resolve_cell_look(plain, 0, 0, 14.666667f, BLACK, true, false).fill) << "no background outside file mode";
}

// Width 0 fits nothing, so those cases list the whole sequence: decimals are dropped one by one,
// then scientific notation loses its digits. The other widths stop early. At 28 px, "0.000" needs
// 35 and fails, while "0.00" needs exactly 28 and is accepted.
TEST(CellStyle, FitNumberText) {
    struct Case {
        double value;
        float width;
        std::vector<std::string> tried;
    } cases[] = {
        {123456789.123, 0,
         {"123456789.123", "123456789.12", "123456789.1", "123456789", "1.2346E+08", "1.235E+08", "1.23E+08",
          "1.2E+08", "1E+08"}},
        {0.000012345, 4 * 7,
         {"0.000012345", "0.00001235", "0.0000123", "0.000012", "0.00001", "0.0000", "0.000", "0.00"}},
        {123456789012.0, 0, {"123456789012", "1.2346E+11", "1.235E+11", "1.23E+11", "1.2E+11", "1E+11"}},
        {-2.5, 7 * 2, {"-2.5", "-3"}},
    };
    for (const Case& c : cases) {
        // A new measurer for each case keeps the tried list free of earlier texts.
        FixedMeasurer m;
        std::string out;
        fit_number_text(c.value, general_number_text(c.value), m, CellTextStyle{}, c.width, out);
        EXPECT_EQ(m.tried, c.tried) << c.value;
        EXPECT_EQ(out, c.tried.back()) << "the first that fits, else the last tried";
    }
}

TEST(CellDecorations, BordersAndGridLines) {
    Recorder r;
    // Sides are indexed left, right, top, bottom. A side left at its default style draws nothing,
    // so the two lines recorded below both belong to the bottom.
    BorderSide b[4];
    b[3].style = BORDER_DOUBLE;  // bottom
    draw_cell_borders(r, CellRect{0, 80, 50, 100}, b);
    ASSERT_EQ(r.ops.size(), 2u);
    // Both lines inside the cell, a pixel apart: the row below paints over nothing of them.
    EXPECT_FLOAT_EQ(r.ops[0].a.y, 97.5f);
    EXPECT_FLOAT_EQ(r.ops[1].a.y, 99.5f);
    // Wider lines lie inside the cell too, on the edge they border.
    struct Wide { uint8_t side; float width; float at; };
    // Right and bottom lines are centred half their width before the edge: 100 - 3 / 2 = 98.5.
    // Left and top lines are centred at the edge minus 1 plus half the width: 80 - 1 + 3 / 2 =
    // 80.5.
    const Wide wide[] = {{3, 2, 99}, {3, 3, 98.5f}, {2, 2, 80}, {2, 3, 80.5f}, {0, 3, 0.5f}, {1, 2, 49}};
    for (const Wide& w : wide) {
        Recorder one;
        BorderSide s[4];
        s[w.side].style = BORDER_SOLID;
        s[w.side].width = w.width;
        draw_cell_borders(one, CellRect{0, 80, 50, 100}, s);
        ASSERT_EQ(one.ops.size(), 1u);
        // Top and bottom borders are horizontal, so y gives their position; for left and right it
        // is x.
        EXPECT_FLOAT_EQ(w.side >= 2 ? one.ops[0].a.y : one.ops[0].a.x, w.at) << int(w.side) << " " << w.width;
        EXPECT_FLOAT_EQ(one.ops[0].width, w.width);
    }
    // A dashed top border 10 px long: dashes over [0, 3] and [6, 9].
    Recorder d;
    BorderSide top[4];
    top[2].style = BORDER_DASHED;
    draw_cell_borders(d, CellRect{0, 10, 10, 30}, top);
    // Dashes and gaps are both 3 px, so a third dash would start at 12, past the end at 10.
    ASSERT_EQ(d.ops.size(), 2u);
    EXPECT_FLOAT_EQ(d.ops[0].a.x, 0);
    EXPECT_FLOAT_EQ(d.ops[0].b.x, 3);
    EXPECT_FLOAT_EQ(d.ops[1].a.x, 6);
    EXPECT_FLOAT_EQ(d.ops[1].b.x, 9);
    EXPECT_FLOAT_EQ(d.ops[0].a.y, 9.5f);
    // Sides in the order top, bottom, left, right, half a pixel towards the top-left.
    Recorder all;
    BorderSide four[4];
    for (BorderSide& s : four) s.style = BORDER_SOLID;
    draw_cell_borders(all, CellRect{10, 20, 40, 50}, four);
    ASSERT_EQ(all.ops.size(), 4u);
    EXPECT_FLOAT_EQ(all.ops[0].a.y, 19.5f);
    EXPECT_FLOAT_EQ(all.ops[1].a.y, 49.5f);
    EXPECT_FLOAT_EQ(all.ops[2].a.x, 9.5f);
    EXPECT_FLOAT_EQ(all.ops[3].a.x, 39.5f);
    // Grid lines: bottom then right, half a pixel inside; none for style 2.
    Recorder g;
    draw_cell_grid_lines(g, CellRect{0, 0, 20, 10}, 0, GREY);
    ASSERT_EQ(g.ops.size(), 2u);
    EXPECT_FLOAT_EQ(g.ops[0].a.y, 9.5f);
    EXPECT_FLOAT_EQ(g.ops[1].a.x, 19.5f);
    Recorder none;
    draw_cell_grid_lines(none, CellRect{0, 0, 20, 10}, 2, GREY);
    EXPECT_TRUE(none.ops.empty());
}

TEST(CellDecorations, ReferenceRangeCells) {
    Recorder one;
    // After the rectangle come the cell's row and column, then the first row and column of the
    // range and its last row and column. A range of one cell touches all four of its own edges.
    draw_selection_cell(one, CellRect{0, 0, 10, 10}, 2, 2, 2, 2, 2, 2);
    ASSERT_EQ(one.ops.size(), 5u) << "tint and four edges";
    // The tint is painted first, so the edges lie on top of it.
    EXPECT_TRUE(one.ops[0].fill);
    EXPECT_EQ(one.ops[0].colour, (Rgba{26, 127, 55, 36}));
    EXPECT_FLOAT_EQ(one.ops[1].width, 1.5f);
    Recorder middle;
    draw_selection_cell(middle, CellRect{0, 0, 10, 10}, 2, 2, 1, 1, 3, 3);
    ASSERT_EQ(middle.ops.size(), 1u) << "only the tint";
    Recorder corner;
    // Row 3, column 1 lies on the last row and first column of the range (1, 1) to (3, 3).
    draw_selection_cell(corner, CellRect{0, 0, 10, 10}, 3, 1, 1, 1, 3, 3);
    EXPECT_EQ(corner.lines().size(), 2u) << "bottom and left";
}

TEST(CellDecorations, PlacementAndCursor) {
    CellRect c{100, 50, 230, 72};
    struct Case {
        uint8_t h, v;
        // The text box is 31 by 15, with 6 px kept free at the sides and 3 px at top and bottom.
        // Centred, x is 165 - 15.5 = 149.5, which becomes 150, and y is 61 - 7.5 = 53.5, which
        // becomes 54.
        float x, y;
    } cases[] = {
        {ALIGN_LEFT, VALIGN_TOP, 106, 53},
        {ALIGN_RIGHT, VALIGN_BOTTOM, 230 - 6 - 31, 72 - 3 - 15},
        {ALIGN_CENTER, VALIGN_CENTER, 165 - 15.5f + 0.5f, 61 - 7.5f + 0.5f},  // halves away from zero
    };
    for (const Case& k : cases) {
        CellPoint p = place_cell_text(c, 31, 15, k.h, k.v);
        EXPECT_FLOAT_EQ(p.x, k.x);
        EXPECT_FLOAT_EQ(p.y, k.y);
    }
    // Each edge lands on a whole pixel, one further in than the rounded edge: 10.3 gives 10 + 1 =
    // 11, and 42.5 gives 43 - 1 = 42.
    CellRect o = cursor_outline_rect(CellRect{10.3f, 20.6f, 50.2f, 42.5f}, 1);
    EXPECT_FLOAT_EQ(o.x0, 11);
    EXPECT_FLOAT_EQ(o.y0, 22);
    EXPECT_FLOAT_EQ(o.x1, 49);
    EXPECT_FLOAT_EQ(o.y1, 42);
    Recorder u;
    // Only one line is drawn by this call, at 10 + 16 - 0.5 = 25.5, half a pixel above the bottom
    // of the text box.
    draw_double_underline(u, 5, 10, 30, 16, BLACK, TEXT_FLAG_DOUBLE_UNDERLINE);
    ASSERT_EQ(u.ops.size(), 1u);
    EXPECT_FLOAT_EQ(u.ops[0].a.y, 25.5f);
    Recorder no;
    draw_double_underline(no, 5, 10, 30, 16, BLACK, TEXT_FLAG_UNDERLINE);
    EXPECT_TRUE(no.ops.empty());
}

}  // namespace
