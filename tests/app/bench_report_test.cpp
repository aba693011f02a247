/*
 * Tests the --bench report at three levels: single values against stored cells, the text printed
 * by the real program run as a process, and the formula check called directly on workbooks built
 * in memory or loaded from the corpus. The direct checks hand a small job struct to
 * run_with_eval_stack, whose callback fills in the result. The corpus test holds the differences
 * found against lists of accepted cells. It works in both directions: a difference that is not
 * listed fails, and so does a listed cell that no longer differs, so a change to the engine's
 * rules usually means changing the lists too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "app/bench_report.h"
#include "files/load/open_file.h"
#include "formula/eval/eval.h"
#include "model/workbook.h"
#include "support/test_support.h"

namespace {

// The program is started by absolute path, since each run first changes into its own temporary
// folder.
const std::string k_exe = std::string(QX_BINARY_DIR) + "/src/tessarolune";

// A newline at the end of the text adds no empty last line: "a\nb\n" gives two entries. The line
// counts asserted below rely on this.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> v;
    std::stringstream ss(text);
    std::string line;
    while (std::getline(ss, line)) v.push_back(line);
    return v;
}

// Runs --bench in a fresh working folder; returns stdout and checks bench_out.txt equals it.
std::string run_bench(const std::string& file, int* code = nullptr) {
    // The report file lands in the working folder, so a folder for each run keeps an older
    // bench_out.txt from being compared by mistake.
    TempDir cwd;
    std::string out;
    // After the cd a relative file name would be looked up in the temporary folder, so callers
    // pass absolute paths. Error output is merged into the captured text, so anything printed
    // there but not written to bench_out.txt fails the comparison below.
    int rc = run_command("cd '" + cwd.path.string() + "' && '" + k_exe + "' --bench '" + file + "' 2>&1", &out);
    if (code) *code = rc;
    EXPECT_EQ(read_file_text(cwd.path / "bench_out.txt"), out);
    return out;
}

// Stored errors are Text cells holding the error's name, which is why the error results are
// compared with text here. The variables are declared first because the table keeps pointers to
// them.
TEST(BenchCompare, ValuesMatch) {
    Cell n = Cell::make_number(0.333333), big = Cell::make_number(1000000.5), t = Cell::make_text("Abc"),
         div = Cell::make_text("#DIV/0!"), five = Cell::make_number(5), yes = Cell::make_bool(true),
         zero = Cell::make_number(0), no = Cell::make_bool(false), date = Cell::make_datetime(45000);
    // A null pointer stands for no stored cell. The tolerance grows with the value: 1000000 passes
    // against 1000000.5, but 1000002 is 1.5 away and fails. A computed 0 agrees with a text or
    // missing cell, and an empty result with 0, FALSE, text or nothing, but not with 5 or TRUE. An
    // array is judged by its first element, so {5, 1} matches 5, while an array with no elements
    // does not.
    struct { Value ours; const Cell* stored; bool match; } cases[] = {
        {make_number(1.0 / 3), &n, true},
        {make_number(1000000), &big, true},
        {make_number(1000002), &big, false},
        {make_number(1), &yes, true},
        {make_number(0), &t, true},
        {make_number(0), nullptr, true},
        {make_number(45000), &date, true},
        {make_text("aBC"), &t, true},
        {make_text("ab"), &t, false},
        {make_bool(true), &yes, true},
        {make_error(ErrorCode::Div0), &div, true},
        {make_error(ErrorCode::Div0), &five, false},
        {make_error(ErrorCode::NA), nullptr, false},
        {make_empty(), &t, true},
        {make_empty(), &zero, true},
        {make_empty(), &five, false},
        {make_empty(), &no, true},
        {make_empty(), &yes, false},
        {make_empty(), nullptr, true},
        {make_array(1, 2, {make_number(5), make_number(1)}), &five, true},
        {make_array(0, 0, {}), &five, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(values_match(cases[i].ours, cases[i].stored), cases[i].match) << "case " << i;
    // The key is in lower case without the punctuation, so differently written forms of one error
    // can be compared.
    EXPECT_EQ(error_match_key("#DIV/0!"), "div0");
    EXPECT_EQ(error_match_key("#N/A"), "na");
    EXPECT_TRUE(is_volatile_formula("=today()+1"));
    // A name that merely ends in RAND counts as volatile too, and the line above shows that letter
    // case does not matter.
    EXPECT_TRUE(is_volatile_formula("=MYRAND(1)"));
    EXPECT_TRUE(is_volatile_formula("=BDP(\"x\",\"y\")"));
    EXPECT_FALSE(is_volatile_formula("=SUM(A1:A3)"));
}

TEST(BenchReport, MissingFileReportsLoadFailure) {
    // Starts at -1 so that the 0 expected below must come from the run itself: a load failure is
    // told in the report text, not by the exit code.
    int code = -1;
    std::string out = run_bench("/nonexistent/none.xlsx", &code);
    EXPECT_EQ(code, 0);
    auto lines = lines_of(out);
    ASSERT_EQ(lines.size(), 2u) << out;
    EXPECT_EQ(lines[0], "Benchmark: /nonexistent/none.xlsx");
    // Searching backwards from position 0 tests for a prefix only; the wording of the reason after
    // it is left open.
    EXPECT_EQ(lines[1].rfind("  LOAD FAILED: ", 0), 0u) << lines[1];
}

TEST(BenchReport, WorkbookWithoutFormulasLineByLine) {
    TempDir dir;
    // The name must appear whole in the sheet line, followed by the .csv ending, and not be cut to
    // fit a column.
    std::string long_name = "a_sheet_name_longer_than_twenty_eight_chars";
    auto path = dir.path / (long_name + ".csv");
    // Three rows of two columns make 6 cells: 1 and 2 are numeric, and x, y, hello and TRUE are
    // text. The report expects 0 bool, so TRUE from a .csv file stays text.
    write_file_text(path, "x,y\n1,2\nhello,TRUE\n");
    std::string out = run_bench(path.string());
    auto lines = lines_of(out);
    // From the second entry on these are regular expressions. Counts fixed by the input are
    // written out, while times and memory sizes, which change from run to run, are matched by
    // shape only.
    std::vector<std::string> want = {
        "Benchmark: " + path.string(),
        R"(  file size:        0\.00 MB)",
        R"(  sheets:           1)",
        "    - " + long_name + R"(\.csv        3 rows x    2 cols)",
        R"(  total cells:      6)",
        R"(  TOTAL load time:  \d+\.\d{3} s  \(\d+ ms\))",
        R"(  --- memory model \(approx\) ---)",
        R"(  cells: 2 numeric, 4 text \(4 unique\), 0 bool, 0 empty)",
        R"(  TYPED Vec<Vec<Cell>> \(Cell=24B\): \d+\.\d MB  \(backing \d+\.\d \+ text \d+\.\d \+ rows \d+\.\d \+ alloc \d+\.\d\))",
        R"(  OLD Vec<Vec<String>>:  \d+\.\d MB  \(\d+\.\dx bigger; 2 fewer heap allocs now\))",
        R"(  process working set: \d+\.\d MB current, \d+\.\d MB peak)",
        R"(  --- colours ---)",
        R"(  palette 0 formats, 0 coloured cells, \+0\.00 MB style grid)",
        R"(  --- formulas ---)",
        R"(  0 formula cells)",
        R"(  engine: 0 computable \(0 match Excel, 0 differ\), 0 unsupported, 0 reading unsupported)",
        "  differ split: 0 live/volatile \\(TODAY/NOW/RAND/BDP\xE2\x80\xA6\\), 0 we-error-vs-real \\(bug suspects\\), 0 "
        "value-vs-value \\(stale cache / transitive live\\)",
        R"(  full-workbook recompute: \d+ ms)",
        R"(  warm recompute \(cached ASTs\): \d+ ms)",
    };
    // Stops the test on a wrong count, because the loop below indexes both lists by the same
    // number.
    ASSERT_EQ(lines.size(), want.size()) << out;
    for (size_t i = 0; i < want.size(); ++i) {
        // The first line holds a file path, in which dots and other characters would act as
        // pattern syntax, so it is compared as plain text.
        if (i == 0) { EXPECT_EQ(lines[i], want[i]); continue; }
        // The pattern must match the whole line, so extra text at either end fails.
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(want[i]))) << "line " << i << ": " << lines[i];
    }
}

// The callback gets a single untyped pointer, so input and output travel together in this struct.
// The workbook is borrowed and must outlive the call.
struct CheckJob {
    Workbook* wb;
    FormulaCheck result;
};

// Loads a file into a workbook of its own and checks its formulas. A load error marks the test
// failed but does not stop it, so the rest of the corpus is still checked.
FormulaCheck check_file(const std::filesystem::path& file) {
    Workbook wb = new_workbook_record();
    open_file(wb, file);
    EXPECT_FALSE(wb.error_notice) << file << ": " << wb.error_notice.value_or("");
    CheckJob job{&wb, {}};
    // The lambda captures nothing and reaches the job only through its pointer argument. The job
    // lives on this function's stack, and its result is read as soon as the call returns.
    run_with_eval_stack([](void* p) {
        auto* j = (CheckJob*)p;
        j->result = check_workbook_formulas(*j->wb);
    }, &job);
    return job.result;
}

// Cells where our result differs from the stored one on purpose, each group with the rule
// of this engine that makes it so ("file!sheet!cell").
struct AllowedGroup {
    // Printed in the failure message when a listed cell agrees again, so it should explain the
    // difference on its own.
    const char* rule;
    std::vector<const char*> cells;
};
// Each cell is listed singly, so another cell that starts to differ under the same rule still
// fails until it is added. The file part keeps its .xlsx ending, and a sheet name may hold spaces,
// as in "AND XOR OR"; a key that is spelled differently is reported as no longer differing.
const AllowedGroup k_allowed_groups[] = {
    {"arithmetic reads text that is not a number (words, date text, the empty text) as 0 and a Bool as 1 or 0, instead of \"#VALUE!\"",
     {"DATE_AND_TIME_EOMONTH.xlsx!Sheet1!C11",
      "DATE_AND_TIME_EOMONTH.xlsx!Sheet1!C12",
      "MATH_AND_TRIGONOMETRY_EXP_SIGN.xlsx!EXP_SIGN!A28",
      "MATH_AND_TRIGONOMETRY_EXP_SIGN.xlsx!EXP_SIGN!B17",
      "MATH_AND_TRIGONOMETRY_EXP_SIGN.xlsx!EXP_SIGN!B22",
      "MATH_AND_TRIGONOMETRY_EXP_SIGN.xlsx!EXP_SIGN!B23",
      "MATH_AND_TRIGONOMETRY_EXP_SIGN.xlsx!EXP_SIGN!B28",
      "MATH_AND_TRIGONOMETRY_EXP_SIGN.xlsx!EXP_SIGN!B30",
      "MATH_AND_TRIGONOMETRY_EXP_SIGN.xlsx!EXP_SIGN!B31",
      "MATH_AND_TRIGONOMETRY_EXP_SIGN.xlsx!EXP_SIGN!B33",
      "MATH_AND_TRIGONOMETRY_EXP_SIGN.xlsx!EXP_SIGN!B34",
      "MATH_AND_TRIGONOMETRY_EXP_SIGN.xlsx!EXP_SIGN!B41",
      "MATH_AND_TRIGONOMETRY_EXP_SIGN.xlsx!EXP_SIGN!B48",
      "MATH_AND_TRIGONOMETRY_EXP_SIGN.xlsx!EXP_SIGN!B49",
      "MATH_AND_TRIGONOMETRY_EXP_SIGN.xlsx!EXP_SIGN!B50",
      "MATH_AND_TRIGONOMETRY_EXP_SIGN.xlsx!EXP_SIGN!B54",
      "MATH_AND_TRIGONOMETRY_EXP_SIGN.xlsx!EXP_SIGN!C28",
      "MATH_AND_TRIGONOMETRY_EXP_SIGN.xlsx!EXP_SIGN!C31",
      "MATH_AND_TRIGONOMETRY_EXP_SIGN.xlsx!EXP_SIGN!C33",
      "MATH_AND_TRIGONOMETRY_EXP_SIGN.xlsx!EXP_SIGN!C49",
      "MATH_AND_TRIGONOMETRY_EXP_SIGN.xlsx!EXP_SIGN!C50",
      "MATH_AND_TRIGONOMETRY_EXP_SIGN.xlsx!EXP_SIGN!C54",
      "MATH_AND_TRIGONOMETRY_MROUND_TRUNC_INT.xlsx!INT!A36",
      "MATH_AND_TRIGONOMETRY_MROUND_TRUNC_INT.xlsx!INT!B27",
      "MATH_AND_TRIGONOMETRY_MROUND_TRUNC_INT.xlsx!INT!B36",
      "MATH_AND_TRIGONOMETRY_MROUND_TRUNC_INT.xlsx!MROUND!A45",
      "MATH_AND_TRIGONOMETRY_MROUND_TRUNC_INT.xlsx!MROUND!B46",
      "MATH_AND_TRIGONOMETRY_MROUND_TRUNC_INT.xlsx!TRUNC!A45",
      "MATH_AND_TRIGONOMETRY_MROUND_TRUNC_INT.xlsx!TRUNC!B46",
      "MATH_AND_TRIGONOMETRY_MROUND_TRUNC_INT.xlsx!TRUNC!C31",
      "MATH_AND_TRIGONOMETRY_MROUND_TRUNC_INT.xlsx!TRUNC!C45",
      "MATH_AND_TRIGONOMETRY_MROUND_TRUNC_INT.xlsx!TRUNC!C46",
      "MATH_AND_TRIGONOMETRY_ROUND.xlsx!Sheet1!C36",
      "MATH_AND_TRIGONOMETRY_ROUND.xlsx!Sheet1!D36",
      "MATH_AND_TRIGONOMETRY_ROUND.xlsx!Sheet1!E36",
      "TEXT_REPT.xlsx!Sheet1!C11"}},
    {"a range where a number is expected reads as a single value through the scalar rule, not as an array that spills",
     {"MATH_AND_TRIGONOMETRY_ROUND.xlsx!Sheet1!L4",
      "MATH_AND_TRIGONOMETRY_ROUND.xlsx!Sheet1!M4",
      "MATH_AND_TRIGONOMETRY_ROUND.xlsx!Sheet1!N4",
      "MATH_AND_TRIGONOMETRY_ROUND.xlsx!Sheet1!T4",
      "MATH_AND_TRIGONOMETRY_ROUND.xlsx!Sheet1!U4",
      "MATH_AND_TRIGONOMETRY_ROUND.xlsx!Sheet1!V4"}},
    {"AND, OR and XOR read number text as numbers and give \"#VALUE!\" for the texts TRUE and FALSE",
     {"LOGICAL_AND_OR_XOR.xlsx!AND XOR OR!C105",
      "LOGICAL_AND_OR_XOR.xlsx!AND XOR OR!C106",
      "LOGICAL_AND_OR_XOR.xlsx!AND XOR OR!C107",
      "LOGICAL_AND_OR_XOR.xlsx!AND XOR OR!C108",
      "LOGICAL_AND_OR_XOR.xlsx!AND XOR OR!C47",
      "LOGICAL_AND_OR_XOR.xlsx!AND XOR OR!C48",
      "LOGICAL_AND_OR_XOR.xlsx!AND XOR OR!C49",
      "LOGICAL_AND_OR_XOR.xlsx!AND XOR OR!C50",
      "LOGICAL_AND_OR_XOR.xlsx!AND XOR OR!D105",
      "LOGICAL_AND_OR_XOR.xlsx!AND XOR OR!D106",
      "LOGICAL_AND_OR_XOR.xlsx!AND XOR OR!D107",
      "LOGICAL_AND_OR_XOR.xlsx!AND XOR OR!D108",
      "LOGICAL_AND_OR_XOR.xlsx!AND XOR OR!D47",
      "LOGICAL_AND_OR_XOR.xlsx!AND XOR OR!D48",
      "LOGICAL_AND_OR_XOR.xlsx!AND XOR OR!D49",
      "LOGICAL_AND_OR_XOR.xlsx!AND XOR OR!D50",
      "LOGICAL_AND_OR_XOR.xlsx!AND XOR OR!E105",
      "LOGICAL_AND_OR_XOR.xlsx!AND XOR OR!E106",
      "LOGICAL_AND_OR_XOR.xlsx!AND XOR OR!E107",
      "LOGICAL_AND_OR_XOR.xlsx!AND XOR OR!E108",
      "LOGICAL_AND_OR_XOR.xlsx!AND XOR OR!E47",
      "LOGICAL_AND_OR_XOR.xlsx!AND XOR OR!E48",
      "LOGICAL_AND_OR_XOR.xlsx!AND XOR OR!E49",
      "LOGICAL_AND_OR_XOR.xlsx!AND XOR OR!E50"}},
    {"numeric text and booleans count in ranges, an error in a range ends COUNT, MIN and MAX, and a formula cell is never blank",
     {"STATISTICAL_COUNT.xlsx!Sheet1!B11",
      "STATISTICAL_COUNT.xlsx!Sheet1!B16",
      "STATISTICAL_COUNT.xlsx!Sheet1!B23",
      "STATISTICAL_COUNT.xlsx!Sheet1!E11",
      "STATISTICAL_COUNT.xlsx!Sheet1!E13",
      "STATISTICAL_COUNT.xlsx!Sheet1!E16",
      "STATISTICAL_COUNT.xlsx!Sheet1!E17",
      "STATISTICAL_COUNT.xlsx!Sheet1!E23",
      "STATISTICAL_COUNT.xlsx!Sheet1!F11",
      "STATISTICAL_COUNT.xlsx!Sheet1!F13",
      "STATISTICAL_COUNT.xlsx!Sheet1!G17",
      "STATISTICAL_MIN_MAX.xlsx!Sheet1!B2",
      "STATISTICAL_MIN_MAX.xlsx!Sheet1!C2",
      "STATISTICAL_MIN_MAX.xlsx!Sheet1!D2",
      "STATISTICAL_MIN_MAX.xlsx!Sheet1!E2"}},
    {"SEARCH matches its text literally: there are no wildcards",
     {"TEXT_FIND_SEARCH.xlsx!Sheet1!E18",
      "TEXT_FIND_SEARCH.xlsx!Sheet1!E19",
      "TEXT_FIND_SEARCH.xlsx!Sheet1!E20",
      "TEXT_FIND_SEARCH.xlsx!Sheet1!E22",
      "TEXT_FIND_SEARCH.xlsx!Sheet1!E23",
      "TEXT_FIND_SEARCH.xlsx!Sheet1!E24",
      "TEXT_FIND_SEARCH.xlsx!Sheet1!E26",
      "TEXT_FIND_SEARCH.xlsx!Sheet1!E28",
      "TEXT_FIND_SEARCH.xlsx!Sheet1!E29",
      "TEXT_FIND_SEARCH.xlsx!Sheet1!E30",
      "TEXT_FIND_SEARCH.xlsx!Sheet1!E31"}},
    {"a lookup table that is not a range is \"#VALUE!\", and an error range-lookup flag reads as FALSE",
     {"LOOKUP_AND_REFERENCE_HVLOOKUP.xlsx!HLOOKUP!N12",
      "LOOKUP_AND_REFERENCE_HVLOOKUP.xlsx!HLOOKUP!N14",
      "LOOKUP_AND_REFERENCE_HVLOOKUP.xlsx!HLOOKUP!R2",
      "LOOKUP_AND_REFERENCE_HVLOOKUP.xlsx!VLOOKUP!N12",
      "LOOKUP_AND_REFERENCE_HVLOOKUP.xlsx!VLOOKUP!N14"}},
    {"XMATCH has no regular-expression match mode; INDEX then receives \"#N/A\"",
     {"LOOKUP_AND_REFERENCE_XMATCH.xlsx!Sheet1!D6",
      "LOOKUP_AND_REFERENCE_XMATCH.xlsx!Sheet1!D7",
      "LOOKUP_AND_REFERENCE_XMATCH.xlsx!Sheet1!E6",
      "LOOKUP_AND_REFERENCE_XMATCH.xlsx!Sheet1!E7"}},
    {"a range where one value is needed reads its top-left cell (no implicit intersection)",
     {"MATH_AND_TRIGONOMETRY_EXP_SIGN.xlsx!EXP_SIGN!B36",
      "MATH_AND_TRIGONOMETRY_EXP_SIGN.xlsx!EXP_SIGN!C36"}},
    {"CHOOSE evaluates its arguments as values, so a chosen range reaches SUM as one cell",
     {"LOOKUP_AND_REFERENCE_CHOOSE.xlsx!CHOOSE!B11",
      "LOOKUP_AND_REFERENCE_CHOOSE.xlsx!CHOOSE!C11"}},
    {"CONCATENATE joins every cell of a range argument",
     {"TEXT_CONCATENATE.xlsx!Sheet2!B2"}},
    {"DATE gives the serial of any year, month and day it can count, negative serials included",
     {"DATE_AND_TIME_DATE.xlsx!Sheet1!D6"}},
    {"SUMIF takes one criterion; an array of criteria is read through the scalar rule",
     {"MATH_AND_TRIGONOMETRY_SUMIF_array.xlsx!Sheet1!G26"}},
    {"SORT takes at most three arguments (a fourth, by-column flag is a wrong argument count) and orders errors with the other kinds by its own sort order",
     {"LOOKUP_AND_REFERENCE_SORT.xlsx!Sheet1!E1",
      "LOOKUP_AND_REFERENCE_SORT.xlsx!Sheet1!F1"}},
    {"a cell read from the file with an error result holds the error text as Text, which ISERROR does not count",
     {"example.xlsx!Sheet1!D26",
      "example.xlsx!Sheet1!D33"}},
};

// Workbooks where nearly every difference follows one rule.
const std::map<std::string, const char*> k_allowed_files = {
    {"STATISTICAL_COUNTIF.xlsx",
     "criteria follow this engine's rules: number texts compare as numbers, booleans as 1 and 0, error cells and "
     "error criteria never match, formula cells with empty results are not blank"},
    {"templates_gantt_project_tracker.xlsx", "dates computed from TODAY(): the stored values are from the day it was saved"},
    {"templates_invoice.xlsx", "TODAY() and NOW() are live"},
    {"conditional_formatting_cf_tests.xlsx", "dates computed from TODAY(): the stored values are from the day it was saved"},
};

// Turns the groups into one map from cell key to rule for quick lookup. If a key stood in two
// groups, the later rule would replace the earlier one. The rule pointers refer to string
// literals, so they stay valid for the whole run.
std::map<std::string, const char*> allowed_cells() {
    std::map<std::string, const char*> m;
    for (const AllowedGroup& g : k_allowed_groups)
        for (const char* c : g.cells) m[c] = g.rule;
    return m;
}

// Does the same as check_file for a workbook the test has built in memory, which stays with the
// caller.
FormulaCheck check_workbook(Workbook& wb) {
    CheckJob job{&wb, {}};
    run_with_eval_stack([](void* p) {
        auto* j = (CheckJob*)p;
        j->result = check_workbook_formulas(*j->wb);
    }, &job);
    return job.result;
}

// A formula reading one we cannot evaluate, on its own sheet and through others, gets
// "#NAME?" from it: it is listed as reading unsupported, not compared with the stored value.
// Another sheet reads the stored value and is compared.
TEST(BenchReport, FormulasReadingUnsupportedOnesAreNotCompared) {
    Workbook wb = new_workbook_record();
    wb.sheets.push_back(new_sheet("S", 2, 6));
    wb.sheets.push_back(new_sheet("T", 1, 1));
    // The reference is taken only after both sheets are added, since a later push_back could move
    // the sheets and leave it dangling.
    Sheet& s = wb.sheets[0];
    // These go into B1 to F1. LATER is unknown, so B1 cannot be computed; C1 reads it directly and
    // D1 through C1. F1 would turn the error into 0 where 7 is stored, so it shows that a formula
    // which hides the error must be left out of the comparison as well. E1 reads only A1 and stays
    // comparable.
    const std::pair<const char*, double> formulas[] = {
        {"=A1+LATER()", 7}, {"=B1*2", 14}, {"=C1+1", 15}, {"=A1*2", 2}, {"=IFERROR(B1,0)", 7}};
    // Stored "#NAME?" as we give it: its reader saw the same and is compared.
    s.formulas[{1, 0}] = make_shared_text("=NOTKNOWN()");
    // Keys are row and column counted from 0, so this is A2. B2 below asks whether A2 is an error,
    // and TRUE is stored for it, as we compute it too.
    s.grid[1][0] = Cell::make_text("#NAME?");
    s.formulas[{1, 1}] = make_shared_text("=ISERROR(A2)");
    s.grid[1][1] = Cell::make_bool(true);
    s.grid[0][0] = Cell::make_number(1);
    for (uint32_t i = 0; i < std::size(formulas); ++i) {
        // Column 0 holds the plain number in A1, so the first formula goes to column 1, which is
        // B1.
        s.formulas[{0, i + 1}] = make_shared_text(formulas[i].first);
        s.grid[0][i + 1] = Cell::make_number(formulas[i].second);  // as Excel stored them
    }
    // The formulas were put into the map directly, so the revision is raised by hand, here and for
    // the second sheet.
    s.formula_revision += 1;
    wb.sheets[1].formulas[{0, 0}] = make_shared_text("=S!B1*3");
    // 21 is 7 * 3, from the value stored in S!B1. The match shows that a reader on another sheet
    // gets that stored 7 and not our error.
    wb.sheets[1].grid[0][0] = Cell::make_number(21);
    wb.sheets[1].formula_revision += 1;
    FormulaCheck fc = check_workbook(wb);
    // The eight formulas split into 2 unsupported (S!B1 and S!A2), 3 that read an unsupported one
    // and 3 that are compared.
    EXPECT_EQ(fc.unsupported, 2u);
    EXPECT_EQ(fc.reading_unsupported, 3u);
    std::vector<std::string> listed = fc.reading_unsupported_cells;
    // Sorted first, so the test does not depend on the order in which the check lists the cells.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"S!C1", "S!D1", "S!F1"}));
    EXPECT_EQ(fc.computable, 3u);  // S!E1, S!B2 and T!A1
    EXPECT_EQ(fc.matching, 3u);
    // C1 and D1 would show here if they were compared, as an error of ours against a stored
    // number.
    EXPECT_EQ(fc.suspects, 0u);
}

TEST(BenchReport, CorpusAgreesApartFromListedExceptions) {
    const std::map<std::string, const char*> allowed = allowed_cells();
    std::set<std::string> seen;
    size_t files = 0;
    for (const std::filesystem::path& path : corpus_files()) {
        files += 1;
        std::string file = path.filename().string();
        // Runs before the exemption below, so a wholly exempt workbook must still load without an
        // error notice and get through the check.
        FormulaCheck fc = check_file(path);
        // Differences in these workbooks are neither judged nor recorded as seen, so a cell of
        // such a file must not be listed in the groups too: it would fail the last check.
        if (k_allowed_files.count(file)) continue;
        for (const FormulaDifference& d : fc.differences) {
            // Must be built exactly as the listed keys are, for example
            // "TEXT_REPT.xlsx!Sheet1!C11".
            std::string key = file + "!" + d.sheet + "!" + d.cell;
            seen.insert(key);
            EXPECT_TRUE(allowed.count(key)) << key << " " << d.formula << " ours '" << d.ours << "' cached '"
                                              << d.cached << "' kind " << d.kind;
        }
    }
    // With a missing or nearly empty corpus the loop would find no differences to complain about;
    // this makes that case fail.
    EXPECT_GT(files, 30u);
    // The reverse check: a listed cell that gave no difference fails with its rule, so outdated
    // exceptions have to be removed and cannot hide a later change in that cell.
    for (auto& [key, why] : allowed) EXPECT_TRUE(seen.count(key)) << key << " now agrees (" << why << ")";
}

}  // namespace
