// Point-mode arming, merge snapping, header labels, the reveal and re-hide
// buttons of the headers and the theme colours.
#include <gtest/gtest.h>

#include "grid/grid_colours.h"
#include "grid/grid_rules.h"

namespace {

// Point mode needs an open edit, click-to-insert and a text starting with "=". The text must then
// either end where a reference can follow, as after "(", "+" or the bare "=", or equal the text
// recorded when a reference was last inserted.
TEST(GridRules, PointModeArming) {
    PointModeState recorded;
    recorded.text = "=SUM(B2";
    // Only the second of the two gets a value; the first stays empty and stands for no recorded
    // insertion. The cases hold pointers to them, so both must outlive the loop.
    std::optional<PointModeState> none, some = recorded;
    struct Case {
        const char* text;
        bool edit_open, click_to_insert;
        const std::optional<PointModeState>* state;
        bool want;
    } cases[] = {
        {"=SUM(", true, true, &none, true},
        {"=A1+", true, true, &none, true},
        {"=A1", true, true, &none, false},
        {"=SUM(B2", true, true, &none, false},
        {"=SUM(B2", true, true, &some, true},
        {"=SUM(", true, false, &none, false},
        {"=SUM(", false, true, &none, false},
        {"SUM(", true, true, &none, false},
        {"", true, true, &none, false},
        {"=", true, true, &none, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(point_mode_armed(c.edit_open, c.text, *c.state, c.click_to_insert), c.want) << c.text;
}

TEST(GridRules, MergeSnapping) {
    Sheet s = new_sheet("S", 10, 10);
    // The key is the merge's top-left cell and the value its bottom-right cell, both zero-based
    // and inclusive.
    s.merged.ranges[CellKey{1, 1}] = CellKey{2, 3};  // B2:D3
    // The lookup is derived from the ranges, so it has to be rebuilt after they are edited by hand
    // and before any snapping.
    rebuild_merged_lookup(s.merged);
    // This is C3, a covered cell inside the merge but not its anchor, so it is a selection that
    // has to move.
    std::optional<Selection> sel = Selection{2, 2, 2, 2};
    EXPECT_FALSE(snap_selection_to_merge(s, sel, true)) << "not while an edit is open";
    EXPECT_EQ(sel->cursor_row, 2u);
    EXPECT_TRUE(snap_selection_to_merge(s, sel, false));
    EXPECT_EQ(*sel, (Selection{1, 1, 1, 1}));
    // The result tells whether the selection changed, so a second call on the anchor returns
    // false.
    EXPECT_FALSE(snap_selection_to_merge(s, sel, false)) << "the anchor stays";
    // B2:C3 lies wholly inside the merge, which shows that the size of the selection decides, not
    // its place.
    std::optional<Selection> block = Selection{1, 1, 2, 2};
    EXPECT_FALSE(snap_selection_to_merge(s, block, false)) << "only a single cell";
    std::optional<Selection> outside = Selection{5, 5, 5, 5};
    EXPECT_FALSE(snap_selection_to_merge(s, outside, false));
}

TEST(GridRules, HeaderLabels) {
    Sheet s = new_sheet("S", 3, 3);
    // The answer is worked out once per sheet and handed to each label call, since it depends on
    // the sheet's labels and not on the column.
    bool letters = sheet_labels_are_letters(s);
    EXPECT_TRUE(letters);
    EXPECT_EQ(column_header_label(s, 0, letters).view(), "A");
    // One and two letters cover 26 + 26 * 26 = 702 columns, indexes 0 to 701, so index 702 is the
    // first with three letters.
    EXPECT_EQ(column_header_label(s, 701, letters).view(), "ZZ");
    EXPECT_EQ(column_header_label(s, 702, letters).view(), "AAA");
    EXPECT_EQ(column_header_label(s, 16383, letters).view(), "XFD");
    EXPECT_EQ(row_header_label(s, 0).view(), "1");
    EXPECT_EQ(row_header_label(s, 1048575).view(), "1048576");
    // A sheet whose data starts at B3.
    s.origin_row = 2;
    s.origin_col = 1;
    EXPECT_EQ(row_header_label(s, 0).view(), "3");
    EXPECT_EQ(column_header_label(s, 0, letters).view(), "B");
    // Labels from a header row show as stored, letters of c past them.
    Sheet h = new_sheet("H", 3, 2);
    h.column_labels = {"Revenue", "Cost"};
    bool hl = sheet_labels_are_letters(h);
    EXPECT_FALSE(hl);
    EXPECT_EQ(column_header_label(h, 1, hl).view(), "Cost");
    // Index 2 is past the two stored labels and falls back to letters even though the letters flag
    // is false.
    EXPECT_EQ(column_header_label(h, 2, hl).view(), "C");
    h.column_labels = {std::string(40, 'x')};
    EXPECT_EQ(column_header_label(h, 0, false).view().size(), 23u) << "cut to the buffer";
}

// The "+" and "−" cycle over rows 5-7 and over columns C:E.
TEST(GridRules, RevealAndRehideCycles) {
    for (bool rows : {true, false}) {
        SCOPED_TRACE(rows ? "rows" : "columns");
        Sheet s = new_sheet("S", 20, 20);
        // This refers to the list inside the sheet, so the later checks see what each request
        // changed without fetching it again.
        std::vector<uint8_t>& hidden = rows ? s.hidden_rows : s.hidden_columns;
        auto button = [&](uint64_t i) { return rows ? row_outline_button(s, i) : column_outline_button(s, i); };
        // The indexes are zero-based: columns 2 to 4 are C:E, and rows 5 to 7 carry the header
        // numbers 6 to 8.
        uint64_t first = rows ? 5 : 2, last = rows ? 7 : 4;
        // The list ends at the run's last flag, so the header that carries the button lies past it
        // and counts as visible.
        hidden.assign(last + 1, 0);
        for (uint64_t i = first; i <= last; ++i) hidden[i] = 1;
        // The button sits on the first visible header after the run and reports the whole run,
        // which the requests below pass back unchanged.
        OutlineButton b = button(last + 1);
        ASSERT_EQ(b.kind, OutlineButton::Reveal);
        EXPECT_EQ(b.first, first);
        EXPECT_EQ(b.last, last);
        EXPECT_EQ(button(0).kind, OutlineButton::None);
        EXPECT_EQ(button(last).kind, OutlineButton::None) << "a hidden header has none";
        OutlineRequests reveal;
        (rows ? reveal.reveal_rows : reveal.reveal_columns) = IndexRun{b.first, b.last};
        apply_outline_requests(s, reveal);
        for (uint64_t i = first; i <= last; ++i) EXPECT_EQ(hidden[i], 0);
        const std::vector<IndexRun>& runs = rows ? s.revealed_row_runs : s.revealed_column_runs;
        EXPECT_EQ(runs, (std::vector<IndexRun>{{first, last}}));
        // The hidden flags are now all 0, so only the recorded run can tell the button which
        // headers to hide again.
        OutlineButton m = button(last + 1);
        ASSERT_EQ(m.kind, OutlineButton::Rehide);
        OutlineRequests rehide;
        (rows ? rehide.rehide_rows : rehide.rehide_columns) = IndexRun{m.first, m.last};
        apply_outline_requests(s, rehide);
        for (uint64_t i = first; i <= last; ++i) EXPECT_EQ(hidden[i], 1);
        EXPECT_EQ(button(last + 1).kind, OutlineButton::Reveal) << "the + returns";
        // The reveal is applied a second time after the re-hide; appending without a check for
        // duplicates could leave two equal entries.
        apply_outline_requests(s, reveal);
        EXPECT_EQ(runs.size(), 1u) << "the same run is listed once";
    }
    // Rows hidden inside an outline group get no "+".
    Sheet g = new_sheet("G", 10, 1);
    g.hidden_rows = {0, 1, 1, 0};
    // Rows 1 and 2 have outline level 1, so row 3 offers no reveal although hidden rows stand
    // directly before it.
    g.row_outline_levels = {0, 1, 1, 0};
    EXPECT_EQ(row_outline_button(g, 3).kind, OutlineButton::None);
    // A reveal past the flag list grows it.
    OutlineRequests grow;
    // The list holds four flags and grows to 14 + 1 = 15. The gap, rows 4 to 11, is filled with 0
    // so that those rows stay visible.
    grow.rehide_rows = IndexRun{12, 14};
    apply_outline_requests(g, grow);
    EXPECT_EQ(g.hidden_rows.size(), 15u);
    EXPECT_EQ(g.hidden_rows[11], 0);
    EXPECT_EQ(g.hidden_rows[14], 1);
}

TEST(GridColours, SchemesAndThemes) {
    // Without a style table the sheet takes the canvas scheme, whose colours follow the theme set
    // in the style.
    Sheet plain = new_sheet("S", 1, 1);
    CanvasStyle style;
    GridColours light = grid_colours(plain, style);
    EXPECT_EQ(light.scheme, GRID_SCHEME_CANVAS);
    EXPECT_EQ(light.header_fill, rgb(0xF6, 0xF7, 0xF9));
    EXPECT_EQ(light.grid_line, rgb(0xD8, 0xDE, 0xE8));
    EXPECT_TRUE(light.striped);
    EXPECT_EQ(light.stripe, rgb(0xF7, 0xF7, 0xF7));
    EXPECT_EQ(light.selected_header_fill, rgb(0x6E, 0x56, 0xCF));
    EXPECT_FALSE(light.paint_background);
    style.theme = UI_THEME_DARK;
    EXPECT_EQ(grid_colours(plain, style).header_fill, rgb(0x33, 0x37, 0x3B));
    style.theme = UI_THEME_MIDNIGHT;
    EXPECT_EQ(grid_colours(plain, style).header_text, rgb(0xB6, 0xC0, 0xD4));
    style.theme = UI_THEME_SEPIA;
    EXPECT_EQ(grid_colours(plain, style).header_line, rgb(0xC9, 0xB8, 0x92));
    // Stripes: capped on a dark base, floored on a light one, the background's opacity.
    CanvasStyle s2;
    s2.theme = UI_THEME_DARK;
    // The theme decides the direction, not the background's own brightness. This light background
    // under the dark theme is made lighter and stops at 0xFF, while the nearly black one under
    // sepia is made darker, stops at 0 and keeps its opacity of 0.
    s2.background = rgb(0xFA, 0xFA, 0xFA);
    EXPECT_EQ(canvas_stripe_colour(s2), rgb(0xFF, 0xFF, 0xFF));
    s2.theme = UI_THEME_SEPIA;
    s2.background = Rgba{5, 5, 5, 0};
    EXPECT_EQ(canvas_stripe_colour(s2), (Rgba{0, 0, 0, 0}));
    // A sheet with a style table: the fixed light look under every theme, no stripes.
    Sheet styled = new_sheet("X", 1, 1);
    // One default format is enough, as it is the presence of the table that selects the workbook
    // scheme.
    styled.cell_formats = std::make_shared<const std::vector<CellFormat>>(1);
    for (UiTheme t : {UI_THEME_DARK, UI_THEME_LIGHT}) {
        style.theme = t;
        GridColours w = grid_colours(styled, style);
        EXPECT_EQ(w.scheme, GRID_SCHEME_WORKBOOK);
        EXPECT_EQ(w.header_fill, rgb(0xF0, 0xF0, 0xF0));
        EXPECT_EQ(w.grid_line, rgb(0xE2, 0xE2, 0xE2));
        EXPECT_EQ(w.selected_header_fill, rgb(0xDE, 0xD7, 0xF7));
        EXPECT_FALSE(w.striped);
        EXPECT_TRUE(w.paint_background);
    }
}

}  // namespace
