// The decompiler against token arrays laid out by hand from the format documentation,
// in both versions.
#include <gtest/gtest.h>

#include "files/biff/ptg_decompiler.h"
#include "files/biff/xlsb_fixture.h"

namespace {

// BIFF8 builders: 16-bit rows, 8-bit columns with the flags in the high bits.
std::string ref8(uint16_t row, uint16_t col, bool row_rel = true, bool col_rel = true, uint8_t id = 0x44) {
    std::string s(1, char(id));
    put_u16(s, row);
    // A set flag means relative: ref8(1, 0) stores 0xC000 and reads A2, while ref8(0, 2, false,
    // false) stores plain 2 and reads $C$1.
    put_u16(s, uint16_t(col | (col_rel ? 0x4000 : 0) | (row_rel ? 0x8000 : 0)));
    return s;
}
std::string area8(uint16_t r1, uint16_t c1, uint16_t r2, uint16_t c2, bool rel = true) {
    std::string s(1, char(0x25));
    // Both rows go before both columns, unlike the parameter order.
    put_u16(s, r1);
    put_u16(s, r2);
    put_u16(s, uint16_t(c1 | (rel ? 0xC000 : 0)));
    put_u16(s, uint16_t(c2 | (rel ? 0xC000 : 0)));
    return s;
}
std::string str8(const std::string& latin1) {
    // The length is a single byte, so the text can hold at most 255 characters. The zero after it
    // marks 8-bit characters; a 1 there marks UTF-16.
    std::string s{char(0x17), char(latin1.size()), 0};
    return s + latin1;
}
std::string funcvar8(uint8_t argc, uint16_t n) {
    // The count includes the callee when the function number is 255: a name, one argument and
    // funcvar8(2, 255) read as EOMONTH(A1).
    std::string s{char(0x42), char(argc)};
    put_u16(s, n);
    return s;
}

BiffFormulaContext context(BiffVersion v) {
    BiffFormulaContext c;
    c.version = v;
    c.sheet_names = {"Data", "My Sheet", "Q1"};
    BiffSupBook self;
    self.self = true;
    BiffSupBook other;
    other.file = "other.xlsx";
    other.sheets = {"Prices"};
    other.names = {"EOMONTH", "_xlfn.XLOOKUP"};
    c.supbooks = {self, other};
    // Each entry is a supbook index, then the first and last sheet. The tests rely on the
    // positions: 1 is My Sheet, 2 spans Data to Q1, 3 is a deleted sheet that prints as #REF!, 4
    // is Prices in the other book, and 5 names no sheet and serves the add-in function.
    c.extern_sheets = {{0, 0, 0}, {0, 1, 1}, {0, 0, 2}, {0, -1, -1}, {1, 0, 0}, {1, -2, -2}};
    // Tokens count names from one: ptg_name(1) is Rate and ptg_name(2) is _xlfn.IFS.
    c.names = {"Rate", "_xlfn.IFS"};
    return c;
}

// rgce holds the tokens and rgcb the data that follows them, such as array elements. row and col
// give the zero-based cell holding the formula, from which relative offsets are counted.
struct Case {
    const char* label;
    std::string rgce, rgcb;
    uint32_t row, col;
    const char* text;
};

void expect_cases(BiffVersion v, const std::vector<Case>& cases) {
    BiffFormulaContext ctx = context(v);
    // A failed case does not stop the loop, so one run reports every mismatch with its label.
    for (const Case& c : cases) {
        std::string out, error;
        EXPECT_TRUE(decompile_biff_formula(ctx, c.rgce, c.rgcb, c.row, c.col, out, error)) << c.label << ": " << error;
        EXPECT_EQ(out, c.text) << c.label;
    }
}

TEST(PtgDecompiler, Biff12TokensRenderTheA1Text) {
    // Entry 2 spans two sheets, and Q1 also reads as a cell address, so the whole span must come
    // out in quotes.
    std::string s3(1, char(0x5A));
    put_u16(s3, 2);
    put_u32(s3, 0);
    put_u16(s3, ptg_col_word(0, true, true));
    std::string arr{char(0x60)};
    // The token carries only filler after its id; the elements come from the extra data.
    arr += std::string(14, '\0');
    std::string arr_extra;
    put_u32(arr_extra, 1);
    // One row and two columns, which is why the elements are parted by a comma. Each element
    // starts with a type byte: 0 for a number, 1 for text with a 16-bit count.
    put_u32(arr_extra, 2);
    put_u8(arr_extra, 0);
    put_f64(arr_extra, 1.5);
    put_u8(arr_extra, 1);
    put_u16(arr_extra, 2);
    arr_extra += utf16le("ab");
    // The name is pushed first and counted, so a count of 3 prints two arguments.
    std::string ifs_call = ptg_name(2) + ptg_bool(true) + ptg_int(1) + ptg_funcvar(3, 255);
    // Tokens are in postfix order: A2, A3, 2, multiply, add gives A2+A3*2. Rows 0 to 1048575
    // shorten to whole columns, and columns 0 to 16383 to whole rows. Offsets wrap at the sheet's
    // edge, so one up and one left of A1 is XFD1048576.
    std::vector<Case> cases = {
        {"arithmetic", ptg_ref(1, 0) + ptg_ref(2, 0) + ptg_int(2) + ptg_op(PTG_MUL) + ptg_op(PTG_ADD), "", 0, 0, "A2+A3*2"},
        {"absolute parts", ptg_ref(4, 27, false, false) + ptg_ref(4, 27, true, false) + ptg_op(PTG_SUB), "", 0, 0, "$AB$5-$AB5"},
        {"parentheses and power", ptg_ref(0, 0) + ptg_ref(0, 1) + ptg_op(PTG_ADD) + ptg_op(PTG_PAREN) + ptg_int(2) +
                                      ptg_op(PTG_POWER), "", 0, 0, "(A1+B1)^2"},
        {"unary and percent", ptg_ref(0, 0) + ptg_op(PTG_UMINUS) + ptg_ref(0, 1) + ptg_op(PTG_PERCENT) + ptg_op(PTG_MUL), "",
         0, 0, "-A1*B1%"},
        {"comparison and text", ptg_ref(0, 0) + ptg_str("say \"hi\"") + ptg_op(PTG_NE), "", 0, 0, "A1<>\"say \"\"hi\"\"\""},
        {"numbers", ptg_num(0.1) + ptg_num(1e20) + ptg_op(PTG_ADD) + ptg_num(-2.5) + ptg_op(PTG_SUB), "", 0, 0,
         "0.1+1E+20--2.5"},
        {"bool and error", ptg_bool(false) + ptg_err(0x07) + ptg_op(PTG_CONCAT), "", 0, 0, "FALSE&#DIV/0!"},
        {"fixed-arity call", ptg_ref(0, 0) + ptg_int(2) + ptg_func(27), "", 0, 0, "ROUND(A1,2)"},
        {"variable-arity call", ptg_area(0, 0, 9, 1) + ptg_ref(0, 3) + ptg_funcvar(2, 4), "", 0, 0, "SUM(A1:B10,D1)"},
        {"missing argument", ptg_ref(0, 0) + ptg_op(PTG_MISSARG) + ptg_str("x") + ptg_funcvar(3, 1), "", 0, 0,
         "IF(A1,,\"x\")"},
        {"sum attribute", ptg_area(0, 0, 2, 0) + ptg_attr_sum(), "", 0, 0, "SUM(A1:A3)"},
        {"whole column", ptg_area(0, 0, 1048575, 1) + ptg_funcvar(1, 4), "", 0, 0, "SUM(A:B)"},
        {"whole row", ptg_area(2, 0, 4, 16383, false) + ptg_funcvar(1, 4), "", 0, 0, "SUM($3:$5)"},
        {"3-D reference", ptg_ref3d(1, 0, 2) + ptg_ref3d(0, 1, 1) + ptg_op(PTG_ADD), "", 0, 0, "'My Sheet'!C1+Data!B2"},
        {"sheet span, quoted for the name that reads as a cell", s3, "", 0, 0, "'Data:Q1'!A1"},
        {"deleted sheet", ptg_ref3d(3, 0, 0), "", 0, 0, "#REF!A1"},
        {"other workbook", ptg_ref3d(4, 0, 0), "", 0, 0, "[1]Prices!A1"},
        {"relative to the cell", ptg_refn(-1, -2) + ptg_refn(0, 1) + ptg_op(PTG_ADD), "", 5, 5, "D5+G6"},
        {"relative wraps", ptg_refn(-1, -1), "", 0, 0, "XFD1048576"},
        {"defined name", ptg_ref(0, 0) + ptg_name(1) + ptg_op(PTG_MUL), "", 0, 0, "A1*Rate"},
        {"newer function by name", ifs_call, "", 0, 0, "_xlfn.IFS(TRUE,1)"},
        {"IFERROR number", ptg_int(1) + ptg_int(0) + ptg_func(480), "", 0, 0, "IFERROR(1,0)"},
        {"array constant", arr, arr_extra, 0, 0, "{1.5,\"ab\"}"},
    };
    expect_cases(BiffVersion::Biff12, cases);
}

TEST(PtgDecompiler, Biff8TokensRenderTheA1Text) {
    // Seen from row 10, column 10, these offsets lead to row 9, column 8, which is I10.
    std::string rel{char(0x4C)};
    put_u16(rel, uint16_t(-1));
    put_u16(rel, uint16_t(0xFE | 0xC000));  // one row up, two columns left
    std::string s3d{char(0x3A)};
    put_u16(s3d, 1);
    put_u16(s3d, 0);
    put_u16(s3d, 0x0000);  // $A$1
    // External sheet 5 leads to the other book, where name 1, counted from one, is EOMONTH.
    std::string namex{char(0x39)};
    put_u16(namex, 5);
    put_u16(namex, 1);
    put_u16(namex, 0);
    // The 2 counts characters, not bytes: the text takes four bytes in UTF-16.
    std::string wide{char(0x17), 2, 1};
    wide += utf16le("\xC3\xA9t");
    // The last byte is the number of spaces. The token comes before the operand it pads, so both
    // spaces land between the plus sign and B1.
    std::string space{char(0x19), char(0x40), 0, 2};
    std::string arr{char(0x60)};
    arr += std::string(7, '\0');
    // Both counts are stored less one, the column count in one byte and the row count in two.
    // Elements follow row by row.
    std::string arr_extra{char(1), 1, 0};  // two columns, two rows
    arr_extra += char(0x01);
    put_f64(arr_extra, 1);
    arr_extra += char(0x04);
    // Booleans and errors are padded to the eight bytes a number takes; without the padding the
    // next type byte would be read from the wrong place.
    arr_extra += char(1) + std::string(7, '\0');
    arr_extra += char(0x10);
    arr_extra += char(0x2A) + std::string(7, '\0');
    arr_extra += char(0x02);
    put_u16(arr_extra, 1);
    arr_extra += char(0);
    arr_extra += "z";
    // The jump offsets are all zero, yet the expected text is complete: the arguments come from
    // the operands, not from the jumps. The count of 3 is the index plus two choices.
    std::string choose = ptg_int(2) + std::string{char(0x19), char(0x04), 2, 0} + std::string(6, '\0') + ptg_int(7) +
                         std::string{char(0x19), char(0x08), 0, 0} + ptg_int(8) + funcvar8(3, 100);
    // The last row here is 65535, so rows 0 to 65535 shorten to A:A.
    std::vector<Case> cases = {
        {"arithmetic", ref8(1, 0) + ref8(0, 2, false, false) + ptg_op(PTG_ADD), "", 0, 0, "A2+$C$1"},
        {"compressed text", ref8(0, 0) + str8("caf\xE9") + ptg_op(PTG_EQ), "", 0, 0, "A1=\"caf\xC3\xA9\""},
        {"UTF-16 text", wide, "", 0, 0, "\"\xC3\xA9t\""},
        {"area", area8(0, 0, 65535, 0) + area8(1, 1, 3, 2, false) + funcvar8(2, 4), "", 0, 0, "SUM(A:A,$B$2:$C$4)"},
        {"shared formula offsets", rel, "", 10, 10, "I10"},
        {"3-D absolute", s3d, "", 0, 0, "'My Sheet'!$A$1"},
        {"add-in function", namex + ref8(0, 0) + funcvar8(2, 255), "", 0, 0, "EOMONTH(A1)"},
        {"space before an operand", ref8(0, 0) + space + ref8(0, 1) + ptg_op(PTG_ADD), "", 0, 0, "A1+  B1"},
        {"array constant", arr, arr_extra, 0, 0, "{1,TRUE;#N/A,\"z\"}"},
        {"choose with jumps", choose, "", 0, 0, "CHOOSE(2,7,8)"},
    };
    expect_cases(BiffVersion::Biff8, cases);
}

// Damaged token arrays give an error and never read past their bytes.
TEST(PtgDecompiler, DamagedTokensGiveAnError) {
    // error_part is a fragment of the message, so the wording around it may change. The oversized
    // text claims 0x7FFF characters with two bytes left, and the oversized array claims 0x0FFFFFFF
    // for both counts with no elements behind them.
    struct Bad {
        const char* label;
        std::string rgce, rgcb;
        const char* error_part;
    } bad[] = {
        {"unknown token", std::string{char(0x18), char(0x19)}, "", "unknown token 0x18"},
        {"token cut off", ptg_ref(0, 0).substr(0, 3), "", "past the end"},
        {"number cut off", ptg_num(1.5).substr(0, 5), "", "past the end"},
        {"text longer than the formula", std::string{char(0x17), char(0xFF), char(0x7F), 'a', 0}, "", "past the end"},
        {"operator without operands", ptg_int(1) + ptg_op(PTG_ADD), "", "lacks its operand"},
        {"two values left", ptg_int(1) + ptg_int(2), "", "leave 2 values"},
        {"unknown function", ptg_func(9999), "", "unknown function number 9999"},
        {"variable function called as fixed", ptg_func(4), "", "without its argument count"},
        {"call without arguments", ptg_funcvar(3, 4), "", "lacks its arguments"},
        {"name past the table", ptg_name(77), "", "defined name 77 of 2"},
        {"external sheet past the table", ptg_ref3d(40000, 0, 0), "", "external sheet 40000"},
        {"array larger than its data", std::string{char(0x60)} + std::string(14, '\0'), std::string("\xFF\xFF\xFF\x0F\xFF\xFF\xFF\x0F", 8),
         "array constant"},
        {"pointer inside a formula", ptg_exp(0) + ptg_int(1) + ptg_op(PTG_ADD), "", "pointer"},
        {"empty", "", "", "empty"},
    };
    // One context serves all cases; its two names are the 2 in "defined name 77 of 2".
    BiffFormulaContext ctx = context(BiffVersion::Biff12);
    for (const Bad& b : bad) {
        std::string out, error;
        EXPECT_FALSE(decompile_biff_formula(ctx, b.rgce, b.rgcb, 0, 0, out, error)) << b.label << " gave " << out;
        EXPECT_NE(error.find(b.error_part), std::string::npos) << b.label << ": " << error;
    }
}

TEST(PtgDecompiler, PointersNameTheirAnchor) {
    uint32_t row = 0, col = 0;
    std::string extra;
    // In Biff12 the pointer token holds only the anchor's row; its column, 7, comes from the extra
    // data.
    put_u32(extra, 7);
    EXPECT_EQ(biff_formula_kind(BiffVersion::Biff12, ptg_exp(41), extra, row, col), BiffFormulaKind::Shared);
    EXPECT_EQ(row, 41u);
    EXPECT_EQ(col, 7u);
    // In Biff8 the token itself holds both row and column, so the extra data can be empty.
    std::string tbl8{char(0x02), 3, 0, 4, 0};
    EXPECT_EQ(biff_formula_kind(BiffVersion::Biff8, tbl8, "", row, col), BiffFormulaKind::Table);
    EXPECT_EQ(row, 3u);
    EXPECT_EQ(col, 4u);
    // Without the extra data the column is unknown, and the same token counts as a plain formula.
    EXPECT_EQ(biff_formula_kind(BiffVersion::Biff12, ptg_exp(41), "", row, col), BiffFormulaKind::Plain);
    EXPECT_EQ(biff_formula_kind(BiffVersion::Biff12, ptg_int(4), "", row, col), BiffFormulaKind::Plain);
}

}  // namespace
