// The formulas read on a thread of their own and handed over in pieces must give the
// maps the sheet-by-sheet path builds: the same entries in the same order.
#include <gtest/gtest.h>

#include <algorithm>
#include <stop_token>
#include <thread>

#include "files/load/formula_text_reader.h"
#include "files/load/load_workbook.h"
#include "files/load/spreadsheet_reader.h"
#include "files/load/load_paths_compare.h"
#include "files/xlsx_reader_fixture.h"

namespace {

// Checks that formulas read by run_formula_preread and put into Sheets by attach_preread_formulas
// equal those of a LowMemory load, which serves as the reference. book_cases supplies the sheets
// and write_case turns each case into an xlsx file; the tests then either load whole workbooks
// under several profiles or drive the hand-over directly. In the direct tests the reader and the
// attaching side share one FormulaHandover, which has to outlive the reader's thread. The last two
// tests cover a stop and damaged files, where the Sheets must gain no formulas.
std::string rows_of_formulas(size_t rows, bool with_values) {
    std::string data;
    for (size_t r = 1; r <= rows; ++r) {
        std::string n = std::to_string(r);
        data += "<row r=\"" + n + "\">";
        // Without values, column A is left out and the cells start at column B. Column B's
        // formulas have no stored result while column C's have one, so both kinds of formula cell
        // occur in each row.
        if (with_values) data += "<c r=\"A" + n + "\"><v>" + n + "</v></c>";
        data += "<c r=\"B" + n + "\"><f>A" + n + "*2</f></c>";
        data += "<c r=\"C" + n + "\"><f>_xlfn.CONCAT(B" + n + ",\"x\")</f><v>1</v></c>";
        data += "</row>";
    }
    return data;
}

// The folder decides what kind of sheet the part is: the default makes a worksheet, and
// "chartsheets" makes the chart sheet in the case with several sheets.
FixtureSheet sheet(const char* name, std::string data, const char* folder = "worksheets") {
    FixtureSheet s;
    s.name = name;
    s.sheet_data = std::move(data);
    s.folder = folder;
    return s;
}

// A dimension lets the load key a one-sheet book's formulas while its values are read;
// a wrong one must cost nothing but time.
FixtureSheet with_dimension(FixtureSheet s, const char* ref) {
    // The range is written as given, with no check against the cells, so a case can state one that
    // does not fit.
    s.before_data = std::string("<dimension ref=\"") + ref + "\"/>";
    return s;
}

// The text in what goes into the failure messages, which is how a failing case is told from the
// others.
struct BookCase {
    const char* what;
    std::vector<FixtureSheet> sheets;
};

// Callers pass a file name with the case's index in it, so cases sharing one directory do not
// overwrite each other.
std::filesystem::path write_case(const TempDir& dir, const std::string& file, const BookCase& c) {
    FixtureBook b;
    b.sheets = c.sheets;
    return write_fixture(dir, file, b);
}

// No expected formulas are listed, because the reference load defines them. Several layouts come
// twice, without and with a dimension. The dimension may fit the cells, start too late (B2 where
// the cells begin at A1) or start too early (A1 where the formulas begin at B1).
std::vector<BookCase> book_cases() {
    return {
        {"values and formulas over enough pieces for a helper", {sheet("S", rows_of_formulas(9000, true))}},
        {"only formulas", {sheet("S", rows_of_formulas(3000, false))}},
        {"an empty sheet", {sheet("S", "")}},
        {"formulas above and left of the values",
         {sheet("S", "<row r=\"1\"><c r=\"A1\"><f>1+1</f></c></row><row r=\"3\"><c r=\"C3\"><v>1</v></c>"
                     "<c r=\"D3\"><f>C3</f></c></row><row r=\"4\"><c r=\"B4\"><f>2</f></c></row>")}},
        {"cells out of order and a position twice",
         {sheet("S", "<row r=\"2\"><c r=\"B2\"><f>1</f></c><c r=\"A2\"><f>2</f></c></row>"
                     "<row r=\"1\"><c r=\"A1\"><f>3</f></c><c r=\"A1\"><f>4</f></c></row>")}},
        {"shared cells before their anchor",
         {sheet("S", "<row r=\"1\"><c r=\"A1\"><f t=\"shared\" si=\"0\"/></c>"
                     "<c r=\"B1\"><f t=\"shared\" ref=\"A1:C1\" si=\"0\">A2+1</f></c><c r=\"C1\"><f t=\"shared\" si=\"0\"/></c></row>")}},
        {"an empty formula text and a data table",
         {sheet("S", "<row r=\"1\"><c r=\"A1\"><f></f><v>1</v></c>"
                     "<c r=\"B1\"><f t=\"dataTable\" ref=\"B1:B2\" dt2D=\"0\" dtr=\"0\" r1=\"A1\"/><v>2</v></c>"
                     "<c r=\"C1\"><f>A1</f></c></row><row r=\"2\"><c r=\"B2\"><f>A1*3</f></c></row>")}},
        {"a dimension", {with_dimension(sheet("S", rows_of_formulas(9000, true)), "A1:C9000")}},
        {"a dimension, formulas only", {with_dimension(sheet("S", rows_of_formulas(3000, false)), "B1:C3000")}},
        {"a dimension that starts past the cells", {with_dimension(sheet("S", rows_of_formulas(300, true)), "B2:C300")}},
        {"a dimension that starts before the cells", {with_dimension(sheet("S", rows_of_formulas(300, false)), "A1:C300")}},
        {"a dimension over formulas above and left of the values",
         {with_dimension(sheet("S", "<row r=\"1\"><c r=\"A1\"><f>1+1</f></c></row><row r=\"3\"><c r=\"C3\"><v>1</v></c>"
                                    "<c r=\"D3\"><f>C3</f></c></row><row r=\"4\"><c r=\"B4\"><f>2</f></c></row>"),
                         "A1:D4")}},
        {"a dimension over cells out of order",
         {with_dimension(sheet("S", "<row r=\"2\"><c r=\"B2\"><f>1</f></c><c r=\"A2\"><f>2</f></c></row>"
                                    "<row r=\"1\"><c r=\"A1\"><f>3</f></c><c r=\"A1\"><f>4</f></c></row>"),
                         "A1:B2")}},
        {"a dimension over an empty formula text and a data table",
         {with_dimension(sheet("S", "<row r=\"1\"><c r=\"A1\"><f></f><v>1</v></c>"
                                    "<c r=\"B1\"><f t=\"dataTable\" ref=\"B1:B2\" dt2D=\"0\" dtr=\"0\" r1=\"A1\"/><v>2</v></c>"
                                    "<c r=\"C1\"><f>A1</f></c></row><row r=\"2\"><c r=\"B2\"><f>A1*3</f></c></row>"),
                         "A1:C2")}},
        {"a dimension over shared cells before their anchor",
         {with_dimension(sheet("S", "<row r=\"1\"><c r=\"A1\"><f t=\"shared\" si=\"0\"/></c>"
                                    "<c r=\"B1\"><f t=\"shared\" ref=\"A1:C1\" si=\"0\">A2+1</f></c>"
                                    "<c r=\"C1\"><f t=\"shared\" si=\"0\"/></c></row>"),
                         "A1:C1")}},
        {"several sheets, one empty and one chart",
         {sheet("A", rows_of_formulas(50, true)), sheet("Empty", ""), sheet("Chart", "", "chartsheets"),
          sheet("B", rows_of_formulas(4500, false))}},
    };
}

// The loads that take the pre-read thread against the one that reads sheet by sheet.
TEST(FormulaPreread, LoadsGiveTheSheetBySheetWorkbook) {
    TempDir dir;
    std::vector<BookCase> cases = book_cases();
    for (size_t i = 0; i < cases.size(); ++i) {
        auto p = write_case(dir, "b" + std::to_string(i) + ".xlsx", cases[i]);
        for (bool header : {false, true}) {
            // The reference is loaded anew for each header setting, since both sides of the
            // comparison must use the same one.
            Workbook plain = load_on_path(p, PerfProfile::LowMemory, header);
            for (PerfProfile profile : {PerfProfile::MaxSpeed, PerfProfile::Balanced})
                expect_same_workbook(load_on_path(p, profile, header), plain, cases[i].what);
        }
    }
}

// Where the values' pass met formula cells, per sheet, as the load hands them over.
std::vector<std::vector<uint64_t>> formula_cells_met(const std::filesystem::path& p) {
    SpreadsheetReaderOpen opened = open_spreadsheet_reader(p);
    std::vector<std::vector<uint64_t>> cells;
    // An unopened file gives an empty list, which the caller's comparison with the number of
    // sheets then reports.
    if (!opened.reader) return cells;
    for (const std::string& name : spreadsheet_sheet_names(*opened.reader)) {
        ValueRange values;
        std::string error;
        // The entry is added before the sheet is read, so a sheet without formulas still holds its
        // place and the index keeps matching the sheet order.
        cells.emplace_back();
        spreadsheet_value_range(*opened.reader, name, values, error, &cells.back());
    }
    return cells;
}

// The hand-over itself, on every case: several sheets always go through it here. The keys
// laid out from the cells the values' pass met, and from a wrong guess of them, must give
// the maps the texts give.
TEST(FormulaPreread, HandOverGivesTheSheetBySheetMaps) {
    TempDir dir;
    std::vector<BookCase> cases = book_cases();
    for (size_t i = 0; i < cases.size(); ++i) {
        auto p = write_case(dir, "h" + std::to_string(i) + ".xlsx", cases[i]);
        Workbook plain = load_on_path(p, PerfProfile::LowMemory, false);
        // Had the reference failed to load, there could be no sheets to compare and the case would
        // pass without testing anything.
        ASSERT_FALSE(plain.error_notice) << cases[i].what;
        const std::vector<std::vector<uint64_t>> met = formula_cells_met(p);
        ASSERT_EQ(met.size(), plain.sheets.size()) << cases[i].what;
        // Reversing alone changes nothing for a sheet with no formula cells or just one. The extra
        // key, with 7 in its upper 32 bits and 3 in its lower, makes those guesses differ too.
        std::vector<std::vector<uint64_t>> wrong = met;
        for (std::vector<uint64_t>& w : wrong) {
            std::reverse(w.begin(), w.end());
            w.push_back((uint64_t)7 << 32 | 3);
        }
        // A null cells pointer stands for attaching without a guess.
        struct Guess {
            const char* what;
            const std::vector<std::vector<uint64_t>>* cells;
        };
        for (const Guess& g : {Guess{"no guess", nullptr}, Guess{"cells met", &met}, Guess{"a wrong guess", &wrong}}) {
            // The copies keep the reference's names and order and lose just their formulas, so
            // whatever the maps hold afterwards came through the hand-over.
            std::vector<Sheet> sheets = plain.sheets;
            for (Sheet& s : sheets) s.formulas = CellKeyMap<SharedText>();
            FormulaHandover handover;
            // The read runs while this thread attaches, so pieces can be taken before the whole
            // file is read. The join comes before ok is looked at, because the thread may still
            // write to the record until then.
            std::thread thread([&] { run_formula_preread(handover, p); });
            attach_preread_formulas(handover, sheets, g.cells);
            thread.join();
            EXPECT_TRUE(handover.ok);
            for (size_t s = 0; s < sheets.size(); ++s)
                expect_same_map(sheets[s].formulas, plain.sheets[s].formulas,
                                std::string(cases[i].what) + " " + g.what + " " + sheets[s].name);
        }
    }
}

// A load asked to stop: the thread reads no sheet past its next row and hands over
// nothing, and the Sheets keep the maps they had.
TEST(FormulaPreread, StopAskedForEndsTheReadAndHandsOverNothing) {
    TempDir dir;
    FixtureBook b;
    b.sheets = {sheet("A", rows_of_formulas(3000, true)), sheet("B", rows_of_formulas(3000, false))};
    auto p = write_fixture(dir, "two.xlsx", b);
    std::stop_source stop;
    // Asking before the read starts keeps the outcome independent of timing.
    stop.request_stop();
    FormulaHandover handover;
    // This runs on the test's own thread with nobody attaching yet, so the read has to end without
    // waiting for the other side.
    run_formula_preread(handover, p, nullptr, stop.get_token());
    EXPECT_FALSE(handover.ok);
    // The record is finished but not ok: the read has ended, and there is nothing to use.
    EXPECT_TRUE(handover.finished);
    EXPECT_TRUE(handover.sheets.empty()) << "a sheet was read whole after the stop";
    std::vector<Sheet> sheets(2);
    sheets[0].name = "A";
    sheets[1].name = "B";
    attach_preread_formulas(handover, sheets);
    EXPECT_EQ(sheets[0].formulas.size(), 0u);
    EXPECT_EQ(sheets[1].formulas.size(), 0u);
}

// A file cut short, a missing file and a sheet part broken inside its cells: the same notice
// and the same (untouched) sheets on every path; the hand-over leaves the Sheets alone.
TEST(FormulaPreread, DamagedFilesGiveTheSameOutcome) {
    TempDir dir;
    FixtureBook b;
    b.sheets = {sheet("S", rows_of_formulas(2000, true))};
    std::string bytes = fixture_bytes(b);
    auto cut = dir.path / "cut.xlsx";
    // A zip keeps its directory at the end, so half of the bytes lack it.
    write_file_text(cut, bytes.substr(0, bytes.size() / 2));
    FixtureBook early;
    // Here the package is whole but the sheet's XML breaks off inside the formula of row 21. The
    // 20 good rows before it would show up if a partial read were handed over.
    early.sheets = {sheet("S", rows_of_formulas(20, true) + "<row r=\"21\"><c r=\"A21\"><f>1")};
    auto early_path = write_fixture(dir, "early.xlsx", early);
    std::vector<std::filesystem::path> files = {cut, dir.path / "missing.xlsx", early_path};
    for (const auto& f : files) {
        Workbook plain = load_on_path(f, PerfProfile::LowMemory, false);
        for (PerfProfile profile : {PerfProfile::MaxSpeed, PerfProfile::Balanced})
            expect_same_workbook(load_on_path(f, profile, false), plain, f.filename().string());
    }
    for (const auto& f : files) {
        std::vector<Sheet> sheets(1);
        sheets[0].name = "S";
        FormulaHandover handover;
        std::thread thread([&] { run_formula_preread(handover, f); });
        attach_preread_formulas(handover, sheets);
        thread.join();
        // For the early break this also proves that formulas read before the damage do not reach
        // the Sheet.
        EXPECT_TRUE(sheets[0].formulas.empty()) << f.filename();
    }
}

}  // namespace
