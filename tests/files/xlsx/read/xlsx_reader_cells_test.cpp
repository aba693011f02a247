// The cell reader read for values, for formulas, or both in one pass: each read keeps
// and drops the same cells, undecodable texts included, and the dimension only sizes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <stop_token>

#include "files/xlsx/read/xlsx_reader.h"
#include "files/xlsx_reader_fixture.h"

namespace {

// Builds the fixture into zip bytes in memory and opens a reader on them, so no test here touches
// the disk. The zip opener and the reader report into the same err, which is printed if the open
// fails. The check is EXPECT because gtest's ASSERT macros cannot be used in a function that
// returns a value; after a failed open the state is still returned, and the caller's own read
// check then has to stop the test.
XlsxReaderState open_book(const FixtureBook& b) {
    std::string err;
    XlsxReaderState st;
    EXPECT_TRUE(open_xlsx_reader(st, zip_open_bytes(std::make_shared<const std::string>(fixture_bytes(b)), &err), err)) << err;
    return st;
}

// Flattens each cell to one "row,col:kind:content" string, so two reads compare with a plain ==
// and a mismatch prints legibly. Order counts too. Numbers go through std::to_string, which keeps
// six decimals, so 4 becomes "4.000000"; bit-exact comparison is left to the number test below.
std::vector<std::string> value_list(const ValueRange& r) {
    std::vector<std::string> out;
    for (const ReaderCell& c : r.cells) {
        std::string v = std::to_string(c.row) + "," + std::to_string(c.col) + ":" + std::to_string((int)c.kind) + ":";
        if (c.kind == ReaderValueKind::Text || c.kind == ReaderValueKind::Error) v += reader_cell_text(r, c);
        else v += std::to_string(c.number);
        out.push_back(v);
    }
    return out;
}

std::vector<std::string> formula_list(const FormulaRange& r) {
    std::vector<std::string> out;
    for (const FormulaCell& f : r.cells) out.push_back(std::to_string(f.row) + "," + std::to_string(f.col) + ":" + f.text);
    return out;
}

// One variant of cell B2, and whether the value read and the formula read are expected to keep it.
struct CellCase {
    const char* what;
    const char* cell;        // one c element in row 2
    bool value_kept, formula_kept;
};

// The two flags agree in every row: a byte that is not UTF-8 in either the formula or the value
// drops the whole cell from both reads, even from the one that does not return the broken part. An
// unknown entity such as &bogus; does not count as undecodable, and a formula without a cached
// value still counts as a value cell.
const CellCase CELL_CASES[] = {
    {"plain", "<c r=\"B2\"><f>A1*2</f><v>4</v></c>", true, true},
    {"entity in the formula", "<c r=\"B2\"><f>A1&gt;1</f><v>1</v></c>", true, true},
    {"bad bytes in the formula", "<c r=\"B2\"><f>A1&amp;\"\xFF\"</f><v>1</v></c>", false, false},
    {"bad bytes in the value", "<c r=\"B2\" t=\"str\"><f>A1</f><v>x\xC3</v></c>", false, false},
    {"unknown entity in the formula", "<c r=\"B2\"><f>A1&bogus;</f><v>1</v></c>", true, true},
    {"bad bytes in a long-shape formula", "<c r=\"B2\"><f t=\"normal\">\xFE+1</f><v>1</v></c>", false, false},
    {"bad bytes in a CDATA value", "<c r=\"B2\" t=\"str\"><f>A1</f><v><![CDATA[\xFF]]></v></c>", false, false},
    {"CDATA formula", "<c r=\"B2\"><f><![CDATA[A1<2]]></f><v>1</v></c>", true, true},
    {"carriage return in a text value", "<c r=\"B2\" t=\"str\"><f>A1</f><v>a\r\nb</v></c>", true, true},
    {"formula only", "<c r=\"B2\"><f>SUM(A1:A1)</f></c>", true, true},
};

TEST(XlsxCellReader, ValuesFormulasAndBothKeepTheSameCells) {
    for (const CellCase& c : CELL_CASES) {
        FixtureBook b;
        // The case's cell sits between A1 in the row before and C2 right after it, so dropping B2
        // must not take its neighbours along or end the row early.
        b.sheets.push_back({"S", std::string("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\">") + c.cell +
                                     "<c r=\"C2\"><f>A1+1</f><v>2</v></c></row>",
                            "worksheets", "", ""});
        XlsxReaderState st = open_book(b);
        ValueRange values, both_values;
        FormulaRange formulas, both_formulas;
        ASSERT_EQ(read_xlsx_values(st, "S", values).error, XlsxReadError::None) << c.what;
        ASSERT_EQ(read_xlsx_formulas(st, "S", formulas).error, XlsxReadError::None) << c.what;
        ASSERT_EQ(read_xlsx_values_and_formulas(st, "S", both_values, both_formulas).error, XlsxReadError::None) << c.what;
        // The combined read has to match the separate ones cell by cell, in position, order and
        // content, not just in count.
        EXPECT_EQ(value_list(values), value_list(both_values)) << c.what;
        EXPECT_EQ(formula_list(formulas), formula_list(both_formulas)) << c.what;
        // A1 and C2 always; B2 as the case says.
        EXPECT_EQ(values.cells.size(), c.value_kept ? 3u : 2u) << c.what;
        // One less than the value count in either case, since A1 holds a plain number and no
        // formula: with B2 kept there are three values but two formulas.
        EXPECT_EQ(formulas.cells.size(), c.formula_kept ? 2u : 1u) << c.what;
    }
}

// A dimension larger, smaller or other than the data changes nothing that is read.
TEST(XlsxCellReader, DimensionOnlySizesTheRead) {
    const char* data = "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"C1\"><f>A1*2</f></c></row>"
                       "<row r=\"3\"><c r=\"B3\" t=\"str\"><v>x</v></c></row>";
    std::vector<std::string> expected;
    // No dimension, the exact one, two far too large, one single cell, one with its corners
    // reversed and one too small. A1:XFD1048576 spans 16384 columns by 1048576 rows, about 17
    // billion cells, so a read that reserved room by area would fail here.
    for (const char* dim : {"", "<dimension ref=\"A1:C3\"/>", "<dimension ref=\"A1:Z200000\"/>", "<dimension ref=\"A1:XFD1048576\"/>",
                            "<dimension ref=\"B2\"/>", "<dimension ref=\"C3:A1\"/>", "<dimension ref=\"A1:B1\"/>"}) {
        FixtureBook b;
        b.sheets.push_back({"S", data, "worksheets", "", dim});
        XlsxReaderState st = open_book(b);
        ValueRange values;
        ASSERT_EQ(read_xlsx_values(st, "S", values).error, XlsxReadError::None) << dim;
        // The first pass, without a dimension, sets the list the others must match. That pass
        // compares with itself, so the count of three below is what keeps an empty read from
        // passing.
        if (expected.empty()) expected = value_list(values);
        EXPECT_EQ(value_list(values), expected) << dim;
        EXPECT_EQ(values.cells.size(), 3u) << dim;
    }
}

// Each t attribute reads its value its own way; one the reader does not know reads as a number.
TEST(XlsxCellReader, CellTypeChoosesHowTheValueReads) {
    // The text is compared for Text and Error kinds and the number for Float and DateTime; a Bool
    // case uses neither and expects true.
    struct TypeCase { const char* type; const char* value; ReaderValueKind kind; const char* text; double number; };
    // Shared string indexes start at 0, so "1" picks "second". The date 2024-01-02 becomes serial
    // day 45293. The last four types show that the match is on the whole attribute and its case:
    // "S" gives the number 1, not a shared string, and "st" is not taken for "str".
    const TypeCase cases[] = {
        {"s", "1", ReaderValueKind::Text, "second", 0},
        {"n", "2.5", ReaderValueKind::Float, "", 2.5},
        {"", "7", ReaderValueKind::Float, "", 7},
        {"b", "1", ReaderValueKind::Bool, "", 0},
        {"e", "#N/A", ReaderValueKind::Error, "#N/A", 0},
        {"d", "2024-01-02", ReaderValueKind::DateTime, "", 45293},
        {"str", "12", ReaderValueKind::Text, "12", 0},
        {"inlineStr", "x", ReaderValueKind::Text, "x", 0},
        {"S", "1", ReaderValueKind::Float, "", 1},
        {"x", "3", ReaderValueKind::Float, "", 3},
        {"st", "4", ReaderValueKind::Float, "", 4},
        {"sharedString", "5", ReaderValueKind::Float, "", 5},
    };
    for (const TypeCase& c : cases) {
        FixtureBook b;
        b.shared_strings = {"<t>first</t>", "<t>second</t>"};
        // An empty type leaves the attribute out altogether instead of writing t="".
        std::string type = *c.type ? std::string(" t=\"") + c.type + "\"" : std::string();
        b.sheets.push_back({"S", "<row r=\"1\"><c r=\"A1\"" + type + "><v>" + c.value + "</v></c></row>", "worksheets", "", ""});
        XlsxReaderState st = open_book(b);
        ValueRange values;
        ASSERT_EQ(read_xlsx_values(st, "S", values).error, XlsxReadError::None) << c.type;
        ASSERT_EQ(values.cells.size(), 1u) << c.type;
        const ReaderCell& cell = values.cells[0];
        EXPECT_EQ(cell.kind, c.kind) << c.type;
        if (c.kind == ReaderValueKind::Text || c.kind == ReaderValueKind::Error) EXPECT_EQ(reader_cell_text(values, cell), c.text) << c.type;
        else if (c.kind == ReaderValueKind::Bool) EXPECT_TRUE(cell.boolean) << c.type;
        else EXPECT_EQ(cell.number, c.number) << c.type;
    }
}

// Number texts read as the C library reads them, to the bit: decimals of every length up
// to 17 characters, signs, leading zeros, and the texts next to the shapes read quickly.
TEST(XlsxCellReader, NumbersReadAsTheCLibraryReadsThem) {
    // Picked for rounding and odd shapes. 4503599627370496.5 is 2^52 plus a half, where doubles
    // are 1 apart, so it must round to the even 4503599627370496; 12345678901234567 lies halfway
    // between two doubles and reads as 12345678901234568.
    std::vector<std::string> texts = {"2.5", "-0.0", "0.1", "0.3", "-2.675", "007.50", "123456789012.345", "0.000000000000001",
                                      "99999999999999.9", "9999999999999.99", "1.7976931348623", "4503599627370496.5",
                                      "1.", ".5", "-.5", "1e3", "2.5E-3", "12345678901234567", "0.30000000000000004"};
    // A fixed seed gives the same texts on every run, so a failure can be repeated. It must not be
    // zero, because the xorshift step below would then stay at zero.
    uint64_t x = 88172645463325252ull;
    for (int i = 0; i < 3000; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        // One to 16 digits, with the point anywhere from 0 to digits. Both ends write no point:
        // with 4 digits, a point of 2 gives the form 12.34, while 0 and 4 give whole numbers.
        const int digits = 1 + int(x % 16), point = int((x >> 8) % uint64_t(digits + 1));
        std::string t = (x >> 20) & 1 ? "-" : "";
        for (int d = 0; d < digits; ++d) {
            if (d == point && d > 0) t += '.';
            // The largest shift is 24 + 15 * 2 = 54, which stays below the 64 bits of x; more than
            // 17 digits would push it to 64 bits or beyond, which is undefined.
            t += char('0' + (x >> (24 + d * 2)) % 10);
        }
        texts.push_back(t);
    }
    std::string rows;
    for (size_t i = 0; i < texts.size(); ++i)
        rows += "<row r=\"" + std::to_string(i + 1) + "\"><c r=\"A" + std::to_string(i + 1) + "\"><v>" + texts[i] + "</v></c></row>";
    FixtureBook b;
    b.sheets.push_back({"S", rows, "worksheets", "", ""});
    XlsxReaderState st = open_book(b);
    ValueRange values;
    ASSERT_EQ(read_xlsx_values(st, "S", values).error, XlsxReadError::None);
    // Each text has a row of its own, so cell i belongs to text i only while none is dropped; the
    // loop below indexes on that.
    ASSERT_EQ(values.cells.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        const ReaderCell& c = values.cells[i];
        ASSERT_EQ(c.kind, ReaderValueKind::Float) << texts[i];
        const double want = std::strtod(texts[i].c_str(), nullptr);
        // Compares the bytes because == treats -0.0 and 0.0 as equal and would miss a lost sign.
        EXPECT_EQ(std::memcmp(&c.number, &want, sizeof want), 0) << texts[i] << " read as " << c.number;
    }
}

}  // namespace

// A load asked to stop ends a sheet's read at its next row instead of after the part's
// last: with the stop asked for before, none of the rows is read, by any of the reads.
TEST(XlsxCellReader, StopAskedForEndsTheReadAtTheNextRow) {
    std::string rows;
    for (int r = 1; r <= 200; r++) {
        const std::string n = std::to_string(r);
        rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"B" + n + "\"><f>A" + n +
                "*2</f><v>0</v></c></row>";
    }
    FixtureBook b;
    b.sheets.push_back({"S", rows, "worksheets", "", ""});
    XlsxReaderState st = open_book(b);
    ValueRange values;
    FormulaRange formulas;
    ASSERT_EQ(read_xlsx_values(st, "S", values).error, XlsxReadError::None);
    ASSERT_EQ(values.cells.size(), 400u) << "read whole while no stop is asked for";

    std::stop_source stop;
    // The token shares its state with the source, so the request made after this line is still
    // seen by the reader.
    st.stop = stop.get_token();
    stop.request_stop();
    // Reads into the range that still holds 400 cells from the full read, so finding it empty
    // afterwards shows that a stopped read also clears old results.
    XlsxReadStatus got = read_xlsx_values(st, "S", values);
    EXPECT_EQ(got.error, XlsxReadError::Stopped);
    EXPECT_EQ(got.message, "the load was stopped");
    EXPECT_TRUE(values.cells.empty());
    EXPECT_EQ(read_xlsx_formulas(st, "S", formulas).error, XlsxReadError::Stopped);
    EXPECT_TRUE(formulas.cells.empty());
    EXPECT_EQ(read_xlsx_values_and_formulas(st, "S", values, formulas).error, XlsxReadError::Stopped);
    // A run of rows, as the threads of a one-sheet load read them.
    XlsxRowRun run;
    // Takes the row markup directly, without the sheet around it, and reports through run.status
    // instead of a return value.
    read_xlsx_row_run(st, "xl/worksheets/sheet1.xml", rows, true, 0, run);
    EXPECT_EQ(run.status.error, XlsxReadError::Stopped);
    EXPECT_TRUE(run.values.cells.empty());
    EXPECT_TRUE(run.formulas.empty());
}
