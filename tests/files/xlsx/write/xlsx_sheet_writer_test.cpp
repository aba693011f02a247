// The worksheet part: elements, numbers, styles, and positions at their worksheet address.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "files/xlsx/write/xlsx_sheet_writer.h"
#include "model/sheet.h"

// Builds small sheets in memory and searches the worksheet XML written from them for expected
// fragments. The helper interns the default format first, so that it holds style 0 and the first
// other format gets s="1", then returns either the XML or the error text behind "ERROR: ".
// Successful and failing saves can therefore be checked through the same string. A test may pass
// its own StyleInterner; otherwise one lives for the single call. Numbers, cell references and
// format keys are also tested directly, without writing a sheet.
static std::string part_of(const Sheet& s, bool first = true, bool header = false, StyleInterner* in = nullptr) {
    StyleInterner local;
    StyleInterner& interner = in ? *in : local;
    if (interner.keys.empty()) intern_cell_format(interner, default_cell_format_key());
    WorksheetPart p = write_worksheet_part(s, first, header, interner);
    return p.error ? "ERROR: " + *p.error : p.text;
}

// The text must never use an exponent, yet be the shortest that reads back as the same double. So
// 1e21 becomes 22 digits, 0.1 stays short, and 0.30000000000000004 keeps all its digits because
// fewer would read as another number.
TEST(SheetWriter, NumbersAreShortestPositionalText) {
    struct Case {
        double v;
        const char* text;
    };
    const Case cases[] = {{42, "42"},     {0.1, "0.1"}, {1e21, "1000000000000000000000"}, {1.5e-7, "0.00000015"},
                          {-0.0, "-0"},   {-2.5, "-2.5"}, {45352.75, "45352.75"}, {0.30000000000000004, "0.30000000000000004"}};
    for (const Case& c : cases) {
        std::string out;
        append_xml_number(out, c.v);
        EXPECT_EQ(out, c.text);
    }
    std::string r;
    // Takes a 0-based row, then a 0-based column. Column 701 is the 702nd, and 26*26 + 26 = 702
    // gives ZZ; the last call is the final cell a worksheet can have.
    append_cell_reference(r, 0, 0);
    r += ' ';
    append_cell_reference(r, 99, 701);
    r += ' ';
    append_cell_reference(r, 1048575, 16383);
    EXPECT_EQ(r, "A1 ZZ100 XFD1048576");
}

TEST(SheetWriter, EmptySheetAndViewDefaults) {
    // The dimension follows the size of the grid, 100 rows by 26 columns, even though no cell
    // holds anything and sheetData stays empty.
    Sheet s = new_sheet("S", 100, 26);
    std::string x = part_of(s);
    EXPECT_NE(x.find("<dimension ref=\"A1:Z100\"/><sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews>"
                     "<sheetFormatPr defaultColWidth=\"18.5714\" defaultRowHeight=\"16.50\"/><sheetData></sheetData></worksheet>"),
              std::string::npos) << x;
    EXPECT_EQ(x.find("<cols>"), std::string::npos);
    EXPECT_EQ(part_of(s, false).find("tabSelected"), std::string::npos);
    EXPECT_EQ(x.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet ", 0), 0u);
}

// One fragment expected (or not) per setup.
TEST(SheetWriter, ElementsTable) {
    struct Case {
        const char* what;
        // Changes a fresh 3 by 3 sheet before it is written. Each text in present must occur in
        // the XML and none in absent may.
        std::function<void(Sheet&)> setup;
        bool header;
        std::vector<std::string> present, absent;
    };
    // Stores the cell directly and recalculates nothing, so the cached values in the XML are
    // exactly those a case puts there, whatever its formulas would give.
    auto put = [](Sheet& s, uint64_t r, uint64_t c, Cell v) { s.grid[r][c] = std::move(v); };
    // Some cases rest on one detail. The escaping case holds the character 0x01, which XML 1.0
    // cannot carry, so it is dropped while tab and newline stay. The split cases show that a zero
    // offset or an absent first cell leaves its attribute out.
    const std::vector<Case> cases = {
        {"values of each kind",
         [&](Sheet& s) {
             put(s, 0, 0, Cell::make_number(42));
             put(s, 0, 1, Cell::make_text("hi"));
             put(s, 0, 2, Cell::make_bool(true));
             put(s, 1, 0, Cell::make_number(84));
             s.formulas[{1, 0}] = make_shared_text("=A1*2");
             // Infinity and NaN have no number text in the file. Infinity without a formula is
             // written as the text #NUM!, and the NaN under a formula leaves only the <f> with no
             // cached value.
             put(s, 1, 1, Cell::make_number(INFINITY));
             put(s, 1, 2, Cell::make_number(NAN));
             // Both leading equals signs are gone in the expected <f>, which holds the bare
             // expression.
             s.formulas[{1, 2}] = make_shared_text("==1/0*1E999");
         },
         false,
         {"<c r=\"A1\"><v>42</v></c>", "<c r=\"B1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">hi</t></is></c>",
          "<c r=\"C1\" t=\"b\"><v>1</v></c>", "<c r=\"A2\"><f>A1*2</f><v>84</v></c>",
          "<c r=\"B2\" t=\"inlineStr\"><is><t>#NUM!</t></is></c>", "<c r=\"C2\"><f>1/0*1E999</f></c>"},
         {}},
        {"formula results of text, bool and error, and a formula over an empty cell",
         [&](Sheet& s) {
             // Text that results from a formula is written as t="str" with the value in <v>,
             // unlike typed text, which becomes an inline string.
             put(s, 0, 0, Cell::make_text("a&b"));
             s.formulas[{0, 0}] = make_shared_text("=\"a\"&\"b\"");
             put(s, 0, 1, Cell::make_bool(false));
             s.formulas[{0, 1}] = make_shared_text("=1>2");
             // The cell holds plain text, but under a formula a text that spells an error value
             // must be written as t="e". The absent list makes sure it does not go out as a
             // string.
             put(s, 0, 2, Cell::make_text("#DIV/0!"));
             s.formulas[{0, 2}] = make_shared_text("=1/0");
             // The grid cell is empty, so the formula is written without a <v>.
             s.formulas[{2, 2}] = make_shared_text("=A1");
         },
         false,
         {"<c r=\"A1\" t=\"str\"><f>&quot;a&quot;&amp;&quot;b&quot;</f><v>a&amp;b</v></c>",
          "<c r=\"B1\" t=\"b\"><f>1&gt;2</f><v>0</v></c>", "<c r=\"C1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>",
          "<c r=\"C3\"><f>A1</f></c>"},
         {"t=\"str\"><f>1/0"}},
        {"escaping and control characters",
         [&](Sheet& s) { put(s, 0, 0, Cell::make_text("a<b & 'c'\x01x\ty\nz")); }, false,
         {"<t xml:space=\"preserve\">a&lt;b &amp; &apos;c&apos;x\ty\nz</t>"}, {}},
        {"sizes, hidden and outline flags",
         [&](Sheet& s) {
             // Widths are divided by 7 on writing: 64 gives 9.1429. A zero means no width of its
             // own, so columns 2 and 3 get a <col> only for their hidden and outline flags.
             s.column_widths = {64, 0, 0};
             s.hidden_columns = {0, 1};
             s.column_outline_levels = {0, 0, 2};
             *s.row_heights = {20};
             // These lists may be shorter than the grid; entries that are absent count as unset.
             // Rows 2 and 3 have no cells and are still written, because their attributes would
             // otherwise be lost.
             s.hidden_rows = {0, 0, 1};
             s.row_outline_levels = {0, 3};
             // Heights are multiplied by 0.75: 30 gives 22.50 and the row height of 20 above gives
             // 15.00.
             s.default_row_height = 30;
             put(s, 0, 0, Cell::make_number(1));
         },
         false,
         {"<sheetFormatPr defaultColWidth=\"18.5714\" defaultRowHeight=\"22.50\"/>",
          "<cols><col min=\"1\" max=\"1\" width=\"9.1429\" customWidth=\"1\"/><col min=\"2\" max=\"2\" hidden=\"1\"/>"
          "<col min=\"3\" max=\"3\" outlineLevel=\"2\"/></cols>",
          "<row r=\"1\" ht=\"15.00\" customHeight=\"1\"><c r=\"A1\"><v>1</v></c></row>", "<row r=\"3\" hidden=\"1\"></row>",
          "<row r=\"2\" outlineLevel=\"3\"></row>"},
         {"<row r=\"4\""}},
        {"frozen columns only, zoom, tab colour",
         [&](Sheet& s) {
             // Two frozen columns make C1 the first cell that scrolls. With no frozen rows, ySplit
             // has to be left out.
             s.frozen_cols = 2;
             s.zoom = 85;
             s.tab_colour = rgb(0, 0xB0, 0x50);
         },
         false,
         {"<sheetPr><tabColor rgb=\"FF00B050\"/></sheetPr>", "zoomScale=\"85\"",
          "<pane xSplit=\"2\" topLeftCell=\"C1\" activePane=\"bottomRight\" state=\"frozen\"/><selection pane=\"bottomRight\"/>"},
         {"ySplit"}},
        {"zoom 100 is not written", [&](Sheet& s) { s.zoom = 100; }, false, {}, {"zoomScale"}},
        {"header row, formula shifted, frozen row moved",
         [&](Sheet& s) {
             // The labels take row 1 and everything in the grid moves down by one: the formula
             // A1*2 becomes A2*2, the merge A1:C2 becomes A2:C3, and one frozen row becomes
             // ySplit="2". The empty second label writes no cell.
             s.column_labels = {"A", "", "C&"};
             put(s, 0, 1, Cell::make_number(2));
             s.formulas[{0, 1}] = make_shared_text("=A1*2");
             s.frozen_rows = 1;
             s.merged.ranges[{0, 0}] = CellKey{1, 2};
         },
         true,
         {"<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">A</t></is></c>"
          "<c r=\"C1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">C&amp;</t></is></c></row>",
          "<c r=\"B2\"><f>A2*2</f><v>2</v></c>", "<pane ySplit=\"2\" topLeftCell=\"A3\"", "<dimension ref=\"A1:C4\"/>",
          "<mergeCells count=\"1\"><mergeCell ref=\"A2:C3\"/></mergeCells>"},
         {"xSplit"}},
        {"a split that is not frozen, as read",
         [&](Sheet& s) { s.pane_split = PaneSplit{1500.5, 900, CellKey{1, 3}, SheetPane::BottomLeft}; }, false,
         {"<pane xSplit=\"1500.5\" ySplit=\"900\" topLeftCell=\"D2\" activePane=\"bottomLeft\" state=\"split\"/>"
          "<selection pane=\"bottomLeft\"/></sheetView>"},
         {"frozen"}},
        {"a split across only, in the top left pane, without its first cell",
         [&](Sheet& s) { s.pane_split = PaneSplit{3000, 0, std::nullopt, SheetPane::TopLeft}; }, false,
         {"<pane xSplit=\"3000\" activePane=\"topLeft\" state=\"split\"/></sheetView>"},
         {"ySplit", "topLeftCell", "<selection"}},
        {"a split under the header row moves down with the rows",
         [&](Sheet& s) { s.pane_split = PaneSplit{0, 600, CellKey{4, 0}, SheetPane::BottomLeft}; }, true,
         {"<pane ySplit=\"600\" topLeftCell=\"A6\" activePane=\"bottomLeft\" state=\"split\"/>"}, {}},
        {"frozen panes win over a split", [&](Sheet& s) {
             // Both kinds of pane are set, but only one may be written. The number 1000 occurs
             // nowhere else in this sheet, so its absence shows that nothing of the split got
             // through.
             s.frozen_rows = 1;
             s.pane_split = PaneSplit{1000, 1000, std::nullopt, SheetPane::BottomRight};
         },
         false, {"state=\"frozen\""}, {"state=\"split\"", "1000"}},
        {"merge without header", [&](Sheet& s) { s.merged.ranges[{0, 0}] = CellKey{1, 2}; }, false,
         {"<mergeCell ref=\"A1:C2\"/>"}, {}},
        {"a sheet with charts refers to its drawing", [&](Sheet& s) { s.charts.emplace_back(); }, false,
         {"</mergeCells><drawing r:id=\"rId1\"/></worksheet>"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new sheet for every case, so no setting carries over to the next.
        Sheet s = new_sheet("S", 3, 3);
        c.setup(s);
        // The chart case also gets a merge, so that its fragment can pin the order of the
        // elements: <drawing> comes right after </mergeCells>. The case is found by the word
        // "charts" in its description, so rewording that would drop the merge.
        if (std::string(c.what).find("charts") != std::string::npos) s.merged.ranges[{0, 0}] = CellKey{0, 1};
        std::string x = part_of(s, true, c.header);
        for (const auto& f : c.present) EXPECT_NE(x.find(f), std::string::npos) << f << "\n" << x;
        for (const auto& f : c.absent) EXPECT_EQ(x.find(f), std::string::npos) << f << "\n" << x;
    }
}

// The rows hold 1, 5 and 0 cells and there is one label. The dimension must follow the longest
// row, giving A1:E3, and formulas or formats must be written even where the row has no cell.
TEST(SheetWriter, RaggedRowsAndCellsBeyondThem) {
    Sheet s;
    s.column_labels = {"A"};
    s.grid.resize(3);
    s.grid[0].push_back(Cell::make_number(1));
    s.grid[1] = {Cell::make_number(1), Cell::make_number(2), Cell::make_number(3), Cell::make_number(4), Cell::make_number(5)};
    CellStyle bold;
    bold.bold = true;
    s.styles[{0, 2}] = bold;  // past the end of row 0, still written
    s.styles[{0, 9}] = bold;  // past the column count: written too, a format past the data
    s.formulas[{0, 4}] = make_shared_text("=B2");
    s.formulas[{2, 1}] = make_shared_text("=1+1");
    auto formats = std::make_shared<std::vector<CellFormat>>(1);
    (*formats)[0].fill_colour = rgb(1, 2, 3);
    s.cell_formats = formats;
    // The arguments are row, column and index into cell_formats, so the fill lands on D1, C3 and
    // D3.
    format_runs_push(s.format_runs, 0, 3, 0);
    format_runs_push(s.format_runs, 2, 2, 0);
    format_runs_push(s.format_runs, 2, 3, 0);
    // Styles are numbered in the order the writer meets them: bold at C1 becomes 1, the fill at D1
    // becomes 2, and J1 uses 1 again.
    StyleInterner in;
    std::string x = part_of(s, true, false, &in);
    EXPECT_NE(x.find("<dimension ref=\"A1:E3\"/>"), std::string::npos);
    EXPECT_NE(x.find("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"C1\" s=\"1\"/><c r=\"D1\" s=\"2\"/><c r=\"E1\"><f>B2</f></c>"
                     "<c r=\"J1\" s=\"1\"/></row>"),
              std::string::npos) << x;
    EXPECT_NE(x.find("<row r=\"3\"><c r=\"B3\"><f>1+1</f></c><c r=\"C3\" s=\"2\"/><c r=\"D3\" s=\"2\"/></row>"), std::string::npos)
        << x;
}

// The key each cell gets from its imported format and the user's style.
TEST(SheetWriter, CellFormatKeys) {
    Sheet s = new_sheet("S", 2, 4);
    // Format 0 carries font settings and format 1 a fill and a number format.
    // NumberFormat::custom(0) is an index into s.custom_formats, so it means "0.000" only as long
    // as that list holds it.
    auto formats = std::make_shared<std::vector<CellFormat>>(2);
    (*formats)[0].bold = true;
    (*formats)[0].italic = true;
    (*formats)[0].align = ALIGN_CENTER;
    (*formats)[0].font_size = 14.666667f;
    (*formats)[0].font_id = 1;
    (*formats)[0].text_colour = rgb(255, 0, 0);
    (*formats)[1].number_format = NumberFormat::custom(0);
    (*formats)[1].fill_colour = rgb(255, 192, 0);
    s.cell_formats = formats;
    s.custom_formats = {"0.000"};
    // A1 and B1 get format 0 and A2 gets format 1. B1 also has a user style, which shows how the
    // two are combined.
    format_runs_push(s.format_runs, 0, 0, 0);
    format_runs_push(s.format_runs, 0, 1, 0);
    format_runs_push(s.format_runs, 1, 0, 1);
    // D1 and D2 hold the same date, but only D2 is given the text format, so the pair shows the
    // date's own format with and without a user's choice.
    s.grid[0][3] = Cell::make_datetime(45352);
    s.grid[1][3] = Cell::make_datetime(45352);
    CellStyle text;
    text.number_format = NumberFormat::text();
    s.styles[{1, 3}] = text;
    CellStyle clear_bold;  // the user cleared bold and set left alignment and a size
    clear_bold.bold = false;
    clear_bold.align = ALIGN_LEFT;
    clear_bold.font_size = 24.0f;
    s.styles[{0, 1}] = clear_bold;

    // A1 has the imported format alone. Its font size of 14.666667 times 0.75 gives the 11
    // expected in the key.
    CellFormatKey k = cell_format_key_at(s, 0, 0);
    EXPECT_TRUE(k.bold);
    EXPECT_TRUE(k.italic);
    EXPECT_EQ(k.alignment, ALIGN_CENTER);
    EXPECT_EQ(k.size, 11);
    EXPECT_EQ(k.font_id, 1);
    EXPECT_EQ(k.text_colour, 0xFF0000u);
    k = cell_format_key_at(s, 0, 1);
    EXPECT_TRUE(k.bold);  // the imported bold stays
    EXPECT_EQ(k.alignment, ALIGN_LEFT);  // the user's left is written
    // The user's size replaces the imported one: 24 * 0.75 = 18.
    EXPECT_EQ(k.size, 18);
    k = cell_format_key_at(s, 1, 0);
    EXPECT_TRUE(k.custom_code);
    EXPECT_EQ(k.code, "0.000");
    EXPECT_EQ(k.fill_colour, 0xFFC000u);
    // The program's own date is saved with its code, not as the locale's short date (14).
    k = cell_format_key_at(s, 0, 3);
    EXPECT_TRUE(k.custom_code);
    EXPECT_EQ(k.code, "yyyy-mm-dd");
    // The text format chosen by the user wins over the date's own code; 49 is the built-in id for
    // text.
    EXPECT_EQ(cell_format_key_at(s, 1, 3).builtin_id, 49);
    // The format still points at entry 0 of a list that is now empty. The key must then fall back
    // to built-in id 0 and not read past the end.
    s.custom_formats.clear();
    k = cell_format_key_at(s, 1, 0);
    EXPECT_FALSE(k.custom_code);
    EXPECT_EQ(k.builtin_id, 0);
    // A font size of zero is taken as not set, so the key gets the default of 11.
    CellStyle tiny;
    tiny.font_size = 0.0f;
    s.styles[{1, 1}] = tiny;
    EXPECT_EQ(cell_format_key_at(s, 1, 1).size, 11);
}

// A sheet whose data starts at C3 keeps every position at its worksheet address.
TEST(SheetWriter, OriginPositions) {
    // Grid position (0, 0) is written at C3 and (1, 1) at D4. Widths, heights, merges and frozen
    // counts are also relative to the grid and have to be moved by the origin.
    Sheet s = new_sheet("S", 2, 2);
    s.origin_row = 2;
    s.origin_col = 2;
    s.grid[0][0] = Cell::make_number(5);
    s.grid[1][1] = Cell::make_number(10);
    // Formula text already uses worksheet addresses, so C3 must stay C3 in the output, both with
    // and without the header.
    s.formulas[{1, 1}] = make_shared_text("=C3*2");
    // Entry 0 belongs to column C, the first of the grid, and 70 / 7 gives the width 10.0000.
    s.column_widths = {70};
    *s.row_heights = {0, 40};
    s.merged.ranges[{0, 0}] = CellKey{0, 1};
    // One frozen row and column in the grid, plus the two before the origin, make both splits 3
    // and D4 the first scrolling cell.
    s.frozen_rows = 1;
    s.frozen_cols = 1;
    s.column_labels = {"Year", "Value"};
    // There are free rows above the grid, so the labels fit into row 2. With the header flag only
    // the dimension grows, from C3:D4 to C2:D4.
    for (bool header : {false, true}) {
        SCOPED_TRACE(header);
        std::string x = part_of(s, true, header);
        for (const char* f : {"<c r=\"C3\"><v>5</v></c>", "<row r=\"4\" ht=\"30.00\" customHeight=\"1\"><c r=\"D4\"><f>C3*2</f><v>10</v></c>",
                              "<col min=\"3\" max=\"3\" width=\"10.0000\" customWidth=\"1\"/>", "<mergeCell ref=\"C3:D3\"/>",
                              "<pane xSplit=\"3\" ySplit=\"3\" topLeftCell=\"D4\""})
            EXPECT_NE(x.find(f), std::string::npos) << f << "\n" << x;
        // Labels sit just above the grid, nothing moves.
        EXPECT_EQ(x.find("<c r=\"C2\" t=\"inlineStr\"><is><t xml:space=\"preserve\">Year</t>") != std::string::npos, header);
        EXPECT_NE(x.find(header ? "<dimension ref=\"C2:D4\"/>" : "<dimension ref=\"C3:D4\"/>"), std::string::npos) << x;
    }
}

TEST(SheetWriter, PositionsBeyondTheLimitsFailTheSave) {
    Sheet s = new_sheet("Far", 1, 1);
    // The 0-based row 1048575 is the last one allowed, so a single cell there is still saved. One
    // further fails, and the message gives its position counted from 1.
    s.origin_row = 1048575;
    EXPECT_EQ(part_of(s).rfind("ERROR", 0), std::string::npos);
    s.origin_row = 1048576;
    EXPECT_EQ(part_of(s), "ERROR: sheet \"Far\": the last cell at row 1048577, column 1 lies beyond the worksheet limits "
                          "(1048576 rows, 16384 columns)");
    s.origin_row = 0;
    // Five cells starting at 0-based column 16380 end at column 16385, one past the limit.
    s.origin_col = 16380;
    s.grid[0].resize(5);
    EXPECT_NE(part_of(s).find("column 16385"), std::string::npos);
    Sheet m = new_sheet("M", 1, 1);
    // The only cell is well inside the limits, but the merge ends at 0-based column 16000 + 500.
    // Merged ranges therefore need a check of their own.
    m.origin_col = 16000;
    m.merged.ranges[{0, 0}] = CellKey{0, 500};
    EXPECT_NE(part_of(m).find("a merged range"), std::string::npos);
    Sheet labels = new_sheet("L", 0, 5);  // labels only, written under the header flag
    labels.origin_col = 16380;
    // With no rows there is nothing to write until the header flag brings in the labels, whose
    // fifth one falls on column 16385.
    EXPECT_EQ(part_of(labels).rfind("ERROR", 0), std::string::npos);
    EXPECT_NE(part_of(labels, true, true).find("column 16385"), std::string::npos);
    Sheet h = new_sheet("H", 1048576, 1);
    EXPECT_EQ(part_of(h).rfind("ERROR", 0), std::string::npos);
    EXPECT_NE(part_of(h, true, true).find("ERROR"), std::string::npos);  // the header row pushes it past
}
