// The .xlsb reader over books of the tests' own writer, checked against what
// LibreOffice reads from the same files.
#include <gtest/gtest.h>

#include "files/biff/xlsb_fixture.h"
#include "files/biff/xlsb_reader.h"
#include "files/load/load_workbook.h"
#include "files/load/spreadsheet_reader.h"
#include "files/peer_books.h"
#include "files/workbook_twins.h"

namespace {

enum : uint8_t { ERR_DIV0 = 0x07, ERR_NA = 0x2A };

// Two worksheets (the second hidden) with every cell kind, date formats, and formulas
// of every token family the engine reads, shared formulas and an array formula.
XlsbBook sample_book(bool date1904) {
    XlsbBook b;
    b.date1904 = date1904;
    b.strings = {"Name", "two"};
    b.formats = {{164, "yyyy-mm-dd hh:mm"}, {165, "[h]:mm:ss"}};
    b.cell_formats = {0, 14, 164, 165, 20};
    std::string rate;
    rate += char(0x3A);
    put_u16(rate, 0);
    put_u32(rate, 1);
    put_u16(rate, 0);  // Data!$A$2
    b.names = {{"Rate", rate}};
    XlsbSheet& s = xlsb_sheet(b, "Data");
    xlsb_isst(s, 0, 0, 0);
    xlsb_text(s, 0, 1, "Value \xC3\xBC");
    xlsb_bool(s, 0, 2, true);
    xlsb_error(s, 0, 3, ERR_DIV0);
    xlsb_real(s, 1, 0, 1.5);
    xlsb_real(s, 1, 1, 45000, 1);
    xlsb_formula_num(s, 1, 2, 9.5, ptg_ref(1, 0) + ptg_ref(2, 0) + ptg_int(2) + ptg_op(PTG_MUL) + ptg_op(PTG_ADD));
    xlsb_formula_exp(s, 1, 3, 15, 1, 3);
    xlsb_shared(s, 1, 3, 3, 3, ptg_refn(0, -3) + ptg_int(10) + ptg_op(PTG_MUL));
    xlsb_formula_exp(s, 1, 4, 13.5, 1, 4);
    xlsb_array(s, 1, 1, 4, 4, ptg_area(1, 0, 3, 0, true, 0x65) + ptg_int(2) + ptg_op(PTG_MUL) + ptg_funcvar(1, 4));
    xlsb_rk(s, 2, 0, (4u << 2) | 2);              // the integer 4
    xlsb_real(s, 2, 1, 45000.75, 2);
    xlsb_formula_num(s, 2, 2, 6.75, ptg_area(1, 0, 3, 0) + ptg_funcvar(1, 4));
    xlsb_formula_exp(s, 2, 3, 40, 1, 3);
    xlsb_rk(s, 3, 0, (125u << 2) | 3);            // 1.25, stored as 125 / 100
    xlsb_real(s, 3, 1, 1.5, 3);
    xlsb_formula_str(s, 3, 2, "big", ptg_ref(1, 0) + ptg_int(1) + ptg_op(PTG_GT) + ptg_str("big") + ptg_str("small") +
                                        ptg_funcvar(3, 1));
    xlsb_formula_exp(s, 3, 3, 12.5, 1, 3);
    xlsb_real(s, 4, 1, 0.25, 4);                  // a time of day
    xlsb_formula_num(s, 4, 2, 0.5, ptg_ref(1, 0) + ptg_int(3) + ptg_op(PTG_DIV) + ptg_int(2) + ptg_func(27));
    xlsb_isst(s, 4, 0, 1);
    xlsb_formula_num(s, 5, 2, 10, ptg_ref3d(1, 0, 0) + ptg_int(2) + ptg_op(PTG_MUL));
    xlsb_formula_num(s, 6, 2, 0.015, ptg_ref(1, 0) + ptg_op(PTG_PERCENT));
    xlsb_formula_num(s, 7, 2, 2.25, ptg_ref(1, 0) + ptg_op(PTG_UMINUS) + ptg_int(2) + ptg_op(PTG_POWER));
    xlsb_formula_num(s, 8, 2, 11, ptg_ref(1, 0) + ptg_ref(2, 0) + ptg_op(PTG_ADD) + ptg_op(PTG_PAREN) + ptg_int(2) +
                                      ptg_op(PTG_MUL));
    xlsb_formula_str(s, 9, 2, "ab", ptg_str("a") + ptg_str("b") + ptg_op(PTG_CONCAT));
    xlsb_formula_num(s, 10, 2, 2.25, ptg_area(1, 0, 3, 0, false) + ptg_funcvar(1, 5));
    xlsb_formula_num(s, 11, 2, 6.75, ptg_area(0, 0, 1048575, 0) + ptg_funcvar(1, 4));
    xlsb_formula_num(s, 12, 2, 0, ptg_int(1) + ptg_int(0) + ptg_op(PTG_DIV) + ptg_int(0) + ptg_func(480));
    xlsb_formula_num(s, 13, 2, 2.25, ptg_ref(1, 0) + ptg_name(1) + ptg_op(PTG_MUL));
    xlsb_formula_bool(s, 14, 2, true, ptg_ref(1, 0) + ptg_num(1.25) + ptg_op(PTG_GE));
    xlsb_formula_err(s, 15, 2, ERR_DIV0, ptg_int(1) + ptg_int(0) + ptg_op(PTG_DIV));
    xlsb_formula_num(s, 16, 2, 3, ptg_str("abc") + ptg_func(32));
    XlsbSheet& t = xlsb_sheet(b, "Second");
    t.state = 1;
    xlsb_real(t, 0, 0, 5);
    xlsb_error(t, 2, 1, ERR_NA);
    return b;
}

Workbook load(const std::filesystem::path& p) {
    Workbook wb = new_workbook_record();
    load_workbook(wb, p);
    return wb;
}

std::string formula_at(const FormulaRange& r, uint32_t row, uint32_t col) {
    for (const FormulaCell& c : r.cells)
        if (c.row == row && c.col == col) return c.text;
    return "(none)";
}

const ReaderCell* cell_at(const ValueRange& r, uint32_t row, uint32_t col) {
    for (const ReaderCell& c : r.cells)
        if (c.row == row && c.col == col) return &c;
    return nullptr;
}

TEST(XlsbReader, ReadsSheetsValuesAndFormulas) {
    TempDir dir;
    std::filesystem::path path = dir.path / "book.xlsb";
    write_file_text(path, xlsb_book_bytes(sample_book(false)));
    SpreadsheetReaderOpen o = open_spreadsheet_reader(path);
    ASSERT_TRUE(o.reader) << o.error;
    const std::vector<XlsxSheetMetadata>& sheets = spreadsheet_sheets(*o.reader);
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_EQ(sheets[0].name, "Data");
    EXPECT_EQ(sheets[1].visibility, SheetVisibility::Hidden);
    ValueRange v;
    FormulaRange f;
    std::string error;
    ASSERT_TRUE(spreadsheet_value_range(*o.reader, "Data", v, error)) << error;
    ASSERT_TRUE(spreadsheet_formula_range(*o.reader, "Data", f, error)) << error;
    EXPECT_EQ(reader_cell_text(v, *cell_at(v, 0, 0)), "Name");
    EXPECT_EQ(reader_cell_text(v, *cell_at(v, 0, 1)), "Value \xC3\xBC");
    EXPECT_EQ(cell_at(v, 0, 3)->kind, ReaderValueKind::Error);
    EXPECT_EQ(cell_at(v, 2, 0)->number, 4);
    EXPECT_EQ(cell_at(v, 3, 0)->number, 1.25);
    EXPECT_EQ(cell_at(v, 1, 1)->kind, ReaderValueKind::DateTime);
    EXPECT_EQ(cell_at(v, 3, 1)->kind, ReaderValueKind::DateTime);  // a duration
    EXPECT_EQ(cell_at(v, 1, 0)->kind, ReaderValueKind::Float);
    EXPECT_EQ(formula_at(f, 1, 2), "A2+A3*2");
    EXPECT_EQ(formula_at(f, 2, 3), "A3*10");  // shared, expanded at its cell
    EXPECT_EQ(formula_at(f, 1, 4), "SUM(A2:A4*2)");
    EXPECT_EQ(formula_at(f, 5, 2), "Second!A1*2");
    EXPECT_EQ(formula_at(f, 11, 2), "SUM(A:A)");
    EXPECT_EQ(formula_at(f, 13, 2), "A2*Rate");
    EXPECT_EQ(v.start_row, 0u);
    EXPECT_EQ(v.end_row, 16u);
}

// The 1904 system moves date-times by 1462 days, but not durations or times of day.
TEST(XlsbReader, DateSystem1904MovesOnlyDateTimes) {
    TempDir dir;
    std::filesystem::path path = dir.path / "book.xlsb";
    write_file_text(path, xlsb_book_bytes(sample_book(true)));
    SpreadsheetReaderOpen o = open_spreadsheet_reader(path);
    ASSERT_TRUE(o.reader) << o.error;
    ValueRange v;
    std::string error;
    ASSERT_TRUE(spreadsheet_value_range(*o.reader, "Data", v, error)) << error;
    EXPECT_EQ(cell_at(v, 1, 1)->number, 45000 + 1462);
    EXPECT_EQ(cell_at(v, 2, 1)->number, 45000.75 + 1462);
    EXPECT_EQ(cell_at(v, 3, 1)->number, 1.5);
    EXPECT_EQ(cell_at(v, 4, 1)->number, 0.25);
}

// What the format allows but a reader must not trust: string indexes past the table,
// positions past the worksheet, shared-formula pointers without an anchor, chart sheets.
TEST(XlsbReader, OutOfRangeCellsAndChartSheets) {
    XlsbBook b;
    b.strings = {"only"};
    XlsbSheet& s = xlsb_sheet(b, "S");
    xlsb_isst(s, 0, 0, 5);
    xlsb_isst(s, 0, 1, 0);
    xlsb_real(s, 0, 20000, 1);
    xlsb_real(s, 2000000, 0, 1);
    xlsb_formula_exp(s, 1, 0, 7, 1, 0);  // no shared record follows: no formula, the value stays
    xlsb_sheet(b, "Chart").folder = "chartsheets";
    TempDir dir;
    write_file_text(dir.path / "b.xlsb", xlsb_book_bytes(b));
    SpreadsheetReaderOpen o = open_spreadsheet_reader(dir.path / "b.xlsb");
    ASSERT_TRUE(o.reader) << o.error;
    EXPECT_EQ(spreadsheet_sheets(*o.reader)[1].kind, SheetKind::ChartSheet);
    ValueRange v;
    FormulaRange f;
    std::string error;
    ASSERT_TRUE(spreadsheet_value_range(*o.reader, "S", v, error)) << error;
    ASSERT_TRUE(spreadsheet_formula_range(*o.reader, "S", f, error)) << error;
    ASSERT_EQ(v.cells.size(), 2u);
    EXPECT_EQ(v.cells[0].col, 1u);
    EXPECT_EQ(v.cells[1].number, 7);
    EXPECT_TRUE(f.cells.empty());
    ASSERT_TRUE(spreadsheet_value_range(*o.reader, "Chart", v, error)) << error;
    EXPECT_TRUE(value_range_empty(v));
    EXPECT_FALSE(spreadsheet_value_range(*o.reader, "Nope", v, error));
    EXPECT_EQ(error, "sheet 'Nope' not found");
}

// Cells that point past the string table, or into a book without one, load empty and the
// load says how many, in the words the .xlsx loads use; every sheet's cells are counted.
TEST(XlsbReader, MissingStringsAreCountedInTheLoadNote) {
    struct Case {
        const char* label;
        std::vector<std::string> strings;
        uint64_t missing;  // 0: no note
    } cases[] = {
        {"no table", {}, 4},
        {"a short table", {"one"}, 3},
        {"every string there", {"one", "two", "three"}, 0},
    };
    TempDir dir;
    for (const Case& k : cases) {
        XlsbBook b;
        b.strings = k.strings;
        XlsbSheet& s = xlsb_sheet(b, "S");
        xlsb_isst(s, 0, 0, 0);
        xlsb_isst(s, 0, 1, 1);
        xlsb_isst(s, 1, 0, 2);
        xlsb_real(s, 1, 1, 4);
        XlsbSheet& t = xlsb_sheet(b, "T");
        xlsb_isst(t, 0, 0, 2);
        write_file_text(dir.path / "strings.xlsb", xlsb_book_bytes(b));
        Workbook wb = load(dir.path / "strings.xlsb");
        ASSERT_FALSE(wb.error_notice) << k.label << ": " << *wb.error_notice;
        EXPECT_EQ(wb.sheets[0].grid[1][1].number, 4) << k.label;
        if (k.missing) {
            ASSERT_TRUE(wb.status_line) << k.label;
            EXPECT_EQ(*wb.status_line, "shared strings missing: " + std::to_string(k.missing) + " cells left empty") << k.label;
        } else {
            EXPECT_FALSE(wb.status_line) << k.label << ": " << *wb.status_line;
        }
    }
}

// A book of thousands of sheets: each is found by its own name and reads its own cells.
TEST(XlsbReader, ThousandsOfSheetsEachReadTheirOwnCells) {
    XlsbBook b;
    const uint32_t sheets = 3000;
    for (uint32_t i = 0; i < sheets; ++i) xlsb_real(xlsb_sheet(b, "S" + std::to_string(i)), 0, 0, i);
    TempDir dir;
    write_file_text(dir.path / "many.xlsb", xlsb_book_bytes(b));
    Workbook wb = load(dir.path / "many.xlsb");
    ASSERT_FALSE(wb.error_notice) << *wb.error_notice;
    ASSERT_EQ(wb.sheets.size(), sheets);
    for (uint32_t i = 0; i < sheets; i += 37) {
        EXPECT_EQ(wb.sheets[i].name, "S" + std::to_string(i));
        EXPECT_EQ(wb.sheets[i].grid[0][0].number, i);
    }
}

// Damaged parts fail the open or the sheet with a plain message, never a crash; a
// formula whose tokens cannot be read is left out and the cell keeps its value.
TEST(XlsbReader, DamagedPartsGiveAClearError) {
    XlsbBook b = sample_book(false);
    std::string sheet = xlsb_sheet_part(b.sheets[0]);
    std::string workbook = xlsb_workbook_part(b);
    std::string big_string = xlsb_cell_head(0, 0);
    put_u32(big_string, 0x7FFFFFFF);
    std::string huge_record;
    huge_record += char(0x85);
    huge_record += char(0x00);  // type 5 written in two bytes
    huge_record += "\xFF\xFF\xFF\x7F";
    struct Case {
        const char* label;
        const char* part;
        std::string bytes;
        bool fails_open;
        const char* error_part;
    } cases[] = {
        {"workbook cut in a record", "xl/workbook.bin", workbook.substr(0, workbook.size() / 2), true, "the workbook part is damaged"},
        {"sheet cut in a record", "xl/worksheets/sheet1.bin", sheet.substr(0, sheet.size() - 7), false, "runs past the end"},
        {"record longer than the part", "xl/worksheets/sheet1.bin", xlsb_record(145, "") + huge_record, false,
         "runs past the end"},
        {"string longer than its record", "xl/worksheets/sheet1.bin", xlsb_record(6, big_string), false, "too short"},
        {"cell record too short", "xl/worksheets/sheet1.bin", xlsb_record(5, "abc"), false, "record 5 is too short"},
        {"header cut off", "xl/worksheets/sheet1.bin", std::string("\x85", 1), false, "cut off"},
        {"type of three bytes", "xl/worksheets/sheet1.bin", std::string("\x85\x85\x05\x00", 4), false, "longer than two bytes"},
        {"styles cut", "xl/styles.bin", xlsb_styles_part(b).substr(0, 40), true, "the styles part is damaged"},
        {"strings cut", "xl/sharedStrings.bin", xlsb_strings_part(b).substr(0, 20), true, "the shared strings part is damaged"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::filesystem::path path = dir.path / "bad.xlsb";
        write_file_text(path, xlsb_book_bytes(b, {{c.part, c.bytes}}));
        Workbook wb = load(path);
        ASSERT_TRUE(wb.error_notice) << c.label;
        EXPECT_NE(wb.error_notice->find(c.error_part), std::string::npos) << c.label << ": " << *wb.error_notice;
        EXPECT_EQ(wb.error_notice->rfind(c.fails_open ? "Failed to open workbook: " : "Failed to read sheet 'Data': ", 0), 0u)
            << c.label << ": " << *wb.error_notice;
    }
    // A missing worksheet part names the part.
    write_file_text(dir.path / "gone.xlsb", xlsb_book_bytes(b, {{"xl/worksheets/sheet2.bin", ""}}));
    Workbook gone = load(dir.path / "gone.xlsb");
    ASSERT_TRUE(gone.error_notice);
    EXPECT_NE(gone.error_notice->find("xl/worksheets/sheet2.bin is missing"), std::string::npos) << *gone.error_notice;
    // An unknown token: the formula goes, its cached value stays.
    XlsbBook t;
    XlsbSheet& s = xlsb_sheet(t, "S");
    xlsb_formula_num(s, 0, 0, 42, std::string{char(0x18), char(0x19), 0, 0});
    write_file_text(dir.path / "token.xlsb", xlsb_book_bytes(t));
    Workbook wb = load(dir.path / "token.xlsb");
    ASSERT_FALSE(wb.error_notice) << *wb.error_notice;
    ASSERT_EQ(wb.sheets.size(), 1u);
    EXPECT_EQ(wb.sheets[0].grid[0][0].number, 42);
    EXPECT_TRUE(wb.sheets[0].formulas.empty());
}

// The writer's books are checked against LibreOffice, which reads .xlsb: the .xlsx it
// makes from each loads to the same Sheets (an .xlsb gets no layout).
TEST(XlsbReader, LibreOfficeReadsTheSameSheets) {
    if (!have_program("soffice")) GTEST_SKIP() << "soffice missing";
    TempDir dir;
    std::vector<std::filesystem::path> books = {dir.path / "src" / "sample_1900.xlsb", dir.path / "src" / "sample_1904.xlsb"};
    std::filesystem::create_directories(dir.path / "src");
    write_file_text(books[0], xlsb_book_bytes(sample_book(false)));
    write_file_text(books[1], xlsb_book_bytes(sample_book(true)));
    run_command(soffice_convert_command(books, "xlsx", dir.path / "lo", dir.path / "profile"));
    ASSERT_TRUE(peer_outputs_exist(books, dir.path / "lo", "xlsx"));
    const std::set<std::string> allowed = {
        // LibreOffice writes boolean and error constants as formulas (=TRUE, =#DIV/0!).
        "Data!C1", "Data!D1", "Second!B3",
        // It keeps a formula's boolean result as the number 1.
        "Data!C15",
        // It does not take the writer's defined name (its twin says =A2*#NAME?); the
        // name's text is checked above.
        "Data!C14",
    };
    for (const auto& b : books) {
        Workbook ours = load(b);
        Workbook twin = load(dir.path / "lo" / (b.stem().string() + ".xlsx"));
        TwinTally t = expect_twin_sheets(ours, twin, b.stem().string(), allowed, [](std::string f) {
            return twin_replace_outside_strings(twin_replace_outside_strings(std::move(f), "TRUE()", "TRUE"), "FALSE()", "FALSE");
        });
        EXPECT_GT(t.cells, 30u);
        EXPECT_GT(t.formulas, 15u);
    }
}

}  // namespace
