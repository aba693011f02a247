// Defined names and panes of .xlsb books of the tests' own writer (xlsb_fixture.h, record
// layouts there): the twin of openpyxl's names.xlsx (tests/files/fixtures/make_fixtures.py)
// opens with the same names, evaluates them, and saves as .xlsx so that openpyxl reads the
// names of names.xlsx; its frozen pane and split read back through openpyxl too.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "files/biff/xlsb_fixture.h"
#include "files/biff/xlsb_reader.h"
#include "files/load/open_file.h"
#include "files/load/spreadsheet_reader.h"
#include "files/peer_books.h"
#include "files/save/save_workbook.h"
#include "formula/calc/recalc.h"
#include "model/format/display_text.h"
#include "model/workbook.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// PtgRef3d (0x3A) and PtgArea3d (0x3B) with absolute rows and columns.
std::string abs_ref3d(uint16_t ixti, uint32_t row, uint32_t col) {
    std::string s(1, char(0x3A));
    put_u16(s, ixti);
    put_u32(s, row);
    put_u16(s, ptg_col_word(col, false, false));
    return s;
}
std::string abs_area3d(uint16_t ixti, uint32_t r1, uint32_t r2, uint32_t c1, uint32_t c2) {
    std::string s(1, char(0x3B));
    put_u16(s, ixti);
    put_u32(s, r1);
    put_u32(s, r2);
    put_u16(s, ptg_col_word(c1, false, false));
    put_u16(s, ptg_col_word(c2, false, false));
    return s;
}

enum : uint32_t { REV = 1, COST, TOP, FIRST, RATE, GREETING, LOCAL, MOVING };  // PtgName indexes

// names.xlsx in BIFF12: the same sheets, cells, names and formulas, with the results
// LibreOffice computes for it; "Data Sheet" frozen at B3, "Other" split (not frozen).
XlsbBook names_book() {
    XlsbBook b;
    b.names = {
        {"RevRange", abs_area3d(0, 1, 4, 1, 1)},
        {"CostCol", abs_area3d(0, 0, 1048575, 2, 2)},
        {"TopRow", abs_area3d(0, 1, 1, 0, 16383)},
        {"FirstRev", abs_ref3d(0, 1, 1)},
        {"Rate", ptg_num(0.25)},
        {"Greeting", ptg_str("hello"), 0xFFFFFFFFu, true},
        {"Local", abs_ref3d(1, 0, 0), 1},
        {"Moving", abs_ref3d(0, 1, 1) + ptg_int(1) + ptg_int(0) + ptg_funcvar(3, 78)},
    };
    XlsbSheet& data = xlsb_sheet(b, "Data Sheet");
    const char* heads[] = {"Quarter", "Revenue", "Cost"};
    for (uint32_t c = 0; c < 3; ++c) xlsb_text(data, 0, c, heads[c]);
    xlsb_formula_num(data, 0, 4, 460, ptg_name(REV) + ptg_funcvar(1, 4));
    const int quarters[4][2] = {{100, 60}, {120, 70}, {90, 50}, {150, 80}};
    const char* e_results[] = {"", "", "", "hello world"};
    for (uint32_t r = 1; r <= 4; ++r) {
        xlsb_text(data, r, 0, "Q" + std::to_string(r));
        xlsb_real(data, r, 1, quarters[r - 1][0]);
        xlsb_real(data, r, 2, quarters[r - 1][1]);
        if (r == 1) xlsb_formula_num(data, r, 4, 260, ptg_name(COST) + ptg_funcvar(1, 4));
        if (r == 2) xlsb_formula_num(data, r, 4, 420, ptg_name(TOP) + ptg_funcvar(1, 4));
        if (r == 3) xlsb_formula_num(data, r, 4, 25, ptg_name(FIRST) + ptg_name(RATE) + ptg_op(PTG_MUL));
        if (r == 4)
            xlsb_formula_str(data, r, 4, e_results[3], ptg_name(GREETING) + ptg_str(" world") + ptg_op(PTG_CONCAT));
    }
    xlsb_formula_err(data, 5, 4, 0x1D, ptg_name(MOVING));
    xlsb_pane(data, 1, 2, 2, 1, 0, true);
    XlsbSheet& other = xlsb_sheet(b, "Other");
    xlsb_real(other, 0, 0, 7);
    xlsb_formula_num(other, 0, 1, 14, ptg_name(LOCAL) + ptg_int(2) + ptg_op(PTG_MUL));
    xlsb_pane(other, 2400, 1200, 5, 3, 0, false);
    return b;
}

std::string shown(const Sheet& s, uint64_t row, uint64_t col) {
    const Cell& c = cell_at(s, row - s.origin_row, col - s.origin_col);
    return c.kind == CellKind::Number ? general_number_text(c.number) : cell_display_text(c);
}

TEST(XlsbNamesPanes, NamesAndPanesAsTheXlsxTwinHasThem) {
    TempDir dir;
    const fs::path book = dir.path / "names.xlsb";
    write_file_text(book, xlsb_book_bytes(names_book()));
    Workbook wb;
    open_file(wb, book);
    ASSERT_FALSE(wb.error_notice) << *wb.error_notice;
    std::map<std::string, std::string> got;  // name: scope, text, hidden
    for (const DefinedName& n : wb.defined_names) got[n.name] = "[" + n.scope + "] " + n.text + (n.hidden ? " hidden" : "");
    const std::map<std::string, std::string> want = {
        {"RevRange", "[] 'Data Sheet'!$B$2:$B$5"}, {"CostCol", "[] 'Data Sheet'!$C:$C"},
        {"TopRow", "[] 'Data Sheet'!$2:$2"},       {"FirstRev", "[] 'Data Sheet'!$B$2"},
        {"Rate", "[] 0.25"},                       {"Greeting", "[] \"hello\" hidden"},
        {"Local", "[Other] Other!$A$1"},           {"Moving", "[] OFFSET('Data Sheet'!$B$2,1,0)"},
    };
    EXPECT_EQ(got, want);

    // Frozen at B3 on the first sheet; the second keeps its split, in worksheet cells.
    const Sheet& data = wb.sheets.at(0);
    EXPECT_EQ(data.frozen_rows + data.origin_row, 2u);
    EXPECT_EQ(data.frozen_cols + data.origin_col, 1u);
    EXPECT_FALSE(data.pane_split);
    EXPECT_EQ(wb.sheets.at(1).frozen_rows + wb.sheets.at(1).frozen_cols, 0u);
    EXPECT_EQ(wb.sheets.at(1).pane_split, (PaneSplit{2400, 1200, CellKey{5, 3}, SheetPane::BottomRight}));

    // The names evaluate as the references they stand for and follow their cells.
    EXPECT_EQ(cell_input_text(data, 0 - data.origin_row, 4 - data.origin_col), "=SUM(RevRange)");
    recalc_all_sheets(wb);
    EXPECT_EQ(shown(wb.sheets[0], 0, 4), "460");
    EXPECT_EQ(shown(wb.sheets[0], 1, 4), "260");
    EXPECT_EQ(shown(wb.sheets[0], 2, 4), "420");
    EXPECT_EQ(shown(wb.sheets[0], 3, 4), "25");
    EXPECT_EQ(shown(wb.sheets[0], 4, 4), "hello world");
    EXPECT_EQ(shown(wb.sheets[1], 0, 1), "14");
    set_cell_from_input(wb.sheets[0], 2 - data.origin_row, 1 - data.origin_col, "200");
    recalc_edited_range(wb, 0, 2 - data.origin_row, 1 - data.origin_col, 2 - data.origin_row, 1 - data.origin_col);
    EXPECT_EQ(shown(wb.sheets[0], 0, 4), "540");

    if (run_command("python3 -c 'import openpyxl' 2>/dev/null") != 0) GTEST_SKIP() << "openpyxl missing";
    const fs::path saved = dir.path / "saved.xlsx";
    ASSERT_EQ(save_workbook(wb, saved), std::nullopt);
    const std::string source = QX_SOURCE_DIR;
    std::string out;
    EXPECT_EQ(run_command("python3 " + source + "/tests/files/peers/openpyxl_same_book.py '" + source +
                              "/tests/files/fixtures/names.xlsx' '" + saved.string() + "' sheets names 2>&1",
                          &out),
              0)
        << out;
    ASSERT_EQ(run_command("python3 -c \"import openpyxl, sys\n"
                          "wb = openpyxl.load_workbook(sys.argv[1])\n"
                          "p = wb['Other'].sheet_view.pane\n"
                          "print(wb['Data Sheet'].freeze_panes, p.xSplit, p.ySplit, p.topLeftCell, p.activePane, p.state)\" '" +
                              saved.string() + "' 2>&1",
                          &out),
              0)
        << out;
    EXPECT_EQ(out, "B3 2400.0 1200.0 D6 bottomRight split\n");
}

// LibreOffice reads the same names, each with its scope, from the book: the record layout
// is the one it knows. (It takes no name's formula from the tests' writer, as the twin of
// XlsbReader.LibreOfficeReadsTheSameSheets shows; the texts are checked above.)
TEST(XlsbNamesPanes, LibreOfficeReadsTheSameNames) {
    if (!have_program("soffice")) GTEST_SKIP() << "soffice missing";
    if (run_command("python3 -c 'import openpyxl' 2>/dev/null") != 0) GTEST_SKIP() << "openpyxl missing";
    TempDir dir;
    const fs::path book = dir.path / "src" / "names.xlsb";
    fs::create_directories(book.parent_path());
    write_file_text(book, xlsb_book_bytes(names_book()));
    run_command(soffice_convert_command({book}, "xlsx", dir.path / "lo", dir.path / "profile"));
    ASSERT_TRUE(peer_outputs_exist({book}, dir.path / "lo", "xlsx"));
    std::string out;
    ASSERT_EQ(run_command("python3 -c \"import openpyxl, sys\n"
                          "wb = openpyxl.load_workbook(sys.argv[1])\n"
                          "names = sorted(['[]' + n for n in wb.defined_names] +\n"
                          "               ['[' + ws.title + ']' + n for ws in wb.worksheets for n in ws.defined_names])\n"
                          "print(' '.join(names))\" '" +
                              (dir.path / "lo" / "names.xlsx").string() + "' 2>&1",
                          &out),
              0)
        << out;
    Workbook ours;
    open_file(ours, book);
    ASSERT_FALSE(ours.error_notice) << *ours.error_notice;
    std::vector<std::string> names;
    for (const DefinedName& n : ours.defined_names) names.push_back("[" + n.scope + "]" + n.name);
    std::sort(names.begin(), names.end());
    std::string want;
    for (const std::string& n : names) want += (want.empty() ? "" : " ") + n;
    EXPECT_EQ(out, want + "\n");
}

// A name's record: a built-in name takes its "_xlnm." prefix; a name of a sheet that is not
// there, or whose formula cannot be read, is left out, and the rest are kept.
TEST(XlsbNamesPanes, NamesTheReaderCannotPlaceAreLeftOut) {
    XlsbBook b;
    xlsb_real(xlsb_sheet(b, "S"), 0, 0, 1);
    b.names = {
        {"Print_Area", abs_area3d(0, 0, 9, 0, 3), 0, false, true},
        {"_xlnm._FilterDatabase", abs_area3d(0, 0, 9, 0, 0), 0, true, true},
        {"Elsewhere", ptg_num(1), 5},
        {"Broken", std::string(1, char(0xFF))},
        {"Kept", ptg_int(3)},
    };
    TempDir dir;
    const fs::path path = dir.path / "b.xlsb";
    write_file_text(path, xlsb_book_bytes(b));
    SpreadsheetReaderOpen o = open_spreadsheet_reader(path);
    ASSERT_TRUE(o.reader) << o.error;
    std::vector<std::string> got;
    for (const DefinedName& n : spreadsheet_defined_names(*o.reader))
        got.push_back(n.name + " [" + n.scope + "] " + n.text + (n.hidden ? " hidden" : ""));
    EXPECT_EQ(got, (std::vector<std::string>{"_xlnm.Print_Area [S] S!$A$1:$D$10", "_xlnm._FilterDatabase [S] S!$A$1:$A$10 hidden",
                                             "Kept [] 3"}));
}

std::string pane_text(const XlsbSheetPane& p) {
    std::string s = std::to_string(p.rows) + "," + std::to_string(p.cols);
    if (p.split) {
        s += " split " + std::to_string(int64_t(p.split->x_twips)) + "," + std::to_string(int64_t(p.split->y_twips));
        s += p.split->top_left ? " " + std::to_string(p.split->top_left->row) + ":" + std::to_string(p.split->top_left->col)
                               : std::string(" -");
        s += " " + std::string(sheet_pane_name(p.split->active));
    }
    return s;
}

// The first view's Pane record, frozen or split, as the .xlsx reader reads a pane element.
TEST(XlsbNamesPanes, PaneOfTheFirstView) {
    auto part_with = [](const std::string& views) {
        return xlsb_record(129, "") + views + xlsb_record(145, "") + xlsb_record(146, "") + xlsb_record(130, "");
    };
    auto views_of = [](double x, double y, uint32_t top, uint32_t left, uint32_t active, bool frozen) {
        XlsbSheet s;
        xlsb_pane(s, x, y, top, left, active, frozen);
        return s.views;
    };
    struct Case {
        const char* what;
        std::string views;
        const char* want;
    } cases[] = {
        {"frozen rows and columns", views_of(1, 2, 2, 1, 0, true), "2,1"},
        {"frozen past the worksheet", views_of(20000, 2e6, 0, 0, 0, true), "0,0"},
        {"a split", views_of(2400, 1200, 5, 3, 2, false), "0,0 split 2400,1200 5:3 bottomLeft"},
        {"a split across, its first cell past the worksheet, an unknown pane", views_of(900, -4, 2000000, 0, 9, false),
         "0,0 split 900,0 - topLeft"},
        {"a split of no distance", views_of(0, 0, 1, 1, 0, false), "0,0"},
        {"no views", "", "0,0"},
        {"a short pane record is passed over",
         xlsb_record(133, "") + xlsb_record(137, std::string(30, '\0')) + xlsb_record(151, std::string(12, '\0')) +
             xlsb_record(138, "") + xlsb_record(134, ""),
         "0,0"},
        {"only the first view counts",
         // A view without a pane, then one with: the second's records without the
         // BeginWsViews and EndWsViews around them (three bytes each).
         xlsb_record(133, "") + xlsb_record(137, std::string(30, '\0')) + xlsb_record(138, "") +
             views_of(1, 1, 1, 1, 0, true).substr(3, views_of(1, 1, 1, 1, 0, true).size() - 6) + xlsb_record(134, ""),
         "0,0"},
    };
    for (const Case& c : cases) {
        XlsbSheetPane p;
        EXPECT_TRUE(xlsb_read_sheet_pane(part_with(c.views), p)) << c.what;
        EXPECT_EQ(pane_text(p), c.want) << c.what;
    }
    // Bytes that end inside the views ask for more of the part.
    XlsbSheetPane p;
    const std::string part = part_with(views_of(1, 2, 2, 1, 0, true));
    EXPECT_FALSE(xlsb_read_sheet_pane(std::string_view(part).substr(0, 20), p));
}

// A pane read from a part larger than the first chunk read, and a sheet with no part.
TEST(XlsbNamesPanes, PaneOfABigPartAndOfAMissingOne) {
    XlsbBook b;
    XlsbSheet& s = xlsb_sheet(b, "Big");
    // Views past the first 16 KiB: a long run of records nothing reads comes first.
    s.views = std::string();
    for (int i = 0; i < 3000; ++i) s.views += xlsb_record(147, std::string(8, char(i)));
    XlsbSheet tmp;
    xlsb_pane(tmp, 3, 4, 4, 3, 0, true);
    s.views += tmp.views;
    for (uint32_t r = 0; r < 2000; ++r) xlsb_real(s, r, 0, r);
    xlsb_sheet(b, "Gone");
    TempDir dir;
    const fs::path path = dir.path / "big.xlsb";
    write_file_text(path, xlsb_book_bytes(b, {{"xl/worksheets/sheet2.bin", ""}}));
    SpreadsheetReaderOpen o = open_spreadsheet_reader(path);
    ASSERT_TRUE(o.reader) << o.error;
    SpreadsheetFrozenPane big = spreadsheet_frozen_pane(*o.reader, "Big");
    EXPECT_EQ(big.rows, 4u);
    EXPECT_EQ(big.cols, 3u);
    SpreadsheetFrozenPane gone = spreadsheet_frozen_pane(*o.reader, "Gone");
    EXPECT_EQ(gone.rows + gone.cols, 0u);
    EXPECT_FALSE(gone.split);
    EXPECT_EQ(spreadsheet_frozen_pane(*o.reader, "No such sheet").rows, 0u);
}

}  // namespace
