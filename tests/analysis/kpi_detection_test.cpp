// KPI detection on workbooks written by openpyxl (formulas re-saved by LibreOffice for
// their cached values) and on small sheets built in memory.
#include <gtest/gtest.h>

#include <cmath>

#include "analysis/analysis_fixtures.h"
#include "analysis/kpi.h"
#include "formula/functions/fn_date.h"

namespace {

// Fixes today for one test: 2025-06-15.
struct FixedToday {
    explicit FixedToday(double serial = 45823) { set_today_serial_for_tests(serial); }
    ~FixedToday() { set_today_serial_for_tests(NAN); }
};

TEST(KpiDetection, YearNumbersMakeAHeaderRow) {
    Workbook wb = load_analysis_fixture("years.xlsx");
    std::vector<KpiRecord> r = detect_sheet_kpis(wb.sheets[0]);
    ASSERT_EQ(r.size(), 3u);
    const char* cells[] = {"C2", "D2", "E2"};
    const char* periods[] = {"2021", "2022", "2023"};
    const char* headers[] = {"C1", "D1", "E1"};
    const double confidences[] = {0.89, 0.886, 0.878};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(r[k].sheet, "Data");
        EXPECT_EQ(r[k].cell, cells[k]);
        EXPECT_EQ(r[k].kpi, "Revenue");
        EXPECT_EQ(r[k].period, periods[k]);
        EXPECT_EQ(r[k].date, std::string(periods[k]) + "-12-31");
        EXPECT_EQ(r[k].granularity, "year");
        EXPECT_EQ(r[k].header_cell, headers[k]);
        EXPECT_EQ(r[k].label_cell, "A2");
        EXPECT_EQ(r[k].period_type, "actual");
        EXPECT_FALSE(r[k].period_marker);
        EXPECT_FALSE(r[k].section);
        EXPECT_FALSE(r[k].entity);
        EXPECT_EQ(r[k].confidence, confidences[k]);
    }
    EXPECT_EQ(r[2].value, 121.5);
    // Two bare years are no header row, and "Data" is no period.
    EXPECT_TRUE(detect_sheet_kpis(load_analysis_fixture("years_two.xlsx").sheets[0]).empty());
}

TEST(KpiDetection, ModelRecordsAndConfidences) {
    Workbook wb = load_analysis_fixture("model.xlsx");
    std::vector<KpiRecord> pl = detect_sheet_kpis(sheet_named(wb, "P&L"));
    std::vector<KpiRecord> bs = detect_sheet_kpis(sheet_named(wb, "Balance sheet"));
    ASSERT_EQ(pl.size(), 12u);
    ASSERT_EQ(bs.size(), 6u);
    const double confidences[] = {0.964, 0.964, 0.964, 0.964, 0.964, 0.959,
                                  0.963, 0.963, 0.963, 0.962, 0.962, 0.962};
    const char* kpis[] = {"Total revenue", "EBITDA", "EBITDA margin", "Net income"};
    for (int k = 0; k < 12; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(pl[k].kpi, kpis[k / 3]);
        EXPECT_EQ(pl[k].confidence, confidences[k]);
        EXPECT_EQ(pl[k].period_marker, "AAE"[k % 3]);
        EXPECT_EQ(pl[k].period_type, k % 3 == 2 ? "estimate" : "actual");
        EXPECT_EQ(pl[k].granularity, "year");
        EXPECT_EQ(pl[k].date, std::string(k % 3 == 0 ? "2022" : k % 3 == 1 ? "2023" : "2024") + "-12-31");
    }
    EXPECT_EQ(pl[7].cell, "C4");
    EXPECT_EQ(pl[7].formula, "=C3/C2");
    EXPECT_NEAR(pl[7].value, 0.2090909090909, 1e-12);
    EXPECT_EQ(pl[10].cell, "C5");
    EXPECT_EQ(pl[10].formula, "=C3*0.4");
    EXPECT_EQ(pl[10].value, 92);
    EXPECT_FALSE(pl[0].formula);
    EXPECT_EQ(bs[3].kpi, "Cash and cash equivalents");
    EXPECT_EQ(bs[5].value, 0.5);
}

TEST(KpiDetection, ModelTypesByMarkerWhateverToday) {
    Workbook wb = load_analysis_fixture("model.xlsx");
    for (double today : {30000.0, 45823.0, 60000.0}) {
        FixedToday fixed(today);
        std::vector<KpiRecord> pl = detect_sheet_kpis(sheet_named(wb, "P&L"));
        ASSERT_EQ(pl.size(), 12u);
        EXPECT_EQ(pl[0].period_type, "actual");
        EXPECT_EQ(pl[2].period_type, "estimate");
    }
}

TEST(KpiDetection, LayoutCasesOfTheCasesWorkbook) {
    Workbook wb = load_analysis_fixture("kpi_cases.xlsx");
    // A lone number under a header row is no series.
    EXPECT_TRUE(detect_sheet_kpis(sheet_named(wb, "Lone")).empty());
    // A heading over one blank row is the section; over two it is not.
    std::vector<KpiRecord> one = detect_sheet_kpis(sheet_named(wb, "Section one blank"));
    ASSERT_EQ(one.size(), 3u);
    EXPECT_EQ(one[0].section, "Segment A");
    std::vector<KpiRecord> two = detect_sheet_kpis(sheet_named(wb, "Section two blanks"));
    ASSERT_EQ(two.size(), 3u);
    EXPECT_FALSE(two[0].section);
    // A value 100 rows below its header row is still found.
    std::vector<KpiRecord> far = detect_sheet_kpis(sheet_named(wb, "Far"));
    ASSERT_EQ(far.size(), 3u);
    EXPECT_EQ(far[0].cell, "B101");
    EXPECT_EQ(far[0].header_cell, "B1");
    EXPECT_EQ(far[0].confidence, 0.902);  // s = 0.93 - 0.12 + 0.02
}

TEST(KpiDetection, SheetPeriodLayout) {
    Workbook wb = load_analysis_fixture("kpi_cases.xlsx");
    std::vector<KpiRecord> r = detect_sheet_kpis(sheet_named(wb, "Q3 2024"));
    ASSERT_EQ(r.size(), 6u);
    for (const KpiRecord& k : r) {
        EXPECT_EQ(k.confidence, 0.7);
        EXPECT_EQ(k.period, "Q3 2024");
        EXPECT_EQ(k.granularity, "quarter");
        EXPECT_EQ(k.date, "2024-09-30");
        EXPECT_FALSE(k.section);
    }
    EXPECT_EQ(r[0].kpi, "Revenue");
    EXPECT_EQ(r[0].entity, "Company A");
    EXPECT_EQ(r[0].cell, "B2");
    EXPECT_EQ(r[0].label_cell, "A2");
    EXPECT_EQ(r[0].header_cell, "B1");
    EXPECT_EQ(r[1].kpi, "EBITDA");
    EXPECT_EQ(r[5].entity, "Company C");
    EXPECT_EQ(r[5].value, 32.25);
    EXPECT_TRUE(detect_sheet_kpis(sheet_named(wb, "Q4 2024")).empty());
}

TEST(KpiDetection, AddressesFollowTheGridOrigin) {
    Workbook wb = load_analysis_fixture("kpi_cases.xlsx");
    const Sheet& s = sheet_named(wb, "Offset");
    EXPECT_EQ(s.origin_row, 0u);  // data from C3 is padded up to A1
    EXPECT_EQ(s.origin_col, 0u);
    std::vector<KpiRecord> r = detect_sheet_kpis(s);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].cell, "D4");
    EXPECT_EQ(r[0].label_cell, "C4");
    EXPECT_EQ(r[0].header_cell, "D3");
    EXPECT_EQ(r[2].cell, "F4");

    Sheet z;
    z.origin_row = 9;
    for (auto [col, text] : {std::pair{0, "A10"}, {25, "Z10"}, {26, "AA10"}, {701, "ZZ10"}, {702, "AAA10"}})
        EXPECT_EQ(a1_cell_text(z, 0, (uint64_t)col), text);
}

// A block of numbers is dated by the nearest header row above it, even when a header row
// further up scores higher (explicit FY headers over bare years, numbers or texts).
TEST(KpiDetection, BlocksTakeTheNearestHeaderRow) {
    FixedToday fixed(45823);  // 2025-06-15
    Workbook wb = load_analysis_fixture("near_header.xlsx");
    struct Case {
        const char* sheet;
        const char* kpi;
        std::vector<std::string> periods, header_cells, types;
    };
    const Case cases[] = {
        {"Summary", "Group revenue", {"FY2023A", "FY2024A", "FY2025E", "FY2026E"}, {"B2", "C2", "D2", "E2"},
         {"actual", "actual", "estimate", "estimate"}},
        {"Summary", "Segment revenue", {"2019", "2020", "2021", "2022"}, {"B8", "C8", "D8", "E8"},
         {"actual", "actual", "actual", "actual"}},
        {"Text years", "Sales", {"FY24A", "FY25E", "FY26E"}, {"B1", "C1", "D1"}, {"actual", "estimate", "estimate"}},
        {"Text years", "Headcount", {"2019", "2020", "2021"}, {"B4", "C4", "D4"}, {"actual", "actual", "actual"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sheet) + " " + c.kpi);
        std::vector<KpiRecord> all = detect_sheet_kpis(sheet_named(wb, c.sheet)), row;
        for (const KpiRecord& r : all)
            if (r.kpi == c.kpi) row.push_back(r);
        ASSERT_EQ(row.size(), c.periods.size());
        for (size_t k = 0; k < row.size(); ++k) {
            EXPECT_EQ(row[k].period, c.periods[k]);
            EXPECT_EQ(row[k].header_cell, c.header_cells[k]);
            EXPECT_EQ(row[k].period_type, c.types[k]);
        }
    }
}

TEST(KpiDetection, InMemoryRules) {
    FixedToday fixed(45823);  // 2025-06-15
    // Bare years are typed against today; a date header of today with a time is later.
    Sheet years = sheet_from_rows("S", {{"", "2024", "2025", "2026"}, {"Sales", "1", "2", "3"}});
    std::vector<KpiRecord> r = detect_sheet_kpis(years);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].period_type, "actual");
    EXPECT_EQ(r[1].period_type, "estimate");  // 2025-12-31 is after today
    Sheet dates = sheet_from_rows("S", {{"", "x", "x"}, {"Sales", "1", "2"}});
    dates.grid[0][1] = Cell::make_datetime(45823.25);
    dates.grid[0][2] = Cell::make_datetime(45458);
    r = detect_sheet_kpis(dates);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].period, "2025-06-15 06:00");
    EXPECT_EQ(r[0].date, "2025-06-15");
    EXPECT_EQ(r[0].period_type, "estimate");
    EXPECT_EQ(r[1].period, "2024-06-15");
    EXPECT_EQ(r[1].period_type, "actual");

    // Numbers stored as text, Bools and dates are never values; header rows never value rows.
    Sheet kinds = sheet_from_rows("S", {{"", "FY23", "FY24", "FY25"},
                                        {"Units", "1,234", "5", "6"},
                                        {"Flags", "", "", ""},
                                        {"Years", "FY22", "FY21", "7"}});
    kinds.grid[2][1] = Cell::make_bool(true);
    kinds.grid[2][2] = Cell::make_datetime(45000);
    kinds.grid[2][3] = Cell::make_number(9);
    r = detect_sheet_kpis(kinds);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].cell, "C2");
    EXPECT_EQ(r[1].cell, "D2");

    // A one-word label 38 columns away scores below 0.35; right of the value it needs 0.55.
    std::vector<std::string> h(42, ""), far_row(42, "");
    h[39] = "FY23", h[40] = "FY24";
    far_row[1] = "Revenue", far_row[39] = "1", far_row[40] = "2";
    EXPECT_TRUE(detect_sheet_kpis(sheet_from_rows("S", {h, far_row})).empty());
    Sheet right = sheet_from_rows("S", {{"FY23", "FY24", ""}, {"1", "2", "Revenue"}});
    r = detect_sheet_kpis(right);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].label_cell, "C2");

    // A heading right of the label, or equal to it in another case, is no section.
    Sheet sections = sheet_from_rows("S", {{"", "FY23", "FY24"}, {"revenue", "", "", "Notes here"}, {"Revenue", "1", "2"}});
    r = detect_sheet_kpis(sections);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_FALSE(r[0].section);

    // Column labels holding periods serve as headers without a header cell.
    Sheet labelled = sheet_from_rows("S", {{"Revenue", "1", "2"}});
    labelled.column_labels = {"Item", "FY23", "FY24"};
    r = detect_sheet_kpis(labelled);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_FALSE(r[0].header_cell);
    EXPECT_EQ(r[0].period, "FY23");
}

}  // namespace
