// The .xls reader: books of the tests' own writer for every record and for damaged
// files, and .xls files LibreOffice and gnumeric save, against their .xlsx twins.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>

#include "files/biff/compound_file.h"
#include "files/biff/xls_fixture.h"
#include "files/biff/xls_reader.h"
#include "files/load/load_workbook.h"
#include "files/load/spreadsheet_reader.h"
#include "files/peer_books.h"
#include "files/workbook_twins.h"

namespace {

Workbook load(const std::filesystem::path& p) {
    Workbook wb = new_workbook_record();
    load_workbook(wb, p);
    return wb;
}

const ReaderCell* cell_at(const ValueRange& r, uint32_t row, uint32_t col) {
    for (const ReaderCell& c : r.cells)
        if (c.row == row && c.col == col) return &c;
    return nullptr;
}
std::string formula_at(const FormulaRange& r, uint32_t row, uint32_t col) {
    for (const FormulaCell& c : r.cells)
        if (c.row == row && c.col == col) return c.text;
    return "(none)";
}

// Every cell record, a string table and a formula text split over CONTINUE records,
// shared and array formulas, date formats, a hidden sheet and a chart sheet.
XlsBook sample_book(bool date1904) {
    XlsBook b;
    b.date1904 = date1904;
    b.strings = {"Name", "two"};
    b.formats = {{164, "yyyy-mm-dd hh:mm"}, {165, "[h]:mm"}};
    b.xf_formats = {0, 14, 164, 165, 20};
    XlsBookSheet& s = xls_sheet(b, "Data");
    s.records += xls_labelsst(0, 0, 0);
    s.records += xls_record(0x0204, xls_cell(0, 1, 0) + xls_string("caf\xE9"));
    s.records += xls_boolerr(0, 2, 1, false);
    s.records += xls_boolerr(0, 3, 0x07, true);
    s.records += xls_record(0x0201, xls_cell(0, 4, 0));  // blank: no value
    s.records += xls_number(1, 0, 1.5);
    s.records += xls_number(1, 1, 45000, 1);
    s.records += xls_number(2, 1, 45000.75, 2);
    s.records += xls_number(3, 1, 1.5, 3);
    s.records += xls_number(4, 1, 0.25, 4);
    s.records += xls_rk(2, 0, (4u << 2) | 2);
    std::string mulrk = xls_cell(3, 0, 0).substr(0, 4);
    put_u16(mulrk, 0);
    put_u32(mulrk, (125u << 2) | 3);  // 1.25
    put_u16(mulrk, 3);
    put_u32(mulrk, (7u << 2) | 2);
    put_u16(mulrk, 1);
    s.records += xls_record(0x00BD, mulrk);  // A4 and B4; B4 replaces the NUMBER before it
    // C2 = A2+A3*2; D2:D4 shared = A2*10; E2 array {=SUM(A2:A4*2)}.
    s.records += xls_formula(1, 2, xls_number_value(9.5), ptg8_ref(1, 0) + ptg8_ref(2, 0) + ptg_int(2) + ptg_op(PTG_MUL) +
                                                               ptg_op(PTG_ADD));
    s.records += xls_formula(1, 3, xls_number_value(15), ptg8_exp(1, 3));
    std::string shr;
    put_u16(shr, 1);
    put_u16(shr, 3);
    put_u8(shr, 3);
    put_u8(shr, 3);
    put_u8(shr, 0);
    put_u8(shr, 3);
    std::string shr_tokens = ptg8_refn(0, -3) + ptg_int(10) + ptg_op(PTG_MUL);
    put_u16(shr, (uint16_t)shr_tokens.size());
    s.records += xls_record(0x04BC, shr + shr_tokens);
    s.records += xls_formula(2, 3, xls_number_value(40), ptg8_exp(1, 3));
    s.records += xls_formula(3, 3, xls_number_value(12.5), ptg8_exp(1, 3));
    s.records += xls_formula(1, 4, xls_number_value(13.5), ptg8_exp(1, 4));
    std::string arr;
    put_u16(arr, 1);
    put_u16(arr, 1);
    put_u8(arr, 4);
    put_u8(arr, 4);
    put_u16(arr, 0);
    put_u32(arr, 0);
    std::string arr_tokens = ptg8_area(1, 0, 3, 0, 0x65) + ptg_int(2) + ptg_op(PTG_MUL) + ptg_funcvar(1, 4);
    put_u16(arr, (uint16_t)arr_tokens.size());
    s.records += xls_record(0x0221, arr + arr_tokens);
    // A text result in a STRING record cut by a CONTINUE that switches to UTF-16.
    s.records += xls_formula(3, 2, xls_formula_value(0, 0),
                             ptg8_ref(1, 0) + ptg_int(1) + ptg_op(PTG_GT) + ptg8_str("big") + ptg8_str("small") + ptg_funcvar(3, 1));
    std::string str;
    put_u16(str, 5);
    put_u8(str, 0);
    str += "bi";
    std::string cont = std::string(1, char(1)) + utf16le("g\xC3\xA9!");
    s.records += xls_record(0x0207, str) + xls_record(0x003C, cont);
    s.records += xls_formula(4, 2, xls_formula_value(1, 1), ptg8_ref(1, 0) + ptg_num(1.25) + ptg_op(PTG_GE));
    s.records += xls_formula(5, 2, xls_formula_value(2, 0x07), ptg_int(1) + ptg_int(0) + ptg_op(PTG_DIV));
    s.records += xls_formula(6, 2, xls_formula_value(3, 0), ptg8_str(""));
    std::string ref3d{char(0x3A)};
    put_u16(ref3d, 1);
    put_u16(ref3d, 0);
    put_u16(ref3d, 0xC000);
    s.records += xls_formula(7, 2, xls_number_value(10), ref3d + ptg_int(2) + ptg_op(PTG_MUL));
    s.records += xls_formula(8, 2, xls_number_value(6.75), ptg8_area(0, 0, 65535, 0) + ptg_funcvar(1, 4));
    s.records += xls_labelsst(8, 0, 1);
    XlsBookSheet& t = xls_sheet(b, "Second");
    t.state = 1;
    t.records += xls_number(0, 0, 5);
    xls_sheet(b, "Chart").type = 2;
    return b;
}

std::filesystem::path write_book(const TempDir& dir, const std::string& name, const std::string& bytes) {
    std::filesystem::path p = dir.path / name;
    write_file_text(p, bytes);
    return p;
}

TEST(XlsReader, ReadsEveryCellRecordAndFormula) {
    TempDir dir;
    std::filesystem::path path = write_book(dir, "book.xls", compound_file_bytes(xls_stream(sample_book(false))));
    SpreadsheetReaderOpen o = open_spreadsheet_reader(path);
    ASSERT_TRUE(o.reader) << o.error;
    const std::vector<XlsxSheetMetadata>& sheets = spreadsheet_sheets(*o.reader);
    ASSERT_EQ(sheets.size(), 3u);
    EXPECT_EQ(sheets[1].visibility, SheetVisibility::Hidden);
    EXPECT_EQ(sheets[2].kind, SheetKind::ChartSheet);
    ValueRange v;
    FormulaRange f;
    std::string error;
    ASSERT_TRUE(spreadsheet_value_range(*o.reader, "Data", v, error)) << error;
    ASSERT_TRUE(spreadsheet_formula_range(*o.reader, "Data", f, error)) << error;
    EXPECT_EQ(reader_cell_text(v, *cell_at(v, 0, 0)), "Name");
    EXPECT_EQ(reader_cell_text(v, *cell_at(v, 0, 1)), "caf\xC3\xA9");
    EXPECT_EQ(cell_at(v, 0, 2)->kind, ReaderValueKind::Bool);
    EXPECT_EQ(reader_cell_text(v, *cell_at(v, 0, 3)), "#DIV/0!");
    EXPECT_EQ(cell_at(v, 0, 4), nullptr);
    EXPECT_EQ(cell_at(v, 2, 0)->number, 4);
    EXPECT_EQ(cell_at(v, 3, 0)->number, 1.25);
    EXPECT_EQ(cell_at(v, 3, 1)->kind, ReaderValueKind::DateTime);  // MULRK's second cell keeps the duration format
    EXPECT_EQ(cell_at(v, 3, 1)->number, 7);
    EXPECT_EQ(cell_at(v, 1, 1)->kind, ReaderValueKind::DateTime);
    EXPECT_EQ(reader_cell_text(v, *cell_at(v, 3, 2)), "big\xC3\xA9!");
    EXPECT_TRUE(cell_at(v, 4, 2)->boolean);
    EXPECT_EQ(reader_cell_text(v, *cell_at(v, 5, 2)), "#DIV/0!");
    EXPECT_EQ(cell_at(v, 6, 2)->kind, ReaderValueKind::Text);
    EXPECT_EQ(reader_cell_text(v, *cell_at(v, 8, 0)), "two");
    EXPECT_EQ(formula_at(f, 1, 2), "A2+A3*2");
    EXPECT_EQ(formula_at(f, 1, 3), "A2*10");
    EXPECT_EQ(formula_at(f, 3, 3), "A4*10");
    EXPECT_EQ(formula_at(f, 1, 4), "SUM(A2:A4*2)");
    EXPECT_EQ(formula_at(f, 3, 2), "IF(A2>1,\"big\",\"small\")");
    EXPECT_EQ(formula_at(f, 7, 2), "Second!A1*2");
    EXPECT_EQ(formula_at(f, 8, 2), "SUM(A:A)");
    ASSERT_TRUE(spreadsheet_value_range(*o.reader, "Chart", v, error)) << error;
    EXPECT_TRUE(value_range_empty(v));
}

TEST(XlsReader, DateSystem1904MovesOnlyDateTimes) {
    TempDir dir;
    std::filesystem::path path = write_book(dir, "book.xls", compound_file_bytes(xls_stream(sample_book(true))));
    SpreadsheetReaderOpen o = open_spreadsheet_reader(path);
    ASSERT_TRUE(o.reader) << o.error;
    ValueRange v;
    std::string error;
    ASSERT_TRUE(spreadsheet_value_range(*o.reader, "Data", v, error)) << error;
    EXPECT_EQ(cell_at(v, 1, 1)->number, 45000 + 1462);
    EXPECT_EQ(cell_at(v, 2, 1)->number, 45000.75 + 1462);
    EXPECT_EQ(cell_at(v, 3, 1)->number, 7);  // a duration
    EXPECT_EQ(cell_at(v, 4, 1)->number, 0.25);
}

// A damaged compound file or workbook stream gives a clear error and no crash.
TEST(XlsReader, DamagedFilesGiveAClearError) {
    std::string stream = xls_stream(sample_book(false));
    std::string good = compound_file_bytes(stream);
    auto patch32 = [](std::string s, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) s[at + i] = char((v >> (8 * i)) & 0xFF);
        return s;
    };
    const size_t fat = 512, dir_entry1 = 1024 + 128;
    XlsBook filepass = sample_book(false);
    filepass.globals_extra = xls_record(0x002F, std::string(6, '\0'));
    std::string cut_record = xls_stream(sample_book(false));
    size_t eof_at = cut_record.find(xls_record(0x000A, ""));
    cut_record = cut_record.substr(0, eof_at) + std::string("\x06\x00\xFF\x7F", 4);
    struct Case {
        const char* label;
        std::string bytes;
        const char* error_part;
    } cases[] = {
        {"cut inside the header", good.substr(0, 300), "cut off inside its header"},
        {"cut inside the stream", good.substr(0, 2048), "more than the file holds"},
        {"stream chain loops", patch32(good, fat + 4 * 3, 3), "loops"},
        {"stream chain past the end", patch32(good, fat + 4 * 3, 100000), "points past the end of the file"},
        {"stream larger than the file", patch32(good, dir_entry1 + 120, 0x7FFFFFF0), "more than the file holds"},
        {"stream larger than its chain", patch32(good, dir_entry1 + 120, 5000), "larger than its sectors"},
        {"directory past the end", patch32(good, 48, 5000), "directory points past the end"},
        {"directory chain loops", patch32(good, fat + 4, 1), "directory chain loops"},
        {"more FAT sectors than the file", patch32(good, 44, 90000), "more sectors than the file holds"},
        {"FAT sector past the end", patch32(good, 76, 4000), "lies past the end of the file"},
        {"bad sector size", patch32(good, 30, 0x0006000D), "header is damaged"},
        {"no workbook stream", compound_file_bytes(stream, "Other"), "no workbook stream"},
        {"encrypted package", compound_file_bytes(stream, "EncryptedPackage"), "encrypted workbooks are not supported"},
        {"password record", compound_file_bytes(xls_stream(filepass)), "encrypted workbooks are not supported"},
        {"record past the end of the stream", compound_file_bytes(cut_record), "runs past the end of the stream"},
        {"not a BOF first", compound_file_bytes(xls_record(0x0203, std::string(14, '\0'))), "does not begin with a BOF"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        Workbook wb = load(write_book(dir, "bad.xls", c.bytes));
        ASSERT_TRUE(wb.error_notice) << c.label;
        EXPECT_NE(wb.error_notice->find(c.error_part), std::string::npos) << c.label << ": " << *wb.error_notice;
    }
    // A sheet whose records break: the sheet names the damage.
    XlsBook bad_sheet;
    XlsBookSheet& s = xls_sheet(bad_sheet, "S");
    s.records = xls_number(0, 0, 1) + xls_record(0x0203, "abc");
    Workbook wb = load(write_book(dir, "sheet.xls", compound_file_bytes(xls_stream(bad_sheet))));
    ASSERT_TRUE(wb.error_notice);
    EXPECT_EQ(*wb.error_notice, "Failed to read sheet 'S': the sheet's record 0x0203 is too short");
    // Every cut of a good file fails cleanly or reads a prefix.
    for (size_t n = 0; n < good.size(); n += 97) load(write_book(dir, "cut.xls", good.substr(0, n)));
}

// An index past the string table leaves the cell out; a pointer to no shared
// formula leaves only the value; an unknown token drops that formula alone.
TEST(XlsReader, CellsThatPointNowhere) {
    XlsBook b;
    b.strings = {"only"};
    XlsBookSheet& s = xls_sheet(b, "S");
    s.records += xls_labelsst(0, 0, 9) + xls_labelsst(0, 1, 0);
    s.records += xls_formula(1, 0, xls_number_value(7), ptg8_exp(1, 0));
    s.records += xls_formula(2, 0, xls_number_value(8), std::string{char(0x18), 0, 0, 0});
    s.records += xls_formula(3, 0, xls_number_value(9), ptg8_ref(0, 1));
    TempDir dir;
    Workbook wb = load(write_book(dir, "b.xls", compound_file_bytes(xls_stream(b))));
    ASSERT_FALSE(wb.error_notice) << *wb.error_notice;
    const Sheet& sh = wb.sheets[0];
    EXPECT_EQ(sh.origin_col, 0u);
    EXPECT_TRUE(sh.grid[0][0].is_empty());
    EXPECT_EQ(sh.grid[0][1].text(), "only");
    EXPECT_EQ(sh.grid[1][0].number, 7);
    EXPECT_EQ(sh.grid[2][0].number, 8);
    ASSERT_EQ(sh.formulas.size(), 1u);
    EXPECT_EQ(*sh.formulas.begin()->second, "=B1");
}

// A string table cut over CONTINUE records: inside a string's characters (a new flags
// byte there switches 8-bit to UTF-16) and inside a rich string's run data (no flags byte).
TEST(XlsReader, StringTableAcrossContinueRecords) {
    std::string sst;
    put_u32(sst, 3);
    put_u32(sst, 3);
    sst += xls_string("alpha");
    put_u16(sst, 4);
    put_u8(sst, 0);
    sst += "be";
    std::string cont1 = std::string(1, char(1)) + utf16le("t\xC3\xA4");
    put_u16(cont1, 2);
    put_u8(cont1, 0x08);
    put_u16(cont1, 1);  // one formatting run
    cont1 += "ok";
    cont1 += std::string(2, '\0');
    std::string cont2(2, '\0');  // the rest of the run
    XlsBook b;
    b.globals_extra = xls_record(0x00FC, sst) + xls_record(0x003C, cont1) + xls_record(0x003C, cont2);
    XlsBookSheet& s = xls_sheet(b, "S");
    s.records = xls_labelsst(0, 0, 0) + xls_labelsst(0, 1, 1) + xls_labelsst(0, 2, 2);
    TempDir dir;
    Workbook wb = load(write_book(dir, "sst.xls", compound_file_bytes(xls_stream(b))));
    ASSERT_FALSE(wb.error_notice) << *wb.error_notice;
    ASSERT_EQ(wb.sheets[0].grid.size(), 1u);
    ASSERT_EQ(wb.sheets[0].grid[0].size(), 3u);
    EXPECT_EQ(wb.sheets[0].grid[0][0].text(), "alpha");
    EXPECT_EQ(wb.sheets[0].grid[0][1].text(), "bet\xC3\xA4");
    EXPECT_EQ(wb.sheets[0].grid[0][2].text(), "ok");
}

// A string table that declares more strings than it holds, as some writers leave it:
// the strings that are there are read, cells past them are left empty, the load goes on.
TEST(XlsReader, StringTableShorterThanDeclared) {
    auto patch32 = [](std::string s, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) s[at + i] = char((v >> (8 * i)) & 0xFF);
        return s;
    };
    XlsBook b;
    b.strings = {"one", "two"};
    XlsBookSheet& s = xls_sheet(b, "S");
    s.records = xls_labelsst(0, 0, 0) + xls_labelsst(0, 1, 1) + xls_labelsst(0, 2, 2) + xls_number(0, 3, 4);
    std::string stream = xls_stream(b);
    size_t sst = stream.find(std::string("\xFC\x00", 2));
    ASSERT_NE(sst, std::string::npos);
    // A table whose third string is cut inside its characters.
    std::string cut;
    put_u32(cut, 3);
    put_u32(cut, 3);
    cut += xls_string("one") + xls_string("two");
    put_u16(cut, 10);
    put_u8(cut, 0);
    cut += "th";
    XlsBook c = b;
    c.strings.clear();
    c.globals_extra = xls_record(0x00FC, cut);
    struct Case {
        const char* label;
        std::string stream;
    } cases[] = {
        {"five more declared", patch32(stream, sst + 4 + 4, 7)},
        {"the largest count declared", patch32(stream, sst + 4 + 4, 0x7FFFFFFF)},
        {"the last string cut", xls_stream(c)},
    };
    TempDir dir;
    for (const Case& k : cases) {
        Workbook wb = load(write_book(dir, "short.xls", compound_file_bytes(k.stream)));
        ASSERT_FALSE(wb.error_notice) << k.label << ": " << *wb.error_notice;
        const Sheet& sh = wb.sheets[0];
        ASSERT_EQ(sh.grid.size(), 1u) << k.label;
        ASSERT_EQ(sh.grid[0].size(), 4u) << k.label;
        EXPECT_EQ(sh.grid[0][0].text(), "one") << k.label;
        EXPECT_EQ(sh.grid[0][1].text(), "two") << k.label;
        EXPECT_TRUE(sh.grid[0][2].is_empty()) << k.label;
        EXPECT_EQ(sh.grid[0][3].number, 4) << k.label;
    }
}

// Cells that point past the string table, or into a book without one, load empty and the
// load says how many, in the words the .xlsx loads use.
TEST(XlsReader, MissingStringsAreCountedInTheLoadNote) {
    struct Case {
        const char* label;
        std::vector<std::string> strings;
        uint64_t missing;  // 0: no note
    } cases[] = {
        {"no table", {}, 3},
        {"a short table", {"one"}, 2},
        {"every string there", {"one", "two", "three"}, 0},
    };
    TempDir dir;
    for (const Case& k : cases) {
        XlsBook b;
        b.strings = k.strings;
        XlsBookSheet& s = xls_sheet(b, "S");
        s.records = xls_labelsst(0, 0, 0) + xls_labelsst(0, 1, 1) + xls_labelsst(1, 0, 2) + xls_number(1, 1, 4);
        Workbook wb = load(write_book(dir, "strings.xls", compound_file_bytes(xls_stream(b))));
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

// A book of thousands of sheets: each is found by its own name and reads its own cells (the
// sheet list spans CONTINUE records and the stream many sectors of the allocation table).
TEST(XlsReader, ThousandsOfSheetsEachReadTheirOwnCells) {
    XlsBook b;
    const uint32_t sheets = 3000;
    for (uint32_t i = 0; i < sheets; ++i) xls_sheet(b, "S" + std::to_string(i)).records = xls_number(0, 0, i);
    TempDir dir;
    Workbook wb = load(write_book(dir, "many.xls", compound_file_bytes(xls_stream(b))));
    ASSERT_FALSE(wb.error_notice) << *wb.error_notice;
    ASSERT_EQ(wb.sheets.size(), sheets);
    for (uint32_t i = 0; i < sheets; i += 37) {
        EXPECT_EQ(wb.sheets[i].name, "S" + std::to_string(i));
        EXPECT_EQ(wb.sheets[i].grid[0][0].number, i);
    }
}

// gnumeric's Excel 95 export is a BIFF5 file.
TEST(XlsReader, OlderBiffVersionsAreRefused) {
    TempDir dir;
    XlsBook b = sample_book(false);
    b.version = 0x0500;
    Workbook wb = load(write_book(dir, "old.xls", compound_file_bytes(xls_stream(b), "Book")));
    ASSERT_TRUE(wb.error_notice);
    EXPECT_EQ(*wb.error_notice, "Failed to open workbook: unsupported BIFF version 5");
    if (!have_program("ssconvert")) GTEST_SKIP() << "ssconvert missing";
    std::filesystem::path src = std::filesystem::path(QX_CORPUS_DIR) / "arithmetic.xlsx";
    run_command("ssconvert --export-type=Gnumeric_Excel:excel_biff7 " + peer_quoted(src) + " " +
                peer_quoted(dir.path / "gn7.xls") + " >/dev/null 2>&1");
    ASSERT_TRUE(std::filesystem::exists(dir.path / "gn7.xls"));
    Workbook gn = load(dir.path / "gn7.xls");
    ASSERT_TRUE(gn.error_notice);
    EXPECT_EQ(*gn.error_notice, "Failed to open workbook: unsupported BIFF version 5");
}

// Cells where the two files of one peer hold different things, each for a stated reason.
const std::map<std::string, std::set<std::string>> k_allowed = {
    // NOW() is computed afresh for each file written.
    {"lo templates_invoice", {"METADATA!B2"}},
    {"gn templates_invoice", {"METADATA!B2"}},
    {"lo templates_gantt_project_tracker", {"METADATA!B2"}},
    {"gn templates_gantt_project_tracker", {"METADATA!B2"}},
    // LibreOffice writes a name the workbook does not define as a text constant in .xls.
    {"lo LOOKUP_AND_REFERENCE_SORT", {"Sheet1!A10"}},
    {"lo MATH_AND_TRIGONOMETRY_EXP_SIGN", {"EXP_SIGN!A26"}},
    // A text result inside an array formula's range, stored as 0 (see above).
    {"lo LOGICAL_IF_ARRAY", {"Sheet1!B26"}},
};

// gnumeric's .xlsx keeps a formula of a function it does not know as ERROR("text");
// its .xls keeps only the cell's value.
void drop_gnumeric_unknown_functions(Workbook& twin) {
    for (Sheet& s : twin.sheets)
        for (auto it = s.formulas.begin(); it != s.formulas.end();) {
            if (it->second->rfind("=ERROR(\"", 0) == 0) it = s.formulas.erase(it);
            else ++it;
        }
}

// LibreOffice writes TRUE and FALSE as calls of the functions TRUE() and FALSE() in
// both formats; the engine reads them as the constants.
void constants_for_logical_calls(Workbook& wb) {
    for (Sheet& s : wb.sheets)
        for (auto& [key, text] : s.formulas) {
            std::string f = twin_replace_outside_strings(twin_replace_outside_strings(*text, "TRUE()", "TRUE"), "FALSE()", "FALSE");
            if (f != *text) text = make_shared_text(f);
        }
}

// What LibreOffice's .xls export leaves out, taken from its .xlsx twin so that the rest
// is compared: the results of formulas that give text (it stores the number 0), and
// formulas the format cannot hold (functions it has no number for become the error
// constant #N/A, a row wider than the format's 256 columns #REF!). Returns the count.
size_t adopt_libreoffice_losses(Workbook& ours, const Workbook& twin) {
    size_t n = 0;
    for (size_t i = 0; i < std::min(ours.sheets.size(), twin.sheets.size()); ++i) {
        Sheet& a = ours.sheets[i];
        const Sheet& b = twin.sheets[i];
        auto twin_cell = [&](uint64_t row, uint64_t col) -> const Cell* {
            if (row < b.origin_row || col < b.origin_col) return nullptr;
            uint64_t r = row - b.origin_row, c = col - b.origin_col;
            return r < b.grid.size() && c < b.grid[r].size() ? &b.grid[r][c] : nullptr;
        };
        for (auto& [key, text] : a.formulas) {
            uint64_t row = key.row + a.origin_row, col = key.col + a.origin_col;
            if (key.row >= a.grid.size() || key.col >= a.grid[key.row].size()) continue;
            Cell& cell = a.grid[key.row][key.col];
            const Cell* other = twin_cell(row, col);
            bool zero = (cell.kind == CellKind::Number || cell.kind == CellKind::DateTime) && cell.number == 0;
            if (other && other->kind == CellKind::Text && zero) {
                cell = *other;
                ++n;
            }
            if (*text != "=#N/A" && text->find("#REF!") == std::string::npos) continue;
            if (row < b.origin_row || col < b.origin_col) continue;
            auto it = b.formulas.find(CellKey{uint32_t(row - b.origin_row), uint32_t(col - b.origin_col)});
            if (it == b.formulas.end() || *it->second == *text) continue;
            text = it->second;
            if (other) cell = *other;
            ++n;
        }
    }
    return n;
}

// LibreOffice writes the logical constants as the functions TRUE() and FALSE() in .xlsx.
std::string libreoffice_rule(std::string f) {
    return twin_replace_outside_strings(twin_replace_outside_strings(std::move(f), "TRUE()", "TRUE"), "FALSE()", "FALSE");
}

// gnumeric's .xlsx spells numbers with digits past a double's precision
// (1.04999999999999999996 for 1.05); a binary file holds the double itself.
std::string gnumeric_rule(std::string f) {
    std::string out;
    bool in_string = false, in_sheet = false;
    for (size_t i = 0; i < f.size();) {
        char ch = f[i];
        if (ch == '"' && !in_sheet) in_string = !in_string;
        if (ch == '\'' && !in_string) in_sheet = !in_sheet;
        char before = i ? f[i - 1] : '(';
        bool starts = !in_string && !in_sheet && (std::isdigit((unsigned char)ch) || (ch == '.' && i + 1 < f.size() && std::isdigit((unsigned char)f[i + 1]))) &&
                      !std::isalnum((unsigned char)before) && before != '$' && before != '_' && before != '.' && before != '!';
        if (!starts) {
            out += f[i++];
            continue;
        }
        size_t j = i;
        while (j < f.size() && (std::isdigit((unsigned char)f[j]) || f[j] == '.')) ++j;
        if (j < f.size() && (f[j] == 'E' || f[j] == 'e') && j + 1 < f.size() && (f[j + 1] == '+' || f[j + 1] == '-')) {
            j += 2;
            while (j < f.size() && std::isdigit((unsigned char)f[j])) ++j;
        }
        if (j < f.size() && (std::isalpha((unsigned char)f[j]) || f[j] == ':')) {  // a row in 1:3 or a name
            out.append(f, i, j - i);
            i = j;
            continue;
        }
        double v = std::strtod(f.substr(i, j - i).c_str(), nullptr);
        char buf[64];
        if (v == std::floor(v) && std::fabs(v) < 1e15) std::snprintf(buf, sizeof buf, "%lld", (long long)v);
        else {
            auto r = std::to_chars(buf, buf + sizeof buf - 1, v);
            *r.ptr = 0;
            for (char* p = buf; *p; ++p) if (*p == 'e') *p = 'E';
        }
        out += buf;
        i = j;
    }
    return out;
}

// Each peer saves every book as .xls and as .xlsx: the twins hold the same content.
TEST(XlsPeers, LibreOfficeAndGnumericFilesMatchTheirXlsxTwins) {
    if (!have_program("soffice") || !have_program("ssconvert")) GTEST_SKIP() << "soffice or ssconvert missing";
    TempDir dir;
    std::vector<std::filesystem::path> books = write_peer_source_books(dir.path / "src");
    ASSERT_GT(books.size(), 30u) << "the reference workbooks are missing from " << QX_CORPUS_DIR;
    run_cached_peer_jobs({soffice_job(books, "xls", dir.path / "lo"), soffice_job(books, "xlsx", dir.path / "lo"),
                          ssconvert_job(books, "Gnumeric_Excel:excel_biff8", "xls", dir.path / "gn"),
                          ssconvert_job(books, "Gnumeric_Excel:xlsx2", "xlsx", dir.path / "gn")});
    for (const char* out : {"lo", "gn"})
        for (const char* ext : {"xls", "xlsx"}) ASSERT_TRUE(peer_outputs_exist(books, dir.path / out, ext)) << out << " " << ext;
    for (std::string peer : {"lo", "gn"}) {
        TwinTally all;
        size_t adopted = 0;
        for (const auto& b : books) {
            std::string key = peer + " " + b.stem().string();
            std::filesystem::path xls = dir.path / peer / (b.stem().string() + ".xls");
            Workbook ours = load(xls), twin = load(std::filesystem::path(xls).replace_extension(".xlsx"));
            if (peer == "lo") {
                adopted += adopt_libreoffice_losses(ours, twin);
                constants_for_logical_calls(ours);
            } else {
                drop_gnumeric_unknown_functions(twin);
            }
            TwinTally t = expect_twin_sheets(ours, twin, key,
                                             k_allowed.count(key) ? k_allowed.at(key) : std::set<std::string>{},
                                             peer == "lo" ? libreoffice_rule : gnumeric_rule);
            all.cells += t.cells;
            all.formulas += t.formulas;
        }
        EXPECT_GT(all.cells, 3000u) << peer;
        EXPECT_GT(all.formulas, 500u) << peer;
        EXPECT_LT(adopted, all.cells / 10) << peer;
    }
}

}  // namespace
