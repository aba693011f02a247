// CSV/TSV writing: exact bytes for the quoting and record rules, and round
// trips through readers we did not write (Python's csv module, LibreOffice).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "files/delimited/delimited_writer.h"
#include "files/load/open_file.h"
#include "files/save/save_workbook.h"
#include "model/format/display_text.h"
#include "model/workbook.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

// Builds small sheets in memory, writes them as delimited text, and compares either the exact
// bytes or the cells a reader gets back. The byte checks call the writer through write_to_text,
// while the round trips go through save_workbook with a .csv or .tsv name. For those,
// expected_records turns the source sheet into padded records, which are passed to Python scripts
// as JSON or compared directly with a reopened workbook. Tests that need an external program are
// skipped where it is missing.
static Sheet sheet_of(std::vector<std::vector<Cell>> rows, std::vector<std::string> labels) {
    Sheet s;
    s.column_labels = std::move(labels);
    s.grid = std::move(rows);
    return s;
}

static Cell T(const char* s) { return Cell::make_text(s); }
static Cell N(double v) { return Cell::make_number(v); }

// A failed write comes back as text starting with "ERROR: ", so its reason appears in the caller's
// comparison. The file is read before the temporary folder goes out of scope.
static std::string write_to_text(const Sheet& s, bool header, char delim) {
    TempDir dir;
    fs::path p = dir.path / "out.txt";
    FileError e = write_delimited_sheet(s, header, delim, p);
    if (e) return "ERROR: " + *e;
    return read_file_text(p);
}

TEST(DelimitedWriter, QuotingAndRecordRules) {
    struct Case {
        const char* what;
        Sheet sheet;
        bool header;
        char delim;
        const char* expected;
    };
    std::vector<Case> cases;
    // A field is quoted when it holds the delimiter, a double quote, a line feed or a carriage
    // return, and quotes inside it are doubled. "plain" needs none of this and stays bare.
    cases.push_back({"comma, quote and line breaks quoted in csv",
                     sheet_of({{T("a,b"), T("say \"hi\""), T("l1\nl2"), T("cr\rx"), T("plain")}}, {"A", "B", "C", "D", "E"}),
                     false, ',', "\"a,b\",\"say \"\"hi\"\"\",\"l1\nl2\",\"cr\rx\",plain\n"});
    // Only the delimiter in use forces quotes; the next case swaps it and the quoted field changes
    // sides.
    cases.push_back({"tab quoted in tsv, comma not", sheet_of({{T("a\tb"), T("c,d")}}, {"A", "B"}), false, '\t',
                     "\"a\tb\"\tc,d\n"});
    cases.push_back({"tab not quoted in csv", sheet_of({{T("a\tb"), T("c,d")}}, {"A", "B"}), false, ',',
                     "a\tb,\"c,d\"\n"});
    // With a single column an empty record would be a blank line, which readers may skip. An empty
    // cell, an empty text and a row without cells all come out as two quotes.
    cases.push_back({"lone empty field is two quotes", sheet_of({{T("x")}, {Cell()}, {T("")}, {}, {T("y")}}, {"A"}),
                     false, ',', "x\n\"\"\n\"\"\n\"\"\ny\n"});
    // Labels follow the same quoting rule as cells, so only "C,c" gets quotes.
    cases.push_back({"header labels first, unchanged",
                     sheet_of({{N(1), N(2), N(3)}, {T("p"), T("q"), T("r")}}, {"A", "B b", "C,c"}), true, ',',
                     "A,B b,\"C,c\"\n1,2,3\np,q,r\n"});
    // Loaded sheets trim trailing empty cells: every record is padded, labels included.
    cases.push_back({"ragged rows padded to the longest", sheet_of({{N(1)}, {N(1), N(2), N(3)}, {}}, {"A", "B"}),
                     true, ',', "A,B,\n1,,\n1,2,3\n,,\n"});
    // The labels set the width of three, so the one-cell row gets two trailing tabs.
    cases.push_back({"labels longer than every row", sheet_of({{N(1)}}, {"A", "B", "C"}), true, '\t', "A\tB\tC\n1\t\t\n"});
    cases.push_back({"bools in capitals, number in general form, no format applied",
                     sheet_of({{Cell::make_bool(true), Cell::make_bool(false), N(1234.5), N(-0.25)}}, {}), false, ',',
                     "TRUE,FALSE,1234.5,-0.25\n"});
    cases.push_back({"utf-8 passes through, no byte-order mark", sheet_of({{T("\xc3\xa9t\xc3\xa9"), T("\xe2\x82\xac")}}, {}),
                     false, ',', "\xc3\xa9t\xc3\xa9,\xe2\x82\xac\n"});
    // The header is asked for, but with no labels and no rows not even a line feed is written.
    cases.push_back({"empty sheet writes an empty file", sheet_of({}, {}), true, ',', ""});
    for (const Case& c : cases) EXPECT_EQ(write_to_text(c.sheet, c.header, c.delim), c.expected) << c.what;
}

// Formula text and styles are never written: the stored result is.
TEST(DelimitedWriter, FormulaCellWritesItsStoredResult) {
    // The results are put in by hand and nothing recalculates, so the 4 and the error text can
    // only come from the grid. The formula map and the style are added beside them and must not
    // show.
    Sheet s = sheet_of({{N(2), N(4), T("#DIV/0!")}}, {"A", "B", "C"});
    s.formulas[CellKey{0, 1}] = make_shared_text("=A1*2");
    s.formulas[CellKey{0, 2}] = make_shared_text("=1/0");
    CellStyle st;
    st.number_format = NumberFormat::number(true, false, false, false, 2);
    s.styles[CellKey{0, 0}] = st;
    EXPECT_EQ(write_to_text(s, false, ','), "2,4,#DIV/0!\n");
}

// Larger than the 8 KiB buffer: records that straddle the flushes stay whole.
TEST(DelimitedWriter, OutputLargerThanTheBufferIsComplete) {
    Sheet s;
    s.column_labels = {"A", "B"};
    std::string expected;
    // Records are 15 to 18 bytes long, about 88,900 bytes in all, so the buffer fills more than
    // ten times, at differing points within a record.
    for (int i = 0; i < 5000; ++i) {
        s.grid.push_back({N(i), T("text \"q\"")});
        expected += std::to_string(i) + ",\"text \"\"q\"\"\"\n";
    }
    EXPECT_EQ(write_to_text(s, false, ','), expected);
}

// The tricky rows both delimiters must survive; rows are ragged on purpose.
static Sheet tricky_sheet() {
    // Commas, tabs, quotes and both kinds of line break appear in one sheet, along with outer
    // spaces, a row without cells and a row that starts with empty texts. The labels need quoting
    // too.
    return sheet_of({{T("a,b"), T("tab\there"), T("q\"uote")},
                     {T("multi\nline"), T("cr\r\nlf"), T("  spaced  ")},
                     {T("\xe2\x82\xac uni"), Cell()},
                     {},
                     {T(""), T(""), T("last")}},
                    {"L1", "L,2", "L\"3"});
}

// The width is the longest of the labels and rows, even when no header is wanted, and shorter
// records are filled with "". A row with no cells in a three-column sheet becomes three empty
// strings. Cells are taken through text(), so this suits sheets of text and empty cells like the
// ones here.
static nlohmann::json expected_records(const Sheet& s, bool header) {
    size_t width = s.column_labels.size();
    for (const auto& r : s.grid) width = std::max(width, r.size());
    nlohmann::json out = nlohmann::json::array();
    if (header) {
        nlohmann::json rec = nlohmann::json::array();
        for (size_t i = 0; i < width; ++i) rec.push_back(i < s.column_labels.size() ? s.column_labels[i] : "");
        out.push_back(rec);
    }
    for (const auto& r : s.grid) {
        nlohmann::json rec = nlohmann::json::array();
        for (size_t i = 0; i < width; ++i) rec.push_back(i < r.size() ? std::string(r[i].text()) : "");
        out.push_back(rec);
    }
    return out;
}

TEST(DelimitedWriter, PythonCsvModuleReadsTheSameCells) {
    if (!have_program("python3")) GTEST_SKIP() << "python3 missing";
    TempDir dir;
    Workbook wb;
    wb.sheets.push_back(tricky_sheet());
    wb.first_row_is_header = true;
    // The file extension picks the delimiter; an empty result means the save succeeded.
    ASSERT_EQ(save_workbook(wb, dir.path / "t.csv"), std::nullopt);
    ASSERT_EQ(save_workbook(wb, dir.path / "t.tsv"), std::nullopt);
    write_file_text(dir.path / "expected.json", expected_records(wb.sheets[0], true).dump());
    // newline="" keeps Python from translating line ends, so the CR LF inside a quoted field
    // survives, and strict=True makes malformed quoting an error. The lists are compared whole, so
    // a record with too few fields fails as well.
    write_file_text(dir.path / "check.py", R"PY(
import csv, json, sys
d = sys.argv[1]
want = json.load(open(d + "/expected.json", encoding="utf-8"))
for name, delim in (("t.csv", ","), ("t.tsv", "\t")):
    with open(d + "/" + name, newline="", encoding="utf-8") as f:
        got = list(csv.reader(f, delimiter=delim, strict=True))
    if got != want:
        print(name, got, "!=", want)
        sys.exit(1)
)PY");
    std::string out;
    // Error output is merged into out, so a failure shows the script's message or its traceback.
    EXPECT_EQ(run_command("python3 " + (dir.path / "check.py").string() + " " + dir.path.string() + " 2>&1", &out), 0)
        << out;
}

// LibreOffice takes one input filter per run, so the csv file holds no raw
// tab and the tsv file no comma; both are read in one run with "," and tab.
TEST(DelimitedWriter, LibreOfficeReadsTheSameCells) {
    if (!have_program("soffice") || !have_program("python3")) GTEST_SKIP() << "soffice or python3 missing";
    TempDir dir;
    fs::create_directory(dir.path / "in");
    // Separate folders are needed because both results are named .csv: without them the converted
    // c.csv would land on its own input.
    fs::create_directory(dir.path / "out");
    Workbook csv_wb, tsv_wb;
    csv_wb.sheets.push_back(sheet_of({{T("a,b"), T("q\"uote"), T("x")}, {T("multi\nline"), T("c,\"d\"")}, {T("\xe2\x82\xac")}},
                                     {"A", "B", "C"}));
    tsv_wb.sheets.push_back(sheet_of({{T("a\tb"), T("q\"uote"), T("x")}, {T("multi\nline"), T("c\t\"d\"")}, {T("\xc3\xa9")}},
                                     {"A", "B", "C"}));
    ASSERT_EQ(save_workbook(csv_wb, dir.path / "in" / "c.csv"), std::nullopt);
    ASSERT_EQ(save_workbook(tsv_wb, dir.path / "in" / "t.tsv"), std::nullopt);
    // The profile lives in the temporary folder, so the run does not touch the user's own profile
    // or clash with a running instance. In the filter options 44 and 9 are the character codes of
    // comma and tab, and 34 is the double quote.
    std::string cmd = "cd " + dir.path.string() + " && soffice -env:UserInstallation=file://" + dir.path.string() +
                      "/profile --headless --infilter=CSV:44/9,34,76,1 --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76' "
                      "--outdir out in/c.csv in/t.tsv >/dev/null 2>&1";
    ASSERT_EQ(run_command(cmd), 0);
    // The labels are not expected in these files: unlike the other round trips, these workbooks do
    // not set first_row_is_header.
    write_file_text(dir.path / "c.json", expected_records(csv_wb.sheets[0], false).dump());
    write_file_text(dir.path / "t.json", expected_records(tsv_wb.sheets[0], false).dump());
    // The last row comes back as one field and is padded to three before comparing. Only missing
    // cells and rows are filled in; a surplus row still makes the lists differ.
    write_file_text(dir.path / "check.py", R"PY(
import csv, json, sys
d = sys.argv[1]
for stem in ("c", "t"):
    want = json.load(open(d + "/" + stem + ".json", encoding="utf-8"))
    with open(d + "/out/" + stem + ".csv", newline="", encoding="utf-8") as f:
        got = [r for r in csv.reader(f)]
    # LibreOffice drops trailing empty fields and rows; compare what holds data.
    norm = lambda rows: [[c for c in r] for r in rows]
    got = [r + [""] * (len(want[0]) - len(r)) for r in got]
    got = got + [[""] * len(want[0])] * (len(want) - len(got))
    if norm(got) != norm(want):
        print(stem, got, "!=", want)
        sys.exit(1)
)PY");
    std::string out;
    EXPECT_EQ(run_command("python3 " + (dir.path / "check.py").string() + " " + dir.path.string() + " 2>&1", &out), 0)
        << out;
}

// Our own reader gets the same texts back, header labels included.
TEST(DelimitedWriter, OurOpenReadsTheSameCells) {
    TempDir dir;
    Workbook wb;
    wb.sheets.push_back(tricky_sheet());
    wb.first_row_is_header = true;
    for (const char* name : {"t.csv", "t.tsv"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(save_workbook(wb, dir.path / name), std::nullopt);
        Workbook back;
        // Set before opening, so that the first record becomes the labels. Otherwise it would be a
        // grid row and all others would sit one row lower.
        back.first_row_is_header = true;
        open_file(back, dir.path / name);
        ASSERT_FALSE(back.error_notice) << *back.error_notice;
        ASSERT_EQ(back.sheets.size(), 1u);
        nlohmann::json want = expected_records(wb.sheets[0], true);
        const Sheet& s = back.sheets[0];
        // Record 0 holds the labels; a label the loaded sheet does not have counts as empty.
        for (size_t c = 0; c < want[0].size(); ++c)
            EXPECT_EQ(c < s.column_labels.size() ? s.column_labels[c] : "", want[0][c].get<std::string>()) << c;
        // Because record 0 is the header, record r is grid row r - 1. Loaded rows may be shorter
        // than the padded records, so cells are fetched through cell_at rather than by indexing
        // the grid.
        for (size_t r = 1; r < want.size(); ++r)
            for (size_t c = 0; c < want[r].size(); ++c)
                EXPECT_EQ(cell_display_text(cell_at(s, r - 1, c)), want[r][c].get<std::string>()) << r << "," << c;
    }
}
