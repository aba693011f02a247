// Charts whose series lie on another sheet than the chart: read from the files of
// openpyxl (references without caches) and LibreOffice (with caches), they follow
// those cells and are saved with their references and a fresh cache, as openpyxl
// reads the saved file back.
//
// Sections: helpers, linking on load, following the cells, saving, a sheet gone,
// LibreOffice reading the saved file.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "charts/chart_overlay_rules.h"
#include "files/load/load_workbook.h"
#include "files/save/save_workbook.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// ---- helpers ------------------------------------------------------------------------------

const char* const FIXTURES[] = {"cross_sheet_chart.xlsx", "lo_cross_sheet_chart.xlsx"};

fs::path fixture(const char* name) { return fs::path(QX_SOURCE_DIR) / "tests/files/fixtures" / name; }

Workbook load(const fs::path& p) {
    Workbook wb = new_workbook_record();
    load_workbook(wb, p);
    EXPECT_FALSE(wb.error_notice) << *wb.error_notice;
    return wb;
}

size_t sheet_index(const Workbook& wb, const std::string& name) {
    for (size_t i = 0; i < wb.sheets.size(); ++i)
        if (wb.sheets[i].name == name) return i;
    ADD_FAILURE() << "no sheet " << name;
    return 0;
}

// Grid indexes of a worksheet cell (0-based) on a sheet.
uint32_t grid_row(const Sheet& s, uint32_t row) { return row - s.origin_row; }
uint32_t grid_col(const Sheet& s, uint32_t col) { return col - s.origin_col; }

// What openpyxl reads of the chart references in a file: "sheet#chart#series#part" to
// "formula|stored", and the series' points as the S records give them.
struct PeerRefs {
    std::map<std::string, std::string> refs;
    std::vector<std::vector<std::string>> series;
};

PeerRefs peer_refs(const fs::path& file) {
    PeerRefs out;
    std::string text;
    EXPECT_EQ(run_command("python3 " + (fs::path(QX_SOURCE_DIR) / "tests/files/peers/openpyxl_charts.py").string() + " '" +
                              file.string() + "'",
                          &text),
              0)
        << text;
    for (const auto& rec : read_tab_records(text)) {
        if (rec.size() == 8 && rec[0] == "R") out.refs[rec[2] + "#" + rec[3] + "#" + rec[4] + "#" + rec[5]] = rec[6] + "|" + rec[7];
        if (rec.size() == 9 && rec[0] == "S") out.series.push_back(rec);
    }
    return out;
}

}  // namespace

// ---- linking on load ----------------------------------------------------------------------

// The chart on "Report" links its values, name and categories to 'Sales data', in that
// sheet's grid indexes, with or without the file's caches.
TEST(ChartOtherSheetLinks, SeriesOnAnotherSheetAreLinkedToIt) {
    for (const char* name : FIXTURES) {
        SCOPED_TRACE(name);
        Workbook wb = load(fixture(name));
        const Sheet& report = wb.sheets[sheet_index(wb, "Report")];
        const Sheet& data = wb.sheets[sheet_index(wb, "Sales data")];
        ASSERT_EQ(report.charts.size(), 1u);
        const Chart& c = report.charts[0];
        ASSERT_EQ(c.series.size(), 1u);
        const ChartSeries& s = c.series[0];
        ASSERT_TRUE(s.values_range);
        EXPECT_EQ(*s.values_range,
                  (ChartRange{grid_row(data, 1), grid_col(data, 1), grid_row(data, 8), grid_col(data, 1), "Sales data"}));
        ASSERT_TRUE(s.name_link);
        EXPECT_EQ(s.name_link->sheet, "Sales data");
        ASSERT_TRUE(c.category_range);
        EXPECT_EQ(*c.category_range,
                  (ChartRange{grid_row(data, 1), grid_col(data, 0), grid_row(data, 8), grid_col(data, 0), "Sales data"}));
        EXPECT_EQ(s.name, "Sales");
        EXPECT_EQ(s.values, (std::vector<double>{12, 15, 9, 20, 18, 25, 22, 30}));
        EXPECT_EQ(c.category_labels.front(), "M1");
    }
}

// ---- following the cells ------------------------------------------------------------------

// An edit on the data sheet makes the chart on the report sheet stale; the window's
// refresh, given the workbook's sheets, reads the new values, name and labels. Without
// the workbook (the chart's own sheet only) the other sheet's values are kept.
TEST(ChartOtherSheetLinks, ChartFollowsCellsOfTheOtherSheet) {
    for (const char* name : FIXTURES) {
        SCOPED_TRACE(name);
        Workbook wb = load(fixture(name));
        Sheet& report = wb.sheets[sheet_index(wb, "Report")];
        Sheet& data = wb.sheets[sheet_index(wb, "Sales data")];
        Chart& c = report.charts[0];
        refresh_chart_data(c, report, wb.sheets);
        EXPECT_FALSE(refresh_chart_data(c, report, wb.sheets)) << "nothing stale";
        set_cell_from_input(data, grid_row(data, 2), grid_col(data, 1), "99");
        set_cell_from_input(data, grid_row(data, 0), grid_col(data, 1), "Revenue");
        set_cell_from_input(data, grid_row(data, 1), grid_col(data, 0), "Jan");
        Chart own_only = c;
        refresh_chart_data(own_only, report);
        EXPECT_EQ(own_only.series[0].values[1], 15) << "a sheet not given keeps its values";
        EXPECT_TRUE(refresh_chart_data(c, report, wb.sheets));
        EXPECT_EQ(c.series[0].values, (std::vector<double>{12, 99, 9, 20, 18, 25, 22, 30}));
        EXPECT_EQ(c.series[0].name, "Revenue");
        EXPECT_EQ(c.category_labels.front(), "Jan");
        EXPECT_FALSE(refresh_chart_data(c, report, wb.sheets));
    }
}

// ---- saving -------------------------------------------------------------------------------

// Saved after an edit on the data sheet, with no frame drawn in between (as a headless
// run saves): openpyxl reads references to 'Sales data' with caches that hold the
// edited cells, and our own reader links the chart to them again.
TEST(ChartOtherSheetLinks, SavedWithReferencesAndAFreshCache) {
    if (!have_program("python3")) GTEST_SKIP() << "python3 missing";
    for (const char* name : FIXTURES) {
        SCOPED_TRACE(name);
        Workbook wb = load(fixture(name));
        Sheet& data = wb.sheets[sheet_index(wb, "Sales data")];
        set_cell_from_input(data, grid_row(data, 2), grid_col(data, 1), "99");
        set_cell_from_input(data, grid_row(data, 1), grid_col(data, 0), "Jan");
        TempDir dir;
        ASSERT_EQ(save_workbook(wb, dir.path / "saved.xlsx"), std::nullopt);

        PeerRefs peer = peer_refs(dir.path / "saved.xlsx");
        EXPECT_EQ(peer.refs["Report#0#0#tx"], "'Sales data'!$B$1|ref+cache");
        EXPECT_EQ(peer.refs["Report#0#0#cat"], "'Sales data'!$A$2:$A$9|ref+cache");
        EXPECT_EQ(peer.refs["Report#0#0#val"], "'Sales data'!$B$2:$B$9|ref+cache");
        ASSERT_EQ(peer.series.size(), 1u);
        EXPECT_EQ(peer.series[0][5], "Sales");
        EXPECT_EQ(peer.series[0][6], "Jan|M2|M3|M4|M5|M6|M7|M8");
        EXPECT_EQ(peer.series[0][7], "12.0|99.0|9.0|20.0|18.0|25.0|22.0|30.0");

        Workbook back = load(dir.path / "saved.xlsx");
        const Sheet& report = back.sheets[sheet_index(back, "Report")];
        ASSERT_EQ(report.charts.size(), 1u);
        ASSERT_TRUE(report.charts[0].series[0].values_range);
        EXPECT_EQ(report.charts[0].series[0].values_range->sheet, "Sales data");
        EXPECT_EQ(report.charts[0].series[0].values[1], 99);
    }
}

// ---- a sheet gone -------------------------------------------------------------------------

// With its data sheet deleted the chart keeps the values it showed, and the save writes
// them as literals (a reference to a sheet the file lacks would be broken).
TEST(ChartOtherSheetLinks, LinkToASheetGoneIsSavedAsLiterals) {
    if (!have_program("python3")) GTEST_SKIP() << "python3 missing";
    Workbook wb = load(fixture("lo_cross_sheet_chart.xlsx"));
    wb.sheets.erase(wb.sheets.begin() + sheet_index(wb, "Sales data"));
    Sheet& report = wb.sheets[sheet_index(wb, "Report")];
    Chart& c = report.charts[0];
    refresh_chart_data(c, report, wb.sheets);
    EXPECT_EQ(c.series[0].values, (std::vector<double>{12, 15, 9, 20, 18, 25, 22, 30}));
    TempDir dir;
    ASSERT_EQ(save_workbook(wb, dir.path / "saved.xlsx"), std::nullopt);
    PeerRefs peer = peer_refs(dir.path / "saved.xlsx");
    EXPECT_EQ(peer.refs["Report#0#0#val"], "-|literal");
    EXPECT_EQ(peer.refs["Report#0#0#cat"], "-|literal");
    ASSERT_EQ(peer.series.size(), 1u);
    EXPECT_EQ(peer.series[0][5], "Sales");
    EXPECT_EQ(peer.series[0][7], "12.0|15.0|9.0|20.0|18.0|25.0|22.0|30.0");
}

// ---- LibreOffice reading the saved file ---------------------------------------------------

// LibreOffice reads the references we save: its own save of our file (made after an
// edit on the data sheet) still names 'Sales data' and caches the edited value.
TEST(ChartOtherSheetLinks, LibreOfficeReadsTheSavedReferences) {
    if (!have_program("python3")) GTEST_SKIP() << "python3 missing";
    if (!have_program("soffice")) GTEST_SKIP() << "soffice missing";
    Workbook wb = load(fixture("cross_sheet_chart.xlsx"));
    Sheet& data = wb.sheets[sheet_index(wb, "Sales data")];
    set_cell_from_input(data, grid_row(data, 4), grid_col(data, 1), "77");
    TempDir dir, profile;
    fs::create_directories(dir.path / "lo");
    ASSERT_EQ(save_workbook(wb, dir.path / "ours.xlsx"), std::nullopt);
    std::string log;
    ASSERT_EQ(run_command("cd '" + dir.path.string() + "' && soffice -env:UserInstallation=file://" + profile.path.string() +
                              " --headless --convert-to 'xlsx:Calc MS Excel 2007 XML' --outdir lo ours.xlsx 2>&1",
                          &log),
              0)
        << log;
    PeerRefs peer = peer_refs(dir.path / "lo" / "ours.xlsx");
    EXPECT_EQ(peer.refs["Report#0#0#val"], "'Sales data'!$B$2:$B$9|ref+cache");
    EXPECT_EQ(peer.refs["Report#0#0#cat"], "'Sales data'!$A$2:$A$9|ref+cache");
    ASSERT_EQ(peer.series.size(), 1u);
    EXPECT_EQ(peer.series[0][7], "12.0|15.0|9.0|77.0|18.0|25.0|22.0|30.0");
}
