// --check-bbg and --flds run as processes: workbooks written by openpyxl, and the
// stand-in market-data library through BLPAPI_DLL with its call log.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "files/open_file.h"
#include "model/workbook.h"
#include "support/test_support.h"

using Json = nlohmann::ordered_json;

static const std::string PROGRAM = QX_BINARY_DIR "/src/tessarolune";

struct ModeRun {
    int code = -1;
    std::string out, err;
};

static std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

static ModeRun run_in(const TempDir& dir, const std::vector<std::string>& args, const std::string& env = "") {
    std::string cmd = "cd " + quoted(dir.path.string()) + " && env " + env + " " + quoted(PROGRAM);
    for (const std::string& a : args) cmd += " " + quoted(a);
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
    ASSERT_EQ(run_command("cd " + quoted(dir.path.string()) + " && python3 make.py"), 0);
    const std::string SEC = "security is empty — evaluates to #VALUE!";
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
        ModeRun r = run_in(dir, {"--check-bbg", c.file});
        EXPECT_EQ(r.out, c.out) << c.file;
        EXPECT_EQ(r.err, c.err) << c.file;
        EXPECT_EQ(r.code, c.code) << c.file;
    }
    // The shifted sheet's grid really starts at C3, so its address needed the origin.
    Workbook wb = new_workbook_record();
    open_file(wb, dir.path / "shifted.xlsx");
    ASSERT_FALSE(wb.error_notice);
    EXPECT_EQ(wb.sheets[0].origin_row, 2u);
    EXPECT_EQ(wb.sheets[0].origin_col, 2u);
}

// ---------------------------------------------------------------------------
// Formulas in a headless run

// A headless run starts no market-data client, even with a library at hand: the
// market-data formula saves as "#N/A", recalculated against the script's edit.
TEST(HeadlessBdp, RunSavesNotAvailableWithoutAClient) {
    ASSERT_EQ(run_command("python3 -c 'import openpyxl'"), 0) << "openpyxl is needed";
    TempDir dir;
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
    write_file_text(dir.path / "check.py", R"(import json, openpyxl
f = openpyxl.load_workbook('out.xlsx')['Data']
v = openpyxl.load_workbook('out.xlsx', data_only=True)['Data']
print(json.dumps([f['C1'].value, v['C1'].value, f['A1'].value, v['C2'].value]))
)");
    write_file_text(dir.path / "s.zzz", "set(1, 1, 'MSFT US Equity') print(get(1, 2))");
    ASSERT_EQ(run_command("cd " + quoted(dir.path.string()) + " && python3 make.py"), 0);
    std::string env = "BLPAPI_DLL=" + quoted(QX_BBG_STANDIN) + " QX_BBG_STANDIN_LOG=" +
                      quoted((dir.path / "log.jsonl").string());
    ModeRun r = run_in(dir, {"--run", "s.zzz", "book.xlsx", "--save", "out.xlsx"}, env);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "PX_LAST\n");
    EXPECT_EQ(r.err, "ok: 1 cell(s) changed\nsaved out.xlsx\n");
    std::string peer;
    ASSERT_EQ(run_command("cd " + quoted(dir.path.string()) + " && python3 check.py", &peer), 0);
    EXPECT_EQ(Json::parse(peer), Json::parse(R"j(["=BDP(A1,B1)", "#N/A", "MSFT US Equity", true])j"));
    EXPECT_FALSE(std::filesystem::exists(dir.path / "log.jsonl")) << read_file_text(dir.path / "log.jsonl");
}

// ---------------------------------------------------------------------------
// --flds

struct StandinRun {
    TempDir dir;
    std::string env;
    explicit StandinRun(const Json& config, const std::string& library = QX_BBG_STANDIN) {
        write_file_text(dir.path / "config.json", config.dump());
        env = "BLPAPI_DLL=" + quoted(library) + " QX_BBG_STANDIN_CONFIG=" + quoted((dir.path / "config.json").string()) +
              " QX_BBG_STANDIN_LOG=" + quoted((dir.path / "log.jsonl").string());
    }
    ModeRun run(const std::vector<std::string>& args) { return run_in(dir, args, env); }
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

static std::vector<std::vector<std::string>> tab_lines(const std::string& text) {
    std::vector<std::vector<std::string>> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        fields.push_back(line.substr(start));
        out.push_back(fields);
    }
    return out;
}

static Json dictionary(int n) {
    Json d = Json::array();
    for (int i = 0; i < n; i++)
        d.push_back({{"mnemonic", "PX_" + std::to_string(i)}, {"description", "Price " + std::to_string(i)}, {"datatype", "Double"}});
    return d;
}

TEST(FldsMode, SessionFailuresAreReportedWithExitOne) {
    const std::string START = "error: Session_start failed — is the Bloomberg Terminal running and logged in?\n";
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
        EXPECT_EQ(r.out, "");
    }
    StandinRun nostart(Json::object(), QX_BBG_STANDIN_NOSTART);
    ModeRun r = nostart.run({"--flds", "price"});
    EXPECT_EQ(r.err.rfind("error: missing symbol blpapi_Session_start: ", 0), 0u) << r.err;
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(nostart.calls("").empty());

    StandinRun missing(Json::object(), "/nonexistent/libx.so");
    r = missing.run({"--flds", "price"});
    EXPECT_EQ(r.err.rfind("error: could not load blpapi3_64.dll (libblpapi3_64.so: ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find("/nonexistent"), std::string::npos) << r.err;
    EXPECT_EQ(r.code, 1);

    r = missing.run({"--flds", "   "});
    EXPECT_EQ(r.err, "error: flds: empty search query\n");
    EXPECT_EQ(r.code, 1);
}

TEST(FldsMode, HitsWithoutASecurityAndTheSessionItOpened) {
    StandinRun s(Json{{"dictionary", dictionary(3)}});
    ModeRun r = s.run({"--flds", "price"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");  // also no sanitizer report at exit with the session left open
    EXPECT_EQ(r.out, "PX_0\tPrice 0\tDouble\t\nPX_1\tPrice 1\tDouble\t\nPX_2\tPrice 2\tDouble\t\n");
    Json create = s.calls("Session_create").at(0);
    EXPECT_EQ(create["host"], "localhost");
    EXPECT_EQ(create["port"], 8194);
    EXPECT_TRUE(create["handler_null"].get<bool>() && create["dispatcher_null"].get<bool>() &&
                create["user_data_null"].get<bool>());
    std::vector<Json> sends = s.calls("Session_sendRequest");
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0]["operation"], "FieldSearchRequest");
    EXPECT_EQ(sends[0]["elements"]["searchSpec"], "price");
}

TEST(FldsMode, LiveValuesForASecurity) {
    Json reference = Json::object();
    for (int i = 0; i < 150; i++) {
        std::string f = "PX_" + std::to_string(i);
        if (i == 3) reference["IBM US Equity"][f] = "";      // an empty text: no value
        else if (i == 4) reference["IBM US Equity"][f] = {{"float", "nan"}};
        else if (i == 5) reference["IBM US Equity"][f] = "  Intl Business  ";
        else if (i != 6 && i != 7) reference["IBM US Equity"][f] = 100 + i + 0.25;
    }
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
    for (const auto& l : lines) ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(lines[0][3], "100.25");
    EXPECT_EQ(lines[3][3], "");
    EXPECT_EQ(lines[4][3], "nan");
    EXPECT_EQ(lines[5][3], "  Intl Business  ");
    EXPECT_EQ(lines[6][3], "");  // invalid field
    EXPECT_EQ(lines[7][3], "");  // no data
    EXPECT_EQ(lines[149][3], "249.25");
    std::vector<size_t> blocks;
    for (const Json& send : s.calls("Session_sendRequest"))
        if (send["operation"] == "ReferenceDataRequest") {
            EXPECT_EQ(send["elements"]["securities"], Json::array({"IBM US Equity"}));
            blocks.push_back(send["elements"]["fields"].size());
        }
    EXPECT_EQ(blocks, (std::vector<size_t>{100, 50}));

    for (const char* security : {"BAD US Equity", "ECHO US Equity"}) {
        r = s.run({"--flds", "price", security});
        EXPECT_EQ(r.code, 0);
        lines = tab_lines(r.out);
        ASSERT_EQ(lines.size(), 150u);
        for (const auto& l : lines) EXPECT_EQ(l.at(3), "") << security;
    }
}
