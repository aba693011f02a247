// Cell styles: the set and remove rules of the selection commands, grid
// growth, the fallback to imported formats, the Format Cells dialog and
// the painted fill.
#include <gtest/gtest.h>

#include <functional>

#include "model/format/cell_style.h"
#include "model/undo.h"
#include "model/workbook.h"

namespace {

// The sheet this starts with has 26 columns, a number the growth test below relies on.
Workbook fresh_workbook() {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    return wb;
}

const Rgba kRed{200, 0, 0, 255}, kBlue{0, 0, 200, 255}, kGreen{0, 150, 0, 255}, kYellow{250, 240, 0, 255};

// Starts from an empty style, so the parts `f` does not touch stay unset and a comparison with the
// result covers them as well.
CellStyle style_with(std::function<void(CellStyle&)> f) {
    CellStyle s;
    f(s);
    return s;
}

using Command = std::function<void(Workbook&)>;

// Each command on the one cell (1, 1), starting from a given entry.
TEST(SelectionStyleCommands, SetAndRemoveRules) {
    // Fixes the rectangle to one cell by giving (1, 1) as both corners; the corners are inclusive.
    // Each row of the table can then name just its command and value.
    auto on_cell = [](auto fn) { return Command([fn](Workbook& wb) { fn(wb, 1, 1, 1, 1); }); };
    struct Case {
        const char* name;
        // Absent means the map has no entry, while CellStyle{} is an entry that holds nothing. The
        // two look alike on screen, but the removing commands must turn the second into the first.
        std::optional<CellStyle> before;
        std::vector<Command> commands;
        std::optional<CellStyle> after;  // absent: no map entry
    } cases[] = {
        {"bold on then off leaves no entry", std::nullopt,
         {on_cell([](Workbook& w, auto a, auto b, auto c, auto d) { set_selection_bold(w, a, b, c, d, true); }),
          on_cell([](Workbook& w, auto a, auto b, auto c, auto d) { set_selection_bold(w, a, b, c, d, false); })},
         std::nullopt},
        {"bold off keeps an entry with a size", style_with([](CellStyle& s) { s.font_size = 20.f; }),
         {on_cell([](Workbook& w, auto a, auto b, auto c, auto d) { set_selection_bold(w, a, b, c, d, false); })},
         style_with([](CellStyle& s) { s.font_size = 20.f; })},
        {"italic off on a stored empty style removes it", CellStyle{},
         {on_cell([](Workbook& w, auto a, auto b, auto c, auto d) { set_selection_italic(w, a, b, c, d, false); })},
         std::nullopt},
        {"bold on an already bold cell stays bold (no toggle)", style_with([](CellStyle& s) { s.bold = true; }),
         {on_cell([](Workbook& w, auto a, auto b, auto c, auto d) { set_selection_bold(w, a, b, c, d, true); })},
         style_with([](CellStyle& s) { s.bold = true; })},
        {"fill keeps the text colour", style_with([](CellStyle& s) { s.text_colour = kRed; }),
         {on_cell([](Workbook& w, auto a, auto b, auto c, auto d) { set_selection_colour(w, a, b, c, d, ColourTarget::Fill, kBlue); })},
         style_with([](CellStyle& s) { s.text_colour = kRed; s.fill_colour = kBlue; })},
        {"removing the fill leaves the text colour and the entry",
         style_with([](CellStyle& s) { s.text_colour = kRed; s.fill_colour = kBlue; }),
         {on_cell([](Workbook& w, auto a, auto b, auto c, auto d) { remove_selection_colour(w, a, b, c, d, ColourTarget::Fill); })},
         style_with([](CellStyle& s) { s.text_colour = kRed; })},
        {"removing the only colour removes the entry", style_with([](CellStyle& s) { s.text_colour = kRed; }),
         {on_cell([](Workbook& w, auto a, auto b, auto c, auto d) { remove_selection_colour(w, a, b, c, d, ColourTarget::Text); })},
         std::nullopt},
        {"removing a colour from an unstyled cell adds nothing", std::nullopt,
         {on_cell([](Workbook& w, auto a, auto b, auto c, auto d) { remove_selection_colour(w, a, b, c, d, ColourTarget::Fill); })},
         std::nullopt},
        {"text colour replaces the text colour only", style_with([](CellStyle& s) { s.text_colour = kRed; s.fill_colour = kBlue; }),
         {on_cell([](Workbook& w, auto a, auto b, auto c, auto d) { set_selection_colour(w, a, b, c, d, ColourTarget::Text, kGreen); })},
         style_with([](CellStyle& s) { s.text_colour = kGreen; s.fill_colour = kBlue; })},
        {"font, size and alignment are stored", std::nullopt,
         {on_cell([](Workbook& w, auto a, auto b, auto c, auto d) { set_selection_font(w, a, b, c, d, 7); }),
          on_cell([](Workbook& w, auto a, auto b, auto c, auto d) { set_selection_font_size(w, a, b, c, d, 18.5f); }),
          on_cell([](Workbook& w, auto a, auto b, auto c, auto d) { set_selection_alignment(w, a, b, c, d, 2); })},
         style_with([](CellStyle& s) { s.font_id = 7; s.font_size = 18.5f; s.align = 2; })},
        {"an absent number format unsets it and removes an emptied entry",
         style_with([](CellStyle& s) { s.number_format = NumberFormat::text(); }),
         {on_cell([](Workbook& w, auto a, auto b, auto c, auto d) { set_selection_number_format(w, a, b, c, d, std::nullopt); })},
         std::nullopt},
        {"a number format is set", std::nullopt,
         {on_cell([](Workbook& w, auto a, auto b, auto c, auto d) {
             set_selection_number_format(w, a, b, c, d, NumberFormat::number(true, false, false, false, 2));
         })},
         style_with([](CellStyle& s) { s.number_format = NumberFormat::number(true, false, false, false, 2); })},
        {"clear formatting removes every part", style_with([](CellStyle& s) { s.bold = true; s.font_size = 30.f; s.fill_colour = kBlue; }),
         {on_cell([](Workbook& w, auto a, auto b, auto c, auto d) { clear_selection_formatting(w, a, b, c, d); })},
         std::nullopt},
        {"clear formatting removes a stored empty style", CellStyle{},
         {on_cell([](Workbook& w, auto a, auto b, auto c, auto d) { clear_selection_formatting(w, a, b, c, d); })},
         std::nullopt},
    };
    for (const Case& c : cases) {
        // A new workbook for each case, so the entry count at the end of the loop speaks of this
        // case alone.
        Workbook wb = fresh_workbook();
        Sheet& s = wb.sheets[0];
        if (c.before) s.styles[{1, 1}] = *c.before;
        // Read after the starting style is put in directly, so a difference later could only come
        // from the commands.
        uint64_t generation = s.generation, revision = s.formula_revision;
        for (const Command& cmd : c.commands) cmd(wb);
        CellState got = read_cell_state(s, 1, 1);
        // Must be an ASSERT: the comparison below dereferences the stored style, which is absent
        // if this fails.
        ASSERT_EQ(got.style.has_value(), c.after.has_value()) << c.name;
        if (c.after) EXPECT_TRUE(cell_styles_equal(*got.style, *c.after)) << c.name;
        // Style commands leave the cell counters alone.
        EXPECT_EQ(s.generation, generation) << c.name;
        EXPECT_EQ(s.formula_revision, revision) << c.name;
        // Counts the whole map, so an entry left on some other cell is caught too, not just a
        // wrong one at (1, 1).
        EXPECT_EQ(s.styles.size(), c.after ? 1u : 0u) << c.name;
    }
}

TEST(SelectionStyleCommands, BoldOffAgainEqualsANeverStyledCell) {
    Workbook wb = fresh_workbook();
    // Taken before the first command, so the round trip is compared with the cell's real untouched
    // state and not with an assumed one.
    CellState never = read_cell_state(wb.sheets[0], 3, 3);
    set_selection_bold(wb, 3, 3, 3, 3, true);
    set_selection_bold(wb, 3, 3, 3, 3, false);
    EXPECT_TRUE(cell_states_equal(read_cell_state(wb.sheets[0], 3, 3), never));
}

TEST(SelectionStyleCommands, EveryCellOfTheRectangleGetsTheSameValue) {
    Workbook wb = fresh_workbook();
    Sheet& s = wb.sheets[0];
    // One cell inside the rectangle starts with an alignment that has to be overwritten and a bold
    // that has to survive.
    s.styles[{2, 2}] = style_with([](CellStyle& st) { st.align = 0; st.bold = true; });
    set_selection_alignment(wb, 1, 1, 3, 4, 1);
    // Rows 1 to 3 by columns 1 to 4, both ends included, is 3 * 4 = 12. The cell styled beforehand
    // is one of them and gets no second entry.
    EXPECT_EQ(s.styles.size(), 12u);
    for (uint32_t r = 1; r <= 3; ++r)
        for (uint32_t c = 1; c <= 4; ++c) EXPECT_EQ(s.styles.at({r, c}).align, std::optional<uint8_t>(1));
    EXPECT_TRUE(s.styles.at({2, 2}).bold);  // other parts stay
    // An inverted rectangle changes nothing.
    set_selection_bold(wb, 5, 0, 4, 0, true);
    // The call above inverts the rows and this one the columns, so each is tried alone. If the
    // corners were swapped instead, each call would add two entries and the count would rise above
    // 12.
    set_selection_bold(wb, 0, 5, 0, 4, true);
    EXPECT_EQ(s.styles.size(), 12u);
}

TEST(SelectionStyleCommands, GrowTheGridToCoverTheRectangle) {
    Workbook wb = fresh_workbook();
    Sheet& s = wb.sheets[0];
    s.grid[10].resize(3);  // a short row inside the rectangle
    s.grid[5].resize(2);   // a short row outside it
    // The last row and column, 150 and 30, are indexes counted from 0, so the grid must end up
    // with 151 rows and 31 columns.
    set_selection_colour(wb, 10, 28, 150, 30, ColourTarget::Fill, kBlue);
    EXPECT_EQ(sheet_row_count(s), 151u);
    ASSERT_EQ(sheet_column_count(s), 31u);
    // Index 25 is Z and 26 is AA, so index 30 is AE. The labels have to grow together with the
    // columns.
    EXPECT_EQ(s.column_labels.back(), "AE");
    EXPECT_EQ(s.grid[150].size(), 31u);
    EXPECT_EQ(s.grid[120].size(), 31u);
    // Row 0 lies outside the rectangle but was full at 26 cells, so the 5 appended columns bring
    // it to 31.
    EXPECT_EQ(s.grid[0].size(), 31u);
    EXPECT_EQ(s.grid[10].size(), 31u);   // padded to reach the rectangle
    // Growing from 26 to 31 columns appends 5 cells to this row as well, but the gap it had before
    // stays: 2 + 5 = 7, not 31.
    EXPECT_EQ(s.grid[5].size(), 2u + 5u);  // outside: only the appended columns
    EXPECT_TRUE(s.grid[150][30].is_empty());
    // Rows 10 to 150 are 150 - 10 + 1 = 141, and columns 28 to 30 are 3, which makes 423 entries.
    EXPECT_EQ(s.styles.size(), 141u * 3u);
    // Clearing styles grows too, as every command does.
    clear_selection_formatting(wb, 0, 0, 160, 0);
    EXPECT_EQ(sheet_row_count(s), 161u);
}

// Imported formats: id 1 in row 0, an id outside the table in row 1, the
// rest falls to id 0.
Workbook imported_workbook() {
    Workbook wb = fresh_workbook();
    Sheet& s = wb.sheets[0];
    // Two formats, so the valid ids are 0 and 1. The id 9 given to a cell below has no format
    // behind it.
    auto table = std::make_shared<std::vector<CellFormat>>(2);
    CellFormat& f0 = (*table)[0];
    f0.bold = true;
    f0.fill_colour = kYellow;
    f0.number_format = NumberFormat::number(false, false, false, false, 2);
    CellFormat& f1 = (*table)[1];
    f1.bold = true;
    f1.italic = true;
    f1.text_colour = kRed;
    f1.fill_colour = kBlue;
    f1.align = ALIGN_CENTER;
    f1.font_size = 20.f;
    f1.font_id = 3;
    // The second argument makes this a percentage and the last is its number of decimals, 0. The
    // dialog test expects both back from row 0.
    f1.number_format = NumberFormat::number(false, true, false, false, 0);
    // The first code interned in this sheet, so it gets index 0. The dialog cases name it as
    // custom(0) and use custom(5) for an index past the list.
    uint32_t custom = intern_custom_format(s, "0.0\" kg\"");
    s.cell_formats = table;
    // The arguments are row, column and format id: (0, 0) and (0, 1) get id 1, and (1, 0) gets id
    // 9.
    format_runs_push(s.format_runs, 0, 0, 1);
    format_runs_push(s.format_runs, 0, 1, 1);
    format_runs_push(s.format_runs, 1, 0, 9);
    (void)custom;
    return wb;
}

TEST(EffectiveCellStyle, FallsBackToTheImportedFormatPartByPart) {
    Workbook wb = imported_workbook();
    Sheet& s = wb.sheets[0];
    // Sits on a cell whose imported format is id 1. A bold of false counts as not set and lets the
    // imported bold through, while the text colour, alignment and number format given here replace
    // the imported ones.
    s.styles[{0, 1}] = style_with([](CellStyle& st) {
        st.bold = false;
        st.text_colour = kGreen;
        st.align = ALIGN_RIGHT;
        st.number_format = NumberFormat::text();
    });
    // Keeps the format table but drops the runs. Id 0 then gives its number format only: its bold
    // and yellow fill, which cell (5, 5) shows with runs, must not appear.
    Sheet no_runs = s;
    no_runs.format_runs = CellFormatRuns{};
    struct Case {
        const char* name;
        const Sheet* sheet;
        uint64_t row, col;
        // Whether imported colours are taken. It does not touch the cell's own colours: the third
        // case passes false and still gets its green text, but loses the imported blue fill.
        bool shown;
        bool bold, italic;
        std::optional<Rgba> text, fill;
        std::optional<uint8_t> align;
        std::optional<float> size;
        NumberFormatKind format;
    } cases[] = {
        {"imported only, colours shown", &s, 0, 0, true, true, true, kRed, kBlue, ALIGN_CENTER, 20.f, NumberFormatKind::Number},
        {"imported only, colours hidden", &s, 0, 0, false, true, true, std::nullopt, std::nullopt, ALIGN_CENTER, 20.f, NumberFormatKind::Number},
        {"own parts win, imported bold stays", &s, 0, 1, false, true, true, kGreen, std::nullopt, ALIGN_RIGHT, 20.f, NumberFormatKind::Text},
        {"id outside the table: nothing imported", &s, 1, 0, true, false, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt, NumberFormatKind::General},
        {"outside every run: id 0", &s, 5, 5, true, true, false, std::nullopt, kYellow, std::nullopt, std::nullopt, NumberFormatKind::Number},
        {"no runs: number format only", &no_runs, 5, 5, true, false, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt, NumberFormatKind::Number},
    };
    for (const Case& c : cases) {
        CellStyle e = effective_cell_style(*c.sheet, c.row, c.col, c.shown);
        EXPECT_EQ(e.bold, c.bold) << c.name;
        EXPECT_EQ(e.italic, c.italic) << c.name;
        EXPECT_EQ(e.text_colour, c.text) << c.name;
        EXPECT_EQ(e.fill_colour, c.fill) << c.name;
        EXPECT_EQ(e.align, c.align) << c.name;
        EXPECT_EQ(e.font_size, c.size) << c.name;
        // An effective style has a number format in all of these cases, General when neither the
        // cell nor the import gives one. ASSERT, because the next line dereferences it.
        ASSERT_TRUE(e.number_format) << c.name;
        EXPECT_EQ(e.number_format->kind, c.format) << c.name;
        // The direct look-up has to give the same kind as the full style, or a cell's text and its
        // look would follow different formats.
        EXPECT_EQ(effective_number_format(*c.sheet, c.row, c.col).kind, c.format) << c.name;
    }
}

TEST(CursorCellStyle, OwnEntryOnlyNeverTheImportedFormat) {
    Workbook wb = imported_workbook();
    EXPECT_TRUE(cell_style_is_empty(cursor_cell_style(wb)));  // no selection
    // The first two numbers are the anchor's row and column, the last two the cursor's.
    wb.selection = Selection{0, 0, 0, 0};
    EXPECT_FALSE(cursor_cell_style(wb).bold);  // bold only through the import
    wb.sheets[0].styles[{2, 3}] = style_with([](CellStyle& st) { st.italic = true; });
    wb.selection = Selection{0, 0, 2, 3};  // the cursor decides, not the anchor
    EXPECT_TRUE(cursor_cell_style(wb).italic);
}

TEST(CursorCellColour, OwnThenImportedThenNone) {
    Workbook wb = imported_workbook();
    EXPECT_EQ(cursor_cell_colour(wb, ColourTarget::Fill), std::nullopt);  // no selection
    wb.selection = Selection{0, 0, 0, 0};
    EXPECT_EQ(cursor_cell_colour(wb, ColourTarget::Text), kRed);
    EXPECT_EQ(cursor_cell_colour(wb, ColourTarget::Fill), kBlue);
    set_selection_colour(wb, 0, 0, 0, 0, ColourTarget::Fill, kGreen);
    EXPECT_EQ(cursor_cell_colour(wb, ColourTarget::Fill), kGreen);
    // The cell now has an entry of its own, but without a text colour. The fallback goes part by
    // part, so the imported red is still found.
    EXPECT_EQ(cursor_cell_colour(wb, ColourTarget::Text), kRed);
    wb.selection = Selection{0, 0, 1, 0};  // id outside the table
    EXPECT_EQ(cursor_cell_colour(wb, ColourTarget::Text), std::nullopt);
}

TEST(ClearFormatting, ImportedLookReturns) {
    Workbook wb = imported_workbook();
    Sheet& s = wb.sheets[0];
    set_selection_colour(wb, 0, 0, 0, 0, ColourTarget::Fill, kGreen);
    // This cell lies outside the runs, unlike (0, 0), so the clear below has to remove entries
    // over both kinds of import.
    set_selection_colour(wb, 3, 3, 3, 3, ColourTarget::Fill, kGreen);
    EXPECT_EQ(cell_fill_colour(s, 0, 0, false, true), kGreen);
    clear_selection_formatting(wb, 0, 0, 3, 3);
    EXPECT_TRUE(s.styles.empty());
    // Clearing removes map entries and leaves the format table and the runs as they are, so the
    // blue of id 1 shows again under the removed green.
    EXPECT_EQ(cell_fill_colour(s, 0, 0, false, true), kBlue);
    EXPECT_TRUE(effective_cell_style(s, 0, 0, true).bold);
    // A plain workbook returns to the default look.
    Workbook plain = fresh_workbook();
    set_selection_bold(plain, 0, 0, 0, 0, true);
    set_selection_colour(plain, 0, 0, 0, 0, ColourTarget::Fill, kGreen);
    clear_selection_formatting(plain, 0, 0, 0, 0);
    CellStyle look = effective_cell_style(plain.sheets[0], 0, 0, true);
    EXPECT_EQ(look.number_format->kind, NumberFormatKind::General);
    // The effective style carries General even for a plain cell, and a number format that is
    // present would make the style count as not empty. It is checked above and then dropped, so
    // the last check covers the remaining parts.
    look.number_format.reset();
    EXPECT_TRUE(cell_style_is_empty(look));
    EXPECT_EQ(cell_fill_colour(plain.sheets[0], 0, 0, false, true), std::nullopt);
}

TEST(CellFillColour, OwnFillAlwaysImportedOnlyWhenShown) {
    Workbook wb = imported_workbook();
    Sheet& s = wb.sheets[0];
    s.styles[{0, 1}] = style_with([](CellStyle& st) { st.fill_colour = kGreen; });
    // The answer when white_default is set and neither the cell nor a shown import has a fill: at
    // (0, 0) with imports off, and at (1, 0), whose id has no format.
    const Rgba white{255, 255, 255, 255};
    struct Case {
        uint64_t row, col;
        bool white_default, use_imported;
        std::optional<Rgba> want;
    } cases[] = {
        {0, 1, false, false, kGreen}, {0, 1, true, true, kGreen},   // own fill wins either way
        {0, 0, false, true, kBlue},   {0, 0, false, false, std::nullopt}, {0, 0, true, false, white},
        {1, 0, false, true, std::nullopt}, {1, 0, true, true, white}, // id outside the table
        {7, 7, false, true, kYellow},                                  // id 0
    };
    for (const auto& c : cases)
        EXPECT_EQ(cell_fill_colour(s, c.row, c.col, c.white_default, c.use_imported), c.want) << c.row << "," << c.col;
    // With runs, (7, 7) takes the yellow of id 0. Without them the fill of id 0 is not used, even
    // though imports are asked for.
    Sheet no_runs = s;
    no_runs.format_runs = CellFormatRuns{};
    EXPECT_EQ(cell_fill_colour(no_runs, 7, 7, false, true), std::nullopt);
}

TEST(FormatCellsDialog, LoadsFromTheCursorCell) {
    struct Case {
        const char* name;
        // Set on the cursor cell where present, so it wins over the import. When absent, the
        // dialog has to find the cell's imported format, as in the case of the percentage in row
        // 0.
        std::optional<NumberFormat> own;  // cursor cell style's format
        uint64_t row, col;                // cursor; row 0 is imported percent, (1,0) outside the table
        bool select;
        // Categories in these cases: 0 general, 1 number, 2 percentage, 3 date, 4 time, 5 text, 6
        // custom. A date with a time counts as a date. Decimals come from a number or percentage
        // format and are 2 for the other kinds.
        uint8_t category, decimals;
        bool thousands, parens;
        const char* code;
    } cases[] = {
        {"own percentage, 1 decimal", NumberFormat::number(false, true, false, true, 1), 4, 4, true, 2, 1, false, false, ""},
        {"own number with separators", NumberFormat::number(true, false, true, false, 3), 4, 4, true, 1, 3, true, true, ""},
        {"own date", NumberFormat::datetime(DATETIME_DATE), 4, 4, true, 3, 2, false, false, ""},
        {"own date and time", NumberFormat::datetime(DATETIME_DATE_TIME), 4, 4, true, 3, 2, false, false, ""},
        {"own time", NumberFormat::datetime(DATETIME_TIME), 4, 4, true, 4, 2, false, false, ""},
        {"own text", NumberFormat::text(), 4, 4, true, 5, 2, false, false, ""},
        {"own custom", NumberFormat::custom(0), 4, 4, true, 6, 2, false, false, "0.0\" kg\""},
        {"custom index past the list", NumberFormat::custom(5), 4, 4, true, 6, 2, false, false, ""},
        {"imported percent", std::nullopt, 0, 0, true, 2, 0, false, false, ""},
        {"imported id outside the table", std::nullopt, 1, 0, true, 0, 2, false, false, ""},
        {"no selection", std::nullopt, 0, 0, false, 0, 2, false, false, ""},
    };
    for (const Case& c : cases) {
        Workbook wb = imported_workbook();
        if (c.own) wb.sheets[0].styles[{(uint32_t)c.row, (uint32_t)c.col}] = style_with([&](CellStyle& st) { st.number_format = c.own; });
        if (c.select) wb.selection = Selection{c.row, c.col, c.row, c.col};
        // Leftovers from an earlier use of the dialog. Loading must replace all three, or one
        // cell's settings would be offered for the next.
        wb.format_cells.custom_code = "stale";
        wb.format_cells.thousands = true;
        wb.format_cells.date_pattern = "d/m";
        load_format_cells_dialog(wb);
        const FormatCellsDialog& d = wb.format_cells;
        EXPECT_EQ(d.category, c.category) << c.name;
        EXPECT_EQ(d.decimals, c.decimals) << c.name;
        EXPECT_EQ(d.thousands, c.thousands) << c.name;
        EXPECT_EQ(d.negative_parens, c.parens) << c.name;
        EXPECT_EQ(d.custom_code, c.code) << c.name;
        // The date and time patterns go back to their defaults whatever the cell holds, so even a
        // cell with a date format does not keep "d/m".
        EXPECT_EQ(d.date_pattern, "yyyy-mm-dd") << c.name;
        EXPECT_EQ(d.time_pattern, "h:mm AM/PM") << c.name;
        // The dialog opens without a selection too, and then shows the general category.
        EXPECT_TRUE(d.open) << c.name;
    }
}

TEST(FormatCellsDialog, ImportedCustomCodeOnAPlainDefaultId) {
    // A sheet without runs still takes format id 0's number format.
    Workbook wb = fresh_workbook();
    Sheet& s = wb.sheets[0];
    uint32_t idx = intern_custom_format(s, "#,##0.000");
    auto table = std::make_shared<std::vector<CellFormat>>(1);
    (*table)[0].number_format = NumberFormat::custom(idx);
    // The table is set but no runs are pushed, and cell (2, 2) has no style of its own, so the
    // custom code can only come from id 0.
    s.cell_formats = table;
    wb.selection = Selection{2, 2, 2, 2};
    load_format_cells_dialog(wb);
    EXPECT_EQ(wb.format_cells.category, FORMAT_CATEGORY_CUSTOM);
    EXPECT_EQ(wb.format_cells.custom_code, "#,##0.000");
}

}  // namespace
