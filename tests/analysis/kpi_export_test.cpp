// KPI exports: the exact texts of the three forms, and Python's json and csv modules
// reading them back as peers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "analysis/analysis_fixtures.h"
#include "analysis/kpi_export.h"
#include "support/test_support.h"

namespace {

// Pins the texts that the JSON, CSV and NDJSON writers give for KPI records, and below them the
// number, string and tree writers. Records come either from detection run on a fixture workbook or
// from one hand-built record whose fields a test then changes to reach a single rule. Most checks
// compare literal text, so a change in key order, number form or quoting fails here. The last test
// instead writes the forms to a temporary directory and lets a Python script compare them with
// each other. One test leaves the texts aside and checks which sheets the detection walks.
KpiRecord plain_record() {
    KpiRecord r;
    r.sheet = "Model";
    r.cell = "B2";
    r.kpi = "Revenue";
    r.label_cell = "A2";
    r.date = "2024-12-31";
    r.period = "FY2024";
    r.period_type = PERIOD_ACTUAL;
    r.granularity = GRANULARITY_YEAR;
    r.value = 1234.0;
    r.confidence = 0.7;
    return r;
}

// Used as a prefix of the array text. Keys stand in byte order, missing fields are written as null
// and an empty tag list as []. The closing brace with its comma means a match also proves that a
// second element follows.
const char* const MODEL_FIRST_ELEMENT =
    "[\n"
    "  {\n"
    "    \"cell\": \"B2\",\n"
    "    \"confidence\": 0.964,\n"
    "    \"date\": \"2022-12-31\",\n"
    "    \"entity\": null,\n"
    "    \"formula\": null,\n"
    "    \"granularity\": \"year\",\n"
    "    \"header_cell\": \"B1\",\n"
    "    \"kpi\": \"Total revenue\",\n"
    "    \"label_cell\": \"A2\",\n"
    "    \"period\": \"FY2022A\",\n"
    "    \"period_marker\": \"A\",\n"
    "    \"period_type\": \"actual\",\n"
    "    \"section\": null,\n"
    "    \"sheet\": \"P&L\",\n"
    "    \"tags\": [],\n"
    "    \"value\": 1000.0\n"
    "  },\n";

// The 18 records are the 12 and 6 of the workbook's two sheets. For each form the test checks the
// first record in full and then how the text ends.
TEST(KpiExport, ModelTextsExactly) {
    Workbook wb = load_analysis_fixture("model.xlsx");
    std::vector<KpiRecord> records = detect_workbook_kpis(wb.sheets);
    ASSERT_EQ(records.size(), 18u);
    std::string json = kpi_records_json(records);
    EXPECT_EQ(json.substr(0, std::strlen(MODEL_FIRST_ELEMENT)), MODEL_FIRST_ELEMENT);
    EXPECT_EQ(json.substr(json.size() - 5), "  }\n]");  // no line break after the final "]"

    std::string csv = kpi_records_csv(records);
    EXPECT_EQ(csv.substr(0, KPI_CSV_HEADER.size()), KPI_CSV_HEADER);
    // The header constant ends with its own line break, so the first record starts right at its
    // size. Searching from there finds the break that ends the record, and the +1 keeps that break
    // in the compared text. CSV drops the ".0" that JSON writes and leaves missing fields empty.
    EXPECT_EQ(csv.substr(KPI_CSV_HEADER.size(), csv.find('\n', KPI_CSV_HEADER.size()) + 1 - KPI_CSV_HEADER.size()),
              "P&L,B2,Total revenue,,,2022-12-31,FY2022A,actual,year,A,1000,,A2,B1,,0.964\n");
    EXPECT_EQ(csv.find('\r'), std::string::npos);
    // The leading line break ties the match to a whole row, from sheet name to confidence. The
    // formula keeps its equals sign and needs no quotes.
    EXPECT_NE(csv.find("\nP&L,C4,EBITDA margin,,,2023-12-31,FY2023A,actual,year,A,0.209090909090909,=C3/C2,A4,C1,,0.963\n"),
              std::string::npos);

    std::string nd = kpi_records_ndjson(records);
    // Same keys and order as the array form, but with no blanks after colons or commas, so that
    // one record is one line.
    EXPECT_EQ(nd.substr(0, nd.find('\n') + 1),
              "{\"cell\":\"B2\",\"confidence\":0.964,\"date\":\"2022-12-31\",\"entity\":null,\"formula\":null,"
              "\"granularity\":\"year\",\"header_cell\":\"B1\",\"kpi\":\"Total revenue\",\"label_cell\":\"A2\","
              "\"period\":\"FY2022A\",\"period_marker\":\"A\",\"period_type\":\"actual\",\"section\":null,"
              "\"sheet\":\"P&L\",\"tags\":[],\"value\":1000.0}\n");
    // 18 breaks for 18 records, with a break as the last byte, mean that the last line is ended
    // too, unlike the array form.
    EXPECT_EQ(std::count(nd.begin(), nd.end(), '\n'), 18);
    EXPECT_EQ(nd.back(), '\n');
}

// With no records, the array is still valid JSON, the line form has no bytes at all, and CSV keeps
// its header.
TEST(KpiExport, EmptyFormsAndFieldRules) {
    EXPECT_EQ(kpi_records_json({}), "[]");
    EXPECT_EQ(kpi_records_ndjson({}), "");
    EXPECT_EQ(kpi_records_csv({}), KPI_CSV_HEADER);

    KpiRecord r = plain_record();
    r.sheet = "P&L, 2024";
    r.kpi = "Say \"hi\"";
    r.entity = " leading space";
    r.tags = {"reviewed", "source: 10-K"};
    std::string csv = kpi_records_csv({r});
    // The comma and the quote marks force quoting, and inner quotes are doubled. A leading blank
    // does not force it, nor does the "; " that joins the tags, because neither is a separator
    // here.
    EXPECT_EQ(csv.substr(KPI_CSV_HEADER.size()),
              "\"P&L, 2024\",B2,\"Say \"\"hi\"\"\", leading space,,2024-12-31,FY2024,actual,year,,1234,,A2,,"
              "reviewed; source: 10-K,0.7\n");
    std::string nd = kpi_records_ndjson({r});
    EXPECT_NE(nd.find("\"tags\":[\"reviewed\",\"source: 10-K\"]"), std::string::npos);
    EXPECT_NE(nd.find("\"value\":1234.0}"), std::string::npos);
    EXPECT_NE(nd.find("\"confidence\":0.7,"), std::string::npos);
    // Offset 1 is the place right after the opening brace. The brace matched after 1234.0 above
    // shows in the same way that value is the last key.
    EXPECT_EQ(nd.find("\"cell\""), 1u);  // first key cell, last key value
    // Byte order puts a key before any longer key that starts with it, so period comes before
    // period_marker.
    EXPECT_LT(nd.find("\"period\""), nd.find("\"period_marker\""));
    EXPECT_LT(nd.find("\"period_marker\""), nd.find("\"period_type\""));
    EXPECT_EQ(csv_quote_field(""), "");
    // A lone carriage return forces quotes just as a line feed does, and the byte itself stays in
    // the field unchanged.
    EXPECT_EQ(csv_quote_field("a\rb"), "\"a\rb\"");
    EXPECT_EQ(csv_quote_field("line\nbreak"), "\"line\nbreak\"");

    // Non-finite numbers: null in JSON, NaN / inf / -inf in CSV.
    r = plain_record();
    r.value = std::numeric_limits<double>::quiet_NaN();
    r.confidence = -std::numeric_limits<double>::infinity();
    // JSON has no spelling for NaN or infinity, so null keeps the line readable by a strict
    // parser.
    EXPECT_NE(kpi_records_ndjson({r}).find("\"confidence\":null"), std::string::npos);
    EXPECT_NE(kpi_records_ndjson({r}).find("\"value\":null"), std::string::npos);
    // Read from the value on: NaN, no formula, label cell A2, no header cell, no tags, then the
    // confidence.
    EXPECT_NE(kpi_records_csv({r}).find(",NaN,,A2,,,-inf\n"), std::string::npos);
    r.value = std::numeric_limits<double>::infinity();
    EXPECT_NE(kpi_records_csv({r}).find(",inf,"), std::string::npos);
}

// A byte that is not valid UTF-8 becomes U+FFFD (ef bf bd) and the text around it is kept. The two
// cases are a byte that can never occur in UTF-8 and a lead byte with nothing after it.
TEST(KpiExport, InvalidUtf8NeverEmptiesAnExport) {
    KpiRecord r = plain_record();
    // The literal is split because a hex escape takes in all hex digits that follow, and the "e"
    // of "enue" is one.
    r.kpi = "Rev\xff" "enue";
    r.sheet = "S\xc3";
    std::string json = kpi_records_json({r, plain_record()});
    EXPECT_NE(json.find("\"Rev\xef\xbf\xbd" "enue\""), std::string::npos);
    EXPECT_NE(json.find("\"S\xef\xbf\xbd\""), std::string::npos);
    EXPECT_NE(kpi_records_csv({r}).find("S\xef\xbf\xbd,B2,Rev\xef\xbf\xbd" "enue,"), std::string::npos);
}

TEST(KpiExport, NumbersAndStrings) {
    struct NumberCase {
        double v;
        const char* json;
        const char* plain;
    };
    // JSON writes whole numbers with ".0" and changes to an exponent below 0.00001 and from 1e16
    // on; 9999999999999998 is the last double before that limit. The plain form never uses an
    // exponent and drops the ".0". Both give the shortest digits that read back as the same
    // double, which is why 0.1 + 0.2 shows 17 of them.
    const NumberCase cases[] = {
        {1234.0, "1234.0", "1234"},
        {0.98, "0.98", "0.98"},
        {0.00001, "0.00001", "0.00001"},
        {0.0000015, "1.5e-6", "0.0000015"},
        {1.5e-7, "1.5e-7", "0.00000015"},
        {9.999999999999998e15, "9999999999999998.0", "9999999999999998"},
        {1e16, "1e16", "10000000000000000"},
        {2.5e20, "2.5e20", "250000000000000000000"},
        {0.0, "0.0", "0"},
        {-2.5, "-2.5", "-2.5"},
        {12.34, "12.34", "12.34"},
        {5e-324, "5e-324", nullptr},
        {1.7976931348623157e308, "1.7976931348623157e308", nullptr},
        {0.1 + 0.2, "0.30000000000000004", "0.30000000000000004"},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.json);
        std::string j, p;
        append_json_number(j, c.v);
        EXPECT_EQ(j, c.json);
        append_plain_decimal(p, c.v);
        // A null plain text marks the two extreme doubles, whose plain form would run to hundreds
        // of digits. The Python test reads those back instead.
        if (c.plain) EXPECT_EQ(p, c.plain);
    }
    JsonValue s = json_string(std::string("q\"b\\\b\t\n\f\r\x01\x1f\x7f\xc3\xa9", 14));
    EXPECT_EQ(json_write_compact(s), "\"q\\\"b\\\\\\b\\t\\n\\f\\r\\u0001\\u001f\x7f\xc3\xa9\"");
    JsonValue o = json_object();
    json_set(o, "b", json_integer(7));
    json_set(o, "a", json_array());
    // Setting a key again replaces its value, so 7 is gone from the output. Keys come out sorted
    // although "b" was set before "a".
    json_set(o, "b", json_integer(-3));
    JsonValue nested = json_object();
    json_set(nested, "x", json_bool(true));
    json_set(o, "c", nested);
    EXPECT_EQ(json_write_compact(o), "{\"a\":[],\"b\":-3,\"c\":{\"x\":true}}");
    EXPECT_EQ(json_write_pretty(o), "{\n  \"a\": [],\n  \"b\": -3,\n  \"c\": {\n    \"x\": true\n  }\n}");
    // Empty containers stay on one line even in the pretty form, as the empty array above does.
    EXPECT_EQ(json_write_pretty(json_object()), "{}");
}

// Workbook detection leaves hidden sheets out, while the iterator visits them too. The full walk
// therefore gives exactly the three extra records of the hidden sheet, and they come last.
TEST(KpiExport, HiddenSheetsOnlyThroughTheFullWalk) {
    Workbook wb = load_analysis_fixture("kpi_cases.xlsx");
    const Sheet& hidden = sheet_named(wb, "Hidden");
    ASSERT_TRUE(hidden.hidden);
    std::vector<KpiRecord> visible = detect_workbook_kpis(wb.sheets);
    for (const KpiRecord& r : visible) EXPECT_NE(r.sheet, "Hidden");
    SheetKpiIter it = iter_all_sheet_kpis(wb.sheets);
    std::vector<KpiRecord> all;
    KpiRecord r;
    while (sheet_kpi_next(it, r)) all.push_back(r);
    EXPECT_EQ(all.size(), visible.size() + 3);
    EXPECT_EQ(all.back().sheet, "Hidden");

    // A workbook with nothing but a hidden sheet still gives no records: detection does not fall
    // back to hidden sheets.
    Workbook only_hidden = new_workbook_record();
    only_hidden.sheets.push_back(hidden);
    EXPECT_TRUE(detect_workbook_kpis(only_hidden.sheets).empty());
    SheetKpiIter it2 = iter_all_sheet_kpis(only_hidden.sheets);
    EXPECT_TRUE(sheet_kpi_next(it2, r));
}

// Python reads back every value of the three forms, and every double bit for bit.
TEST(KpiExport, PythonReadsWhatWeWrite) {
    if (!have_program("python3")) GTEST_SKIP() << "python3 missing";
    Workbook wb = load_analysis_fixture("model.xlsx");
    std::vector<KpiRecord> records = detect_workbook_kpis(wb.sheets);
    // One record gathers what is hard to carry: a comma, quotes and a line break inside a CSV
    // field, a backslash, a control byte and a two-byte letter.
    KpiRecord odd = plain_record();
    odd.sheet = "P&L, 2024";
    odd.kpi = "Say \"hi\"\nagain";
    odd.section = "Caf\xc3\xa9 \\ \x01";
    odd.tags = {"reviewed", "source: 10-K"};
    records.push_back(odd);
    TempDir dir;
    write_file_text(dir.path / "k.json", kpi_records_json(records));
    write_file_text(dir.path / "k.ndjson", kpi_records_ndjson(records));
    write_file_text(dir.path / "k.csv", kpi_records_csv(records));
    const double doubles[] = {0.00001, 9.999999999999998e15, 1e16, 1.5e-7, 5e-324, 1.7976931348623157e308,
                              0.1 + 0.2, -2.5, 1234.0, 0.964};
    JsonValue numbers = json_array();
    std::string plain, expected_bits;
    for (double d : doubles) {
        json_push(numbers, json_number(d));
        append_plain_decimal(plain, d);
        plain.push_back('\n');
        uint64_t bits;
        // Copying the bytes gives the bit pattern without aliasing trouble. Printed as a number,
        // it has the high digits first on any host, like Python's '>d' packing: -2.5 gives
        // c004000000000000.
        std::memcpy(&bits, &d, 8);
        char hex[20];
        std::snprintf(hex, sizeof hex, "%016llx\n", (unsigned long long)bits);
        expected_bits += hex;
    }
    write_file_text(dir.path / "n.json", json_write_compact(numbers));
    write_file_text(dir.path / "n.txt", plain);
    // The script first requires array and lines to be equal, then compares CSV fields with them,
    // reading null as an empty field. Opening the CSV with newline='' leaves line breaks inside
    // fields to the csv module. It prints one line per record, then the bits of each double from
    // n.json and again from n.txt.
    write_file_text(dir.path / "peer.py",
                    "import csv, json, struct, sys\n"
                    "d = sys.argv[1]\n"
                    "arr = json.load(open(d + '/k.json', encoding='utf-8'))\n"
                    "lines = open(d + '/k.ndjson', encoding='utf-8').read().split('\\n')\n"
                    "assert lines[-1] == ''\n"
                    "nd = [json.loads(l) for l in lines[:-1]]\n"
                    "assert arr == nd, 'array and lines differ'\n"
                    "rows = list(csv.reader(open(d + '/k.csv', encoding='utf-8', newline='')))\n"
                    "head = rows[0]\n"
                    "for rec, row in zip(arr, rows[1:]):\n"
                    "    f = dict(zip(head, row))\n"
                    "    for k in ('sheet', 'cell', 'kpi', 'date', 'period', 'period_type', 'granularity', 'label_cell'):\n"
                    "        assert f[k] == rec[k], (k, f[k], rec[k])\n"
                    "    for k in ('entity', 'section', 'formula', 'header_cell', 'period_marker'):\n"
                    "        assert f[k] == (rec[k] or ''), (k, f[k], rec[k])\n"
                    "    assert float(f['value']) == rec['value'] and float(f['confidence']) == rec['confidence']\n"
                    "    assert f['tags'] == '; '.join(rec['tags'])\n"
                    "for rec in arr:\n"
                    "    print(rec['sheet'], rec['cell'], repr(rec['value']), rec['confidence'], rec['section'], rec['tags'])\n"
                    "for x in json.load(open(d + '/n.json')):\n"
                    "    print(struct.pack('>d', x).hex())\n"
                    "for line in open(d + '/n.txt'):\n"
                    "    print(struct.pack('>d', float(line)).hex())\n");
    std::string out;
    // Standard error joins the captured output, so a failed Python assertion shows in the test
    // message.
    ASSERT_EQ(run_command("python3 " + (dir.path / "peer.py").string() + " " + dir.path.string() + " 2>&1", &out), 0)
        << out;
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(out.substr(start, nl - start));
    // One line per record and two per double. The count holds because the script does not print
    // the kpi, whose line break would add a line.
    ASSERT_EQ(lines.size(), records.size() + 2 * std::size(doubles));
    EXPECT_EQ(lines[0], "P&L B2 1000.0 0.964 None []");
    EXPECT_EQ(lines[records.size() - 1], "P&L, 2024 B2 1234.0 0.7 Caf\xc3\xa9 \\ \x01 ['reviewed', 'source: 10-K']");
    std::string bits;
    for (size_t k = records.size(); k < lines.size(); ++k) bits += lines[k] + "\n";
    // Both number files hold the same doubles in the same order, so the expected bits appear
    // twice.
    EXPECT_EQ(bits, expected_bits + expected_bits);
}

}  // namespace
