// --check-bbg and --flds run as processes: workbooks written by openpyxl, and the
// stand-in market-data library through BLPAPI_DLL with its call log.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <chrono>
#include <filesystem>
#include <sstream>

#include "files/load/open_file.h"
#include "model/workbook.h"
#include "support/test_support.h"

using Json = nlohmann::ordered_json;

// QX_BINARY_DIR has to be a string literal, because it is joined to the suffix at compile time.
// The tests therefore run the program from the build tree and never one found on PATH.
static const std::string PROGRAM = QX_BINARY_DIR "/src/tessarolune";

struct ModeRun {
    // Stays -1 until run_in stores the result of run_command.
    int code = -1;
    std::string out, err;
};

// Makes one shell word of any text. A single quote can't be escaped inside single quotes, so each
// one closes the quoting, adds an escaped quote and reopens it: a'b becomes 'a'\''b'. An empty
// string becomes '' and still counts as an argument.
static std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs the program with dir as its working directory, so scripts and workbooks can be passed by
// bare name. env is pasted in unquoted because the shell must split it into NAME=value words;
// callers quote the values themselves. Each call overwrites out.txt and err.txt.
static ModeRun run_in(const TempDir& dir, const std::vector<std::string>& args, const std::string& env = "") {
    // The && keeps the program from running in the wrong directory if cd fails. With an empty env
    // string, the env command simply starts the program.
    std::string cmd = "cd " + quoted(dir.path.string()) + " && env " + env + " " + quoted(PROGRAM);
    for (const std::string& a : args) cmd += " " + quoted(a);
    // Standard input is /dev/null, so a program that reads it sees end of file instead of waiting
    // on the terminal of the test run.
    cmd += " >out.txt 2>err.txt </dev/null";
    ModeRun r;
    r.code = run_command(cmd);
    r.out = read_file_text(dir.path / "out.txt");
    r.err = read_file_text(dir.path / "err.txt");
    return r;
}

// ---------------------------------------------------------------------------
// --check-bbg

TEST(CheckBbgMode, ProblemsLinesSummaryAndExitCodes) {
    ASSERT_EQ(run_command("python3 -c 'import openpyxl'"), 0) << "openpyxl is needed";
    TempDir dir;
    // One python start writes every workbook of the test.
    write_file_text(dir.path / "make.py", R"(import openpyxl
def book(name, sheets):
    wb = openpyxl.Workbook()
    wb.remove(wb.active)
    for title, cells in sheets:
        ws = wb.create_sheet(title)
        for ref, value in cells:
            ws[ref] = value
    wb.save(name)
book('plain.xlsx', [('Sheet1', [('A1', 1), ('B2', '=A1+1')])])
book('one.xlsx', [('Data', [('A1', '=BDP("","PX_LAST")')])])
book('two.xlsx', [('Data', [('A1', '=BDH("x","y","1","2")'), ('B2', '=BDP("","X")')])])
book('three.xlsx', [('First', [('A1', '=BDP("x","PX LAST")'), ('A2', '=BQL("q")')]),
                    ('Second', [('A1', 1), ('AB10', '=BDP("x","")')])])
book('shifted.xlsx', [('Data', [('C3', '=BDP("","PX_LAST")'), ('D4', 5)])])
)");
    // The script saves under relative names, hence the cd into the temporary directory first.
    ASSERT_EQ(run_command("cd " + quoted(dir.path.string()) + " && python3 make.py"), 0);
    const std::string SEC = "security is empty — evaluates to #VALUE!";
    // Standard output carries one line per problem, with sheet, cell and text separated by tabs,
    // while the summary goes to standard error. The exit code is 0 without problems, 1 with
    // problems and 2 when the workbook can't be loaded. One formula can have several problems: in
    // two.xlsx A1 has two bad dates and B2 an empty security, giving 2 formulas and 3 problems. In
    // three.xlsx the BQL formula in A2 isn't counted.
    struct Case {
        std::string file, out, err;
        int code;
    } cases[] = {
        {"plain.xlsx", "", "checked 0 BDP/BDH formula(s): 0 problem(s)\n", 0},
        {"one.xlsx", "Data\tA1\t" + SEC + "\n", "checked 1 BDP/BDH formula(s): 1 problem(s)\n", 1},
        {"two.xlsx",
         "Data\tA1\tend date '2' doesn't spell YYYYMMDD\nData\tA1\tstart date '1' doesn't spell YYYYMMDD\nData\tB2\t" +
             SEC + "\n",
         "checked 2 BDP/BDH formula(s): 3 problem(s)\n", 1},
        {"three.xlsx",
         "First\tA1\tfield 'PX LAST' contains a space — use the mnemonic (e.g. PX_LAST)\nSecond\tAB10\tfield is empty — "
         "evaluates to #VALUE!\n",
         "checked 2 BDP/BDH formula(s): 2 problem(s)\n", 1},
        {"shifted.xlsx", "Data\tC3\t" + SEC + "\n", "checked 1 BDP/BDH formula(s): 1 problem(s)\n", 1},
        {"missing.xlsx", "", "error: couldn't load missing.xlsx: Failed to open workbook: couldn't read missing.xlsx: No such file or directory\n", 2},
    };
    for (const Case& c : cases) {
        // The bare file name matters for missing.xlsx: it is repeated in the error text, which
        // would otherwise contain the changing temporary path.
        ModeRun r = run_in(dir, {"--check-bbg", c.file});
        EXPECT_EQ(r.out, c.out) << c.file;
        EXPECT_EQ(r.err, c.err) << c.file;
        EXPECT_EQ(r.code, c.code) << c.file;
    }
    // The shifted sheet's data starts at C3; its grid is padded to start at A1.
    Workbook wb = new_workbook_record();
    // Loads the same file in process to show why C3 comes out right above: with the origin at row
    // 0 and column 0, grid positions equal sheet addresses.
    open_file(wb, dir.path / "shifted.xlsx");
    // An assertion rather than an expectation, so that a failed load stops the test before
    // sheets[0] is indexed.
    ASSERT_FALSE(wb.error_notice);
    EXPECT_EQ(wb.sheets[0].origin_row, 0u);
    EXPECT_EQ(wb.sheets[0].origin_col, 0u);
}

// ---------------------------------------------------------------------------
// Formulas in a headless run

// A headless run starts no market-data client, even with a library at hand: the
// market-data formula saves as "#N/A", recalculated against the script's edit.
TEST(HeadlessBdp, RunSavesNotAvailableWithoutAClient) {
    ASSERT_EQ(run_command("python3 -c 'import openpyxl'"), 0) << "openpyxl is needed";
    TempDir dir;
    // C2 holds ISNA(C1) because ISNA is true only for a real #N/A error. It tells a proper error
    // value in C1 from a text that merely looks like one.
    write_file_text(dir.path / "make.py", R"(import openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Data'
ws['A1'] = 'IBM US Equity'
ws['B1'] = 'PX_LAST'
ws['C1'] = '=BDP(A1,B1)'
ws['C2'] = '=ISNA(C1)'
wb.save('book.xlsx')
)");
    // openpyxl gives either formulas or cached values, not both at once, so the saved file is
    // loaded twice: f shows that C1 is still a formula, v shows the value stored with it.
    write_file_text(dir.path / "check.py", R"(import json, openpyxl
f = openpyxl.load_workbook('out.xlsx')['Data']
v = openpyxl.load_workbook('out.xlsx', data_only=True)['Data']
print(json.dumps([f['C1'].value, v['C1'].value, f['A1'].value, v['C2'].value]))
)");
    // Rows and columns count from 1 as row, column: set(1, 1) edits A1, which the formula in C1
    // reads, and get(1, 2) prints B1.
    write_file_text(dir.path / "s.zzz", "set(1, 1, 'MSFT US Equity') print(get(1, 2))");
    ASSERT_EQ(run_command("cd " + quoted(dir.path.string()) + " && python3 make.py"), 0);
    // Both the library and a log path are supplied, so a client that did start would leave a log
    // file behind. The check for a missing log at the end depends on this.
    std::string env = "BLPAPI_DLL=" + quoted(QX_BBG_STANDIN) + " QX_BBG_STANDIN_LOG=" +
                      quoted((dir.path / "log.jsonl").string());
    ModeRun r = run_in(dir, {"--run", "s.zzz", "book.xlsx", "--save", "out.xlsx"}, env);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "PX_LAST\n");
    // The count covers the cell the script set, not C1 and C2, which were only recalculated.
    EXPECT_EQ(r.err, "ok: 1 cell(s) changed\nsaved out.xlsx\n");
    std::string peer;
    ASSERT_EQ(run_command("cd " + quoted(dir.path.string()) + " && python3 check.py", &peer), 0);
    // Both sides are parsed, so spacing in the Python output can't fail the comparison.
    EXPECT_EQ(Json::parse(peer), Json::parse(R"j(["=BDP(A1,B1)", "#N/A", "MSFT US Equity", true])j"));
    EXPECT_FALSE(std::filesystem::exists(dir.path / "log.jsonl")) << read_file_text(dir.path / "log.jsonl");
}

// ---------------------------------------------------------------------------
// --flds

struct StandinRun {
    // Holds the config, the call log, the scripts and the captured output. env contains absolute
    // paths into this directory, so it is usable only as long as the directory exists.
    TempDir dir;
    std::string env;
    // Writes the config before any run can read it. Passing another library path leaves the rest
    // of the setup alone, which is how the tests provoke load failures.
    explicit StandinRun(const Json& config, const std::string& library = QX_BBG_STANDIN) {
        write_file_text(dir.path / "config.json", config.dump());
        env = "BLPAPI_DLL=" + quoted(library) + " QX_BBG_STANDIN_CONFIG=" + quoted((dir.path / "config.json").string()) +
              " QX_BBG_STANDIN_LOG=" + quoted((dir.path / "log.jsonl").string());
    }
    // Every call starts a new process, but all of them share one directory and one log. Entries
    // add up across runs, so a test that counts calls has to read the log at the right moment or
    // delete it first.
    ModeRun run(const std::vector<std::string>& args) { return run_in(dir, args, env); }
    // Returns the log entries in file order, one JSON object per line. An empty name selects all
    // calls, which lets a test assert that the library was not called at all.
    std::vector<Json> calls(const std::string& name) const {
        std::vector<Json> out;
        std::istringstream in(read_file_text(dir.path / "log.jsonl"));
        std::string line;
        while (std::getline(in, line)) {
            Json j = Json::parse(line);
            if (name.empty() || j["call"] == name) out.push_back(j);
        }
        return out;
    }
};

// Splits without dropping empty fields, because an empty last column has a meaning here:
// "PX_0\tPrice 0\tDouble\t" gives four fields, the last one empty.
static std::vector<std::vector<std::string>> tab_lines(const std::string& text) {
    std::vector<std::vector<std::string>> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        size_t start = 0;
        // The loop pushes the text before each tab and leaves start just behind the last tab, or
        // at 0 when the line has none.
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        // The rest of the line is pushed even when empty, so a line with n tabs always gives n + 1
        // fields.
        fields.push_back(line.substr(start));
        out.push_back(fields);
    }
    return out;
}

// Builds n entries, PX_0 to PX_(n-1), whose descriptions all contain "Price", so one search for
// "price" is expected to hit every entry.
static Json dictionary(int n) {
    Json d = Json::array();
    for (int i = 0; i < n; i++)
        d.push_back({{"mnemonic", "PX_" + std::to_string(i)}, {"description", "Price " + std::to_string(i)}, {"datatype", "Double"}});
    return d;
}

TEST(FldsMode, SessionFailuresAreReportedWithExitOne) {
    const std::string START = "error: Session_start failed — is the Bloomberg Terminal running and logged in?\n";
    // Each config makes one step of opening a session fail: creating the options, creating the
    // session or starting it. Each step has its own message.
    struct Case {
        Json config;
        std::string library, err;
    } cases[] = {
        {{{"fail", {{"session_start", true}}}}, QX_BBG_STANDIN, START},
        {{{"fail", {{"options_create", true}}}}, QX_BBG_STANDIN, "error: SessionOptions_create returned null\n"},
        {{{"fail", {{"session_create", true}}}}, QX_BBG_STANDIN, "error: Session_create returned null\n"},
    };
    for (const Case& c : cases) {
        StandinRun s(c.config, c.library);
        ModeRun r = s.run({"--flds", "price"});
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.code, 1);
        // Errors must not reach standard output, where a consumer would take them for hits.
        EXPECT_EQ(r.out, "");
    }
    // This library variant lacks blpapi_Session_start. Only the beginning of the message is
    // compared, since rfind with position 0 is a starts-with test; what follows the colon is left
    // open.
    StandinRun nostart(Json::object(), QX_BBG_STANDIN_NOSTART);
    ModeRun r = nostart.run({"--flds", "price"});
    EXPECT_EQ(r.err.rfind("error: missing symbol blpapi_Session_start: ", 0), 0u) << r.err;
    EXPECT_EQ(r.code, 1);
    // An empty log shows that the missing symbol was noticed before the first library call was
    // made, not halfway through opening a session.
    EXPECT_TRUE(nostart.calls("").empty());

    StandinRun missing(Json::object(), "/nonexistent/libx.so");
    r = missing.run({"--flds", "price"});
    // The library named by BLPAPI_DLL is named in the message, and so is every other candidate.
    EXPECT_EQ(r.err.rfind("error: could not load libblpapi3_64.so (/nonexistent/libx.so: ", 0), 0u) << r.err;
    // The failed candidates are listed in one message, separated by semicolons, so the leading ";
    // " shows that this entry comes after another one.
    EXPECT_NE(r.err.find("; /opt/blp/DAPI/libblpapi3_64.so: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("; libblpapi3_64.so: "), std::string::npos) << r.err;
    EXPECT_EQ(r.code, 1);

    // The library still can't be loaded here, yet the message is about the query: a blank query is
    // refused before loading is tried.
    r = missing.run({"--flds", "   "});
    EXPECT_EQ(r.err, "error: flds: empty search query\n");
    EXPECT_EQ(r.code, 1);
}

TEST(FldsMode, HitsWithoutASecurityAndTheSessionItOpened) {
    StandinRun s(Json{{"dictionary", dictionary(3)}});
    ModeRun r = s.run({"--flds", "price"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");  // also no sanitizer report at exit with the session left open
    // The value column is there without a security too, but empty, so each line ends in a tab and
    // keeps four columns.
    EXPECT_EQ(r.out, "PX_0\tPrice 0\tDouble\t\nPX_1\tPrice 1\tDouble\t\nPX_2\tPrice 2\tDouble\t\n");
    // at(0) throws if no session was created, which fails the test cleanly; operator[] on an empty
    // vector would be undefined behaviour.
    Json create = s.calls("Session_create").at(0);
    EXPECT_EQ(create["host"], "localhost");
    EXPECT_EQ(create["port"], 8194);
    // A session created without an event handler works synchronously: the program has to fetch
    // events itself, and no callback arrives on another thread.
    EXPECT_TRUE(create["handler_null"].get<bool>() && create["dispatcher_null"].get<bool>() &&
                create["user_data_null"].get<bool>());
    std::vector<Json> sends = s.calls("Session_sendRequest");
    // One send in total: without a security, no reference data request follows the search.
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0]["operation"], "FieldSearchRequest");
    EXPECT_EQ(sends[0]["elements"]["searchSpec"], "price");
}

TEST(FldsMode, LiveValuesForASecurity) {
    // 150 fields are more than go into one reference data request, so the values have to be
    // collected over two requests. Fields 3 to 7 are the special cases; the others hold 100 + i +
    // 0.25, for example 100.25 for PX_0 and 249.25 for PX_149.
    Json reference = Json::object();
    for (int i = 0; i < 150; i++) {
        std::string f = "PX_" + std::to_string(i);
        if (i == 3) reference["IBM US Equity"][f] = "";      // an empty text: no value
        else if (i == 4) reference["IBM US Equity"][f] = {{"float", "nan"}};
        else if (i == 5) reference["IBM US Equity"][f] = "  Intl Business  ";
        else if (i != 6 && i != 7) reference["IBM US Equity"][f] = 100 + i + 0.25;
    }
    // This security has a value and is also listed as invalid below, so the empty column expected
    // for it can't be put down to missing data.
    reference["BAD US Equity"]["PX_0"] = 1;
    StandinRun s(Json{{"dictionary", dictionary(150)},
                      {"reference", reference},
                      {"field_exceptions", {{"IBM US Equity", {"PX_6"}}}},
                      {"invalid_securities", {"BAD US Equity"}},
                      {"echo", {{"ECHO US Equity", "echo us equity"}}}});
    ModeRun r = s.run({"--flds", "price", "IBM US Equity"});
    EXPECT_EQ(r.code, 0) << r.err;
    std::vector<std::vector<std::string>> lines = tab_lines(r.out);
    ASSERT_EQ(lines.size(), 150u);
    // The column count is asserted for every line first, because the checks below index field 3
    // directly.
    for (const auto& l : lines) ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(lines[0][3], "100.25");
    EXPECT_EQ(lines[3][3], "");
    EXPECT_EQ(lines[4][3], "nan");
    // The surrounding blanks must survive: texts are printed as received, not trimmed.
    EXPECT_EQ(lines[5][3], "  Intl Business  ");
    EXPECT_EQ(lines[6][3], "");  // invalid field
    EXPECT_EQ(lines[7][3], "");  // no data
    EXPECT_EQ(lines[149][3], "249.25");
    // Gathers the field count of each reference data request. This has to happen before the loop
    // below, whose runs append further requests to the same log.
    std::vector<size_t> blocks;
    for (const Json& send : s.calls("Session_sendRequest"))
        if (send["operation"] == "ReferenceDataRequest") {
            EXPECT_EQ(send["elements"]["securities"], Json::array({"IBM US Equity"}));
            blocks.push_back(send["elements"]["fields"].size());
        }
    // The 150 fields go out in blocks of at most 100, and the order of the sends counts.
    EXPECT_EQ(blocks, (std::vector<size_t>{100, 50}));

    // A security that yields no values is not an error: the hits are still listed, the last column
    // stays empty and the exit code is 0.
    for (const char* security : {"BAD US Equity", "ECHO US Equity"}) {
        r = s.run({"--flds", "price", security});
        EXPECT_EQ(r.code, 0);
        lines = tab_lines(r.out);
        ASSERT_EQ(lines.size(), 150u);
        for (const auto& l : lines) EXPECT_EQ(l.at(3), "") << security;
    }
}

// ---------------------------------------------------------------------------
// Lua market-data calls in --run, against the stand-in

struct LuaCase {
    // out is the complete standard output, with the tabs that print puts between values and its
    // closing line break.
    std::string script, out;
};

// Runs each script through --run (on `workbook` when given) and compares standard output.
static void check_lua(StandinRun& s, const std::vector<LuaCase>& cases, const std::string& workbook = "") {
    // Each script gets a process of its own, so an open session or service doesn't carry over to
    // the next case, while the call log keeps growing.
    for (const LuaCase& c : cases) {
        write_file_text(s.dir.path / "s.zzz", c.script);
        std::vector<std::string> args = {"--run", "s.zzz"};
        if (!workbook.empty()) args.push_back(workbook);
        ModeRun r = s.run(args);
        EXPECT_EQ(r.out, c.out) << c.script;
        // The exit code must be 0 even for scripts whose market-data call fails: such calls return
        // nil and a message to the script instead of ending it.
        EXPECT_EQ(r.code, 0) << c.script << "\n" << r.err;
    }
}

// Reads the whole log, so the result includes the sends of earlier runs unless the log was removed
// in between.
static std::vector<Json> sends_of(const StandinRun& s, const std::string& operation) {
    std::vector<Json> out;
    for (const Json& j : s.calls("Session_sendRequest"))
        if (j["operation"] == operation) out.push_back(j);
    return out;
}

// Row i is dated 2024-01-0(i+1) with the value 10 + i, so three rows hold 10, 11 and 12. The day
// is a fixed "0" and one digit, so n must not exceed 9.
static Json history_rows(int n) {
    Json rows = Json::array();
    for (int i = 0; i < n; i++) rows.push_back({{"date", "2024-01-0" + std::to_string(i + 1)}, {"PX_LAST", 10 + i}});
    return rows;
}

TEST(LuaMarketData, HistoryArgumentsAndTheirRequests) {
    Json rows = history_rows(3);
    // The middle row has a date but no PX_LAST, for the check that such a row is left out.
    Json gap = Json::array({{{"date", "2024-01-01"}, {"PX_LAST", 1}}, {{"date", "2024-01-02"}},
                            {{"date", "2024-01-03"}, {"PX_LAST", 3}}});
    StandinRun s(Json{{"history",
                       {{"IBM US Equity|PX_LAST", {{"rows", rows}}},
                        {"A|PX_LAST", {{"rows", rows}}},
                        {"GAP|PX_LAST", {{"rows", gap}, {"array", true}}},
                        {"SPLIT|PX_LAST", {{"rows", rows}}}}}});
    // Each argument is given in an untidy form: a padded security, a lower-case field, a dashed
    // date and a date as a number. The request must carry them trimmed, in upper case and as eight
    // plain digits.
    check_lua(s, {{"local t, e = bdh(' IBM US Equity ', 'px_last', '2024-01-01', 20240331) "
                   "print(e, #t > 0, type(t[1].date), type(t[1].value))",
                   "nil\ttrue\tstring\tnumber\n"}});
    std::vector<Json> sent = sends_of(s, "HistoricalDataRequest");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["elements"]["securities"], Json::array({"IBM US Equity"}));
    EXPECT_EQ(sent[0]["elements"]["fields"], Json::array({"PX_LAST"}));
    EXPECT_EQ(sent[0]["elements"]["startDate"], "20240101");
    EXPECT_EQ(sent[0]["elements"]["endDate"], "20240331");

    // Refused before anything is sent.
    std::filesystem::remove(s.dir.path / "log.jsonl");
    // A refused call returns nil and a message that starts with the function's name; print joins
    // the two with a tab.
    check_lua(s, {{"print(bdh('A','PX_LAST',nil,'20240131'))", "nil\tbdh: security, field, start and end are required\n"},
                  {"print(bdh('A','PX_LAST','20240101','20240131','biweekly'))", "nil\tbdh: bad periodicity 'biweekly'\n"},
                  {"print(bql('   ')) print(flds('   '))", "nil\tbql: empty expression\nnil\tflds: empty search query\n"}});
    EXPECT_TRUE(s.calls("Session_sendRequest").empty());

    // Serials stay digits; a spaced periodicity is read; a NUL ends the security's text.
    check_lua(s, {{"local t = bdh('A','PX_LAST',45292,45382.4,' d ') print(#t, t[3].date, t[3].value)",
                   "3\t2024-01-03\t12\n"},
                  {"print(bdh('A\\0B', 'PX_LAST', '20240101', '20240131'))", "nil\tno data\n"}});
    sent = sends_of(s, "HistoricalDataRequest");
    ASSERT_EQ(sent.size(), 2u);
    // 45292 isn't turned into a date, and 45382.4 loses its fraction before it is sent as text.
    EXPECT_EQ(sent[0]["elements"]["startDate"], "45292");
    EXPECT_EQ(sent[0]["elements"]["endDate"], "45382");
    EXPECT_EQ(sent[0]["elements"]["periodicitySelection"], "DAILY");
    EXPECT_EQ(sent[1]["elements"]["securities"], Json::array({""}));

    // A row without the field is left out; two calls share one service and count on.
    std::filesystem::remove(s.dir.path / "log.jsonl");
    // Both calls stand in one script because sharing a service is only possible within one
    // process. Of the three GAP rows two remain, so t[2] is the row of 3 January with the value 3.
    check_lua(s, {{"local t = bdh('GAP','PX_LAST','20240101','20240131') print(#t, t[2].value) "
                   "local u = bdh('A','PX_LAST','20240101','20240131') print(#u)",
                   "2\t3\n3\n"}});
    sent = sends_of(s, "HistoricalDataRequest");
    ASSERT_EQ(sent.size(), 2u);
    // Correlation ids rise by one per request within a session, so answers to different requests
    // can be told apart.
    EXPECT_EQ(sent[1]["correlation"].get<uint64_t>(), sent[0]["correlation"].get<uint64_t>() + 1);
    int opens = 0;
    // The comparison yields 0 or 1, so the sum counts the opens of this one service.
    for (const Json& j : s.calls("Session_openService")) opens += j["service"] == "//blp/refdata";
    EXPECT_EQ(opens, 1);

    // Rows in events of their own before the final one all arrive.
    StandinRun split(Json{{"split", true}, {"status_events", true}, {"history", {{"A|PX_LAST", {{"rows", rows}}}}}});
    // The count together with the first and last value shows that no partial event was lost and
    // that the rows kept their order.
    check_lua(split, {{"local t = bdh('A','PX_LAST','20240101','20240131') print(#t, t[1].value, t[3].value)",
                       "3\t10\t12\n"}});
}

TEST(LuaMarketData, QueriesAndFieldSearches) {
    // Columns of 3, 5 and 0 values. The table takes the length of the longest and pads the others
    // with empty texts: one header row and five value rows make 6, and t[6][1] is empty because
    // "id" ends after three values.
    Json columns = Json::array({{{"name", "id"}, {"values", {"a", "b", "c"}}},
                                {{"name", "px"}, {"values", {1, 2, 3, 4, 5}}},
                                {{"name", "none"}, {"values", Json::array()}}});
    Json three = Json::array({{{"name", "a"}, {"values", {1, 2}}}, {{"name", "b"}, {"values", {3, 4}}},
                              {{"name", "c"}, {"values", {5, 6}}}});
    Json dictionary = Json::array();
    // The mnemonic is blank at 0, 101, 202, 303 and 404, so the first 505 entries hold exactly 500
    // usable ones. Getting 500 hits with no blank shows that blanks are dropped before the limit
    // of 500 applies; the other way round, 495 would remain.
    for (int i = 0; i < 700; i++)
        dictionary.push_back({{"mnemonic", i < 505 && i % 101 == 0 ? "" : "PX_" + std::to_string(i)},
                              {"description", "Price " + std::to_string(i)},
                              {"datatype", "Double"}});
    StandinRun s(Json{{"bql",
                       {{"cols", Json::array({{{"results", columns}}})},
                        {"three", Json::array({{{"results", three}}})},
                        {"one", Json::array({{{"results", Json::array({{{"name", "px"}, {"values", {7}}}})}}})},
                        {"nameless", Json::array({{{"results", Json::array({{{"name", "a"}, {"values", {1}}}, nullptr,
                                                                            {{"values", {2}}}})}}})},
                        {"empty", Json::array({{{"results", Json::array({{{"name", "a"}, {"values", Json::array()}}})}}})}}},
                      {"dictionary", dictionary},
                      {"reference", {{"IBM US Equity", {{"PX_1", 101.5}, {"PX_2", "  text  "}}}}}});
    // Row 1 of a query result holds the column names, so values start at t[2]. A column without a
    // name gets a made-up one such as col2, and a response without any values counts as a failure.
    // A hit's value is nil when no security was given or when there is no data for the field.
    check_lua(s, {
        {"local t = bql('cols') print(#t, #t[1], t[6][1] == '', t[2][2], t[1][2])", "6\t3\ttrue\t1\tpx\n"},
        {"local t = bql('three') print(#t, #t[1])", "3\t3\n"},
        {"local t = bql('one') print(#t, #t[1])", "2\t1\n"},
        {"local t = bql('nameless') print(t[1][2])", "col2\n"},
        {"print(bql('empty'))", "nil\tBQL: empty or unparsed response (experimental)\n"},
        {"local t = flds('price') local blank = 0 for _, h in ipairs(t) do if h.mnemonic == '' then blank = blank + 1 end end "
         "print(#t, blank, t[1].value)",
         "500\t0\tnil\n"},
        {"local t = flds('Price', 'IBM US Equity') local v = {} for _, h in ipairs(t) do v[h.mnemonic] = h.value end "
         "print(v.PX_1, v.PX_2, v.PX_10)",
         "101.5\t  text  \tnil\n"},
    });

    // A service that cannot be opened is tried again by the next run.
    StandinRun closed(Json{{"fail", {{"open_service", {{"//blp/bqlsvc", -1}}}}}});
    check_lua(closed, {{"print(bql('x'))", "nil\topenService(//blp/bqlsvc) failed\n"},
                       {"print(bql('y'))", "nil\topenService(//blp/bqlsvc) failed\n"}});
    // Two runs with one attempt each make two opens; the failure in the first process isn't
    // remembered by the second.
    int opens = 0;
    for (const Json& j : closed.calls("Session_openService")) opens += j["service"] == "//blp/bqlsvc";
    EXPECT_EQ(opens, 2);
}

TEST(LuaMarketData, NoLibraryAndNoAnswer) {
    StandinRun missing(Json::object(), "/nonexistent/libx.so");
    write_file_text(missing.dir.path / "s.zzz", "print(flds('price'))");
    // In a script, a library that can't be loaded is a returned message on standard output,
    // whereas --flds writes it to standard error and exits with 1.
    ModeRun r = missing.run({"--run", "s.zzz"});
    EXPECT_EQ(r.out.rfind("nil\tcould not load libblpapi3_64.so (", 0), 0u) << r.out;

    // Only the field search's 8 s is waited out here; history and queries give up after 30 and 45 s.
    StandinRun silent(Json{{"never_answer", true}, {"dictionary", dictionary(2)}});
    // steady_clock never jumps, so a change of the system time during the wait can't distort the
    // measurement.
    auto started = std::chrono::steady_clock::now();
    check_lua(silent, {{"print(flds('price'))", "nil\tflds: timed out waiting for the field search\n"}});
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The lower bound shows that the search really waited, with a little slack for timing. The
    // upper bound allows for a slow process start and still lies below the 30 s of a history
    // request.
    EXPECT_GE(seconds, 7.9);
    EXPECT_LT(seconds, 20.0);
}

TEST(LuaMarketData, FormulaChecksOfTheWorkbook) {
    ASSERT_EQ(run_command("python3 -c 'import openpyxl'"), 0) << "openpyxl is needed";
    StandinRun s(Json::object());
    // Sheet1 has three problems, one in A1 and two bad dates in B2; Sheet2 and Shifted have one
    // each, which makes the 5 expected for the whole workbook.
    write_file_text(s.dir.path / "make.py", R"(import openpyxl
wb = openpyxl.Workbook()
one = wb.active
one.title = 'Sheet1'
one['A1'] = '=BDP("","PX_LAST")'
one['B2'] = '=BDH("x","y","1","2")'
two = wb.create_sheet('Sheet2')
two['A1'] = 1
two['AB10'] = '=BDP("x","PX LAST")'
three = wb.create_sheet('Shifted')
three['C3'] = '=BDP("x","")'
three['D4'] = 5
wb.save('checks.xlsx')
)");
    ASSERT_EQ(run_command("cd " + quoted(s.dir.path.string()) + " && python3 make.py"), 0);
    // Without an argument all sheets are checked, otherwise one, by position from 1 or by exact
    // name. 2.9 counts as 2, while 0, true, a name in the wrong case, 9 and NaN match no sheet and
    // give an empty list, not an error. Column AB is 26 + 2 = 28. check_formula returns nil for a
    // formula without a market-data call, but an empty list for a market-data call without
    // problems.
    check_lua(s,
              {{"print(#check_bbg(), #check_bbg(1), #check_bbg(2) == #check_bbg(2.9), #check_bbg(0), #check_bbg(true), "
                "#check_bbg('sheet2'), #check_bbg(9), #check_bbg(0/0))",
                "5\t3\ttrue\t0\t0\t0\t0\t0\n"},
               {"local e = check_bbg('Sheet2')[1] print(e.sheet, e.cell, e.row, e.col, e.problem)",
                "Sheet2\tAB10\t10\t28\tfield 'PX LAST' contains a space — use the mnemonic (e.g. PX_LAST)\n"},
               {"local e = check_bbg(3)[1] print(e.sheet, e.cell, e.row, e.col, e.problem)",
                "Shifted\tC3\t3\t3\tfield is empty — evaluates to #VALUE!\n"},
               {"local p = check_formula('=BDP(\"\",\"X\")') print(#p, p[1], check_formula('=SUM(1)'), "
                "#check_formula('=BDP(\"a\",\"b\")'))",
                "1\tsecurity is empty — evaluates to #VALUE!\tnil\t0\n"}},
              "checks.xlsx");
    EXPECT_TRUE(s.calls("").empty());  // the checks need no session
}
