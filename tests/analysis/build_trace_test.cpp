// Build traces and period targets: the MODEL report, the target grammar at a fixed today,
// and the ranking, classing and period rules on sheets built in memory.
#include <gtest/gtest.h>

#include <cmath>

#include "analysis/analysis_fixtures.h"
#include "analysis/build_trace.h"
#include "formula/functions/fn_date.h"

namespace {

// Checks build traces from several sides: whole reports from fixture workbooks, the parsing of
// period targets, the distance between a target and a record, and which row and column each anchor
// starts from. The in-memory tests feed small sheets to trace_builds and read the chosen cell out
// of a section's title line. Relative targets such as "+3q" depend on today, so a test that parses
// them keeps a FixedToday alive throughout; its destructor passes NAN back, even when an assertion
// leaves the test early.
struct FixedToday {
    explicit FixedToday(double serial) { set_today_serial_for_tests(serial); }
    ~FixedToday() { set_today_serial_for_tests(NAN); }
};

// The expected text byte for byte: each section has a title line, its trace lines and a blank
// line, and an anchor without a row still gets its section. The escapes \xc2\xb7 are the UTF-8
// middle dot. The earnings figure follows from its input: 260 * 0.4 = 104.
const char* const MODEL_BUILDS =
    "== revenue \xc2\xb7 Total revenue \xc2\xb7 P&L!D2 \xc2\xb7 FY2024E (2024-12-31) ==\n"
    "- P&L!D2 = 1250.25 \xc2\xb7 Total revenue\n"
    "\n"
    "== cashflow \xc2\xb7 (no traceable anchor found) ==\n"
    "\n"
    "== earnings \xc2\xb7 Net income \xc2\xb7 P&L!D5 \xc2\xb7 FY2024E (2024-12-31) ==\n"
    "- P&L!D5 = 104 \xc2\xb7 Net income \xc2\xb7 =D3*0.4\n"
    "  - P&L!D3 = 260 \xc2\xb7 EBITDA\n"
    "\n";

TEST(BuildTrace, ModelReportExactly) {
    Workbook wb = load_analysis_fixture("model.xlsx");
    EXPECT_EQ(trace_builds(wb.sheets, 4, std::nullopt), MODEL_BUILDS);
    // The FY23 target moves both traced anchors from column D to column C, where 230 * 0.4 = 92.
    std::string fy23 = trace_builds(wb.sheets, 4, parse_period_target("FY23"));
    EXPECT_NE(fy23.find("== revenue \xc2\xb7 Total revenue \xc2\xb7 P&L!C2 \xc2\xb7 FY2023A (2023-12-31) ==\n"),
              std::string::npos)
        << fy23;
    EXPECT_NE(fy23.find("== earnings \xc2\xb7 Net income \xc2\xb7 P&L!C5 \xc2\xb7 FY2023A (2023-12-31) ==\n"
                        "- P&L!C5 = 92 \xc2\xb7 Net income \xc2\xb7 =C3*0.4\n"
                        "  - P&L!C3 = 230 \xc2\xb7 EBITDA\n\n"),
              std::string::npos)
        << fy23;
    // Without any sheets the report still lists all three anchors, in the same order.
    EXPECT_EQ(trace_builds({}, 4, std::nullopt),
              "== revenue \xc2\xb7 (no traceable anchor found) ==\n\n== cashflow \xc2\xb7 (no traceable anchor found) ==\n\n"
              "== earnings \xc2\xb7 (no traceable anchor found) ==\n\n");
}

TEST(BuildTrace, PeriodTargets) {
    FixedToday fixed(45823);  // 2025-06-15, the second quarter of 2025
    struct TargetCase {
        const char* text;
        double date;              // 0: no target
        const char* granularity;  // nullptr: none
    };
    // Relative quarters count from the one holding today and land on a quarter's last day: from Q2
    // 2025, three forward is Q1 2026 and six back is Q4 2023. A plain date, a month or a half year
    // sets a date but no granularity. The huge counts sit at the edges of a signed 64-bit integer,
    // where adding to the current period or reading the number itself would overflow. The last two
    // cases step just outside years 1 to 9999: 2025 + 7975 = 10000 and 2025 - 2025 = 0.
    const TargetCase cases[] = {
        {"Q2 27", 46568, "quarter"},
        {"FY27", 46752, "year"},
        {" 2027 ", 46752, "year"},
        {"2027-06-30", 46568, nullptr},
        {"Jun 2027", 46568, nullptr},
        {"1H27", 46568, nullptr},
        {"+0q", 45838, "quarter"},   // 2025-06-30
        {"+3q", 46112, "quarter"},   // 2026-03-31
        {"+-1q", 45747, "quarter"},  // 2025-03-31
        {"+-6q", 45291, "quarter"},  // 2023-12-31
        {"+1y", 46387, "year"},      // 2026-12-31
        {"+2Y", 46752, "year"},
        {"+2y", 46752, "year"},
        {"++2y", 46752, "year"},
        {"+q", 0, nullptr},
        {"+", 0, nullptr},
        {"+x", 0, nullptr},
        {"+-q", 0, nullptr},
        {"+2w", 0, nullptr},
        {"+2.5y", 0, nullptr},
        {"Q2", 0, nullptr},
        {"xyz", 0, nullptr},
        {"+9223372036854775807q", 0, nullptr},
        {"+-9223372036854775808q", 0, nullptr},
        {"+9223372036854775808y", 0, nullptr},
        {"+7975y", 0, nullptr},  // year 10000
        {"+-2025y", 0, nullptr}, // year 0
    };
    for (const TargetCase& c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<PeriodTarget> t = parse_period_target(c.text);
        if (c.date == 0) {
            EXPECT_FALSE(t);
            continue;
        }
        // ASSERT leaves the test here on failure, so the lines below never read an empty target.
        ASSERT_TRUE(t);
        EXPECT_EQ(t->date, c.date);
        EXPECT_EQ(t->granularity.value_or(""), c.granularity ? c.granularity : "");
    }
}

TEST(BuildTrace, Distances) {
    KpiRecord r;
    r.date = "2027-06-30";
    r.granularity = GRANULARITY_YEAR;
    r.formula = "=A1";
    // 46568 is the serial of 2027-06-30, the record's own date, so the date part is 0 and the next
    // checks show each surcharge alone.
    EXPECT_EQ(period_target_distance(46568, std::nullopt, r), 0u);
    // A quarterly target against a yearly record costs 366 days, even on the same date.
    EXPECT_EQ(period_target_distance(46568, GRANULARITY_QUARTER, r), 366u);
    // The gap is 2.9 days, counted as 2.
    EXPECT_EQ(period_target_distance(46570.9, std::nullopt, r), 2u);  // truncated
    r.formula.reset();
    // A record without a formula costs 50; the granularities match, so nothing else is added.
    EXPECT_EQ(period_target_distance(46568, GRANULARITY_YEAR, r), 50u);
    // The record still has no formula, yet a NAN date gives 0 rather than 50.
    EXPECT_EQ(period_target_distance(NAN, std::nullopt, r), 0u);
    for (const char* bad : {"2027-02-30", "27-06-30", "", "2027/06/30"}) {
        r.date = bad;
        // A date that does not exist or is not written YYYY-MM-DD gets the largest distance, which
        // puts it behind any real one.
        EXPECT_EQ(period_target_distance(46568, std::nullopt, r), UINT64_MAX) << bad;
    }
}

// The title line of an anchor's section.
std::string title_of(const std::string& report, const std::string& anchor) {
    // The separator after the name is part of the search, so only a title line matches. A section
    // without an anchor has the same start and returns its "(no traceable anchor found)" line; a
    // missing section returns "".
    size_t at = report.find("== " + anchor + " \xc2\xb7 ");
    return at == std::string::npos ? "" : report.substr(at, report.find('\n', at) - at);
}

TEST(BuildTrace, RankingAndClassing) {
    const std::vector<std::string> years = {"", "FY2023A", "FY2024A"};
    // The rows are taken by value, so adding the header changes only this copy. The header becomes
    // row 1, which puts the first given row in row 2 and the second in row 3; column C is FY2024A.
    auto report = [&](std::vector<std::vector<std::string>> rows, std::optional<PeriodTarget> target = std::nullopt) {
        rows.insert(rows.begin(), years);
        std::vector<Sheet> sheets = {sheet_from_rows("M", rows)};
        return trace_builds(sheets, 1, target);
    };
    // Both rows are computed and share their dates, so the label decides: "Total revenue" wins
    // although "Revenue" comes first.
    EXPECT_NE(title_of(report({{"Revenue", "=1|1", "=1|2"}, {"Total revenue", "=1|3", "=1|4"}}), "revenue")
                  .find("Total revenue \xc2\xb7 M!C3"),
              std::string::npos);
    // A row computed by formula beats a typed row with the same label.
    EXPECT_NE(title_of(report({{"Total revenue", "3", "4"}, {"Total revenue", "=1|3", "=1|4"}}), "revenue").find("M!C3"),
              std::string::npos);
    // Formula first, then the later date: an earlier computed column over a later typed one.
    EXPECT_NE(title_of(report({{"Total revenue", "=1|3", "4"}}), "revenue").find("M!B2 \xc2\xb7 FY2023A"),
              std::string::npos);
    // "Net sales" is not taken as revenue, even when computed.
    EXPECT_NE(report({{"Net sales", "=1|1", "=1|2"}}).find("== revenue \xc2\xb7 (no traceable anchor found)"),
              std::string::npos);
    // The phrase may stand inside a longer label.
    EXPECT_NE(title_of(report({{"Passenger revenue", "=1|1", "=1|2"}}), "revenue").find("Passenger revenue"),
              std::string::npos);
    // RASM has no label phrase: only a fallback, and only with a formula.
    EXPECT_NE(report({{"RASM", "1", "2"}}).find("== revenue \xc2\xb7 (no traceable"), std::string::npos);
    EXPECT_NE(title_of(report({{"RASM", "=1|1", "=1|2"}}), "revenue").find("RASM \xc2\xb7 M!C2"), std::string::npos);
    // A typed "Revenue" row still beats a computed RASM row: a label phrase outranks a formula.
    EXPECT_NE(title_of(report({{"RASM", "=1|1", "=1|2"}, {"Revenue", "1", "2"}}), "revenue").find("Revenue \xc2\xb7 M!C3"),
              std::string::npos);

    // "Total" says nothing by itself; the second argument supplies the class, and without it there
    // is none.
    EXPECT_EQ(classify_anchor_label("Total", std::string("Cash flow statement")), "cashflow");
    EXPECT_FALSE(classify_anchor_label("Total", std::nullopt));
    EXPECT_EQ(classify_anchor_label("Net sales", std::nullopt), std::nullopt);
    EXPECT_EQ(classify_anchor_label("CAPEX", std::nullopt), "cashflow");
    EXPECT_EQ(classify_anchor_label("EBITDA", std::nullopt), "earnings");
    EXPECT_EQ(classify_anchor_label("Revenue per ASM", std::nullopt), "revenue");  // revenue is tested first
    EXPECT_EQ(classify_anchor_label("Passengers", std::nullopt), "revenue");
}

// Traces start from the row that is the anchor: revenue never a growth, margin or share
// row, earnings the profit row, never the tax line.
TEST(BuildTrace, AnchorsStartFromTheirOwnRows) {
    Workbook annual = load_analysis_fixture("annual_pl.xlsx");
    std::string report = trace_builds(annual.sheets, 1, std::nullopt);
    // Checks the rule on a loaded workbook first; the cases below repeat it on two-row sheets.
    EXPECT_NE(report.find("== revenue \xc2\xb7 Revenue \xc2\xb7 P&L!D2 \xc2\xb7 FY2024E (2024-12-31) ==\n"), std::string::npos)
        << report;
    EXPECT_NE(report.find("== earnings \xc2\xb7 Profit for the year \xc2\xb7 P&L!D6 \xc2\xb7 FY2024E (2024-12-31) ==\n"),
              std::string::npos)
        << report;

    const std::vector<std::string> years = {"", "FY2023A", "FY2024A"};
    struct Case {
        const char* other;  // a row of the same class with formulas, met first
        const char* anchor_row;
        const char* key;
    };
    const Case cases[] = {
        {"Revenue growth % (q/q)", "Revenue", "revenue"},
        {"Revenue margin", "Revenue", "revenue"},
        {"Revenue per share", "Revenue", "revenue"},
        {"Income tax expense", "Net income", "earnings"},
        {"Income tax expense", "Net profit", "earnings"},
        {"Income tax expense", "Profit after tax", "earnings"},
        {"Income tax expense", "Profit for the year", "earnings"},
        {"Net income margin %", "Net income", "earnings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.anchor_row + std::string(" / ") + c.other);
        // The competing row comes first, in row 2, with the same dates and also computed, so only
        // the label can make row 3 win. The expected cell is C3, the later year.
        std::vector<Sheet> sheets = {
            sheet_from_rows("M", {years, {c.other, "=1|1", "=1|2"}, {c.anchor_row, "=1|3", "=1|4"}})};
        std::string title = title_of(trace_builds(sheets, 1, std::nullopt), c.key);
        EXPECT_NE(title.find(std::string(c.anchor_row) + " \xc2\xb7 M!C3"), std::string::npos) << title;
    }
    // Alone, a tax or growth row is no anchor of its own.
    for (const char* lone : {"Income tax expense", "Revenue growth %"}) {
        std::vector<Sheet> sheets = {sheet_from_rows("M", {years, {lone, "=1|1", "=1|2"}})};
        EXPECT_NE(trace_builds(sheets, 1, std::nullopt).find("(no traceable anchor found)"), std::string::npos) << lone;
    }
    EXPECT_EQ(classify_anchor_label("Profit for the year", std::nullopt), "earnings");
    // On one date the year's total is traced, not the quarter that ends it.
    for (auto header : {std::vector<std::string>{"", "Q4 2026", "FY2026"}, std::vector<std::string>{"", "FY2026", "Q4 2026"}}) {
        std::vector<Sheet> sheets = {sheet_from_rows("M", {header, {"Revenue", "=1|1", "=1|2"}})};
        std::string title = title_of(trace_builds(sheets, 1, std::nullopt), "revenue");
        EXPECT_NE(title.find(" \xc2\xb7 FY2026 (2026-12-31)"), std::string::npos) << title;
    }
}

TEST(BuildTrace, TargetsChooseTheirPeriod) {
    // Quarterly candidates only compete for a quarterly target, and a yearly record of the
    // chosen row costs 366 days more.
    std::vector<Sheet> sheets = {sheet_from_rows("Q", {{"", "Q3 26", "FY2027"}, {"Revenue", "=1|1", "=1|2"}}),
                                 sheet_from_rows("Y", {{"", "FY2026", "FY2027"}, {"Total revenue", "=1|3", "=1|4"}})};
    // Both sheets reach FY2027 with computed cells, so the better label, "Total revenue", wins.
    EXPECT_NE(title_of(trace_builds(sheets, 1, std::nullopt), "revenue").find("Total revenue \xc2\xb7 Y!C2"),
              std::string::npos);
    // Sheet Y has only yearly columns and drops out. On sheet Q, Q3 26 lies 273 days from
    // 2027-06-30, while FY2027 lies 184 days away and pays 366 more, 550 in all, so B2 wins.
    EXPECT_NE(title_of(trace_builds(sheets, 1, parse_period_target("Q2 27")), "revenue").find("Revenue \xc2\xb7 Q!B2 \xc2\xb7 Q3 26"),
              std::string::npos);
    // For a yearly target sheet Y competes again, and its FY2027 column matches the date exactly.
    EXPECT_NE(title_of(trace_builds(sheets, 1, parse_period_target("FY27")), "revenue").find("Y!C2"), std::string::npos);
    // Without a granularity the nearest date wins, a typed value paying 50 days.
    sheets = {sheet_from_rows("D", {{"", "2027-06-30", "2027-08-09", "2027-08-29"}, {"Revenue", "5", "=1|6", "=1|7"}})};
    // The typed value on the exact date costs 0 + 50 = 50, the computed one on 2027-08-09 costs 40
    // and the one on 2027-08-29 costs 60, so C2 wins.
    EXPECT_NE(title_of(trace_builds(sheets, 1, parse_period_target("2027-06-30")), "revenue").find("D!C2"),
              std::string::npos);
}

}  // namespace
