// The analysis modes of the built program over the analysis fixtures (MODEL, YEARS,
// TRACE, the cases workbook): standard output, standard error and exit codes, files
// written with --out read back by Python, and tags added with --tag showing in the exports.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// The directory macro is joined by literal concatenation, so it must expand to a string literal.
// run_in changes directory before starting the program, so the path has to be absolute.
const std::string PROGRAM = QX_BINARY_DIR "/src/tessarolune";

fs::path fixture(const std::string& name) { return fs::path(QX_SOURCE_DIR) / "tests" / "analysis" / "fixtures" / name; }

struct Outcome {
    // No process exits with -1, so an outcome that was never filled in can't pass for a success.
    int code = -1;
    std::string out, err;
};

// Makes one shell word of any text. Inside single quotes the shell takes everything literally
// except the quote itself, which is written by closing, escaping and reopening: it's becomes
// 'it'\''s'. Without this the & in P&L would end the command.
std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs the program in `dir` with the fixtures copied there.
Outcome run_in(const fs::path& dir, const std::vector<std::string>& args) {
    // The && keeps the program from running in the wrong place if the change of directory fails.
    // File names in the arguments are then relative to `dir`.
    std::string cmd = "cd " + quote(dir.string()) + " && " + quote(PROGRAM);
    for (const std::string& a : args) cmd += " " + quote(a);
    // Both files land in `dir` and are overwritten by the next run, so they are read back before
    // run_in returns. Empty standard input means a run can't hang waiting for a terminal.
    cmd += " >out.txt 2>err.txt </dev/null";
    Outcome o;
    o.code = run_command(cmd);
    o.out = read_file_text(dir / "out.txt");
    o.err = read_file_text(dir / "err.txt");
    return o;
}

// Gives a test its own copies of the workbooks. --tag rewrites the file it is given, so working on
// the fixtures themselves would leak tags into other tests and into the source tree.
struct Folder {
    TempDir dir;
    Folder() {
        for (const char* f : {"model.xlsx", "years.xlsx", "trace.xlsx", "kpi_cases.xlsx"})
            fs::copy_file(fixture(f), dir.path / f);
    }
    Outcome run(const std::vector<std::string>& args) const { return run_in(dir.path, args); }
};

// Counts line feeds, so a last line without one is not counted: "a\nb" gives 1.
size_t lines(const std::string& s) { return (size_t)std::count(s.begin(), s.end(), '\n'); }

TEST(AnalysisModes, ExportKpis) {
    Folder f;
    Outcome o = f.run({"--export-kpis", "years.xlsx"});
    EXPECT_EQ(o.code, 0);
    // The status line goes to standard error, which keeps standard output pure JSON that can be
    // piped on.
    EXPECT_EQ(o.err, "ok: 3 KPI record(s)\n");
    EXPECT_EQ(o.out.substr(0, 4), "[\n  ");
    EXPECT_EQ(o.out.substr(o.out.size() - 6), "  }\n]\n");  // the array, then one line feed
    EXPECT_NE(o.out.find("\"confidence\": 0.878,"), std::string::npos);

    struct KpiCase {
        std::vector<std::string> args;
        std::string err;
        int code;
        // Only a prefix is compared, so an entry states as much of the output as matters for it.
        std::string out_start;  // of standard output
    };
    // The cases fix the lenient rules: a threshold that is no number and a last --sheet without a
    // value both act as if not given (18 records), and sheet names match in any case. A threshold
    // nothing reaches is still a success with an empty array, while an unknown sheet exits with 1.
    const KpiCase cases[] = {
        {{"--export-kpis", "model.xlsx"}, "ok: 18 KPI record(s)\n", 0, "[\n  {\n    \"cell\": \"B2\",\n    \"confidence\": 0.964,"},
        {{"--export-kpis", "model.xlsx", "--min-confidence", "abc"}, "ok: 18 KPI record(s)\n", 0, "["},
        {{"--export-kpis", "model.xlsx", "--min-confidence", "0.963"}, "ok: 14 KPI record(s)\n", 0, "["},
        {{"--export-kpis", "model.xlsx", "--min-confidence", "2"}, "ok: 0 KPI record(s)\n", 0, "[]\n"},
        {{"--export-kpis", "model.xlsx", "--sheet", "balance SHEET"}, "ok: 6 KPI record(s)\n", 0, "["},
        {{"--export-kpis", "years.xlsx", "--sheet", "data"}, "ok: 3 KPI record(s)\n", 0, "["},
        {{"--export-kpis", "kpi_cases.xlsx", "--sheet", "HIDDEN"}, "ok: 3 KPI record(s)\n", 0, "["},
        {{"--export-kpis", "model.xlsx", "--sheet", "nosuch"},
         "error: no sheet named \"nosuch\"; workbook has [\"P&L\", \"Balance sheet\"]\n", 1, ""},
        {{"--export-kpis", "kpi_cases.xlsx", "--sheet", "no\"such"},
         "error: no sheet named \"no\\\"such\"; workbook has [\"Lone\", \"Section one blank\", \"Section two blanks\", "
         "\"Q3 2024\", \"Q4 2024\", \"Far\", \"Offset\", \"Hidden\"]\n",
         1, ""},
        {{"--export-kpis", "model.xlsx", "--sheet"}, "ok: 18 KPI record(s)\n", 0, "["},
    };
    for (const KpiCase& c : cases) {
        // Names the case in a failure by its last argument, since every case shares the checks
        // below.
        SCOPED_TRACE(c.args.back());
        Outcome k = f.run(c.args);
        EXPECT_EQ(k.err, c.err);
        EXPECT_EQ(k.code, c.code);
        EXPECT_EQ(k.out.substr(0, c.out_start.size()), c.out_start);
    }
    // Hidden sheets only with --sheet.
    EXPECT_EQ(f.run({"--export-kpis", "kpi_cases.xlsx"}).out.find("\"Hidden\""), std::string::npos);
}

TEST(AnalysisModes, ExportKpisToFiles) {
    Folder f;
    Outcome o = f.run({"--export-kpis", "model.xlsx", "--out", "k.csv"});
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.err, "ok: 18 KPI record(s)\nwrote k.csv\n");
    EXPECT_EQ(o.out, "");
    std::string csv = read_file_text(f.dir.path / "k.csv");
    // The line feeds at both ends tie the match to one whole row, so an extra or missing column
    // fails too.
    EXPECT_NE(csv.find("\nP&L,B2,Total revenue,,,2022-12-31,FY2022A,actual,year,A,1000,,A2,B1,,0.964\n"), std::string::npos);
    // One header row and 18 records.
    EXPECT_EQ(lines(csv), 19u);
    // The extension picks the format in any case: .NDJSON gives one compact object on each line,
    // 18 lines for 18 records.
    o = f.run({"--export-kpis", "model.xlsx", "--out", "K.NDJSON"});
    EXPECT_EQ(o.err, "ok: 18 KPI record(s)\nwrote K.NDJSON\n");
    std::string nd = read_file_text(f.dir.path / "K.NDJSON");
    EXPECT_EQ(nd.substr(0, 32), "{\"cell\":\"B2\",\"confidence\":0.964,");
    EXPECT_EQ(lines(nd), 18u);
    // An extension that names no other format gets the same indented array as standard output.
    f.run({"--export-kpis", "model.xlsx", "--out", "k.txt"});
    std::string txt = read_file_text(f.dir.path / "k.txt");
    EXPECT_EQ(txt.substr(0, 2), "[\n");
    EXPECT_EQ(txt.back(), ']');  // the file holds the text alone
    // The folder is not created. The records are counted before the write is tried, so the ok line
    // still comes first, and the exit code carries the failure.
    o = f.run({"--export-kpis", "model.xlsx", "--out", "missing/k.json"});
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.err, "ok: 18 KPI record(s)\nerror: couldn't write missing/k.json: No such file or directory\n");

    // The skip returns from the test here, after the checks above have run; only the comparison by
    // Python is lost.
    if (!have_program("python3")) GTEST_SKIP() << "python3 missing";
    std::string out;
    // Reads the three files with independent parsers and compares them record by record. The
    // script stands in double quotes for the shell, so it may use only single quotes itself.
    ASSERT_EQ(run_command("cd " + quote(f.dir.path.string()) +
                              " && python3 -c \"import csv, json\n"
                              "a = json.load(open('k.txt'))\n"
                              "n = [json.loads(l) for l in open('K.NDJSON')]\n"
                              "c = list(csv.DictReader(open('k.csv', newline='')))\n"
                              "assert a == n and len(c) == 18\n"
                              "assert all(float(r['value']) == x['value'] and r['cell'] == x['cell'] for r, x in zip(c, a))\n"
                              "print(a[7]['formula'], c[7]['formula'], a[17]['sheet'])\"",
                          &out),
              0)
        << out;
    // Indexes count from 0: record 7 has a formula, which must come through JSON and CSV alike
    // with its equals sign, and record 17 is the last of the 18.
    EXPECT_EQ(out, "=C3/C2 =C3/C2 Balance sheet\n");
}

TEST(AnalysisModes, ExportBuildsTracesAndStatements) {
    Folder f;
    Outcome o = f.run({"--export-builds", "model.xlsx"});
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.err, "ok: revenue=3 cashflow=0 earnings=9\n");
    // One line for each record, matching the counts in the status: 3 + 0 + 9 = 12.
    EXPECT_EQ(lines(o.out), 12u);
    EXPECT_EQ(o.out.substr(0, o.out.find('\n')),
              "{\"cell\":\"B2\",\"confidence\":0.964,\"date\":\"2022-12-31\",\"deps\":[],\"entity\":null,\"formula\":null,"
              "\"granularity\":\"year\",\"header_cell\":\"B1\",\"kpi\":\"Total revenue\",\"label_cell\":\"A2\",\"model\":\"model\","
              "\"period\":\"FY2022A\",\"period_marker\":\"A\",\"period_type\":\"actual\",\"section\":null,\"sheet\":\"P&L\","
              "\"tags\":[],\"theme\":\"revenue\",\"value\":1000.0}");
    // C5 is computed from C3, so its deps name that cell; B2 above is a plain number with a null
    // formula and no deps.
    EXPECT_NE(o.out.find("{\"cell\":\"C5\",\"confidence\":0.962,\"date\":\"2023-12-31\",\"deps\":[\"C3\"],"), std::string::npos);
    // A workbook without builds is a success with nothing at all on standard output, not even an
    // empty array.
    o = f.run({"--export-builds", "trace.xlsx"});
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "ok: revenue=0 cashflow=0 earnings=0\n");
    EXPECT_EQ(o.code, 0);

    o = f.run({"--export-traces", "model.xlsx"});
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.err, "");
    // The escapes are the UTF-8 bytes of the middle dot. The space after each also ends the hex
    // escape, which would otherwise swallow a following letter such as F.
    EXPECT_EQ(o.out.substr(0, o.out.find('\n')),
              "== revenue \xc2\xb7 Total revenue \xc2\xb7 P&L!D2 \xc2\xb7 FY2024E (2024-12-31) ==");
    o = f.run({"--export-traces", "model.xlsx", "--period", "FY23"});
    // C5 is 230 * 0.4 = 92, and the cell it reads follows one indent deeper.
    EXPECT_NE(o.out.find("- P&L!C5 = 92 \xc2\xb7 Net income \xc2\xb7 =C3*0.4\n  - P&L!C3 = 230 \xc2\xb7 EBITDA\n"), std::string::npos);
    // The workbook doesn't exist, yet the complaint is about the period: it is parsed before the
    // file is opened, and a bad one exits with 2. The next run has a period that parses, so it
    // gets as far as the load and exits with 1.
    o = f.run({"--export-traces", "nothere.xlsx", "--period", "x\"y\\z"});
    EXPECT_EQ(o.code, 2);
    EXPECT_EQ(o.err, "error: couldn't parse period \"x\\\"y\\\\z\"\n");
    o = f.run({"--export-traces", "nothere.xlsx", "--period", "+3q"});
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.err.rfind("error: couldn't load nothere.xlsx: ", 0), 0u);

    o = f.run({"--export-statements", "model.xlsx"});
    EXPECT_EQ(o.code, 0);
    // The whole text is compared, so a change of layout needs the fixture changed with it.
    EXPECT_EQ(o.out, read_file_text(fixture("model_statements.txt")));
    fs::create_directories(f.dir.path / "m");
    // Two dots in the name show that the model name drops the folder and only the last extension.
    fs::copy_file(fixture("model.xlsx"), f.dir.path / "m" / "Acme.2024.xlsx");
    o = f.run({"--export-statements", "m/Acme.2024.xlsx", "--json"});
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.out.substr(0, 20), "{\n  \"balance_sheet\":");
    EXPECT_EQ(o.out.substr(o.out.size() - 25), "  \"model\": \"Acme.2024\"\n}\n");
    // The argument right after the mode is taken as the file, even when it looks like an option,
    // so --json has to follow the workbook.
    o = f.run({"--export-statements", "--json", "model.xlsx"});
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.err.rfind("error: couldn't load --json: ", 0), 0u) << o.err;
}

TEST(AnalysisModes, Trace) {
    Folder f;
    Outcome o = f.run({"--trace", "trace.xlsx", "model", "b4"});
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.err, "");
    // The tree can be checked by hand: 10 * 20 = 200, and 55 + 200 = 255. A range is summed up in
    // one line instead of one per cell, and names come out in the workbook's spelling although the
    // arguments were lower case.
    EXPECT_EQ(o.out,
              "- Model!B4 = 255 \xc2\xb7 Check \xc2\xb7 =SUM(C1:C20)+B3\n"
              "  - Model!C1:C20 (20 cells, 10 numeric, sum 55)\n"
              "  - Model!B3 = 200 \xc2\xb7 Revenue \xc2\xb7 =B1*B2\n"
              "    - Model!B1 = 10 \xc2\xb7 Volume\n"
              "    - Model!B2 = 20 \xc2\xb7 Price\n");
    // Depth 1 stops after the direct inputs: the cell, the range and B3 make 3 lines. A depth that
    // is no number leaves the full 5.
    EXPECT_EQ(lines(f.run({"--trace", "trace.xlsx", "Model", "B4", "1"}).out), 3u);
    EXPECT_EQ(lines(f.run({"--trace", "trace.xlsx", "Model", "B4", "x"}).out), 5u);
    struct ErrorCase {
        const char* sheet;
        const char* cell;
        const char* err;
    };
    // Cell references fail on row 0, a column past the three letters xlsx allows, a range where
    // one cell is wanted, and a row number far too large.
    const ErrorCase errors[] = {
        {"nosuch", "B4", "error: no sheet named nosuch; workbook has [\"Model\"]\n"},
        {"Model", "B0", "error: bad cell reference B0 (expected A1 style)\n"},
        {"Model", "ABCD1", "error: bad cell reference ABCD1 (expected A1 style)\n"},
        {"Model", "B7:B9", "error: bad cell reference B7:B9 (expected A1 style)\n"},
        {"Model", "B99999999999", "error: bad cell reference B99999999999 (expected A1 style)\n"},
    };
    for (const ErrorCase& e : errors) {
        Outcome r = f.run({"--trace", "trace.xlsx", e.sheet, e.cell});
        EXPECT_EQ(r.code, 1) << e.cell;
        EXPECT_EQ(r.err, e.err);
        EXPECT_EQ(r.out, "");
    }
}

TEST(AnalysisModes, TagsShowInTheExports) {
    Folder f;
    Outcome o = f.run({"--tag", "model.xlsx", "P&L", "b2", "reviewed", "source: 10-K"});
    EXPECT_EQ(o.code, 0);
    // The message repeats the cell as typed, while the listing below shows it as B2.
    EXPECT_EQ(o.err, "ok: tagged P&L!b2 (1 tag(s) total)\n");
    o = f.run({"--tags", "model.xlsx"});
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.err, "ok: 1 tag(s)\n");
    EXPECT_EQ(o.out.rfind("P&L\tB2\treviewed\tsource: 10-K\tagent\t", 0), 0u) << o.out;
    // The time of the run differs each time, so only its width is checked, against a sample line
    // of the same shape.
    EXPECT_EQ(o.out.size(), std::string("P&L\tB2\treviewed\tsource: 10-K\tagent\t2026-03-05 09:07\n").size());
    // Another spelling of the same sheet and cell must add to the first tag, not start a separate
    // entry.
    f.run({"--tag", "model.xlsx", "p&l", "B2", "second"});

    f.run({"--export-kpis", "model.xlsx", "--out", "k.csv"});
    // Several tags share one CSV column, in the order they were added, joined by a semicolon and a
    // space so that the field needs no quoting.
    EXPECT_NE(read_file_text(f.dir.path / "k.csv").find("\nP&L,B2,Total revenue,,,2022-12-31,FY2022A,actual,year,A,1000,,A2,B1,reviewed; second,0.964\n"),
              std::string::npos);
    o = f.run({"--export-kpis", "model.xlsx"});
    EXPECT_NE(o.out.find("\"tags\": [\n      \"reviewed\",\n      \"second\"\n    ],"), std::string::npos);
    o = f.run({"--export-builds", "model.xlsx"});
    EXPECT_NE(o.out.find("\"tags\":[\"reviewed\",\"second\"],\"theme\":\"revenue\""), std::string::npos);
    EXPECT_EQ(o.err, "ok: revenue=3 cashflow=0 earnings=9\n");  // the tag sheet holds no KPIs

    // Tags that cannot be read (a CSV holds none) leave the exports running without tags.
    write_file_text(f.dir.path / "plain.csv", ",FY2023,FY2024\nRevenue,1,2\n");
    o = f.run({"--export-kpis", "plain.csv"});
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.err, "ok: 2 KPI record(s)\n");
    EXPECT_NE(o.out.find("\"tags\": [],"), std::string::npos);
    // Here the tags are what was asked for, so the failure the export passed over is now an error.
    o = f.run({"--tags", "plain.csv"});
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.err, "error: couldn't open plain.csv: the file is not a workbook this program can read\n");
}

// Tags live in xlsx and xlsm files only: the same book saved by LibreOffice as .ods and
// .xls is refused by both modes, and --tag checks its sheet and cell first.
TEST(AnalysisModes, TagModesRefuseWhatTheyCannotTag) {
    Folder f;
    for (const char* book : {"model.ods", "model.xls"}) {
        fs::copy_file(fixture(book), f.dir.path / book);
        Outcome o = f.run({"--tags", book});
        EXPECT_EQ(o.code, 1) << book;
        EXPECT_EQ(o.err, std::string("error: couldn't open ") + book + ": cell tags are kept in xlsx and xlsm workbooks only\n");
        // Sheet and cell are both valid, so the refusal can only come from the file format.
        o = f.run({"--tag", book, "P&L", "B2", "x"});
        EXPECT_EQ(o.code, 1) << book;
        EXPECT_EQ(o.err, std::string("error: couldn't open ") + book + ": cell tags are kept in xlsx and xlsm workbooks only\n");
        // The KPI export still runs, without tags.
        o = f.run({"--export-kpis", book});
        EXPECT_EQ(o.code, 0) << book;
        EXPECT_EQ(o.err, "ok: 18 KPI record(s)\n") << book;
    }
    // Taken before the refused runs, so that the comparison after the loop covers all of them byte
    // for byte.
    const std::string before = read_file_text(f.dir.path / "model.xlsx");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"--tag", "model.xlsx", "Cash flow", "B2", "x"},
         "error: no sheet named \"Cash flow\"; workbook has [\"P&L\", \"Balance sheet\"]\n"},
        {{"--tag", "model.xlsx", "_qx_tags", "B2", "x"},
         "error: no sheet named \"_qx_tags\"; workbook has [\"P&L\", \"Balance sheet\"]\n"},
        {{"--tag", "model.xlsx", "P&L", "revenue", "x"}, "error: bad cell reference revenue (expected A1 style)\n"},
        {{"--tag", "model.xlsx", "P&L", "B2:C3", "x"}, "error: bad cell reference B2:C3 (expected A1 style)\n"},
        {{"--tag", "model.xlsx", "P&L", "B0", "x"}, "error: bad cell reference B0 (expected A1 style)\n"},
    };
    for (const Case& c : cases) {
        Outcome o = f.run(c.args);
        EXPECT_EQ(o.code, 1) << c.args[2] << " " << c.args[3];
        EXPECT_EQ(o.err, c.err);
    }
    EXPECT_EQ(read_file_text(f.dir.path / "model.xlsx"), before) << "a refused tag leaves the file alone";
    // A tag holding a tab and a line break stays one line of --tags.
    Outcome o = f.run({"--tag", "model.xlsx", "balance SHEET", "b3", "cash\tcheck", "first\nsecond"});
    EXPECT_EQ(o.code, 0) << o.err;
    o = f.run({"--tags", "model.xlsx"});
    // Tab and line break are printed as the two-character escapes \t and \n, which keeps the
    // columns and lines splittable. The sheet appears as it was typed, the cell in upper case.
    EXPECT_EQ(o.out.rfind("balance SHEET\tB3\tcash\\tcheck\tfirst\\nsecond\tagent\t", 0), 0u) << o.out;
    EXPECT_EQ(lines(o.out), 1u);
}

TEST(AnalysisModes, ExportKpisAsJsonLines) {
    Folder f;
    Outcome o = f.run({"--export-kpis", "model.xlsx", "--out", "k.jsonl"});
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.err, "ok: 18 KPI record(s)\nwrote k.jsonl\n");
    f.run({"--export-kpis", "model.xlsx", "--out", "k.ndjson"});
    // Both extensions give the same bytes, so .jsonl is only another name for the format.
    EXPECT_EQ(read_file_text(f.dir.path / "k.jsonl"), read_file_text(f.dir.path / "k.ndjson"));
    EXPECT_EQ(lines(read_file_text(f.dir.path / "k.jsonl")), 18u);
}

TEST(AnalysisModes, TwentyParallelTagRunsKeepEveryTag) {
    Folder f;
    // The & starts all 20 runs at once on one file, each tagging its own cell, so a run that saved
    // over another's work would lose a tag. The inner quotes keep the shell from splitting P&L.
    std::string cmd = "cd " + quote(f.dir.path.string()) + " && for i in $(seq 1 20); do " + quote(PROGRAM) +
                      " --tag model.xlsx 'P&L' B$i tag$i 2>/dev/null & done; wait";
    // A bare wait returns 0 whatever its jobs returned, so this shows only that the shell ran;
    // lost tags show in the count below.
    ASSERT_EQ(run_command(cmd), 0);
    Outcome o = f.run({"--tags", "model.xlsx"});
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.err, "ok: 20 tag(s)\n");
    // The tabs on both sides keep tag1 from being found inside tag10.
    for (int i = 1; i <= 20; ++i) EXPECT_NE(o.out.find("\ttag" + std::to_string(i) + "\t"), std::string::npos) << i;
    std::string out;
    // testzip reads every member and returns None when all checksums hold. ls -a then lists hidden
    // names too, so that a leftover temporary file would show.
    EXPECT_EQ(run_command("cd " + quote(f.dir.path.string()) +
                              " && python3 -c \"import zipfile; print(zipfile.ZipFile('model.xlsx').testzip())\" && ls -a",
                          &out),
              0);
    // The && puts Python's line ahead of the listing, so None has to stand at the very start.
    EXPECT_EQ(out.find("None\n"), 0u) << out;
    EXPECT_EQ(out.find("qxtmp"), std::string::npos) << out;
}

}  // namespace
