// A one-sheet book's rows read in runs on several threads must give the Workbook the
// sheet-by-sheet path gives, formula maps included (entries and their order); where the
// runs cannot read a sheet right they fall back, and the outcome is still the same. The
// shared-formula groups they hand to the formula store give the store the texts give.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "files/load/load_paths_compare.h"
#include "files/load/sheet_runs.h"
#include "files/xlsx_reader_fixture.h"
#include "formula/calc/formula_store.h"
#include "formula/calc/recalc.h"
#include "platform/processor_count.h"

namespace {

// Enough rows for several runs. `odd(r)` may replace a row's markup.
template <class Odd>
std::string big_rows(size_t rows, Odd odd) {
    // The result is only the inside of sheetData. An empty string from `odd` keeps the standard
    // row. Anything else goes in verbatim in place of row r, so it may be a comment, broken markup
    // or a row with another number.
    std::string data;
    for (size_t r = 1; r <= rows; ++r) {
        std::string replaced = odd(r);
        if (!replaced.empty()) {
            data += replaced;
            continue;
        }
        const std::string n = std::to_string(r);
        // Row widths differ on purpose of the modulo tests below: row 1 ends at E, row 5 at F, row
        // 7 at G. Row 105 is the first with all seven columns, since C, F and G come every 3, 5
        // and 7 rows.
        data += "<row r=\"" + n + "\" spans=\"1:6\">";
        data += "<c r=\"A" + n + "\"><v>" + std::to_string(r * 7 % 100) + "</v></c>";
        // The value is an index into the shared strings, 0 or 1, so the book must hold at least
        // the two strings that write_runs_case gives it.
        data += "<c r=\"B" + n + "\" t=\"s\"><v>" + std::to_string(r % 2) + "</v></c>";
        if (r % 3 == 0) data += "<c r=\"C" + n + "\" t=\"inlineStr\"><is><t>in &amp; " + n + "</t></is></c>";
        // This formula cell has no stored value, while the next one has a stored value that does
        // not read as a plain number and a function prefix in its text.
        data += "<c r=\"D" + n + "\"><f>A" + n + "*2+LEN(B" + n + ")</f></c>";
        data += "<c r=\"E" + n + "\"><f>_xlfn.CONCAT(D" + n + ",\"x\")</f><v>1x</v></c>";
        if (r % 5 == 0) data += "<c r=\"F" + n + "\" t=\"b\"><v>1</v></c>";
        if (r % 7 == 0) data += "<c r=\"G" + n + "\" t=\"e\"><v>#DIV/0!</v></c>";
        data += "</row>";
    }
    return data;
}

// The replacement function returns an empty string for each row, so all rows keep their standard
// markup.
std::string big_rows(size_t rows) {
    return big_rows(rows, [](size_t) { return std::string(); });
}

// The number and the cell references inside `cells` are not checked against each other or against
// the place in the data. The out-of-order case relies on this by writing row 3 where row 7000
// belongs.
std::string plain_row(size_t r, const std::string& cells) {
    return "<row r=\"" + std::to_string(r) + "\">" + cells + "</row>";
}

// `data` goes inside sheetData and `before_data` ahead of it. `in_runs` is compared with the
// growth of the sheet_runs_loads counter over one load, so 1 and 0 are exact counts and -1 turns
// the comparison off.
struct RunsCase {
    const char* what;
    std::string data;
    std::string before_data;
    int in_runs;  // 1 read in runs, 0 given way, -1 either (where the cuts fall decides)
};

// The cases spell this number out in dimensions, shared ranges and row tests such as r == 8000, so
// a change here has to be carried into those literals too.
constexpr size_t ROWS = 8000;

// Each case changes the standard rows in one respect. SharedGroupsReachTheFormulaStore picks its
// cases from this table by words in `what`, so those descriptions are more than messages.
std::vector<RunsCase> runs_cases() {
    // G is the widest standard column. Some cases put cells outside this range and still pass it,
    // such as the block in columns H and I.
    const std::string dim = "<dimension ref=\"A1:G8000\"/>";
    return {
        {"values, strings and formulas", big_rows(ROWS), dim, 1},
        {"no dimension", big_rows(ROWS), "", 1},
        {"a dimension that starts past the first cell", big_rows(ROWS), "<dimension ref=\"B2:G8000\"/>", 1},
        {"a dimension of one cell", big_rows(ROWS), "<dimension ref=\"A1\"/>", 1},
        {"formulas above and left of the values",
         big_rows(ROWS, [](size_t r) {
             // Rows 1 and 2 hold formulas without stored values, so the first stored value of the
             // sheet comes only in row 3, below both formulas.
             if (r == 1) return plain_row(1, "<c r=\"A1\"><f>1+1</f></c>");
             if (r == 2) return plain_row(2, "<c r=\"B2\"><f>2</f></c>");
             return std::string();
         }),
         dim, 1},
        {"an empty formula text in a later run",
         big_rows(ROWS, [](size_t r) { return r == 6000 ? plain_row(r, "<c r=\"A6000\"><f></f><v>3</v></c>") : std::string(); }),
         dim, 1},
        {"a data table in a later run",
         big_rows(ROWS, [](size_t r) {
             // The f element has attributes but no text, so the cell brings a value of 2 and no
             // formula text of its own.
             return r == 5000 ? plain_row(r, "<c r=\"A5000\"><f t=\"dataTable\" ref=\"A5000:A5001\" dt2D=\"0\" dtr=\"0\" r1=\"B1\"/><v>2</v></c>")
                              : std::string();
         }),
         dim, 1},
        {"prefixed rows under a sheetData without a prefix",
         [] {
             // The standard rows hold '<' only at the start of tags, as text content is escaped,
             // so a plain scan over the characters is enough to rename each tag.
             std::string d = big_rows(ROWS);
             std::string out;
             for (size_t i = 0; i < d.size(); ++i) {
                 out += d[i];
                 // For a closing tag the index moves past the slash first, so it is not copied
                 // twice: "<row" becomes "<x:row" and "</row>" becomes "</x:row>".
                 if (d[i] == '<') out += d[i + 1] == '/' ? (++i, std::string("/x:")) : std::string("x:");
             }
             return out;
         }(),
         dim, 0},
        {"shared formulas in a later run",
         big_rows(ROWS, [](size_t r) {
             // The anchor carries the text and the next row only the group number. Moved down one
             // row, B6000+1 reads B6001+1 in A6001.
             if (r == 6000) return plain_row(r, "<c r=\"A6000\"><f t=\"shared\" ref=\"A6000:A6001\" si=\"0\">B6000+1</f></c>");
             if (r == 6001) return plain_row(r, "<c r=\"A6001\"><f t=\"shared\" si=\"0\"/></c>");
             return std::string();
         }),
         dim, 1},
        {"a shared group filled down through every run",
         big_rows(ROWS, [](size_t r) {
             // Only row 2 carries the group's text, so cells in later runs depend on an anchor
             // read in the first one. Row 1 is a member too, one row ahead of the anchor. Filling
             // down moves A2 but not $A$1: row 8000 reads A8000*2+$A$1.
             const std::string n = std::to_string(r);
             return plain_row(r, "<c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"B" + n + "\"><f t=\"shared\"" +
                                     (r == 2 ? " ref=\"B2:B8000\"" : "") + " si=\"0\">" + (r == 2 ? "A2*2+$A$1" : "") +
                                     "</f></c><c r=\"C" + n + "\"><f>_xlfn.CONCAT(B" + n + ",\"&lt;row \")</f></c>");
         }),
         dim, 1},
        {"shared cells before their anchor, the group anchored again later",
         big_rows(ROWS, [](size_t r) {
             // Only every 500th row is replaced, which leaves sixteen rows with shared cells
             // spread among standard ones.
             const std::string n = std::to_string(r);
             if (r % 500 != 0) return std::string();
             // Group 1 is anchored at row 3000 and again at 7000; group 2 only at the very end.
             const bool anchor = r == 3000 || r == 7000;
             // The row number is also a constant in the text: A3000+3000 at the first anchor,
             // A7000+7000 at the second. The constant does not move with the cell, so it shows
             // which anchor a member's formula came from.
             std::string f1 = anchor ? "<f t=\"shared\" si=\"1\">A" + n + "+" + n + "</f>" : "<f t=\"shared\" si=\"1\"/>";
             std::string f2 = r == 8000 ? "<f t=\"shared\" si=\"2\">A8000*3</f>" : "<f t=\"shared\" si=\"2\"/>";
             return plain_row(r, "<c r=\"A" + n + "\"><v>1</v></c><c r=\"B" + n + "\">" + f1 + "</c><c r=\"C" + n + "\">" + f2 + "</c>");
         }),
         dim, 1},
        {"a shared block across columns, other formulas inside it, cut by the sheet's edge",
         big_rows(ROWS, [](size_t r) {
             // The block covers only the last 101 rows.
             if (r < 7900) return std::string();
             const std::string n = std::to_string(r);
             const bool anchor = r == 7900;
             return plain_row(r, "<c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"H" + n + "\"><f t=\"shared\" si=\"5\"" +
                                     (anchor ? " ref=\"H7900:I8000\">A7900*2+B1048480+$A$1" : ">") + "</f></c><c r=\"I" + n +
                                     "\">" + (r % 10 == 0 ? "<f>1+2</f>" : "<f t=\"shared\" si=\"5\"/>") + "</c>");
         }),
         dim, 1},
        {"a shared cell whose group has no anchor",
         big_rows(ROWS, [](size_t r) {
             // No cell in the sheet gives group 9 a text, so there is nothing from which B5000's
             // formula could be derived.
             return r == 5000 ? plain_row(r, "<c r=\"A5000\"><v>1</v></c><c r=\"B5000\"><f t=\"shared\" si=\"9\"/></c>") : std::string();
         }),
         dim, 1},
        {"rows without their numbers",
         big_rows(ROWS, [](size_t r) { return r % 2 == 0 ? "<row><c><v>" + std::to_string(r) + "</v></c><c><f>A1</f></c></row>" : std::string(); }),
         dim, 1},
        {"a row far out of order",
         big_rows(ROWS, [](size_t r) { return r == 7000 ? plain_row(3, "<c r=\"A3\"><v>9</v></c><c r=\"G3\"><f>A3</f></c>") : std::string(); }),
         dim, 0},
        {"a position twice in a row",
         big_rows(ROWS, [](size_t r) { return r == 5000 ? plain_row(r, "<c r=\"A5000\"><v>1</v></c><c r=\"A5000\"><f>2</f></c>") : std::string(); }),
         dim, 0},
        {"comments that look like row tags",
         big_rows(ROWS, [](size_t r) { return r % 97 == 0 ? "<!-- <row r=\"1\"> <c r=\"A1\"> --><!-- </sheetData> -->" : std::string(); }),
         dim, -1},
        {"CDATA that holds row tags",
         big_rows(ROWS, [](size_t r) {
             // Inside CDATA the tags are plain text of the cell. A search of the raw bytes for a
             // row start or the end of the data would still find them, which is why the outcome
             // depends on where the cuts fall.
             const std::string n = std::to_string(r);
             return r % 89 == 0 ? plain_row(r, "<c r=\"C" + n + "\" t=\"inlineStr\"><is><t><![CDATA[<row r=\"2\"> </sheetData> <x>]]></t></is></c>")
                                : std::string();
         }),
         dim, -1},
        {"an end of the cell data in the middle, rows after it",
         big_rows(ROWS, [](size_t r) { return r == 4000 ? std::string("</sheetData><sheetData>") : std::string(); }), dim, 0},
        {"broken markup in a later run",
         big_rows(ROWS, [](size_t r) { return r == 7000 ? std::string("<row r=\"7000\"><c r=\"A7000\"><v>1</c></row>") : std::string(); }),
         dim, 0},
        {"a cell beyond the worksheet in a later run",
         big_rows(ROWS, [](size_t r) { return r == 6500 ? plain_row(r, "<c r=\"XFE6500\"><f>1</f><v>1</v></c>") : std::string(); }),
         dim, 1},
    };
}

// Each book has exactly one sheet. The two shared strings answer the indexes 0 and 1 that column B
// of the standard rows uses.
std::filesystem::path write_runs_case(const TempDir& dir, const std::string& file, const RunsCase& c) {
    FixtureBook b;
    b.shared_strings = {"<t>one</t>", "<t>two</t>"};
    FixtureSheet s;
    s.name = "S";
    s.sheet_data = c.data;
    s.before_data = c.before_data;
    b.sheets = {s};
    return write_fixture(dir, file, b);
}

// The LowMemory load is the reference for both faster profiles, with and without a header row.
// Only the Balanced load is also checked for the path it took.
TEST(SheetRuns, LoadsGiveTheSheetBySheetWorkbook) {
    TempDir dir;
    // With a single processor the path check is left out, but the workbooks are still compared.
    const bool threads = processor_count() >= 2;
    std::vector<RunsCase> cases = runs_cases();
    for (size_t i = 0; i < cases.size(); ++i) {
        auto p = write_runs_case(dir, "r" + std::to_string(i) + ".xlsx", cases[i]);
        for (bool header : {false, true}) {
            Workbook plain = load_on_path(p, PerfProfile::LowMemory, header);
            // Read after the reference load and just before the Balanced one, so that the
            // difference counts that one load alone.
            const uint64_t before = sheet_runs_loads();
            Workbook fast = load_on_path(p, PerfProfile::Balanced, header);
            if (threads && cases[i].in_runs >= 0)
                EXPECT_EQ(sheet_runs_loads() - before, (uint64_t)cases[i].in_runs) << cases[i].what;
            expect_same_workbook(fast, plain, cases[i].what);
            expect_same_workbook(load_on_path(p, PerfProfile::MaxSpeed, header), plain, cases[i].what);
        }
    }
}

// The kept store of a sheet loaded in runs, which takes the groups handed over, is the store
// its texts give: each cell's shape, base and run. Returns the cells handed over.
size_t expect_store_of_the_texts(Workbook& wb, const std::string& what) {
    const FormulaStore& kept = kept_formula_store(wb, 0);
    const Sheet& s = wb.sheets[0];
    FormulaStore texts;
    // The empty last argument hands over no groups, so this store comes from the texts alone. It
    // uses the workbook's own cache because the shapes are compared by address below.
    build_formula_store(texts, s, engine_cache(wb.ast_cache), {});
    EXPECT_EQ(kept.cells.size(), texts.cells.size()) << what;
    // A failed size check above does not stop the function, so the loop ends at the shorter list
    // to stay within both.
    for (size_t e = 0; e < std::min(kept.cells.size(), texts.cells.size()); ++e) {
        const StoreCell& a = kept.cells[e];
        const StoreCell& b = texts.cells[e];
        const std::string& text = *s.formulas.entry_at(e).second;
        // Shape numbers are positions in each store's own list and may differ between stores, so
        // the shapes they lead to are compared. NO_STORE_SHAPE is turned into a null pointer
        // first, as it must not be used as an index.
        EXPECT_EQ(a.shape == NO_STORE_SHAPE ? nullptr : kept.shapes[a.shape].get(),
                  b.shape == NO_STORE_SHAPE ? nullptr : texts.shapes[b.shape].get())
            << what << ": " << text;
        EXPECT_TRUE(a.base_row == b.base_row && a.base_col == b.base_col && a.run == b.run) << what << ": " << text;
    }
    return kept.handed_cells;
}

TEST(SheetRuns, SharedGroupsReachTheFormulaStore) {
    if (processor_count() < 2) GTEST_SKIP() << "the runs need two processors";
    TempDir dir;
    std::vector<RunsCase> cases = runs_cases();
    size_t tried = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string what = cases[i].what;
        // The selection goes by the description: a new case with "shared" in it joins this test
        // and must be one that is read in runs.
        if (what.find("shared") == std::string::npos) continue;
        auto p = write_runs_case(dir, "g" + std::to_string(i) + ".xlsx", cases[i]);
        for (bool header : {false, true}) {
            const uint64_t before = sheet_runs_loads();
            Workbook fast = load_on_path(p, PerfProfile::Balanced, header);
            ASSERT_EQ(sheet_runs_loads() - before, 1u) << what;
            // The handed-over groups are checked before recalculation. After it, the results are
            // compared as well, so a wrong shape or base would also show in the values.
            const size_t handed = expect_store_of_the_texts(fast, what);
            // Without its anchor a group's cell is dropped, and no group is handed over.
            if (what.find("no anchor") == std::string::npos) EXPECT_GT(handed, 0u) << what;
            else EXPECT_EQ(handed, 0u) << what;
            Workbook plain = load_on_path(p, PerfProfile::LowMemory, header);
            recalc_all_sheets(fast);
            recalc_all_sheets(plain);
            expect_same_workbook(fast, plain, what + " recalculated");
            ++tried;
        }
    }
    // Five descriptions contain "shared", each loaded with and without a header. The count keeps a
    // renamed case from dropping out unnoticed.
    EXPECT_EQ(tried, 10u);
}

// Damage at random places, and well-formed additions (comments and processing instructions
// that hold row tags, empty rows, a row out of order) at row boundaries: wherever the cuts
// fall and whatever they cut into, the load gives the sheet-by-sheet path's outcome.
TEST(SheetRuns, RandomDamageGivesTheSheetBySheetOutcome) {
    TempDir dir;
    // Every 1000th row has a shared cell in group r % 3, with a text only at multiples of 2000. So
    // group 1 has a member at 1000, its anchor at 4000 and a member at 7000, while group 2 is
    // anchored at 2000 and again at 8000.
    const std::string intact = big_rows(ROWS, [](size_t r) {
        const std::string n = std::to_string(r);
        return r % 1000 == 0 ? plain_row(r, "<c r=\"A" + n + "\"><f t=\"shared\" si=\"" + std::to_string(r % 3) + "\">" +
                                               (r % 2000 == 0 ? "B" + n + "+1" : "") + "</f></c>")
                             : std::string();
    });
    // Mostly unpaired pieces, so one insertion can open a comment, end the data early or close a
    // cell twice. The last is the first byte of a two-byte UTF-8 character without its second.
    const char* inserts[] = {"<!--", "-->", "<![CDATA[", "]]>", "<row r=\"5\">", "</row>", "<c r=\"A1\">", "</c>",
                             "<f>1+1</f>", "\"", "<", "</sheetData>", "<row>", "&amp;", "\xC3"};
    // A fixed seed makes the same 24 files on each run, so the number in a failure message leads
    // back to the same damage.
    std::mt19937 random(20261217);
    const uint64_t before = sheet_runs_loads();
    // Well-formed additions at row boundaries, which the cuts may land next to or inside.
    const char* rows[] = {"<!-- <row r=\"7\"><c r=\"A7\"><f>9</f></c></row> -->",
                          "<?pi <row r=\"2\"><c r=\"B2\"><f>1</f></c> ?>",
                          "<!-- <row r=\"4\"> <![CDATA[ --><!-- ]]> </sheetData> -->",
                          "<row r=\"9\" spans=\"1:2\"/>",
                          "<row r=\"3\"><c r=\"Z3\"><f>A1</f></c></row>"};
    for (int i = 0; i < 24; ++i) {
        std::string data = intact;
        // One to three edits per file. Odd files get only the well-formed additions, even ones
        // only erasures and raw pieces.
        const int edits = 1 + (int)(random() % 3);
        for (int e = 0; e < edits; ++e) {
            // Taken from the current size, because earlier edits have already changed the length.
            const size_t at = random() % data.size();
            if (i % 2) {
                // Searches onward for the next row tag and inserts in front of it. When none
                // follows, the addition goes at the end of the data.
                const size_t row = data.find("<row ", at);
                data.insert(row == std::string::npos ? data.size() : row, rows[random() % (sizeof rows / sizeof *rows)]);
            } else if (random() % 2) {
                // Removes 1 to 40 bytes. Near the end, erase stops at the end of the string.
                data.erase(at, 1 + random() % 40);
            } else {
                data.insert(at, inserts[random() % (sizeof inserts / sizeof *inserts)]);
            }
        }
        // The path taken is not checked file by file, hence -1; only the total after the loop is.
        auto p = write_runs_case(dir, "d" + std::to_string(i) + ".xlsx", {"damaged", data, "<dimension ref=\"A1:G8000\"/>", -1});
        Workbook plain = load_on_path(p, PerfProfile::LowMemory, false);
        expect_same_workbook(load_on_path(p, PerfProfile::Balanced, false), plain, "damage " + std::to_string(i));
    }
    // Well-formed additions mostly keep the runs' path: it must not just fall back to everything.
    if (processor_count() >= 2) EXPECT_GT(sheet_runs_loads() - before, 0u);
}

// The runs count the grid against the cell budget before building it, as the general
// path counts the range: the same refusal, with a limit just under and at the grid's size.
TEST(SheetRuns, CellBudgetRefusesAsTheGeneralRoadDoes) {
    TempDir dir;
    auto p = write_runs_case(dir, "budget.xlsx", {"budget", big_rows(ROWS), "", 1});
    Workbook whole = load_on_path(p, PerfProfile::LowMemory, false);
    // The limits below come from this grid, so a load that was itself refused would make them
    // meaningless.
    ASSERT_FALSE(whole.error_notice);
    uint64_t cells = 0;
    // Rows differ in length, so the size is the sum of the row lengths and not rows times columns.
    for (const auto& row : whole.sheets[0].grid) cells += row.size();
    for (bool header : {false, true})
        for (uint64_t limit : {cells - 1, cells}) {
            // The limit must be set on the record before load_workbook runs, so the workbook is
            // put together here by hand.
            auto load_with = [&](PerfProfile profile) {
                Workbook wb = new_workbook_record();
                wb.perf_profile = profile;
                wb.first_row_is_header = header;
                wb.cell_limit = limit;
                load_workbook(wb, p);
                return wb;
            };
            // Only agreement between the two profiles is asserted, not which limit refuses. With a
            // header the first row leaves the grid, yet the limits stay those counted without one.
            expect_same_workbook(load_with(PerfProfile::Balanced), load_with(PerfProfile::LowMemory),
                                 "limit " + std::to_string(limit) + (header ? " with a header" : ""));
        }
}

}  // namespace
