// Landing a Python run's results: apply_python_results on sheets and
// finish_python_run on a workbook, with scripted outcomes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "arrow/arrow_ipc_writer.h"
#include "formula/calc/recalc_edits.h"
#include "macros/py_macro.h"
#include "model/undo.h"
#include "model/workbook.h"
#include "platform/private_files.h"
#include "platform/whole_file.h"
#include "support/test_support.h"

namespace {

// Wraps the raw JSON texts a run hands over. Without a second argument there is no charts text at
// all, which differs from an empty array. Stamp frames, output lines and the default sheet are
// left for the caller to fill in.
PythonMacroResults results_of(const std::string& writes, std::optional<std::string> charts = std::nullopt) {
    PythonMacroResults r;
    r.writes = writes;
    r.charts = std::move(charts);
    return r;
}

// A stamp frame of our own writer: a number column and a text column.
std::shared_ptr<const std::string> stamp_bytes(uint64_t rows) {
    std::vector<ArrowColumnBuffers> cols;
    cols.push_back(arrow_column_start("n", ArrowColumnKind::Float64, rows));
    cols.push_back(arrow_column_start("t", ArrowColumnKind::Utf8View, rows));
    // For three rows, column n holds 0, 1, 2 and column t holds "x0", a null and " =1+1". The
    // tests below rely on exactly these: the null for an empty cell, and the text with the leading
    // blank for a formula.
    for (uint64_t i = 0; i < rows; ++i) {
        arrow_append_number(cols[0], double(i));
        if (i == 1) arrow_append_null(cols[1]);
        else arrow_append_text(cols[1], i == 2 ? " =1+1" : "x" + std::to_string(i));
    }
    TempDir dir;
    int fd = -1;
    // The writer works on a file descriptor, so the frame goes through a real file and its bytes
    // are read back afterwards.
    open_output_file(dir.path / "s.arrow", OutputFileMode::CreateNew, fd);
    write_arrow_ipc_file(fd, cols, rows);
    ::close(fd);
    return read_whole_file(dir.path / "s.arrow");
}

// Row and column count from 0 at the grid's first cell, whereas r and c in the JSON entries count
// from 1. The entry r 2, c 1 is thus read here as (1, 0).
std::string text_at(const Sheet& s, uint64_t r, uint64_t c) { return std::string(cell_at(s, r, c).text()); }

// Feeds one list of good and malformed entries to a single sheet. Entries with an unusable
// position, such as r 0, 1.5, -1 or "2", are skipped without failing the others, and later entries
// overwrite earlier ones.
TEST(ApplyPythonResults, ValueEntriesInOrder) {
    std::vector<Sheet> sheets{new_sheet("S", 2, 2)};
    sheets[0].origin_row = 4;  // r and c count from the grid's first cell, not from A1
    sheets[0].origin_col = 2;
    // Placed under the entry whose value is an array, to show that such an entry does not remove a
    // formula already there.
    sheets[0].formulas[CellKey{2, 0}] = make_shared_text("=1");
    PythonApplyResult a;
    std::optional<std::string> e = apply_python_results(results_of(R"([
        {"r":1,"c":1,"v":"=A2*2"}, {"r":2,"c":1,"v":"42"}, {"r":0,"c":1,"v":1}, {"r":1.5,"c":1,"v":1},
        {"r":-1,"c":1,"v":1}, {"r":"2","c":1,"v":1}, {"r":3,"c":1,"v":[1]}, {"r":4,"c":1,"sheet":1,"v":1},
        {"r":5,"c":1,"stamp":7,"v":true}, {"r":4294967297,"c":1,"v":1}, {"r":1048573,"c":1,"v":1},
        {"r":2,"c":2,"v":2.5}, {"r":2,"c":2}, {"r":1,"c":2,"v":"  =B9"}, {"r":2,"c":3,"v":""}, 7, {}
    ])"), sheets, a);
    ASSERT_FALSE(e) << *e;
    const Sheet& s = sheets[0];
    // The count goes by entries and not by distinct cells: 2.5 and the entry without v both land
    // on r 2, c 2 and count separately.
    EXPECT_EQ(a.cells_written, 8u);
    EXPECT_EQ(*s.formulas.at(CellKey{0, 0}), "=A2*2");
    EXPECT_EQ(text_at(s, 1, 0), "42");
    EXPECT_EQ(*s.formulas.at(CellKey{2, 0}), "=1") << "an array leaves the cell and its formula";
    // A stamp that is not a string does not turn the entry into a table: its v is written as
    // usual.
    EXPECT_EQ(cell_at(s, 4, 0).kind, CellKind::Bool);
    EXPECT_EQ(cell_at(s, 1, 1).kind, CellKind::Empty) << "the later entry without v cleared it";
    // Blanks before the equals sign are dropped, so "  =B9" becomes a formula and not a text.
    EXPECT_EQ(*s.formulas.at(CellKey{0, 1}), "=B9");
    // r 1048573 is grid row 1048572, and the origin of 4 makes it worksheet row 1048576 counted
    // from 0, one past the last row 1048575. The highest row written is r 5, hence five rows.
    EXPECT_EQ(s.grid.size(), 5u) << "the row past the worksheet's edge (origin counted) was skipped";
    // The third column comes from the empty text at r 2, c 3: the entry widens the sheet although
    // it shows nothing.
    EXPECT_EQ(sheet_column_count(s), 3u);
    EXPECT_TRUE(a.spill_writes[0].empty());
}

// Each pair is a writes text and the start of the error it must give. The nested case opens
// 100,000 arrays, so the parser has to stop at its depth limit and not recurse until the stack
// runs out.
TEST(ApplyPythonResults, WritesErrorsChangeNothing) {
    for (auto [writes, error] : std::vector<std::pair<std::string, std::string>>{
             {R"({"r":1})", "writes.json: expected a JSON array"}, {"[1,", "parsing writes.json: "},
             {R"([{"r":1,"c":1,"v":1e400}])", "parsing writes.json: number overflow parsing '1e400'"},
             {R"([{"r":1,"c":1,"v":)" + std::string(100000, '[') + std::string(100000, ']') + "}]",
              "parsing writes.json: nesting deeper than 512"}}) {
        std::vector<Sheet> sheets{new_sheet("S", 1, 1)};
        PythonApplyResult a;
        // A valid chart request goes along with each bad writes text, to show that failing writes
        // hold back the charts as well.
        std::optional<std::string> e = apply_python_results(results_of(writes, R"([{"kind":"line","range":"A1:B2"}])"), sheets, a);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->rfind(error, 0), 0u) << *e;
        EXPECT_EQ(sheets[0].generation, 0u);
        EXPECT_TRUE(a.chart_requests.empty());
    }
    // Over the cell budget: refused before the first write.
    std::vector<Sheet> sheets{new_sheet("S", 1, 1)};
    PythonApplyResult a;
    // The last argument is the cell limit. Reaching r 100, c 100 would take a grid of 100 by 100,
    // or 10,000 cells. The first entry would fit on its own but stays unwritten too, because the
    // size needed by all entries is checked beforehand.
    std::optional<std::string> e = apply_python_results(results_of(R"([{"r":1,"c":1,"v":1},{"r":100,"c":100,"v":1}])"), sheets, a, 5000);
    ASSERT_TRUE(e);
    EXPECT_EQ(*e, "workbook too large: 10000 cells (limit 5000)");
    EXPECT_EQ(sheets[0].grid.size(), 1u);
    EXPECT_TRUE(cell_at(sheets[0], 0, 0).is_empty());
}

// r and c name the top left cell of a stamped table. The first three stamps stand side by side in
// grid columns 0-1, 3-4 and 6-7. The fourth starts at grid row 5, column 3 of the second sheet,
// which its origin turns into the worksheet's very last cell.
TEST(ApplyPythonResults, StampsLandColumnByColumn) {
    PythonMacroResults r = results_of(R"([
        {"stamp":"stamp_0.arrow","r":1,"c":1},
        {"stamp":"stamp_0.arrow","r":1,"c":4,"header":false},
        {"stamp":"stamp_0.arrow","r":1,"c":7,"header":"no"},
        {"stamp":"stamp_0.arrow","r":6,"c":4,"sheet":1}
    ])");
    r.stamp_frames["stamp_0.arrow"] = stamp_bytes(3);
    std::vector<Sheet> sheets{new_sheet("S", 1, 1), new_sheet("Corner", 1, 1)};
    sheets[1].origin_row = 1048570;  // grid row 5 is the worksheet's last row
    sheets[1].origin_col = 16380;    // grid column 3 its last column
    PythonApplyResult a;
    ASSERT_FALSE(apply_python_results(std::move(r), sheets, a));
    const Sheet& s = sheets[0];
    // Two columns by three rows: 8 cells with the header, 6 without, 8 again for a
    // header that is no boolean; at the worksheet's corner only the header's first cell fits.
    EXPECT_EQ(a.cells_written, 8u + 6u + 8u + 1u);
    EXPECT_EQ(text_at(s, 0, 0), "n");
    EXPECT_EQ(text_at(s, 0, 1), "t");
    // Grid row 3 is the third data row, since the header takes row 0. The value there is 2.
    EXPECT_EQ(cell_at(s, 3, 0).number, 2.0);
    EXPECT_EQ(text_at(s, 1, 1), "x0");
    // A null in the frame lands as an empty cell, yet it is part of the count: 2 header cells and
    // 6 data cells make the 8.
    EXPECT_TRUE(cell_at(s, 2, 1).is_empty());
    // Texts from a table follow the same rule as single values: the blank is dropped and the
    // equals sign makes a formula.
    EXPECT_EQ(*s.formulas.at(CellKey{3, 1}), "=1+1");
    EXPECT_EQ(cell_at(s, 0, 3).number, 0.0) << "without the header the data starts at row r";
    EXPECT_EQ(text_at(s, 0, 6), "n");
    EXPECT_EQ(text_at(sheets[1], 5, 3), "n");
    // The sheet grows only as far as the one cell that fits, to 6 rows and 4 columns. The rest of
    // the table is cut off without an error.
    EXPECT_EQ(sheets[1].grid.size(), 6u);
    EXPECT_EQ(sheet_column_count(sheets[1]), 4u);
}

// A table that cannot be read, or was never handed over, fails the landing before any
// cell changes: nothing is lost without a word.
TEST(ApplyPythonResults, UnreadableStampsFailTheRun) {
    // The two names fail in different ways: the first has bytes that are not Arrow, the second has
    // no entry in stamp_frames. Both must give the same message.
    for (const char* name : {"stamp_1.arrow", "stamp_2.arrow"}) {
        PythonMacroResults r = results_of(std::string(R"([{"r":1,"c":1,"v":5},{"stamp":")") + name + R"(","r":1,"c":2}])");
        r.stamp_frames["stamp_1.arrow"] = std::make_shared<const std::string>("not arrow");
        std::vector<Sheet> sheets{new_sheet("S", 1, 1)};
        PythonApplyResult a;
        std::optional<std::string> e = apply_python_results(std::move(r), sheets, a);
        ASSERT_TRUE(e) << name;
        EXPECT_EQ(*e, std::string("qx.write: the table ") + name + " could not be read, so nothing was written");
        EXPECT_TRUE(cell_at(sheets[0], 0, 0).is_empty()) << "the value before it is not written either";
    }
}

// "dates" marks the stamp's columns whose numbers are date serials.
TEST(ApplyPythonResults, StampDateColumnsLandAsDates) {
    // The numbers in "dates" are column positions counted from 0, so 0 marks column n. 7 and -1
    // match no column and "x" is no number; these are ignored and do not fail the stamp.
    PythonMacroResults r = results_of(R"([{"stamp":"stamp_0.arrow","r":1,"c":1,"dates":[0, 7, -1, "x"]}])");
    r.stamp_frames["stamp_0.arrow"] = stamp_bytes(2);
    std::vector<Sheet> sheets{new_sheet("S", 1, 1)};
    PythonApplyResult a;
    ASSERT_FALSE(apply_python_results(std::move(r), sheets, a));
    EXPECT_EQ(cell_at(sheets[0], 1, 0).kind, CellKind::DateTime);
    EXPECT_EQ(cell_at(sheets[0], 2, 0).kind, CellKind::DateTime);
    EXPECT_EQ(cell_at(sheets[0], 2, 0).number, 1.0);
    EXPECT_EQ(cell_at(sheets[0], 0, 0).kind, CellKind::Text) << "the header stays text";
}

// Of the six entries three become requests: the line, the column and the area chart. "pies" is no
// known kind, the bar chart has no range and "zz" is not a usable one.
TEST(ApplyPythonResults, ChartEntries) {
    std::vector<Sheet> sheets{new_sheet("S", 5, 5)};
    PythonApplyResult a;
    PythonMacroResults r = results_of("[]", R"([
        {"kind":"line","range":"A1:B3","title":"T"}, {"kind":"pies","range":"A1:B3"}, {"kind":"bar"},
        {"kind":"column","range":"B2","title":"   ","sheet":0}, {"kind":"pie","range":"zz","sheet":2},
        {"kind":"area","range":"A1:C2","sheet":18446744073709551615}
    ])");
    r.default_sheet = 0;
    ASSERT_FALSE(apply_python_results(r, sheets, a));
    ASSERT_EQ(a.chart_requests.size(), 3u);
    EXPECT_EQ(a.chart_requests[0].kind, ChartKind::Line);
    EXPECT_EQ(a.chart_requests[0].title, "T");
    // Rows in a request count from 0, so the 3 of B3 becomes 2.
    EXPECT_EQ(a.chart_requests[0].last_row, 2u);
    // Sheets in a request count from 1: the entry names none, falls back to default sheet 0 and is
    // reported as 1. The column chart's explicit sheet 0 gives the same.
    EXPECT_EQ(a.chart_requests[0].sheet, 1u);
    EXPECT_FALSE(a.chart_requests[1].title) << "a blank title is none";
    EXPECT_EQ(a.chart_requests[1].sheet, 1u);
    // The entry's sheet is the largest 64-bit number. Adding one to it without a check would give
    // 0.
    EXPECT_NE(a.chart_requests[2].sheet, 0u) << "never wraps onto the first sheet";
    // charts.json that is no JSON array gives no requests and no error.
    for (const char* bad : {"{", "{\"kind\":\"line\"}"}) {
        // a is reused and enters the loop with the three requests from above, so the empty list
        // also shows that the call discards earlier results.
        ASSERT_FALSE(apply_python_results(results_of("[]", std::string(bad)), sheets, a));
        EXPECT_TRUE(a.chart_requests.empty());
    }
}

Workbook workbook_with(uint64_t rows, uint64_t cols) {
    Workbook wb = new_workbook_record();
    wb.sheets = {new_sheet("Sheet1", rows, cols)};
    return wb;
}

// The outcome of a run that ended without an error. The lines are what the macro printed, and the
// status text quotes the last of them.
PythonMacroOutcome success(const std::string& writes, std::vector<std::string> lines = {}) {
    PythonMacroOutcome o;
    o.results = results_of(writes);
    o.results.output_lines = std::move(lines);
    return o;
}

TEST(FinishPythonRun, StatusTextsAndOneUndo) {
    Workbook wb = workbook_with(3, 3);
    wb.status_line = "Running Python m.py";
    // The formula refers to the value written in the same run, so A2 is 10 only if the
    // recalculation happens after both entries have landed. Of the two printed lines only "done"
    // reaches the status.
    finish_python_run(wb, "m.py", success(R"([{"r":1,"c":1,"v":5},{"r":2,"c":1,"v":"=A1*2"}])", {"x", "done"}));
    EXPECT_EQ(wb.status_line, "Python m.py: 2 cell(s) changed — done  (Ctrl+Z to undo)");
    EXPECT_FALSE(wb.error_notice);
    EXPECT_EQ(cell_at(wb.sheets[0], 1, 0).number, 10.0) << "recalculated";
    EXPECT_FALSE(wb.recalculation_pending);
    // A single undo must take back the value and the formula together.
    undo_last_action(wb);
    EXPECT_TRUE(cell_at(wb.sheets[0], 0, 0).is_empty());
    EXPECT_FALSE(wb.sheets[0].formulas.count(CellKey{1, 0}));
    EXPECT_TRUE(wb.undo_stack.empty()) << "the whole run was one action";

    // The same values again: counted, but no change and no undo suffix.
    Workbook same = workbook_with(3, 3);
    same.sheets[0].grid[0][0] = Cell::make_number(5);
    // The cell already holds 5. The status counts the entry, but no undo step is recorded because
    // nothing differs. With no output lines, the part after the dash is missing too.
    finish_python_run(same, "m.py", success(R"([{"r":1,"c":1,"v":5}])"));
    EXPECT_EQ(same.status_line, "Python m.py: 1 cell(s) changed");
    EXPECT_TRUE(same.undo_stack.empty());
}

TEST(FinishPythonRun, TooLargeToUndo) {
    Workbook wb = workbook_with(1000, 200);  // 200,000 cells, above Min memory's 100,000
    wb.perf_profile = PerfProfile::MinMemory;
    // A single cell is written. It is the size of the workbook that rules out undo here, not the
    // size of the edit.
    finish_python_run(wb, "big.py", success(R"([{"r":1,"c":1,"v":1}])"));
    EXPECT_EQ(wb.status_line, "Python big.py: 1 cell(s) changed  (too large to undo)");
    EXPECT_TRUE(wb.undo_stack.empty());
    // Without any entry there is nothing to undo, so the remark about undo disappears although the
    // workbook is as large as before.
    finish_python_run(wb, "big.py", success("[]"));
    EXPECT_EQ(wb.status_line, "Python big.py: 0 cell(s) changed");
}

// Covers both ways to fail: the macro itself reports an error, or the macro succeeds and its
// results cannot be landed. Both end in an error notice with the same prefix and leave cells and
// undo stack alone.
TEST(FinishPythonRun, ErrorsChangeNoCell) {
    Workbook wb = workbook_with(2, 2);
    wb.status_line = "Running Python m.py";
    PythonMacroOutcome failed;
    failed.error = "ValueError: boom";
    finish_python_run(wb, "m.py", failed);
    // The "Running" text is cleared, so it does not linger beside the error notice.
    EXPECT_FALSE(wb.status_line);
    EXPECT_EQ(wb.error_notice, "Python macro error: ValueError: boom");
    finish_python_run(wb, "m.py", success(R"({"r":1,"c":1,"v":1})"));
    EXPECT_EQ(wb.error_notice, "Python macro error: writes.json: expected a JSON array");
    EXPECT_EQ(wb.sheets[0].generation, 0u);
    EXPECT_TRUE(wb.undo_stack.empty());
}

}  // namespace
