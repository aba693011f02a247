// Charts through save and load: every written part is well-formed XML (xmllint),
// openpyxl and LibreOffice read what we write, charts of other programs keep what
// a save promises through load -> save -> load, and a second save is byte-identical.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "charts/chart_ops.h"
#include "files/load/load_workbook.h"
#include "files/package/zip_archive.h"
#include "files/save/save_workbook.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Stands for a missing point in a series. NaN compares unequal even to itself, so series holding
// it go through expect_same_numbers and not a plain ==.
const double NaN = std::nan("");

ChartSeries series_of(std::string name, std::vector<double> values) {
    ChartSeries s;
    s.name = std::move(name);
    s.values = std::move(values);
    return s;
}

// A sheet "Q1 data" with a small table and one chart of every kind, plus the edge
// cases of the writer: hole 5, a 3-series stock, a scatter without x values, a
// combo all on the primary axis, escaped and broken names, manual layouts.
Workbook every_kind_workbook() {
    Workbook wb = new_workbook_record();
    // Grid indices are zero-based: row 0 holds the headings, rows 1 to 4 the data, column 0 the
    // labels.
    Sheet s = new_sheet("Q1 data", 5, 5);
    // The sizes a reopened file gives unset columns and rows, so anchors land where they were.
    s.default_column_width = 64;
    s.default_row_height = 20;
    const char* heads[] = {"Month", "North", "South", "West", "East"};
    for (int c = 0; c < 5; ++c) s.grid[0][c] = Cell::make_text(heads[c]);
    for (int r = 1; r < 5; ++r) {
        s.grid[r][0] = Cell::make_text("M" + std::to_string(r));
        // North (c = 1) becomes 6, 8, 12, 14, and each column further right is 2 higher, so no two
        // series of a chart hold the same numbers.
        for (int c = 1; c < 5; ++c) s.grid[r][c] = Cell::make_number(r * 3 + c * 2 + (r % 2));
    }
    // Builds a chart over the table, taking its numbers from s.grid and its place from
    // s.charts.size(). Push each result before making the next, or both land on the same spot.
    // There are four data columns, so nseries must stay at 4 or below.
    auto make = [&](ChartKind kind, size_t nseries) {
        Chart c = new_chart(kind);
        // The ampersand and angle brackets force the writer to escape titles; the reader has to
        // give back the plain text.
        c.title = std::string(chart_kind_name(kind)) + " & <co>";
        c.category_labels = {"M1", "M2", "M3", "M4"};
        // A range is first row, first column, last row, last column, zero-based and inclusive: {1,
        // 0, 4, 0} is A2:A5.
        c.category_range = ChartRange{1, 0, 4, 0};
        for (size_t i = 0; i < nseries; ++i) {
            ChartSeries ser = series_of(heads[i + 1], {});
            for (int r = 1; r < 5; ++r) ser.values.push_back(s.grid[r][i + 1].number);
            // Series 0 gets {1, 1, 4, 1}, which is B2:B5, and its name link below is the heading
            // cell B1.
            ser.values_range = ChartRange{1, uint32_t(i + 1), 4, uint32_t(i + 1)};
            ser.name_link = ChartRange{0, uint32_t(i + 1), 0, uint32_t(i + 1)};
            c.series.push_back(ser);
        }
        // Three to a row, so the peer's rendering shows each one.
        float x = 330 + float(s.charts.size() % 3) * 330, y = float(s.charts.size() / 3) * 230;
        // The fifth chart has s.charts.size() == 4, so x = 330 + 1 * 330 = 660 and y = 1 * 230 =
        // 230. A chart is 320 by 220, which leaves a gap of 10 both ways.
        c.rect = ChartRect{x, y, x + 320, y + 220};
        return c;
    };
    // One chart per kind in enum order, so an index below CHART_KIND_COUNT is also the kind. The
    // tests rely on this for chart1.xml and for the types table; put additional charts after the
    // loop.
    for (uint8_t k = 0; k < CHART_KIND_COUNT; ++k) {
        ChartKind kind = ChartKind(k);
        Chart c = make(kind, kind == ChartKind::Stock ? 4 : 2);
        if (kind == ChartKind::Scatter || kind == ChartKind::Bubble) {
            // These differ on purpose from the cells the range names: E2:E5 holds 12, 14, 18, 20.
            // The reopened chart matches only if its x values come from the numbers stored in the
            // chart part. The second series stays without x values.
            c.series[0].x_values = {1, 2, 4, 8};
            c.series[0].x_values_range = ChartRange{1, 4, 4, 4};
        }
        if (kind == ChartKind::Bubble) c.series[0].bubble_sizes = {1, 2, 3, 4};
        if (kind == ChartKind::Combo) {
            c.series[0].combo_kind = ComboSeriesKind::Column;
            c.series[1].combo_kind = ComboSeriesKind::Line;
            c.series[1].secondary_axis = true;
            c.y2_axis_title = "South share";
        }
        // The optional settings sit together on this one chart: a fixed series colour, axis
        // bounds, number format, axis titles and manual layouts. The other kinds cover the same
        // fields left at their defaults.
        if (kind == ChartKind::Column) {
            c.series[0].colour = rgb(0x11, 0x22, 0x33);
            c.value_axis_min = -2;
            c.value_axis_max = 40;
            c.value_number_format = "#,##0.0";
            c.x_axis_title = "Month";
            c.y_axis_title = "Units";
            c.plot_area = ChartRect{0.1f, 0.15f, 0.8f, 0.9f};
            c.title_offset = ChartPoint{0.25f, 0.05f};
            c.legend_offset = ChartPoint{0.7f, 0.4f};
            c.legend_position = LEGEND_TOP;
        }
        // North turns into 6, 8, NaN, 14 while its cell still holds 12. The gap has to come back
        // at the same position, neither closed up nor filled from the cell.
        if (kind == ChartKind::Line) c.series[0].values[2] = NaN;
        s.charts.push_back(std::move(c));
    }
    Chart d = make(ChartKind::Doughnut, 1);
    // Below what survives a save: the first test expects 10 after reopening.
    d.doughnut_hole = 5;
    s.charts.push_back(d);
    Chart st = make(ChartKind::Stock, 3);
    st.show_legend = false;
    s.charts.push_back(st);
    Chart sc = make(ChartKind::Scatter, 1);
    // U+0001 and U+FFFF (the three bytes EF BF BF) are characters XML 1.0 forbids even when
    // escaped, so the writer has to drop them.
    sc.series[0].name = std::string("ctl\x01name") + "\xEF\xBF\xBF";
    // Without the link the name is literal text, so the broken string itself gets written and not
    // a reference to the heading cell.
    sc.series[0].name_link.reset();
    sc.title.reset();
    s.charts.push_back(sc);
    Chart combo = make(ChartKind::Combo, 2);
    combo.series[1].combo_kind = ComboSeriesKind::Area;
    s.charts.push_back(combo);
    s.charts.push_back(make(ChartKind::Stock, 2));  // fewer series than the schema's stock group asks for
    // The lambda make holds s by reference, so it must not be called after this move.
    wb.sheets.push_back(std::move(s));
    Sheet other = new_sheet("FY24", 3, 2);
    other.default_column_width = 64;
    other.default_row_height = 20;
    other.grid[1][1] = Cell::make_number(5);
    other.grid[2][1] = Cell::make_number(7);
    Chart pie = new_chart(ChartKind::Pie);
    // The apostrophe tests escaping in a literal series name, as this series has no name link. The
    // values equal cells B2:B3 filled above.
    pie.series.push_back(series_of("Bob's", {5, 7}));
    pie.series[0].values_range = ChartRange{1, 1, 2, 1};
    pie.rect = ChartRect{10, 10, 300, 200};
    other.charts.push_back(pie);
    wb.sheets.push_back(std::move(other));
    return wb;
}

// The chart parts of a saved package, by name.
std::map<std::string, std::string> chart_parts(const fs::path& file) {
    // Keyed by part name, so two packages compare equal whatever the order of their zip entries.
    std::map<std::string, std::string> out;
    std::string error;
    std::unique_ptr<ZipReader> z = zip_open_file(file, &error);
    EXPECT_TRUE(z) << error;
    // EXPECT_TRUE records the failure but carries on, so this return keeps the null reader from
    // being used below.
    if (!z) return out;
    for (uint64_t i = 0; i < zip_entry_count(*z); ++i) {
        std::string name = zip_entry_name(*z, i);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. It takes everything under xl/charts/, so the part counts in the tests also
        // fail if a save puts other files there.
        if (name.rfind("xl/charts/", 0) != 0) continue;
        std::string text;
        EXPECT_TRUE(zip_read_whole(*z, int64_t(i), text, &error)) << error;
        out[name] = text;
    }
    return out;
}

void expect_same_numbers(const std::vector<double>& a, const std::vector<double>& b) {
    // A fatal assertion leaves only this helper, not the calling test, but that is enough to keep
    // b[i] in range.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::isnan(a[i])) {
            EXPECT_TRUE(std::isnan(b[i])) << i;
        } else {
            EXPECT_DOUBLE_EQ(a[i], b[i]) << i;
        }
    }
}

// Both absent passes, one absent fails. The tolerance allows for floats that went through decimal
// text.
void expect_near_point(const std::optional<ChartPoint>& a, const std::optional<ChartPoint>& b) {
    ASSERT_EQ(a.has_value(), b.has_value());
    if (a) {
        EXPECT_NEAR(a->x, b->x, 1e-4);
        EXPECT_NEAR(a->y, b->y, 1e-4);
    }
}

// What a save and reopen keeps: kinds, series values and names, categories,
// titles, axis bounds and format, legend, layouts and fill colours.
void expect_kept(const Chart& a, const Chart& b) {
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.title, b.title);
    if (a.kind != ChartKind::Scatter && a.kind != ChartKind::Bubble) {  // their parts carry no categories
        EXPECT_EQ(a.category_labels, b.category_labels);
    }
    EXPECT_EQ(a.x_axis_title, b.x_axis_title);
    EXPECT_EQ(a.y_axis_title, b.y_axis_title);
    EXPECT_EQ(a.value_axis_min, b.value_axis_min);
    EXPECT_EQ(a.value_axis_max, b.value_axis_max);
    EXPECT_EQ(a.value_number_format, b.value_number_format);
    EXPECT_EQ(a.show_legend, b.show_legend);
    // With the legend hidden, its position and offset are not part of what must survive.
    if (a.show_legend) {
        EXPECT_EQ(a.legend_position, b.legend_position);
        expect_near_point(a.legend_offset, b.legend_offset);
    }
    expect_near_point(a.title_offset, b.title_offset);
    ASSERT_EQ(a.plot_area.has_value(), b.plot_area.has_value());
    if (a.plot_area) {
        EXPECT_NEAR(a.plot_area->x0, b.plot_area->x0, 1e-4);
        // The far edge gets twice the tolerance of x0, room for two rounding errors if it is
        // rebuilt as start plus size, here 0.15 + 0.75 = 0.9.
        EXPECT_NEAR(a.plot_area->y1, b.plot_area->y1, 2e-4);
    }
    ASSERT_EQ(a.series.size(), b.series.size());
    for (size_t i = 0; i < a.series.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a.series[i].name, b.series[i].name);
        expect_same_numbers(a.series[i].values, b.series[i].values);
        // Where a has no x values nothing is required of b, so a reader may fill some in.
        if (!a.series[i].x_values.empty()) expect_same_numbers(a.series[i].x_values, b.series[i].x_values);
        if (a.kind == ChartKind::Combo) {
            EXPECT_EQ(a.series[i].secondary_axis, b.series[i].secondary_axis);
        }
        // For the other kinds, a combo with column series included, the colour is left uncompared.
        bool fill_kept = a.kind == ChartKind::Column || a.kind == ChartKind::Bar || a.kind == ChartKind::Area ||
                         a.kind == ChartKind::Bubble;
        if (fill_kept) {
            EXPECT_EQ(a.series[i].colour, b.series[i].colour);
        }
    }
}

// The check is non-fatal because gtest's ASSERT macros need a function returning void. A failed
// load therefore still returns its workbook, and callers assert sheet counts before indexing. The
// notice is dereferenced only when the check fails, which is when it is set.
Workbook load(const fs::path& p) {
    Workbook wb = new_workbook_record();
    load_workbook(wb, p);
    EXPECT_FALSE(wb.error_notice) << *wb.error_notice;
    return wb;
}

}  // namespace

TEST(ChartXmlRoundTrip, EveryKindIsWellFormedAndReadsBack) {
    TempDir dir;
    Workbook wb = every_kind_workbook();
    ASSERT_EQ(save_workbook(wb, dir.path / "kinds.xlsx"), std::nullopt);
    std::map<std::string, std::string> parts = chart_parts(dir.path / "kinds.xlsx");
    // The extra one is the pie on the second sheet.
    ASSERT_EQ(parts.size(), wb.sheets[0].charts.size() + 1);
    if (have_program("xmllint")) {
        std::string cmd = "xmllint --noout";
        for (const auto& [name, text] : parts) {
            fs::path f = dir.path / fs::path(name).filename();
            write_file_text(f, text);
            cmd += " '" + f.string() + "'";
        }
        std::string out;
        // A single run covers all parts; xmllint exits non-zero if one of them is malformed, and
        // the redirect puts its messages into the failure text.
        EXPECT_EQ(run_command(cmd + " 2>&1", &out), 0) << out;
    } else {
        ADD_FAILURE() << "xmllint missing (libxml2-utils)";
    }
    // Charts point at the cells they show, on their own sheet, quoted as the name needs.
    const std::string& column = parts.at("xl/charts/chart1.xml");
    EXPECT_NE(column.find("<c:f>&apos;Q1 data&apos;!$B$2:$B$5</c:f>"), std::string::npos);
    EXPECT_NE(column.find("<c:f>&apos;Q1 data&apos;!$A$2:$A$5</c:f>"), std::string::npos);
    // Part numbers run on across sheets, so the chart of the last sheet has the highest number,
    // equal to the part count.
    const std::string& pie = parts.at("xl/charts/chart" + std::to_string(parts.size()) + ".xml");
    // FY24 has no space but reads as a cell address, column FY row 24, so a formula needs the
    // quotes here too.
    EXPECT_NE(pie.find("<c:f>&apos;FY24&apos;!$B$2:$B$3</c:f>"), std::string::npos);
    EXPECT_NE(pie.find("<c:v>Bob&apos;s</c:v>"), std::string::npos);

    Workbook back = load(dir.path / "kinds.xlsx");
    ASSERT_EQ(back.sheets.size(), 2u);
    ASSERT_EQ(back.sheets[0].charts.size(), wb.sheets[0].charts.size());
    for (size_t i = 0; i < wb.sheets[0].charts.size(); ++i) {
        SCOPED_TRACE(std::string(chart_kind_name(wb.sheets[0].charts[i].kind)) + " #" + std::to_string(i));
        Chart want = wb.sheets[0].charts[i];
        if (want.kind == ChartKind::Pie) want.series.resize(1);  // a pie writes its first series only
        // Index 13 is the scatter with the broken name: eleven kinds, then the doughnut, the
        // three-series stock and this one.
        if (i == 13) want.series[0].name = "ctlname";  // the forbidden characters dropped
        if (want.kind == ChartKind::Stock && want.series.size() > 4) want.series.resize(4);
        expect_kept(want, back.sheets[0].charts[i]);
        // Anchors depend on column widths and row heights, which is why the sheets were given the
        // sizes a reopened file assumes.
        EXPECT_NEAR(back.sheets[0].charts[i].rect.x0, wb.sheets[0].charts[i].rect.x0, 0.01);
        EXPECT_NEAR(back.sheets[0].charts[i].rect.y1, wb.sheets[0].charts[i].rect.y1, 0.01);
    }
    EXPECT_EQ(back.sheets[0].charts[11].doughnut_hole, 10);
    expect_kept(wb.sheets[1].charts[0], back.sheets[1].charts.at(0));

    // A second load and save writes the same bytes.
    ASSERT_EQ(save_workbook(back, dir.path / "again.xlsx"), std::nullopt);
    Workbook third = load(dir.path / "again.xlsx");
    ASSERT_EQ(save_workbook(third, dir.path / "third.xlsx"), std::nullopt);
    // The comparison starts from the reopened workbook, not the one built in memory, because the
    // first save already drops content such as the pie's second series.
    EXPECT_EQ(chart_parts(dir.path / "again.xlsx"), chart_parts(dir.path / "third.xlsx"));
}

// openpyxl counts our charts per sheet and reads their kinds and titles;
// LibreOffice renders the workbook to PDF without an error. The PDF's first page
// stays in test-output/ as a picture to look at.
TEST(ChartXmlRoundTrip, PeersReadWhatWeWrite) {
    if (!have_program("python3")) GTEST_SKIP() << "python3 missing";
    TempDir dir;
    Workbook wb = every_kind_workbook();
    ASSERT_EQ(save_workbook(wb, dir.path / "kinds.xlsx"), std::nullopt);
    std::string out;
    ASSERT_EQ(run_command("python3 " + (fs::path(QX_SOURCE_DIR) / "tests/files/peers/openpyxl_charts.py").string() + " '" +
                              (dir.path / "kinds.xlsx").string() + "'",
                          &out),
              0)
        << out;
    std::map<std::string, std::vector<std::vector<std::string>>> charts;
    for (const auto& rec : read_tab_records(out))
        if (rec.size() == 6 && rec[0] == "C") charts[rec[2]].push_back(rec);
    // Indexing a map with a missing sheet name creates an empty list, so an absent sheet fails on
    // its size here and does not throw.
    ASSERT_EQ(charts["Q1 data"].size(), wb.sheets[0].charts.size());
    ASSERT_EQ(charts["FY24"].size(), 1u);
    // In ChartKind order. Column and bar charts share the barChart element, and a combo is
    // reported as its two groups joined by a plus.
    const char* types[] = {"barChart", "barChart", "lineChart", "pieChart", "areaChart", "scatterChart",
                           "doughnutChart", "radarChart", "bubbleChart", "stockChart", "barChart+lineChart"};
    // Stops at the one-per-kind charts: a later one has no title, and the dereference below needs
    // one.
    for (size_t i = 0; i < CHART_KIND_COUNT; ++i) {
        EXPECT_EQ(charts["Q1 data"][i][4], types[i]) << i;
        EXPECT_EQ(charts["Q1 data"][i][5], *wb.sheets[0].charts[i].title) << i;
    }

    // The openpyxl checks have run by now; only the rendering is skipped.
    if (!have_program("soffice")) GTEST_SKIP() << "soffice missing";
    // A profile of its own keeps this run apart from a LibreOffice the user may have open, which
    // could otherwise take over the request.
    TempDir profile;
    std::string log;
    int rc = run_command("cd '" + dir.path.string() + "' && soffice -env:UserInstallation=file://" + profile.path.string() +
                             " --headless --convert-to pdf --outdir '" + dir.path.string() + "' kinds.xlsx 2>&1",
                         &log);
    ASSERT_EQ(rc, 0) << log;
    // soffice can exit with 0 without having converted anything, so the file itself is checked,
    // then its size as a rough sign that something was drawn.
    ASSERT_TRUE(fs::exists(dir.path / "kinds.pdf")) << log;
    EXPECT_GT(fs::file_size(dir.path / "kinds.pdf"), 10000u);
    if (have_program("pdftoppm")) {
        fs::path outdir = fs::path(QX_BINARY_DIR) / "test-output";
        fs::create_directories(outdir);
        std::string png = (outdir / "chart_kinds_libreoffice").string();
        EXPECT_EQ(run_command("pdftoppm -png -r 50 '" + (dir.path / "kinds.pdf").string() + "' '" + png + "'"), 0);
    }
}

// The charts of other programs keep what a save promises through load, save, load.
TEST(ChartXmlRoundTrip, OtherProgramsChartsKeepTheirContent) {
    const fs::path fixtures = fs::path(QX_SOURCE_DIR) / "tests/files/fixtures";
    const std::vector<fs::path> files = {corpus_dir() / "example.xlsx", corpus_dir() / "libreoffice_888_example.xlsx",
                                         fixtures / "charts_in.xlsx", fixtures / "chart_kinds.xlsx",
                                         fixtures / "lo_chart_kinds.xlsx"};
    size_t checked = 0;
    for (const fs::path& f : files) {
        SCOPED_TRACE(f.filename().string());
        TempDir dir;
        // What the loader made of the foreign file is the reference, so the test covers what is
        // lost between the two loads, not what the first one passed over.
        Workbook first = load(f);
        ASSERT_EQ(save_workbook(first, dir.path / "out.xlsx"), std::nullopt);
        Workbook back = load(dir.path / "out.xlsx");
        ASSERT_EQ(back.sheets.size(), first.sheets.size());
        size_t parts = 0;
        for (size_t s = 0; s < first.sheets.size(); ++s) {
            ASSERT_EQ(back.sheets[s].charts.size(), first.sheets[s].charts.size()) << first.sheets[s].name;
            parts += first.sheets[s].charts.size();
            for (size_t i = 0; i < first.sheets[s].charts.size(); ++i) {
                SCOPED_TRACE(first.sheets[s].name + " #" + std::to_string(i));
                expect_kept(first.sheets[s].charts[i], back.sheets[s].charts[i]);
                ++checked;
            }
        }
        EXPECT_EQ(chart_parts(dir.path / "out.xlsx").size(), parts);
    }
    // One term per file, in the order of the list, 23 in all. Without it the test would pass if
    // the loader found no charts, since both sides would be equally empty. Adding a fixture means
    // adding its count.
    EXPECT_EQ(checked, 1u + 1u + 3u + 9u + 9u);
}
