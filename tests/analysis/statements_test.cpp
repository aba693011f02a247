// Statements: extraction and ranking over the canonical items, the text report byte for
// byte, and the JSON read back by Python.
#include <gtest/gtest.h>

#include <cmath>

#include "analysis/analysis_fixtures.h"
#include "analysis/statements.h"
#include "support/test_support.h"

namespace {

// Records of one row: `years` yearly periods from 2015 on, then `quarters` quarterly ones.
std::vector<KpiRecord> row_records(const std::string& sheet, const std::string& label, int years, int quarters = 0,
                                   double value = 5, double confidence = 0.9, const char* label_cell = "A2") {
    std::vector<KpiRecord> out;
    for (int k = 0; k < years + quarters; ++k) {
        KpiRecord r;
        r.sheet = sheet;
        r.kpi = label;
        r.label_cell = label_cell;
        r.cell = "B2";
        bool year = k < years;
        // Quarterly records start in 2030, clear of the yearly dates for the few years used here,
        // so the two kinds do not share a date. The sixth quarter has offset 5, and 5 / 4 moves it
        // to 2031.
        int y = year ? 2015 + k : 2030 + (k - years) / 4;
        r.date = year ? std::to_string(y) + "-12-31"
                      : std::to_string(y) + "-0" + std::to_string(3 * ((k - years) % 4) + 1) + "-28";
        r.period = year ? "FY" + std::to_string(y) : "Q" + std::to_string((k - years) % 4 + 1) + " " + std::to_string(y);
        r.granularity = year ? GRANULARITY_YEAR : GRANULARITY_QUARTER;
        r.period_type = PERIOD_ACTUAL;
        r.value = value;
        r.confidence = confidence;
        out.push_back(r);
    }
    return out;
}

// The order of the parts is kept, and it matters: where candidates tie, the tests expect the
// series met first to win.
std::vector<KpiRecord> join(std::initializer_list<std::vector<KpiRecord>> parts) {
    std::vector<KpiRecord> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The line of an item, or null.
const StatementLine* line_of(const StatementMatch& m, std::string_view key) {
    // The pointer leads into m.lines and is valid only as long as the match lives. A caller that
    // passes a temporary may test it for null in the same expression but must not keep it.
    for (const StatementLine& l : m.lines)
        if (l.key == key) return &l;
    return nullptr;
}

TEST(Statements, ModelReportByteForByte) {
    Workbook wb = load_analysis_fixture("model.xlsx");
    FinancialStatements fs = extract_statements(wb.sheets);
    EXPECT_EQ(statements_to_text(fs), read_file_text(analysis_fixture("model_statements.txt")));
    // Measured against the 12 and 18 items of NoKpisMeansEverythingMissing, 9 and 16 missing leave
    // three income lines and two balance lines. Being an ASSERT, this also ends the test before
    // income_statement[0] is read when the count is off.
    ASSERT_EQ(fs.missing_income_statement.size(), 9u);
    EXPECT_EQ(fs.missing_balance_sheet.size(), 16u);
    const StatementLine& revenue = fs.income_statement[0];
    ASSERT_EQ(revenue.series.size(), 3u);
    // Exact comparison is fine here, since 1250.25 has a finite binary form.
    EXPECT_EQ(revenue.series[2].value, 1250.25);
    EXPECT_EQ(revenue.series[2].period_type, "estimate");
}

TEST(Statements, ModelJsonFacts) {
    Workbook wb = load_analysis_fixture("model.xlsx");
    std::string json = json_write_pretty(statements_to_json(extract_statements(wb.sheets), "model"));
    // The newline and exactly two spaces tie each search to a top-level key. The "balance_sheet"
    // and "income_statement" lists nested under "missing" are indented deeper and cannot match.
    size_t b = json.find("\n  \"balance_sheet\""), i = json.find("\n  \"income_statement\""),
           m = json.find("\n  \"missing\""), n = json.find("\n  \"model\": \"model\"");
    ASSERT_NE(b, std::string::npos);
    EXPECT_LT(b, i);
    EXPECT_LT(i, m);
    EXPECT_LT(m, n);
    EXPECT_NE(json.find("        {\n"
                        "          \"date\": \"2024-12-31\",\n"
                        "          \"period\": \"FY2024E\",\n"
                        "          \"period_type\": \"estimate\",\n"
                        "          \"value\": 1250.25\n"
                        "        }"),
              std::string::npos);
    // Revenue heads the list when nothing is found; here it was found, so the missing income items
    // begin with operating_expenses.
    EXPECT_NE(json.find("\"income_statement\": [\n      \"operating_expenses\",\n      \"operating_income\""),
              std::string::npos);

    // The skip comes after the string checks, so these run even on a machine without Python.
    if (!have_program("python3")) GTEST_SKIP() << "python3 missing";
    TempDir dir;
    write_file_text(dir.path / "s.json", json + "\n");
    std::string out;
    ASSERT_EQ(run_command("python3 -c \"import json,sys; d=json.load(open(sys.argv[1])); "
                          "print(list(d), d['model'], d['income_statement'][0]['series'][2]['value'], "
                          "len(d['missing']['income_statement']), d['balance_sheet'][0]['label'])\" " +
                              (dir.path / "s.json").string(),
                          &out),
              0);
    // Python dicts keep insertion order, so list(d) shows the key order of the file itself. The 9
    // is the same count of missing income items that the text report test expects.
    EXPECT_EQ(out, "['balance_sheet', 'income_statement', 'missing', 'model'] model 1250.25 9 Cash and cash equivalents\n");
}

TEST(Statements, NoKpisMeansEverythingMissing) {
    FinancialStatements fs = extract_statements({});
    // These totals are the sizes of the two item tables as seen from outside; adding an item to a
    // table changes them and the counts in ModelReportByteForByte.
    EXPECT_EQ(fs.missing_income_statement.size(), 12u);
    EXPECT_EQ(fs.missing_balance_sheet.size(), 18u);
    std::string text = statements_to_text(fs);
    // The 79 characters are 23 for the heading line, 27 for "item" padded to 26 plus its newline,
    // and 29 for the start of the missing list. With no dates there are no value columns after
    // "item".
    EXPECT_EQ(text.substr(0, 79), "== INCOME STATEMENT ==\nitem                      \nnot found: revenue, operating");
    EXPECT_NE(text.find("dividends_per_share\n\n== BALANCE SHEET ==\nitem                      \nnot found: "
                        "cash_and_equivalents"),
              std::string::npos);
    // Ten characters are "net_debt" and two newlines: the last list is followed by a blank line,
    // as the first one is.
    EXPECT_EQ(text.substr(text.size() - 10), "net_debt\n\n");
    std::string json = json_write_compact(statements_to_json(fs, ""));
    EXPECT_NE(json.find("{\"balance_sheet\":[],\"income_statement\":[],\"missing\":{\"balance_sheet\":[\"cash_and"),
              std::string::npos);
}

TEST(Statements, CandidatesAndRanking) {
    struct RankCase {
        const char* what;
        std::vector<KpiRecord> records;
        // Chooses between BALANCE_ITEMS and INCOME_ITEMS and is also handed to
        // match_statement_table as its last argument.
        bool balance;
        const char* key;
        const char* winner;  // label of the winning line, nullptr when the item is missing
    };
    // The cases together pin the order of the criteria. An earlier phrase wins even from a sheet
    // called Ops against one called P&L. Twelve quarters tie with three years in coverage, so
    // confidence 0.95 beats 0.9, while eight quarters lose to five years. Confidences of 0.9004
    // and 0.9008 count as equal, and the first series stays. Rows that compete within one sheet
    // get separate label cells, A2 and A3.
    const RankCase cases[] = {
        {"first phrase beats second on any sheet",
         join({row_records("P&L", "Total revenues", 3), row_records("Ops", "Total operating revenue", 3)}), false,
         "revenue", "Total operating revenue"},
        {"per", row_records("P&L", "Revenue per ASM", 3), false, "revenue", nullptr},
        {"percent", row_records("P&L", "Revenue growth %", 3), false, "revenue", nullptr},
        {"margin", row_records("P&L", "EBITDA margin", 3), false, "ebitda", nullptr},
        {"x is a substring exclusion", row_records("P&L", "EBITDA excl. leases", 3), false, "ebitda", nullptr},
        {"EBIT as a word", row_records("P&L", "EBIT", 3), false, "operating_income", "EBIT"},
        {"EBITDA is no EBIT", row_records("P&L", "EBITDA", 3), false, "operating_income", nullptr},
        {"petty cash", row_records("BS", "Petty cash", 3), true, "cash_and_equivalents", "Petty cash"},
        {"cash flow", row_records("BS", "Cash flow from operations", 3), true, "cash_and_equivalents", nullptr},
        {"curly apostrophe", row_records("BS", "Total shareholders\xe2\x80\x99 equity", 3), true, "total_equity",
         "Total shareholders\xe2\x80\x99 equity"},
        {"Unicode lower case", row_records("BS", "TOTAL ASSETS", 3), true, "total_assets", "TOTAL ASSETS"},
        {"sheet hint", join({row_records("Model", "Revenue", 3), row_records("P&L", "Revenue", 3)}), false, "revenue",
         "Revenue@P&L"},
        {"non-zero values", join({row_records("P&L", "Revenue", 3, 0, 0), row_records("P&L", "Net revenue", 3, 0, 0, 0.9, "A3")}),
         false, "revenue", "Revenue"},
        {"any non-zero value", join({row_records("P&L", "Revenue", 3, 0, 0), row_records("P&L", "Sales revenue", 3, 0, 1, 0.9, "A3")}),
         false, "revenue", "Sales revenue"},
        {"five years beat eight quarters",
         join({row_records("Q", "Revenue", 0, 8), row_records("Y", "Revenue", 5)}), false, "revenue", "Revenue@Y"},
        {"coverage tie goes to confidence",
         join({row_records("Q", "Revenue", 0, 12, 5, 0.95), row_records("Y", "Revenue", 3, 0, 5, 0.9)}), false,
         "revenue", "Revenue@Q"},
        {"income tax is the tax line", row_records("P&L", "Income tax", 3), false, "tax", "Income tax"},
        {"income tax rate is no tax line", row_records("P&L", "Income tax rate", 3), false, "tax", nullptr},
        {"debt is the debt line", row_records("BS", "Debt", 3), true, "long_term_debt", "Debt"},
        {"bank debt is the debt line", row_records("BS", "Bank debt", 3), true, "long_term_debt", "Bank debt"},
        {"net debt is no debt line", row_records("BS", "Net debt", 3), true, "long_term_debt", nullptr},
        {"debt ratios are no debt line", join({row_records("BS", "Debt / EBITDA", 3), row_records("BS", "Debt to equity %", 3)}),
         true, "long_term_debt", nullptr},
        {"interest on debt is no debt line", row_records("BS", "Interest on debt", 3), true, "long_term_debt", nullptr},
        {"debt stays net debt's", row_records("BS", "Net debt", 3), true, "net_debt", "Net debt"},
        {"thousandths tie goes to the first met",
         join({row_records("A", "Revenue", 3, 0, 5, 0.9004), row_records("B", "Revenue", 3, 0, 5, 0.9008)}), false,
         "revenue", "Revenue@A"},
    };
    for (const RankCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<KpiSeries> series = group_kpi_series(c.records);
        StatementMatch m = match_statement_table(series, c.balance ? BALANCE_ITEMS : INCOME_ITEMS, c.balance);
        const StatementLine* l = line_of(m, c.key);
        // For a null winner the absence of the line is the whole expectation, so nothing is left
        // to compare.
        if (!c.winner) {
            EXPECT_FALSE(l);
            continue;
        }
        ASSERT_TRUE(l);
        std::string want = c.winner, sheet;
        // "Revenue@P&L" becomes label "Revenue" and sheet "P&L". The sheet has to be taken first,
        // because cutting the label drops everything from the @ on. Cases without an @ leave the
        // sheet unchecked.
        if (size_t at = want.find('@'); at != std::string::npos) sheet = want.substr(at + 1), want = want.substr(0, at);
        EXPECT_EQ(l->label, want);
        if (!sheet.empty()) EXPECT_EQ(l->sheet, sheet);
    }
}

TEST(Statements, PointsOfTheChosenSeries) {
    auto points = [](std::vector<KpiRecord> records) {
        std::vector<KpiSeries> s = group_kpi_series(records);
        StatementMatch m = match_statement_table(s, INCOME_ITEMS, false);
        // at(0) throws when no line was found, which gtest reports as a failure, where plain
        // indexing would be undefined. The series is returned by value, since the match dies with
        // the lambda.
        return m.lines.at(0).series;
    };
    EXPECT_EQ(points(row_records("P&L", "Revenue", 4, 4)).size(), 4u);  // only the yearly ones
    // Two yearly points are too few to stand alone, so the six quarters stay and 2 + 6 gives 8.
    // With four yearly points above, the quarters were dropped.
    EXPECT_EQ(points(row_records("P&L", "Revenue", 2, 6)).size(), 8u);
    // Two records of one date: the higher confidence gives the point.
    std::vector<KpiRecord> restated = row_records("P&L", "Revenue", 3);
    // A copy of the 2016 record: same date and label, so only value and confidence set the three
    // versions apart. The result keeps three points, and p[1] carries the 99.
    KpiRecord again = restated[1];
    again.value = 99;
    again.confidence = 0.95;
    restated.push_back(again);
    again.value = 77;  // equal confidence: the first met stays
    restated.push_back(again);
    std::vector<StatementPoint> p = points(restated);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[1].value, 99);
    EXPECT_EQ(p[0].date, "2015-12-31");
    EXPECT_EQ(p[2].date, "2017-12-31");
    // One series may serve several items and both statements.
    std::vector<KpiRecord> ni = row_records("P&L", "Net income", 3);
    std::vector<KpiSeries> s = group_kpi_series(ni);
    EXPECT_TRUE(line_of(match_statement_table(s, INCOME_ITEMS, false), "net_income"));
}

// Builds the statements by hand, so the layout tests depend neither on extraction nor on ranking.
// The balance sheet and both missing lists stay empty.
FinancialStatements one_line(std::vector<StatementPoint> points, std::string label = "Revenue") {
    FinancialStatements fs;
    StatementLine l;
    l.label = label;
    l.sheet = "S";
    l.label_cell = "A1";
    l.key = "revenue";
    l.series = std::move(points);
    fs.income_statement.push_back(l);
    return fs;
}

TEST(Statements, ReportLayout) {
    // Eleven dates: only the latest eight are columns.
    std::vector<StatementPoint> pts;
    // The years 2010 to 2020 make eleven dates; keeping eight starts the columns at 2013, so 2012
    // is the latest one to disappear.
    for (int y = 2010; y <= 2020; ++y) pts.push_back({"FY" + std::to_string(y), std::to_string(y) + "-12-31", 1, PERIOD_ACTUAL});
    std::string text = statements_to_text(one_line(pts));
    EXPECT_EQ(text.find("FY2012"), std::string::npos);
    // The name column is 26 wide and each value column 11, right-aligned: "item" is followed by 22
    // spaces of padding and 5 more before the six letters of FY2013.
    EXPECT_NE(text.find("item                           FY2013"), std::string::npos);
    EXPECT_NE(text.find("     FY2020\n"), std::string::npos);

    struct ValueCase {
        double v;
        const char* shown;
    };
    // The size without its sign picks the decimals: none from 100 up, two from 1 up, three below
    // 1. The choice is made before rounding, which is why 99.999 shows as "100.00" and not as
    // "100".
    const ValueCase values[] = {{1234.5678, "1235"}, {12.345, "12.35"}, {0.12345, "0.123"}, {-250.4, "-250"},
                                {100, "100"},        {99.999, "100.00"}, {NAN, "NaN"},      {INFINITY, "inf"},
                                {-INFINITY, "-inf"}};
    for (const ValueCase& c : values) {
        SCOPED_TRACE(c.shown);
        std::string t = statements_to_text(one_line({{"FY2024", "2024-12-31", c.v, PERIOD_ACTUAL}}));
        // Values are right-aligned in 11 characters, so "1235" gets seven spaces in front.
        // Counting bytes is enough because the shown values are plain ASCII.
        std::string cell = std::string(11 - std::strlen(c.shown), ' ') + c.shown;
        EXPECT_NE(t.find("revenue                   " + cell + "   \xc2\xb7 Revenue [S!A1]\n"), std::string::npos) << t;
    }
    // An estimate heading gets its "E", then is cut to 10 characters.
    text = statements_to_text(one_line({{"December 2025", "2025-12-31", 1, PERIOD_ESTIMATE},
                                        {"Dec 2024", "2024-12-31", 1, PERIOD_ESTIMATE},
                                        {"2023e", "2023-12-31", 1, PERIOD_ESTIMATE}}));
    // "2023e" already ends in an e and gets no second one, "Dec 2024" becomes "Dec 2024E", and
    // "December 2025E" is cut to "December 2". The points were given newest first, so this also
    // shows that columns are sorted by date.
    EXPECT_NE(text.find("item                            2023e  Dec 2024E December 2\n"), std::string::npos) << text;
    // A missing point shows a dot; a label with accented letters pads by characters.
    FinancialStatements fs = one_line({{"FY2024", "2024-12-31", 1, PERIOD_ACTUAL}}, "Chiffre d\xe2\x80\x99" "affaires \xc3\xa9t\xc3\xa9");
    StatementLine other = fs.income_statement[0];
    other.key = "ebitda";
    // The second line has only a 2023 point and the first only a 2024 one, so the table gets two
    // columns and each line misses one of them.
    other.series = {{"FY2023", "2023-12-31", 2, PERIOD_ACTUAL}};
    fs.income_statement.push_back(other);
    text = statements_to_text(fs);
    // The first dot stands for the missing 2024 value, padded with ten spaces to the 11 characters
    // of a column although it takes two bytes. The second dot is the separator before the label.
    EXPECT_NE(text.find("ebitda                           2.00          \xc2\xb7   \xc2\xb7 Chiffre"), std::string::npos)
        << text;
}

}  // namespace
