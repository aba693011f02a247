// The run directory and meta.json, read by Python's json.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/kpi.h"
#include "macros/py_macro.h"
#include "model/sheet.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Points TMPDIR at a test folder for the length of a scope. The destructor puts the old value back
// even when a failing ASSERT leaves the test early, and it removes the variable if there was none,
// since an empty TMPDIR is not the same as an unset one.
struct ScopedTmpdir {
    std::optional<std::string> old;
    explicit ScopedTmpdir(const fs::path& p) {
        // The value is copied into a string because the pointer from getenv may no longer be valid
        // after setenv.
        if (const char* v = std::getenv("TMPDIR")) old = v;
        setenv("TMPDIR", p.c_str(), 1);
    }
    ~ScopedTmpdir() {
        if (old) setenv("TMPDIR", old->c_str(), 1);
        else unsetenv("TMPDIR");
    }
};

// A directory iterator gives no particular order, so the paths are sorted to make them comparable
// with a fixed list.
std::vector<fs::path> entries(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// Fixed clock readings for the directory's name.
uint64_t fake_now = 0;
// Each reading is one higher than the last, so successive attempts at a directory name get
// consecutive numbers.
uint64_t fake_clock() { return fake_now++; }

// Checks where the run directory is made, its name, owner and mode, and exactly which files it
// holds. The second sheet has no rows and must still get its input file.
TEST(PythonRunDir, FilesInAPrivateDirectory) {
    TempDir tmp;
    ScopedTmpdir t(tmp.path);
    std::vector<Sheet> sheets{new_sheet("One", 2, 2), new_sheet("Two", 0, 3)};
    // The byte E9 on its own is not valid UTF-8, so any decoding or change of line ends on the way
    // to macro.py would show in the comparison below.
    std::string macro = "print('h\xe9')\r\n# not UTF-8 and CRLF: kept byte for byte\r\n";
    PythonRunRequest request;
    ASSERT_FALSE(prepare_python_run_dir(sheets, 3, macro, request));
    EXPECT_EQ(request.default_sheet, 0u) << "an active index past the sheets is 0";
    EXPECT_EQ(request.run_dir.parent_path(), tmp.path);
    std::string name = request.run_dir.filename().string();
    std::string prefix = "tessarolune-py-" + std::to_string(getpid()) + "-";
    ASSERT_EQ(name.rfind(prefix, 0), 0u) << name;
    // The search starts behind the prefix: npos means that nothing but digits follows the process
    // number.
    EXPECT_EQ(name.find_first_not_of("0123456789", prefix.size()), std::string::npos) << name;
    struct stat st {};
    // lstat looks at the entry itself. With stat, a link to a directory would pass for a
    // directory.
    ASSERT_EQ(lstat(request.run_dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, getuid());
    std::vector<fs::path> files = entries(request.run_dir);
    std::vector<std::string> names;
    for (const fs::path& f : files) names.push_back(f.filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"input_0.arrow", "input_1.arrow", "macro.py", "meta.json", "tessarolune.py"}));
    EXPECT_EQ(read_file_text(request.run_dir / "macro.py"), macro);
    EXPECT_EQ(read_file_text(request.run_dir / "tessarolune.py"), std::string(python_bridge_module()));
    EXPECT_EQ(json::parse(read_file_text(request.run_dir / "meta.json"))["active"], 0);
    // After a success the directory belongs to the caller, who has to remove it.
    remove_tree(request.run_dir);
}

// Occupies the first two names the run directory would take, once with a directory and once with a
// link, and expects a fresh third one. An existing entry must never be adopted, even if it is an
// empty directory.
TEST(PythonRunDir, PlantedNamesAreNeverUsed) {
    TempDir tmp;
    ScopedTmpdir t(tmp.path);
    // The table of calls is shared by the whole process. The copy is put back straight after the
    // one call under test and before any ASSERT can return, or later tests would run on the fake
    // clock.
    PythonRunDirCalls saved = python_run_dir_calls();
    python_run_dir_calls().now_ns = fake_clock;
    // The clock reads 1000, 1001, 1002. The first name is a directory made below, the second a
    // link to "elsewhere", so the third attempt is the first that can succeed.
    fake_now = 1000;
    std::string base = "tessarolune-py-" + std::to_string(getpid()) + "-";
    fs::create_directory(tmp.path / (base + "1000"));
    fs::create_directory(tmp.path / "elsewhere");
    fs::create_directory_symlink(tmp.path / "elsewhere", tmp.path / (base + "1001"));
    std::vector<Sheet> sheets{new_sheet("S", 1, 1)};
    PythonRunRequest request;
    std::optional<std::string> e = prepare_python_run_dir(sheets, 0, "pass", request);
    python_run_dir_calls() = saved;
    ASSERT_FALSE(e) << *e;
    EXPECT_EQ(request.run_dir.filename(), base + "1002");
    // Neither the existing directory nor the link's target may have received a file during the
    // attempts.
    EXPECT_TRUE(fs::is_empty(tmp.path / (base + "1000")));
    EXPECT_TRUE(fs::is_empty(tmp.path / "elsewhere"));
    // Removal never follows a link inside the directory.
    fs::create_directory_symlink(tmp.path / "elsewhere", request.run_dir / "link");
    write_file_text(tmp.path / "elsewhere" / "keep", "x");
    // The link inside the directory is to be removed as a link. The file "keep" behind it proves
    // that its target was not emptied.
    remove_tree(request.run_dir);
    EXPECT_FALSE(fs::exists(request.run_dir));
    EXPECT_TRUE(fs::exists(tmp.path / "elsewhere" / "keep"));
}

TEST(PythonRunDir, FailuresLeaveNothing) {
    TempDir tmp;
    {
        // A temporary folder below a file cannot exist.
        write_file_text(tmp.path / "file", "x");
        // "file" is a regular file, so no folder can be made below it and the system answers "Not
        // a directory". The inner scope restores TMPDIR before the second half sets it again.
        ScopedTmpdir t(tmp.path / "file" / "sub");
        PythonRunRequest request;
        std::optional<std::string> e = prepare_python_run_dir({new_sheet("S", 1, 1)}, 0, "pass", request);
        ASSERT_TRUE(e);
        EXPECT_EQ(*e, "Couldn't create a run dir: Not a directory");
    }
    // "runs" does not exist yet and has to be created on the way. The is_empty check at the end
    // would throw if it were missing.
    ScopedTmpdir t(tmp.path / "runs");
    std::vector<Sheet> sheets{new_sheet("A", 1, 2), new_sheet("B", 1, 2), new_sheet("C", 1, 2)};
    // Only the last sheet has duplicate labels, so input files for the first two can already be in
    // the run directory when the error comes up. They must be gone afterwards, together with the
    // directory.
    sheets[2].column_labels = {"X", "X"};
    PythonRunRequest request;
    std::optional<std::string> e = prepare_python_run_dir(sheets, 0, "pass", request);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->rfind("building DataFrame: ", 0), 0u) << *e;
    EXPECT_TRUE(fs::is_empty(tmp.path / "runs"));
}

// A sheet with a format table: percentage, custom codes, a date, a formula and font colours.
Sheet formatted_sheet() {
    Sheet s = new_sheet("Formats", 2, 9);
    // The runs below refer to formats by their position in this table. Entry 0 stays at its
    // default.
    auto formats = std::make_shared<std::vector<CellFormat>>(6);
    (*formats)[1].number_format = NumberFormat::number(false, true, false, false, 1);  // 0.0%
    (*formats)[2].number_format = NumberFormat::custom(0);
    (*formats)[3].text_colour = rgb(255, 0, 0);
    (*formats)[4].number_format = NumberFormat::custom(7);  // past the codes
    (*formats)[5].number_format = NumberFormat::datetime(DATETIME_DATE);
    s.cell_formats = formats;
    s.custom_formats = {"#,##0.00 \"kr\""};
    // The arguments are row, column and format number: column 1 gets format 2, the custom code
    // with "kr". Cells (0, 3) and (0, 8) and the whole second row get no run, so whatever is
    // reported for them comes from the cell or its own style.
    format_runs_push(s.format_runs, 0, 0, 1);
    format_runs_push(s.format_runs, 0, 1, 2);
    format_runs_push(s.format_runs, 0, 2, 5);
    format_runs_push(s.format_runs, 0, 4, 3);
    format_runs_push(s.format_runs, 0, 5, 3);
    format_runs_push(s.format_runs, 0, 6, 3);
    format_runs_push(s.format_runs, 0, 7, 4);
    s.grid[0][0] = Cell::make_number(0.25);
    s.grid[0][2] = Cell::make_datetime(45292);
    s.grid[1][3] = Cell::make_datetime(45293.5);
    // The stored result of the formula below, 0.25 times 2.
    s.grid[0][3] = Cell::make_number(0.5);
    s.formulas[CellKey{0, 3}] = make_shared_text("=A1*2");
    CellStyle bold;  // over the red format: the format's colour stays
    bold.bold = true;
    s.styles[CellKey{0, 5}] = bold;
    CellStyle blue;  // wins over the red format
    blue.text_colour = rgb(0, 0, 255);
    s.styles[CellKey{0, 6}] = blue;
    CellStyle plain;  // a style on a cell no run covers: no colour, no format
    plain.italic = true;
    s.styles[CellKey{0, 8}] = plain;
    // A number format from a style alone, on a cell without a run, must be reported just like one
    // from the table.
    CellStyle text;
    text.number_format = NumberFormat::text();
    s.styles[CellKey{1, 8}] = text;
    return s;
}

// Three year columns over a labelled row: the KPI detector's main layout.
Sheet kpi_sheet(const std::string& name, bool hidden) {
    // The years stand in grid columns 2 to 4 and the label in column 0. The first value, 100, is
    // at grid cell (1, 2), which the address check in the test below starts from.
    Sheet s = new_sheet(name, 2, 5);
    s.grid[0][2] = Cell::make_number(2021);
    s.grid[0][3] = Cell::make_number(2022);
    s.grid[0][4] = Cell::make_number(2023);
    s.grid[1][0] = Cell::make_text("Revenue");
    s.grid[1][2] = Cell::make_number(100);
    s.grid[1][3] = Cell::make_number(110);
    s.grid[1][4] = Cell::make_number(121.5);
    s.hidden = hidden;
    return s;
}

// A macro prints what Python's json makes of meta.json's raw bytes.
const char* const META_MACRO = R"(
import json, os
raw = open(os.path.join(os.environ['TESSAROLUNE_RUN_DIR'], 'meta.json'), encoding='utf-8').read()
meta = json.loads(raw)
order = []
def pairs(p):
    order.append([k for k, _ in p])
    return dict(p)
json.loads(raw, object_pairs_hook=pairs)
print(json.dumps({
    'compact_sorted': json.dumps(meta, separators=(',', ':'), ensure_ascii=False, sort_keys=True) == raw,
    'orders_sorted': all(o == sorted(o) for o in order),
    'keys': list(meta.keys()),
    'meta': meta,
}))
)";

// Runs a macro inside a prepared run directory and checks what Python made of meta.json, so the
// description is judged by an independent JSON reader. The four sheets cover formats, a shifted
// origin, a hidden sheet and a sheet without rows.
TEST(PythonMeta, PythonReadsTheDescription) {
    if (run_command("python3 -c 'import json' 2>/dev/null") != 0) GTEST_SKIP() << "python3 missing";
    TempDir tmp;
    ScopedTmpdir t(tmp.path);
    std::vector<Sheet> sheets{formatted_sheet(), kpi_sheet("Model", false), kpi_sheet("Hidden", true), new_sheet("Empty", 0, 2)};
    sheets[1].origin_row = 4;
    sheets[1].origin_col = 2;
    PythonRunRequest request;
    ASSERT_FALSE(prepare_python_run_dir(sheets, 1, META_MACRO, request));
    std::string raw = read_file_text(request.run_dir / "meta.json");
    // A trailing line break would also spoil the macro's comparison, because json.dumps writes
    // none.
    EXPECT_NE(raw.back(), '\n');
    std::string out;
    int rc = run_command("cd " + request.run_dir.string() + " && TESSAROLUNE_RUN_DIR=" + request.run_dir.string() +
                             " python3 macro.py 2>&1",
                         &out);
    // Removed before the first assertion on the run, so that a failing macro does not leave the
    // directory behind. The raw text has already been read.
    remove_tree(request.run_dir);
    ASSERT_EQ(rc, 0) << out;
    json r = json::parse(out);
    // Python writes the parsed data again with sorted keys and no spaces and must arrive at the
    // same text. This fixes the order of keys, the separators, the escapes and the form of the
    // numbers in one check.
    EXPECT_TRUE(r["compact_sorted"].get<bool>()) << raw.substr(0, 400);
    EXPECT_TRUE(r["orders_sorted"].get<bool>());
    EXPECT_EQ(r["keys"], json::parse(R"(["active","date_cells","dims","font_colors","formula_cells","hidden","names",
                                          "native_kpis","number_formats","origins","typed_cells",
                                          "very_hidden"])"));
    const json& m = r["meta"];
    EXPECT_EQ(m["active"], 1);
    // These lists have one element for each sheet, in sheet order, even where a sheet contributes
    // nothing. "active" and "native_kpis" are left out because they describe the workbook as a
    // whole.
    for (const char* key : {"date_cells", "dims", "font_colors", "formula_cells", "hidden", "names", "number_formats", "origins",
                            "typed_cells", "very_hidden"})
        EXPECT_EQ(m[key].size(), 4u) << key;
    EXPECT_EQ(m["names"], json::parse(R"(["Formats","Model","Hidden","Empty"])"));
    EXPECT_EQ(m["hidden"], json::parse("[false,false,true,false]"));
    EXPECT_EQ(m["very_hidden"], json::parse("[false,false,false,false]"));
    EXPECT_EQ(m["dims"][0], json::parse(R"({"cols":9,"rows":2})"));
    EXPECT_EQ(m["dims"][3], json::parse(R"({"cols":2,"rows":0})"));
    EXPECT_EQ(m["origins"][1], json::parse("[4,2]"));
    EXPECT_EQ(m["typed_cells"][1], json::array()) << "its numbers sit in columns without text";
    EXPECT_EQ(m["date_cells"][0], json::parse("[[0,2],[1,3]]"));
    EXPECT_EQ(m["date_cells"][3], json::array());
    EXPECT_EQ(m["formula_cells"][0], json::parse(R"([[0,3,"=A1*2"]])"));
    // Column 4 takes red from its format, column 5 keeps that red under a bold style without a
    // colour, and column 6 shows the style's blue.
    EXPECT_EQ(m["font_colors"][0], json::parse(R"([[0,4,"#FF0000"],[0,5,"#FF0000"],[0,6,"#0000FF"]])"));
    // Format 4 asks for custom code 7 while the sheet has only one code. The cell is still listed
    // as custom, with an empty code.
    EXPECT_EQ(m["number_formats"][0], json::parse(R"([[0,0,"percentage","0.0%"],[0,1,"custom","#,##0.00 \"kr\""],
        [0,2,"date","yyyy-mm-dd"],[0,7,"custom",""],[1,8,"text","@"]])"));
    // KPI records of every sheet, the hidden one included, with exactly 13 keys.
    const json& kpis = m["native_kpis"];
    // Has to stop the test here, since the first record is read by position below.
    ASSERT_FALSE(kpis.empty());
    std::set<std::string> sheets_seen;
    for (const json& k : kpis) {
        std::vector<std::string> keys;
        // This JSON type keeps its keys sorted, so the comparison proves which keys exist and not
        // their order in the file. The order is covered by the macro's own check.
        for (auto& [key, v] : k.items()) keys.push_back(key);
        EXPECT_EQ(keys, (std::vector<std::string>{"cell", "confidence", "date", "entity", "granularity", "header_cell", "kpi",
                                                  "label_cell", "period", "period_marker", "section", "sheet", "value"}));
        EXPECT_TRUE(k["entity"].is_null());
        EXPECT_TRUE(k["section"].is_null());
        EXPECT_TRUE(k["period_marker"].is_null());
        sheets_seen.insert(k["sheet"].get<std::string>());
    }
    // The formatted and the empty sheet give no records, while hiding a sheet does not keep its
    // figures out.
    EXPECT_EQ(sheets_seen, (std::set<std::string>{"Model", "Hidden"}));
    EXPECT_EQ(kpis[0]["kpi"], "Revenue");
    // Grid cell (1, 2) plus the origin (4, 2) is row 5, column 4 counted from 0, which is E6.
    EXPECT_EQ(kpis[0]["cell"], "E6") << "A1 addresses count the origin";
    EXPECT_EQ(kpis[0]["value"], 100.0);
}

// Compares the whole object as text first, then changes a few fields and looks only for those. The
// section is never set, so its null shows that a missing field keeps its key.
TEST(PythonMeta, KpiObjectsWriteNullsForMissingAndNonFinite) {
    KpiRecord r;
    r.sheet = "S";
    r.cell = "B2";
    r.kpi = "Margin";
    r.entity = "ACME";
    r.label_cell = "A2";
    r.date = "2024-12-31";
    r.period = "FY24";
    r.granularity = "fiscal_year";
    r.period_marker = 'E';
    r.header_cell = "B1";
    // JSON has no notation for NaN or infinity, so both must turn into null and not into text that
    // a strict parser rejects.
    r.value = NAN;
    r.confidence = INFINITY;
    EXPECT_EQ(python_meta_kpi_json(r),
              R"({"cell":"B2","confidence":null,"date":"2024-12-31","entity":"ACME","granularity":"fiscal_year",)"
              R"("header_cell":"B1","kpi":"Margin","label_cell":"A2","period":"FY24","period_marker":"E",)"
              R"("section":null,"sheet":"S","value":null})");
    // A whole number keeps its ".0", so that Python reads it as a float and not as an int.
    r.value = 2.0;
    r.confidence = 0.7;
    // Emptied optionals must be written as null as well: leaving the key out would break readers
    // that expect the same set of keys in each record.
    r.header_cell.reset();
    r.period_marker.reset();
    std::string j = python_meta_kpi_json(r);
    EXPECT_NE(j.find(R"("value":2.0)"), std::string::npos) << j;
    EXPECT_NE(j.find(R"("confidence":0.7,)"), std::string::npos) << j;
    EXPECT_NE(j.find(R"("header_cell":null)"), std::string::npos) << j;
    EXPECT_NE(j.find(R"("period_marker":null)"), std::string::npos) << j;
}

}  // namespace
