// Tokenizer, name table and address helpers.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "formula/calc/formula_cache.h"
#include "formula/parse/tokens.h"

namespace {

// Compact rendering: kinds with their payloads, space separated; "fail" when absent.
std::string describe(std::string_view text) {
    // A failed read gives "fail", while an empty formula succeeds with no tokens and gives "". The
    // table relies on that difference.
    auto toks = tokenize_formula(text);
    if (!toks) return "fail";
    std::string out;
    for (const FormulaToken& t : *toks) {
        if (!out.empty()) out += ' ';
        switch (t.kind) {
        case TokenKind::Number: {
            char buf[64];
            // Seventeen significant digits tell any two doubles apart, so a result that is off by
            // one bit shows up in the string. That is why 2.5E-3 is expected as
            // 0.0025000000000000001.
            snprintf(buf, sizeof buf, "%.17g", t.number);
            out += "Number(" + std::string(buf) + ")";
            break;
        }
        case TokenKind::Text: out += "Text(" + t.text + ")"; break;
        case TokenKind::Bool: out += t.boolean ? "Bool(true)" : "Bool(false)"; break;
        case TokenKind::CellRef:
            // The column comes first, then the row, both counted from zero, each with its own "$"
            // when absolute. AA10 gives Ref(26,9), since AA is the 27th column and row 10 has
            // index 9.
            out += "Ref(" + std::string(t.col_absolute ? "$" : "") + std::to_string(t.col) + "," +
                   (t.row_absolute ? "$" : "") + std::to_string(t.row);
            // The "@" is written even for an empty sheet name, so ''!A1 renders as Ref(0,0@) and
            // cannot be taken for a reference without a sheet.
            if (t.sheet) out += "@" + *t.sheet;
            if (t.span == RefSpan::WholeColumn) out += " col";
            if (t.span == RefSpan::WholeRow) out += " row";
            out += ")";
            break;
        case TokenKind::Op: out += std::string("Op(") + formula_op_text(t.op) + ")"; break;
        // Functions show as their numeric id, so the expected strings depend on the order of the
        // built-in table: SUM is 0, AVG is 1, LET is 69. Renumbering the table breaks these cases.
        case TokenKind::Function: out += "Function(" + std::to_string(t.function) + ")"; break;
        case TokenKind::Name: out += "Name(" + t.text + ")"; break;
        case TokenKind::LParen: out += "LParen"; break;
        case TokenKind::RParen: out += "RParen"; break;
        case TokenKind::Comma: out += "Comma"; break;
        case TokenKind::Colon: out += "Colon"; break;
        case TokenKind::Percent: out += "Percent"; break;
        }
    }
    return out;
}

// One input and its full rendering by describe. A partial match is not possible, because the whole
// string is compared.
struct TokenCase {
    const char* text;
    const char* tokens;
};

// A word's reading depends on what follows it. LOG10 alone is a cell: L, O and G are 12, 15 and 7,
// so the column is 12*676 + 15*26 + 7 = 8509, index 8508. Directly before "(" it is a function
// name instead, but a space in between makes it a cell again. Names come out in lower case, and a
// name the built-in table lacks, such as log10, is a Name token rather than a failure.
TEST(Tokenizer, Table) {
    const TokenCase cases[] = {
        {"SUM(A1:B2)", "Function(0) LParen Ref(0,0) Colon Ref(1,1) RParen"},
        {"sum(a1:b2)", "Function(0) LParen Ref(0,0) Colon Ref(1,1) RParen"},
        {"AVG(A1)", "Function(1) LParen Ref(0,0) RParen"},
        {"CONCAT(A1)", "Function(11) LParen Ref(0,0) RParen"},
        {"", ""},
        {" \t\r\n\f1", "Number(1)"},
        {"\v1", "fail"},
        // absolute marks
        {"$A$1", "Ref($0,$0)"},
        {"A$1", "Ref(0,$0)"},
        {"$A1", "Ref($0,0)"},
        {"$$A1", "Ref($0,0)"},
        {"AA10", "Ref(26,9)"},
        // sheet prefixes
        {"Sheet1!A1", "Ref(0,0@Sheet1)"},
        {"'My Sheet'!B2", "Ref(1,1@My Sheet)"},
        {"Data!A1", "Ref(0,0@Data)"},
        {"$Da$ta!$B$3", "Ref($1,$2@Data)"},
        {"''!A1", "Ref(0,0@)"},
        {"My_Sheet!A1", "Ref(0,0@My_Sheet)"},  // word characters read bare, as other programs write them
        {"_x.y2!A1", "Ref(0,0@_x.y2)"},
        {"Q1x!B1", "Ref(1,0@Q1x)"},
        {"My_Name", "fail"},                   // a word that is no sheet prefix is read as before
        {"'It''s'!A1", "Ref(0,0@It's)"},       // '' inside quotes is one apostrophe
        {"'O''Brien'!A1:'O''Brien'!B2", "Ref(0,0@O'Brien) Colon Ref(1,1@O'Brien)"},
        {"''''!A1", "Ref(0,0@')"},
        {"'It''s!A1", "fail"},
        {"'Open!A1", "fail"},
        {"'S'A1", "fail"},
        {"'S'!", "fail"},
        {"S!1", "fail"},
        {"S!A", "fail"},
        // numbers
        {"1e5", "Number(100000)"},
        {"1e", "Number(1) Name(e)"},
        {"1e+", "Number(1) Name(e) Op(+)"},
        {"2.5E-3", "Number(0.0025000000000000001)"},
        {"1E+05", "Number(100000)"},
        {"1.", "Number(1)"},
        {".5", "Number(0.5)"},
        {"1.2.3", "fail"},
        {".", "fail"},
        {"1e400", "Number(inf)"},
        // strings
        {"\"a\"\"b\"", "Text(a\"b)"},
        {"\"caf\xc3\xa9\"", "Text(caf\xc3\xa9)"},
        {"\"\"", "Text()"},
        {"\"open", "fail"},
        // operators
        {"<>", "Op(<>)"},
        {"< >", "Op(<) Op(>)"},
        {">=", "Op(>=)"},
        {"<=<", "Op(<=) Op(<)"},
        {"=&*+-/^%,:()", "Op(=) Op(&) Op(*) Op(+) Op(-) Op(/) Op(^) Percent Comma Colon LParen RParen"},
        // words
        {"TRUE", "Bool(true)"},
        {"true", "Bool(true)"},
        {"False", "Bool(false)"},
        {"x1", "Ref(23,0)"},
        {"xy", "Name(xy)"},
        {"Total", "Name(total)"},
        {"LET", "Function(69)"},
        // a word with digits right before "(" names a function, never a cell
        {"LOG10(100)", "Name(log10) LParen Number(100) RParen"},
        {"ATAN2(1,1)", "Name(atan2) LParen Number(1) Comma Number(1) RParen"},
        {"days360(A1,B1)", "Name(days360) LParen Ref(0,0) Comma Ref(1,0) RParen"},
        {"LOG10", "Ref(8508,9)"},
        {"LOG10+1", "Ref(8508,9) Op(+) Number(1)"},
        {"LOG10 (1)", "Ref(8508,9) LParen Number(1) RParen"},
        {"$A$1(2)", "Ref($0,$0) LParen Number(2) RParen"},
        {"A1B", "Ref(0,0) Name(b)"},
        {"my_total", "fail"},
        {"A0", "fail"},
        // prefixes
        {"_xlfn.CONCAT(A1,B1)", "Function(11) LParen Ref(0,0) Comma Ref(1,0) RParen"},
        {"_xlfn._xlws.SORT(A1:A3)", "Function(78) LParen Ref(0,0) Colon Ref(0,2) RParen"},
        {"_xlpm.x", "Name(x)"},
        {"_abc", "fail"},
        {"1+_xlfn", "fail"},
        // bytes that never tokenize
        {"#N/A", "fail"},
        {"{1,2}", "fail"},
        {"A1;B1", "fail"},
        {"\xc3\xa9", "fail"},
        {"[1]", "fail"},
        {"A1!", "fail"},
    };
    for (const TokenCase& c : cases) EXPECT_EQ(describe(c.text), c.tokens) << "text: " << c.text;
}

// Whole columns and rows read as the two ends of the area they cover, each end marked;
// anything short of the full form falls to the other rules, which do not parse it.
TEST(Tokenizer, WholeColumnsAndRows) {
    // The axis that a line covers runs from index 0 to the last one, 1048575 for rows and 16383
    // for columns, and is marked absolute even without a "$" in the text. The other axis keeps the
    // mark as written, so C:$E has a relative start and an absolute end. A sheet prefix lands on
    // the first end alone. XFE and 1048577 are one past the edge, so they fall back to plain names
    // and numbers.
    const TokenCase cases[] = {
        {"A:A", "Ref(0,$0 col) Colon Ref(0,$1048575 col)"},
        {"a:c", "Ref(0,$0 col) Colon Ref(2,$1048575 col)"},
        {"$C:$E", "Ref($2,$0 col) Colon Ref($4,$1048575 col)"},
        {"C:$E", "Ref(2,$0 col) Colon Ref($4,$1048575 col)"},
        {"XFD:XFD", "Ref(16383,$0 col) Colon Ref(16383,$1048575 col)"},
        {"LOG:LOG", "Ref(8508,$0 col) Colon Ref(8508,$1048575 col)"},
        {"Data!H:H", "Ref(7,$0@Data col) Colon Ref(7,$1048575 col)"},
        {"Q1x!H:H", "Ref(7,$0@Q1x col) Colon Ref(7,$1048575 col)"},
        {"'My Sheet'!A:C", "Ref(0,$0@My Sheet col) Colon Ref(2,$1048575 col)"},
        {"1:1", "Ref($0,0 row) Colon Ref($16383,0 row)"},
        {"$3:$5", "Ref($0,$2 row) Colon Ref($16383,$4 row)"},
        {"3:$5", "Ref($0,2 row) Colon Ref($16383,$4 row)"},
        {"Data!2:4", "Ref($0,1@Data row) Colon Ref($16383,3 row)"},
        {"1048576:1048576", "Ref($0,1048575 row) Colon Ref($16383,1048575 row)"},
        {"SUM(A:A)-F8", "Function(0) LParen Ref(0,$0 col) Colon Ref(0,$1048575 col) RParen Op(-) Ref(5,7)"},
        {"SUM(A:A,1:1)", "Function(0) LParen Ref(0,$0 col) Colon Ref(0,$1048575 col) Comma "
                         "Ref($0,0 row) Colon Ref($16383,0 row) RParen"},
        {"A:A ", "Ref(0,$0 col) Colon Ref(0,$1048575 col)"},
        // not lines
        {"A:", "Name(a) Colon"},
        {":A", "Colon Name(a)"},
        {"A:1", "Name(a) Colon Number(1)"},
        {"0:0", "Number(0) Colon Number(0)"},
        {"XFE:XFE", "Name(xfe) Colon Name(xfe)"},
        {"1048577:1048577", "Number(1048577) Colon Number(1048577)"},
        {"A:B5", "Name(a) Colon Ref(1,4)"},
        {"A$:A", "Name(a) Colon Name(a)"},
        {"1:2.5", "Number(1) Colon Number(2.5)"},
        {"Data!A:", "fail"},
        {"Data!0:0", "fail"},
    };
    for (const TokenCase& c : cases) EXPECT_EQ(describe(c.text), c.tokens) << "text: " << c.text;
}

TEST(Tokenizer, ReferencesBeyondThirtyTwoBitsFail) {
    // Row 4294967296 is index 4294967295, the last that fits; anything larger would wrap.
    EXPECT_EQ(describe("A4294967296"), "Ref(0,4294967295)");
    // Both parts of an address can overflow: the row by its digits, the column by its letters. The
    // last two cases repeat this behind a bare and a quoted sheet prefix.
    const char* fails[] = {"A4294967297", "AAAAAAAAAAAAAAAA1", "A99999999999999999999999", "S!A4294967297",
                           "'S'!ZZZZZZZZZZZZZZZZZZZ1"};
    for (const char* t : fails) EXPECT_EQ(describe(t), "fail") << t;
    // MWLQKWV is column index 2^32 - 1.
    EXPECT_EQ(describe("MWLQKWV1"), "Ref(4294967295,0)");
    // The next column after MWLQKWV would have index 2^32, which no longer fits in 32 bits and
    // must fail rather than wrap to column 0.
    EXPECT_EQ(describe("MWLQKWW1"), "fail");
}

// Digit runs of every length read as the full decimal conversion reads them, bit for bit.
TEST(Tokenizer, DigitRunsReadAsTheirDecimalValue) {
    // The lengths straddle the points where a simple integer read stops being exact.
    // 9007199254740993 is 2^53 + 1, which no double holds, so it must round to 9007199254740992.
    // 18446744073709551616 is 2^64, one more than an unsigned 64-bit integer can hold.
    const char* texts[] = {"0", "7", "007", "000000000000000", "999999999999999", "123456789012345",
                           "1234567890123456", "9007199254740993", "18446744073709551616", "99999999999999999999999"};
    for (const char* text : texts) {
        auto toks = tokenize_formula(text);
        // The order of the conditions matters: the size is checked before the first token is read.
        ASSERT_TRUE(toks && toks->size() == 1 && (*toks)[0].kind == TokenKind::Number) << text;
        double want = std::strtod(text, nullptr), got = (*toks)[0].number;
        // Comparing the bytes is stricter than ==, which would accept a zero of the other sign.
        EXPECT_EQ(std::memcmp(&want, &got, sizeof want), 0) << text;
    }
}

// The relative form read from the token list: the base first, then each token's bytes.
bool formula_relative_form(std::string_view text, std::vector<FormulaToken>& tokens, std::string& form,
                           uint32_t& base_row, uint32_t& base_col) {
    // On failure this returns before writing the base or the form, so a caller must check the
    // result before it reads either of them.
    if (!tokenize_formula_into(formula_body(text), tokens)) return false;
    bool have_row = false, have_col = false;
    // The row and column bases are found separately and may come from different tokens. In $A1+B$2
    // the row base is 0 from $A1 and the column base is 1 from B$2. With no relative part on an
    // axis, that base stays 0.
    base_row = base_col = 0;
    for (const FormulaToken& t : tokens) {
        if (t.kind != TokenKind::CellRef) continue;
        if (!have_row && !t.row_absolute) { base_row = t.row; have_row = true; }
        if (!have_col && !t.col_absolute) { base_col = t.col; have_col = true; }
        // Later references cannot change the base, because the first relative one on each axis
        // decides it.
        if (have_row && have_col) break;
    }
    // The form is built up token by token in the caller's string, so anything left from the
    // previous formula has to go first.
    form.clear();
    for (const FormulaToken& t : tokens) formula_token_key(form, t, base_row, base_col);
    return true;
}

// The one-scan form must be the tokens' form byte for byte, with the same base and the same
// failures; one key buffer is reused throughout, as the shape cache reuses it.
TEST(RelativeKey, OneScanGivesTheTokensForm) {
    // Some entries test how distances from the base are kept. In A5+A1 the base row is 4 and the
    // second reference lies 4 rows above it, so distances can be negative. A1+A4294967293 has a
    // distance of 4294967292, too large for a signed 32-bit integer.
    const char* texts[] = {
        // strings and quotes
        "=\"a\"\"b\"&A1", "=\"it's\"&B2", "=\"\"", "=\"x,y:z!A1\"&C3", "=\"unterminated", "=\"\"\"\"",
        "=\"caf\xc3\xa9\"&A1", "=A1&\"\"&B1",
        // sheet names: quoted, with spaces and quotes, bare, with "$", missing "!"
        "='My Sheet'!A1+'It''s'!$B$2", "='Sheet 1'!A:A", "='Q1 Sales'!1:3", "='unclosed!A1", "='Name'A1",
        "=Data!A1:B2", "=Sheet_1!A1+B1", "=My.Sheet!C3", "=$Sheet1!A1", "=Sheet2!$A$1:$B$2", "=Data!", "=Data!XYZ",
        // anchors, whole columns and rows, lines past the edge
        "=$A$1+A$1+$A1+A1", "=$A1+B$2", "=A$1+$B2+C3", "=SUM($A:$B)", "=SUM(A:A)", "=SUM(1:1)", "=SUM($3:$4)",
        "=A:XFD", "=A:XFE", "=1:1048576", "=1:1048577", "=SUM(A:A)+B5", "=B5+SUM(A:A)", "=A1:B", "=1:A",
        // names, functions, words that look like references
        "=TAX_RATE*2", "=abc+1", "=LOG10(A1)", "=LOG10", "=ABCD1234", "=XFD1048576", "=XFE1", "=A1048577",
        "=A4294967296", "=ZZZZZZZ1", "=A0", "=sum(a1:b2)", "=Avg(A1)", "=NOSUCH(A1)", "=$SUM(A1)", "=TRUE",
        "=false", "=TRUE()", "=_xlfn.XLOOKUP(A1,B:B,C:C)", "=_xlfn._xlws.SORT(A1:A3)", "=_bad(1)",
        // R1C1-looking words
        "=R1C1", "=RC", "=R[1]C[-1]", "=rc2+R2C",
        // errors and operators
        "=#REF!", "=#N/A", "=A1/0", "=A1<>B1", "=A1<=B1>=C1", "=-A1^2&\"x\"", "=A1=B1", "=2%*A1", "=A1!B1",
        // numbers
        "=1E5", "=1e+5*2", "=1.5E-3", "=.5", "=1.2.3", "=1E", "=1E+", "=1E400", "=1E-400", "=0.1+0.2",
        // spaces, prefixes, empty
        " = A1 + 1 ", "=A1 \t+\n1", "=", "", "=+A1", "+A1", "=\xc2\xa0" "A1", "=A1+\xe2\x82\xac",
        // distances
        "=SUM(B2:A1)", "=A5+A1", "=A1+A4294967293", "=A4294967296+A1", "=LET(x,A1,x*2)", "=LAMBDA(x,x+1)(A1)",
        "=A1*2+B1", "=SUM(A7:C7)", "=IF(D7>E7,D7-E7,0)", "=ROUND(F7/3,2)",
    };
    std::string key;
    for (const char* text : texts) {
        std::vector<FormulaToken> tokens;
        std::string form;
        // The two sides start from different values on purpose. For a formula without relative
        // references both must write 0; a side that left its base unset would still hold 7 or 9
        // and the comparison would fail.
        uint32_t row = 7, col = 7, key_row = 9, key_col = 9;
        bool by_tokens = formula_relative_form(text, tokens, form, row, col);
        bool by_scan = formula_relative_key(formula_body(text), key, key_row, key_col);
        ASSERT_EQ(by_scan, by_tokens) << text;
        // Both sides have failed at this point, and the outputs of a failed read are not compared.
        if (!by_tokens) continue;
        EXPECT_EQ(key, form) << text;
        EXPECT_EQ(key_row, row) << text;
        EXPECT_EQ(key_col, col) << text;
    }
}

TEST(NameTable, IdsAndNames) {
    EXPECT_EQ(builtin_function_name(0), "SUM");
    EXPECT_EQ(builtin_function_name(69), "LET");
    EXPECT_EQ(builtin_function_name(84), "BDP");
    EXPECT_EQ(builtin_function_name(92), "LOG");
    // Ids run from 0 to 92, so 93 is the first that has no name.
    EXPECT_FALSE(builtin_function_name(93));
    // Every table name maps back to its own id, and aliases onto existing ids.
    for (unsigned i = 0; i < BUILTIN_FUNCTION_COUNT; ++i) EXPECT_EQ(builtin_function_id(*builtin_function_name(i)), i);
    // An alias shares the id of another spelling, so going from AVG to its id gives FN_AVERAGE and
    // not an entry of its own.
    EXPECT_EQ(builtin_function_id("AVG"), FN_AVERAGE);
    EXPECT_EQ(builtin_function_id("CONCAT"), FN_CONCATENATE);
    // LOG10 is absent from the table, which is why the tokenizer renders LOG10(100) with a Name
    // token.
    EXPECT_FALSE(builtin_function_id("LOG10"));
    // Upper-case names only; near misses, empty and non-letter starts find nothing.
    for (const char* miss : {"sum", "Sum", "", "SU", "SUMX", "1SUM", "_SUM", "[", "@IF", "ZZZ", "AV", "CONCATX"})
        EXPECT_FALSE(builtin_function_id(miss)) << miss;
    EXPECT_EQ(BUILTIN_FUNCTION_COUNT, 93);
}

// A doubled quote does not end a literal, so in "a""_xlfn." the prefix is still text and stays,
// while the one after "&" is removed. Stacked prefixes go together, as in _xlfn._xlws.SORT.
TEST(Prefixes, StripOutsideLiteralsOnly) {
    EXPECT_EQ(strip_function_prefixes("=_xlfn.CONCAT(\"_xlfn.x\",A1)"), "=CONCAT(\"_xlfn.x\",A1)");
    EXPECT_EQ(strip_function_prefixes("=_xlfn._xlws.SORT(A1:A3)"), "=SORT(A1:A3)");
    EXPECT_EQ(strip_function_prefixes("=\"a\"\"_xlfn.\"&_xlfn.X"), "=\"a\"\"_xlfn.\"&X");
    EXPECT_EQ(strip_function_prefixes("=_abc+_xlfn"), "=_abc+_xlfn");
    // The length includes the closing dot, so "_XL1." counts 5, and upper case is accepted.
    // Without a dot there is no prefix and the result is 0.
    EXPECT_EQ(function_prefix_length("_XL1.rest", 0), 5u);
    EXPECT_EQ(function_prefix_length("_xl.", 0), 4u);
    EXPECT_EQ(function_prefix_length("_xl", 0), 0u);
}

TEST(A1Helpers, ParseCell) {
    // Rows and columns are expected from zero. For the failing cases they are fillers that are not
    // compared. A plus sign before the row is accepted, so A+5 gives row index 4, but a minus sign
    // is not.
    struct Case { const char* text; bool ok; uint64_t row, col; };
    const Case cases[] = {
        {"AA10", true, 9, 26}, {"A+5", true, 4, 0}, {"a1", true, 0, 0}, {"XFD1048576", true, 1048575, 16383},
        {"A0", false, 0, 0}, {"1", false, 0, 0}, {"A", false, 0, 0}, {"A-1", false, 0, 0}, {"A+", false, 0, 0},
        {"A1B", false, 0, 0}, {"", false, 0, 0}, {"A 1", false, 0, 0},
        {"A99999999999999999999", false, 0, 0},  // past 64 bits
    };
    for (const Case& c : cases) {
        auto r = parse_a1_cell(c.text);
        ASSERT_EQ(r.has_value(), c.ok) << c.text;
        if (r) {
            EXPECT_EQ(r->row, c.row) << c.text;
            EXPECT_EQ(r->col, c.col) << c.text;
        }
    }
}

TEST(A1Helpers, ParseRange) {
    // The corners may come in any order and with "$" marks; the result is sorted on each axis.
    // $B$3:A1 covers rows 0 to 2 and columns 0 to 1.
    auto r = parse_a1_range("$B$3:A1");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->row_min, 0u);
    EXPECT_EQ(r->col_min, 0u);
    EXPECT_EQ(r->row_max, 2u);
    EXPECT_EQ(r->col_max, 1u);
    // A single cell is a range whose two corners are equal, and spaces around it are ignored.
    r = parse_a1_range(" C5 ");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->row_min, 4u);
    EXPECT_EQ(r->col_min, 2u);
    EXPECT_EQ(r->row_max, 4u);
    EXPECT_EQ(r->col_max, 2u);
    for (const char* bad : {"", "$", "A1:", ":A1", "A1:B", "A1:B2:C3"}) EXPECT_FALSE(parse_a1_range(bad)) << bad;
}

TEST(A1Helpers, IsReference) {
    // This test looks at the shape of the text alone, so true does not promise that the address
    // parses: A0 passes here although parse_a1_cell rejects it. Repeated "$" marks pass before the
    // row but not before the column. The sheet part may hold spaces and even another "!".
    struct Case { const char* text; bool ok; };
    const Case cases[] = {
        {"Sheet 2!$C$7", true}, {"ABCD1", false}, {"A1B", false}, {"A$1", true}, {"$$A1", false},
        {"A0", true}, {" B2 ", true}, {"A$$$1", true}, {"$A", false}, {"", false}, {"x!y!C3", true},
        {"IBM US Equity", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_a1_reference(c.text), c.ok) << c.text;
}

TEST(R1C1, Parts) {
    // The base is 10 for every case. Brackets give an offset from it, so [-2] is 8 and relative,
    // while a bare number is absolute and counted from one, so 5 is index 4. A bare 0 succeeds
    // with index -1, so the caller must check the range. Text with no number yields the base
    // itself and consumes nothing.
    struct Case { const char* text; bool ok; int64_t index; bool absolute; size_t consumed; };
    const Case cases[] = {
        {"[-2]", true, 8, false, 4}, {"[+3]", true, 13, false, 4}, {"5", true, 4, true, 1}, {"0", true, -1, true, 1},
        {"", true, 10, false, 0}, {"C", true, 10, false, 0}, {"[x]", false, 0, false, 0}, {"[-]", false, 0, false, 0},
        {"[2", false, 0, false, 0}, {"[99999999999999999999]", false, 0, false, 0},
        {"99999999999999999999", false, 0, false, 0},
    };
    for (const Case& c : cases) {
        // The arguments after the text are the end bound, the start position and the base.
        auto r = parse_r1c1_part(c.text, strlen(c.text), 0, 10);
        ASSERT_EQ(r.has_value(), c.ok) << c.text;
        if (r) {
            EXPECT_EQ(r->index, c.index) << c.text;
            EXPECT_EQ(r->absolute, c.absolute) << c.text;
            EXPECT_EQ(r->consumed, c.consumed) << c.text;
        }
    }
    // The end bound stops the read: "R12C3" read only up to the "C".
    auto r = parse_r1c1_part("R12C3", 3, 1, 0);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->index, 11);
    EXPECT_EQ(r->consumed, 2u);
    // A base at the i64 edge does not wrap.
    EXPECT_FALSE(parse_r1c1_part("[1]", 3, 0, INT64_MAX));
}

TEST(QuoteArgument, ReferencesStayOthersQuoted) {
    // Text that reads as a reference is trimmed and passed on; other text becomes a string literal
    // with its inner quotes doubled. Empty text becomes an empty literal, so the argument does not
    // vanish.
    EXPECT_EQ(quote_formula_argument(" A1 "), "A1");
    EXPECT_EQ(quote_formula_argument("Sheet1!$B$2"), "Sheet1!$B$2");
    EXPECT_EQ(quote_formula_argument("IBM US Equity"), "\"IBM US Equity\"");
    EXPECT_EQ(quote_formula_argument("a\"b"), "\"a\"\"b\"");
    EXPECT_EQ(quote_formula_argument(""), "\"\"");
    // A sheet name with a space must be quoted or the formula does not parse back.
    EXPECT_EQ(quote_formula_argument("Sheet 2!C7"), "'Sheet 2'!C7");
    // A sheet name already in quotes must not be quoted a second time.
    EXPECT_EQ(quote_formula_argument("'Sheet 2'!C7"), "'Sheet 2'!C7");
    auto toks = tokenize_formula(quote_formula_argument("Sheet 2!$C$7"));
    ASSERT_TRUE(toks.has_value());
    ASSERT_EQ(toks->size(), 1u);
}

TEST(WhiteSpace, TrimsUnicodeSpaces) {
    // The bytes are UTF-8: a no-break space in front, an ideographic space and a tab behind. The
    // space between x and y is inside the text and stays.
    EXPECT_EQ(trim_unicode_space("\xc2\xa0 x y\xe3\x80\x80\t"), "x y");
    EXPECT_EQ(trim_unicode_space("\xe2\x80\x8a"), "");
    // The last letter is two bytes long, and trimming must not cut into it.
    EXPECT_EQ(trim_unicode_space("caf\xc3\xa9 "), "caf\xc3\xa9");
}

}  // namespace

// A text taken as a filled-down copy of a model (rows_moved_copy) has the model's form and
// its base moved as far, as a full scan of it finds; copies that differ elsewhere, move their
// rows unevenly or have relative rows the model does not list are read in full.
TEST(RowsMovedCopy, AgreesWithAFullScan) {
    // Taken means that the copy differs from the model only in relative rows, all moved by the
    // same distance. A1+B1 to A2+B3 moves by 1 and 2, so it is refused, as are changes to an
    // absolute row, a constant or a string. Digits count by value, so A1 and A01 match with a move
    // of 0. A1048577 is taken too, since the tokenizer limits rows by 32 bits and not by the
    // sheet's edge.
    struct Case {
        const char* model;
        const char* copy;
        bool taken;
    };
    const Case cases[] = {
        {"A1*2+B1", "A2*2+B2", true},         {"A9+1", "A10+1", true},
        {"SUM(A7:C7)", "SUM(A1:C1)", true},   {"IF(D7>E7,D7-E7,0)", "IF(D8>E8,D8-E8,0)", true},
        {"LOG10(A1)", "LOG10(A2)", true},     {"A1", "A01", true},
        {"A1048576", "A1048577", true},       {"$A$1+A1", "$A$1+A3", true},
        {"A1+B1", "A2+B3", false},            {"$A$1+A1", "$A$2+A2", false},
        {"\"A1\"&A1", "\"A2\"&A2", false},    {"A1+1", "A2+2", false},
        {"A2", "A0", false},                  {"A1", "A99999999999", false},
        {"A1", "B2", false},                  {"SUM(1:5)+A1", "SUM(1:5)+A2", false},
        {"Data!A1+A1", "Data!A2+A2", false},  {"A1*2", "A2*2 ", false},
        {"A1.5", "A2.6", false},              {"A1+A1", "A2+A1", false},
    };
    std::string model_key, copy_key;
    std::vector<RowDigits> rows, copy_rows;
    for (const Case& c : cases) {
        uint32_t mr = 0, mc = 0, cr = 0, cc = 0;
        bool every = false, copy_every = false;
        bool model_ok = formula_relative_key_rows(c.model, model_key, mr, mc, rows, every);
        int64_t moved = 0;
        // The row list is usable only when the model was read and every says that it is complete,
        // so both are checked before the comparison.
        bool taken = model_ok && every && rows_moved_copy(c.model, rows, c.copy, moved);
        EXPECT_EQ(taken, c.taken) << c.model << " / " << c.copy;
        if (!taken) continue;
        ASSERT_TRUE(formula_relative_key_rows(c.copy, copy_key, cr, cc, copy_rows, copy_every)) << c.copy;
        EXPECT_EQ(copy_key, model_key) << c.copy;
        // The move is signed because copies can lie above the model: from SUM(A7:C7) to SUM(A1:C1)
        // the base goes from 6 to 0, a move of -6.
        EXPECT_EQ((int64_t)cr, (int64_t)mr + moved) << c.copy;
        EXPECT_EQ(cc, mc) << c.copy;
    }
    // Every digit run of each model moved by each step, one at a time and all together:
    // whatever is taken as a copy reads as one in full.
    const char* models[] = {"A1*2+B1",     "SUM(A7:C7)+$B$2", "ROUND(F7/3,2)", "\"x1\"&A1",   "A1:A1+B2*1.5",
                            "SUM(1:2)+A1", "A5+A1",           "LOG10(A3)",     "IF(A1>2,A2,3)"};
    for (const char* model : models) {
        uint32_t mr = 0, mc = 0;
        bool every = false;
        ASSERT_TRUE(formula_relative_key_rows(model, model_key, mr, mc, rows, every)) << model;
        if (!every) continue;
        std::string m = model;
        // Each pair is a half-open range of positions. The runs include constants and digits
        // inside function names, so LOG10(A3) has two: 10 and 3.
        std::vector<std::pair<size_t, size_t>> runs;  // digit runs
        for (size_t i = 0; i < m.size();) {
            // The cast is needed because isdigit is undefined for a negative char value.
            if (!std::isdigit((unsigned char)m[i])) { ++i; continue; }
            size_t b = i;
            while (i < m.size() && std::isdigit((unsigned char)m[i])) ++i;
            runs.push_back({b, i});
        }
        // The steps also change the length of runs, as 1 plus 9 gives 10, and -1 turns row 1 into
        // 0, which is no valid row.
        for (int step : {-1, 1, 9, 1000}) {
            for (size_t only = 0; only <= runs.size(); ++only) {  // runs.size(): all of them
                std::string copy;
                size_t at = 0;
                // Each round copies the text since the last run, then the number, moved or not.
                // For A1*2+B1 with step 1, only = 0 gives A2*2+B1 and only = 3, the number of
                // runs, gives A2*3+B2.
                for (size_t k = 0; k < runs.size(); ++k) {
                    copy += m.substr(at, runs[k].first - at);
                    long v = std::stol(m.substr(runs[k].first, runs[k].second - runs[k].first));
                    copy += std::to_string(only == runs.size() || only == k ? v + step : v);
                    at = runs[k].second;
                }
                copy += m.substr(at);
                int64_t moved = 0;
                // A refusal is always acceptable here, since it just leads to a full read. What
                // must hold is that a copy that was taken scans to the same key and the moved
                // base.
                if (!rows_moved_copy(model, rows, copy, moved)) continue;
                uint32_t cr = 0, cc = 0;
                bool copy_every = false;
                ASSERT_TRUE(formula_relative_key_rows(copy, copy_key, cr, cc, copy_rows, copy_every)) << copy;
                EXPECT_EQ(copy_key, model_key) << model << " / " << copy;
                EXPECT_EQ((int64_t)cr, (int64_t)mr + moved) << copy;
            }
        }
    }
}
