// A stop asked for while an .xlsb, .xls or .ods book is read ends the read inside the sheet:
// the reader fails with "the load was stopped" and hands over no cells, and the load ends
// as a stopped one, leaving the tab's sheets as they were.
#include <gtest/gtest.h>

#include <stop_token>

#include "files/biff/xls_fixture.h"
#include "files/biff/xlsb_fixture.h"
#include "files/biff/xlsb_reader.h"
#include "files/load/background_open.h"
#include "files/load/load_progress.h"
#include "files/load/load_workbook.h"
#include "files/load/spreadsheet_reader.h"
#include "files/package/zip_archive.h"
#include "model/format/display_text.h"
#include "model/sheet.h"
#include "support/test_support.h"

namespace {

constexpr int k_rows = 3000;

// One sheet "S" of k_rows rows in each format: A holds the row number, B the formula A*2
// with its stored result.
std::string xlsb_rows() {
    XlsbBook b;
    XlsbSheet& s = xlsb_sheet(b, "S");
    for (int r = 0; r < k_rows; r++) {
        xlsb_real(s, uint32_t(r), 0, r + 1);
        xlsb_formula_num(s, uint32_t(r), 1, 2.0 * (r + 1), ptg_ref(uint32_t(r), 0) + ptg_int(2) + ptg_op(PTG_MUL));
    }
    return xlsb_book_bytes(b);
}

std::string xls_rows() {
    XlsBook b;
    XlsBookSheet& s = xls_sheet(b, "S");
    for (int r = 0; r < k_rows; r++) {
        s.records += xls_number(uint16_t(r), 0, r + 1);
        s.records += xls_formula(uint16_t(r), 1, xls_number_value(2.0 * (r + 1)),
                                 ptg8_ref(uint16_t(r), 0) + ptg_int(2) + ptg_op(PTG_MUL));
    }
    return compound_file_bytes(xls_stream(b));
}

std::string ods_rows() {
    std::string rows;
    for (int r = 1; r <= k_rows; r++) {
        const std::string n = std::to_string(r), twice = std::to_string(2 * r);
        rows += "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"" + n +
                "\"/><table:table-cell table:formula=\"of:=[.A" + n +
                "]*2\" office:value-type=\"float\" office:value=\"" + twice + "\"/></table:table-row>";
    }
    const std::string content =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.3\">"
        "<office:body><office:spreadsheet><table:table table:name=\"S\">" + rows +
        "</table:table></office:spreadsheet></office:body></office:document-content>";
    ZipWriter w;
    zip_writer_add(w, "mimetype", "application/vnd.oasis.opendocument.spreadsheet");
    zip_writer_add(w, "content.xml", content);
    std::string out, err;
    zip_writer_finish(w, out, &err);
    return out;
}

struct Book {
    const char* name;
    std::string bytes;
};

std::vector<Book> books() { return {{"rows.xlsb", xlsb_rows()}, {"rows.xls", xls_rows()}, {"rows.ods", ods_rows()}}; }

}  // namespace

TEST(StoppedReads, ReaderEndsInsideTheSheetAndHandsOverNothing) {
    TempDir dir;
    for (const Book& book : books()) {
        SCOPED_TRACE(book.name);
        const std::filesystem::path path = dir.path / book.name;
        write_file_text(path, book.bytes);
        {
            SpreadsheetReaderOpen o = open_spreadsheet_reader(path);
            ASSERT_TRUE(o.reader) << o.error;
            ValueRange values;
            FormulaRange formulas;
            std::string error;
            ASSERT_TRUE(spreadsheet_value_range(*o.reader, "S", values, error)) << error;
            ASSERT_TRUE(spreadsheet_formula_range(*o.reader, "S", formulas, error)) << error;
            EXPECT_EQ(values.cells.size(), size_t(2 * k_rows)) << "read whole while no stop is asked for";
            EXPECT_EQ(formulas.cells.size(), size_t(k_rows));
        }
        std::stop_source stop;
        stop.request_stop();
        SpreadsheetReaderOpen o = open_spreadsheet_reader(path, nullptr, stop.get_token());
        if (!o.reader) {
            // The .ods reader reads its sheets at the open.
            EXPECT_EQ(o.error, "the load was stopped");
            continue;
        }
        ValueRange values;
        FormulaRange formulas;
        std::string error;
        EXPECT_FALSE(spreadsheet_value_range(*o.reader, "S", values, error));
        EXPECT_EQ(error, "the load was stopped");
        EXPECT_TRUE(values.cells.empty());
        error.clear();
        EXPECT_FALSE(spreadsheet_formula_range(*o.reader, "S", formulas, error));
        EXPECT_EQ(error, "the load was stopped");
        EXPECT_TRUE(formulas.cells.empty());
    }
}

// The parts an .xlsb open reads before any sheet, its shared strings and styles, end at the
// stop as a sheet does: the open fails with "the load was stopped" and keeps nothing of them.
TEST(StoppedReads, XlsbOpenEndsInItsStringsAndStyles) {
    XlsbBook b;
    XlsbSheet& s = xlsb_sheet(b, "S");
    for (int r = 0; r < k_rows; r++) {
        b.strings.push_back("text " + std::to_string(r));
        xlsb_isst(s, uint32_t(r), 0, uint32_t(r));
    }
    b.formats.push_back({164, "0.00"});
    b.cell_formats = {0, 164};
    TempDir dir;
    const std::filesystem::path path = dir.path / "strings.xlsb";
    write_file_text(path, xlsb_book_bytes(b));
    ASSERT_TRUE(open_spreadsheet_reader(path).reader) << "opens while no stop is asked for";

    std::stop_source stop;
    stop.request_stop();
    SpreadsheetReaderOpen o = open_spreadsheet_reader(path, nullptr, stop.get_token());
    EXPECT_FALSE(o.reader);
    EXPECT_EQ(o.error, "the load was stopped");

    // Each part's records, already inflated, end at the stop too.
    struct Part {
        const char* name;
        std::string bytes;
        bool (*read)(std::string_view, XlsbReaderState&, std::string&);
    } parts[] = {{"strings", xlsb_strings_part(b), xlsb_read_strings_part}, {"styles", xlsb_styles_part(b), xlsb_read_styles_part}};
    for (const Part& p : parts) {
        SCOPED_TRACE(p.name);
        XlsbReaderState state;
        std::string error;
        ASSERT_TRUE(p.read(p.bytes, state, error)) << error;
        state.stop = stop.get_token();
        EXPECT_FALSE(p.read(p.bytes, state, error));
        EXPECT_EQ(error, "the load was stopped");
        EXPECT_TRUE(state.shared_strings.empty());
        EXPECT_TRUE(state.cell_format_kinds.empty());
    }
}

// The same stop set on a reader already open (as the load hands it over), and the load
// itself: it ends as stopped and the tab keeps its own sheet.
TEST(StoppedReads, StoppedLoadGivesTheTabNothing) {
    TempDir dir;
    for (const Book& book : books()) {
        SCOPED_TRACE(book.name);
        const std::filesystem::path path = dir.path / book.name;
        write_file_text(path, book.bytes);
        SpreadsheetReaderOpen o = open_spreadsheet_reader(path);
        ASSERT_TRUE(o.reader) << o.error;
        std::stop_source stop;
        spreadsheet_reader_set_stop(*o.reader, stop.get_token());
        stop.request_stop();
        ValueRange values;
        std::string error;
        const bool read = spreadsheet_value_range(*o.reader, "S", values, error);
        // An .ods book was read at the open, before the stop: what it holds is handed over.
        if (std::string(book.name) != "rows.ods") {
            EXPECT_FALSE(read);
            EXPECT_EQ(error, "the load was stopped");
        }

        LoadProgress progress;
        std::stop_source load_stop;
        progress.stop = load_stop.get_token();
        load_stop.request_stop();
        Workbook wb = new_workbook_record();
        EXPECT_THROW(load_workbook(wb, path, &progress), LoadStopped);
        EXPECT_TRUE(wb.sheets.empty()) << "no half workbook";

        Workbook tab = new_workbook_record();
        new_workbook(tab);
        set_cell_from_input(tab.sheets[0], 0, 0, "7");
        start_background_open(tab, path, RepaintHandle{});
        ASSERT_TRUE(tab.background_open);
        stop_background_open(*tab.background_open);
        for (int i = 0; i < 6000 && !tab.background_open->done.load(); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(take_background_open(tab));
        EXPECT_FALSE(tab.path);
        ASSERT_EQ(tab.sheets.size(), 1u);
        EXPECT_EQ(cell_display_text(tab.sheets[0].grid[0][0]), "7");
    }
}
