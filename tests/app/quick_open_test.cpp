// Quick open on trees made in a temporary folder: the scan's limits and
// skips, the order, the score, and one frame's ranking, selection and keys.
#include <gtest/gtest.h>

#include <fstream>

#include "app/quick_open.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Creates any missing parent folders first, so a test can list nested names such as
// "1/2/3/4/5/deep5.xlsx" flat, then writes one byte.
void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p).put('x');
}

// Keeps the order of the list, so comparing the result checks sorting as well as membership.
// fs::relative resolves symbolic links, so a file wrongly taken through link.csv would show up as
// a second "f.csv".
std::vector<std::string> names_below(const fs::path& root, const std::vector<fs::path>& files) {
    std::vector<std::string> out;
    for (const fs::path& f : files) out.push_back(fs::relative(f, root).string());
    return out;
}

// Builds the state without a scan, so the paths need not exist on disk.
QuickOpenState state_of(std::vector<fs::path> files, std::string query = "", uint64_t selected = 0) {
    QuickOpenState s;
    s.files = std::move(files);
    s.query = std::move(query);
    s.selected = selected;
    return s;
}

}  // namespace

TEST(QuickOpen, ScanTakesSpreadsheetsAndSkipsTheRest) {
    TempDir dir;
    const fs::path& root = dir.path;
    // Extensions match in either case (Report.XLSX, notes.TxT), while skipped folder names are
    // case-sensitive: "Windows" and "target" are left out, "windows" and "Target" are kept.
    // deep5.xlsx sits five folders below the root and is the deepest file taken; one folder
    // further down, deep6.xlsx is not.
    for (const char* f : {"Report.XLSX", "report.xlsx.bak", ".hidden.xlsx", "archive.zip", "notes.TxT", "a.tsv",
                          "b.ods", "c.xls", "d.xlsb", "e.xlsm", "f.csv", "noext", "trailing.", ".csv",
                          "node_modules/in.xlsx", "Windows/in.xlsx", "windows/kept.xlsx", "target/in.csv",
                          "AppData/in.csv", "$RECYCLE.BIN/in.csv", "Target/kept.csv", ".git/in.csv",
                          "1/2/3/4/5/deep5.xlsx", "1/2/3/4/5/6/deep6.xlsx"})
        touch(root / f);
    // linked.xlsx can be reached directly and through zlink; the expected list has it once,
    // because linked folders are not entered. The linked file link.csv is left out too.
    fs::create_directories(root / "elsewhere");
    touch(root / "elsewhere" / "linked.xlsx");
    fs::create_directory_symlink(root / "elsewhere", root / "zlink");
    fs::create_symlink(root / "f.csv", root / "link.csv");
    // A folder that can't be listed must not end the scan: entries sorted after it, such as
    // notes.TxT, are still expected.
    fs::create_directory(root / "locked");
    touch(root / "locked" / "hidden.csv");
    fs::permissions(root / "locked", fs::perms::none);

    Workbook wb = new_workbook_record();
    build_quick_open_index(wb, root);
    // Restored before the first ASSERT, which could return from the test and leave a folder whose
    // contents an ordinary user can't list or delete.
    fs::permissions(root / "locked", fs::perms::owner_all);
    ASSERT_TRUE(wb.quick_open);
    std::vector<std::string> expected = {"1/2/3/4/5/deep5.xlsx", "Report.XLSX",     "Target/kept.csv", "a.tsv",
                                         "b.ods",                "c.xls",           "d.xlsb",          "e.xlsm",
                                         "elsewhere/linked.xlsx", "f.csv",          "notes.TxT",       "windows/kept.xlsx"};
    // Index 10 lies between "f.csv" (9) and "notes.TxT", where "locked" sorts.
    if (geteuid() == 0) expected.insert(expected.begin() + 10, "locked/hidden.csv");  // root reads it anyway
    EXPECT_EQ(names_below(root, wb.quick_open->files), expected);
    EXPECT_TRUE(wb.quick_open->focus_pending);
    EXPECT_EQ(wb.quick_open->query, "");
    EXPECT_EQ(wb.quick_open->selected, 0u);

    // A root that does not exist: an empty list, no failure.
    wb.quick_open->query = "old";
    build_quick_open_index(wb, root / "missing");
    ASSERT_TRUE(wb.quick_open);
    EXPECT_TRUE(wb.quick_open->files.empty());
    EXPECT_EQ(wb.quick_open->query, "") << "a fresh state";
}

TEST(QuickOpen, ScanStopsAt4000) {
    TempDir dir;
    // Ten folders of 500 files make 5000, and no folder reaches 4000 alone, so the limit has to
    // hold across folders.
    for (int f = 0; f < 10; f++)
        for (int i = 0; i < 500; i++) touch(dir.path / ("d" + std::to_string(f)) / (std::to_string(i) + ".csv"));
    std::vector<fs::path> out;
    find_workbook_files(dir.path, 0, out);
    EXPECT_EQ(out.size(), 4000u);
    find_workbook_files(dir.path, 0, out);
    EXPECT_EQ(out.size(), 4000u) << "a full list takes nothing more";
}

TEST(QuickOpen, PathOrderIsByComponents) {
    std::vector<std::pair<const char*, const char*>> less = {
        {"/r/a/z.csv", "/r/a-b/a.csv"},  // "a" < "a-b", although '/' > '-' as bytes
        {"/r/B.csv", "/r/a.csv"},        // bytes: upper case first
        {"/r/a", "/r/a/b.csv"},
    };
    // Both directions are checked, so the sign must flip when the arguments are swapped.
    for (auto [a, b] : less) {
        EXPECT_LT(compare_path_components(a, b), 0) << a << " < " << b;
        EXPECT_GT(compare_path_components(b, a), 0) << b << " > " << a;
    }
    // A doubled slash adds no component, so paths that differ as text still compare equal.
    EXPECT_EQ(compare_path_components("/r//a.csv", "/r/a.csv"), 0);
}

TEST(QuickOpen, FuzzyScore) {
    struct Case {
        const char* query;
        const char* path;
        // Empty means no match, which differs from a score of 0: the empty query matches
        // budget.xlsx with 0.
        std::optional<int32_t> score;
    } cases[] = {
        {"bud", "/x/budget.xlsx", 14},
        {"bud", "/x/q1 budget.xlsx", 9},
        {"bgt", "/x/budget.xlsx", 8},
        {"BUD", "/x/budget.xlsx", 14},
        {"bud", "/x/BUDGET.XLSX", 14},
        {"x", "/x/budget.csv", std::nullopt},  // the folder does not count
        {"tb", "/x/budget.xlsx", std::nullopt},  // in order only
        {"", "/x/budget.xlsx", 0},
        {"", "/", std::nullopt},                // no file name
        {"\xff", "/x/\xff.csv", std::nullopt},  // the name's invalid byte is U+FFFD
    };
    for (const Case& c : cases) EXPECT_EQ(fuzzy_path_score(c.query, c.path), c.score) << c.query << " / " << c.path;
    // The name's length: a point off per full 40 bytes.
    EXPECT_EQ(fuzzy_path_score("a", "/x/" + std::string(35, 'a') + ".csv"), 6) << "39 bytes";
    // The extension counts towards the length: 36 letters and ".csv" make 40 bytes, one point off
    // 6; 76 and ".csv" make 80, two points off.
    EXPECT_EQ(fuzzy_path_score("a", "/x/" + std::string(36, 'a') + ".csv"), 5) << "40 bytes";
    EXPECT_EQ(fuzzy_path_score("a", "/x/" + std::string(76, 'a') + ".csv"), 4) << "80 bytes";
}

TEST(QuickOpen, RankingAndRows) {
    std::vector<fs::path> files;
    // Starting at 1000 keeps every number at four digits, so list order is also name order; 250
    // files exceed the 200 rows shown.
    for (int i = 0; i < 250; i++) files.push_back("/d/f" + std::to_string(1000 + i) + ".csv");
    QuickOpenState empty = state_of(files);
    QuickOpenFrame frame;
    quick_open_frame(empty, {}, frame);
    ASSERT_EQ(frame.rows.size(), 200u) << "an empty query: the first 200 in order";
    for (uint64_t i = 0; i < 200; i++) EXPECT_EQ(frame.rows[i].file_index, i);
    EXPECT_EQ(frame.rows[0].name, "f1000.csv");
    EXPECT_EQ(frame.rows[0].folder, "/d");

    QuickOpenState s = state_of({"/d/q1 budget.xlsx", "/d/other.csv", "/e/budget.xlsx", "/d/budget.csv"}, "BUD");
    // The frame still holds 200 rows from the call above, so the rows must be replaced, not
    // appended to. other.csv has no "b" and drops out; the two names starting with "budget" come
    // before "q1 budget.xlsx", whose match starts later.
    quick_open_frame(s, {}, frame);
    std::vector<uint64_t> order;
    for (const QuickOpenRow& r : frame.rows) order.push_back(r.file_index);
    EXPECT_EQ(order, (std::vector<uint64_t>{2, 3, 0})) << "best first, ties in list order";
    s.query = "bud";
    quick_open_frame(s, {}, frame);
    std::vector<uint64_t> lower;
    for (const QuickOpenRow& r : frame.rows) lower.push_back(r.file_index);
    EXPECT_EQ(lower, order) << "BUD ranks like bud";
}

TEST(QuickOpen, SelectionAndKeys) {
    const std::vector<fs::path> three = {"/d/a1.csv", "/d/a2.csv", "/d/a3.csv"};
    // Both cases with two keys show that Up is applied before Down: at 0, Up stays at 0 and Down
    // gives 1; at 2, Up gives 1 and Down returns to 2. A selection beyond the rows, 7 of three, is
    // pulled back to the last row, 2.
    struct Case {
        const char* what;
        uint64_t selected;
        // The flags are, in order, Up, Down, Enter and Escape.
        QuickOpenKeys keys;
        uint64_t after;
    } cases[] = {
        {"Down at the last row", 2, {false, true, false, false}, 2},
        {"Up at the first row", 0, {true, false, false, false}, 0},
        {"Up and Down in one frame at 0", 0, {true, true, false, false}, 1},
        {"beyond the rows", 7, {}, 2},
        {"Up then Down in one frame at 2", 2, {true, true, false, false}, 2},
    };
    for (const Case& c : cases) {
        QuickOpenState s = state_of(three, "a", c.selected);
        QuickOpenFrame frame;
        quick_open_frame(s, c.keys, frame);
        EXPECT_EQ(s.selected, c.after) << c.what;
        EXPECT_FALSE(frame.open_choice) << c.what;
    }

    // Enter with no matches: nothing, the window stays.
    Workbook wb = new_workbook_record();
    // The last step relies on this: the chosen file is queued in pending_open_requests because the
    // workbook has sheets.
    new_workbook(wb);
    wb.quick_open = state_of(three, "zzz");
    QuickOpenFrame frame;
    quick_open_frame(*wb.quick_open, {false, false, true, false}, frame);
    EXPECT_FALSE(frame.open_choice);
    // quick_open_frame only reports the outcome in the frame; this call applies it to the
    // workbook. It may drop wb.quick_open, so the state must not be dereferenced afterwards
    // without a check.
    finish_quick_open(wb, frame);
    EXPECT_TRUE(wb.quick_open);
    // Escape closes it.
    quick_open_frame(*wb.quick_open, {false, false, false, true}, frame);
    finish_quick_open(wb, frame);
    EXPECT_FALSE(wb.quick_open);
    // Enter on the selected row: the state goes, the file goes to open_path
    // (a workbook with sheets queues it for a new tab).
    wb.quick_open = state_of(three, "", 1);
    // Down is applied before Enter in the same frame: the selection moves from 1 to 2 and Enter
    // takes row 2. With an empty query rows follow the list, so that is file 2, a3.csv.
    quick_open_frame(*wb.quick_open, {false, true, true, false}, frame);
    ASSERT_EQ(frame.open_choice, 2u);
    finish_quick_open(wb, frame);
    EXPECT_FALSE(wb.quick_open);
    ASSERT_EQ(wb.pending_open_requests.size(), 1u);
    EXPECT_EQ(wb.pending_open_requests[0].path, "/d/a3.csv");
}
