// The layout loader and applying it to Sheets: workbooks written by LibreOffice,
// openpyxl and gnumeric (tests/files/fixtures), the corpus checked against openpyxl,
// hand-made packages for the missing-part paths, and the threaded road against the
// sequential one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

#include "files/load/apply_layout.h"
#include "files/load/layout_reader.h"
#include "files/load/load_workbook.h"
#include "files/package/inflated_parts.h"
#include "files/package/package_parts.h"
#include "files/xlsx_reader_fixture.h"
#include "model/workbook.h"

namespace {

// Tests how a workbook's layout and formats are read into WorkbookVisuals and then applied to
// Sheets. Some tests load whole files and compare them with fixed numbers or with what openpyxl
// reads. Others run the sequential, threaded and streaming loaders on packages from layout_package
// and compare the results with expect_same_visuals. The last group fills WorkbookVisuals by hand
// and calls apply_workbook_visuals. Two kinds of position meet here: a layout counts from the
// worksheet's first cell, a Sheet's grid from its origin_row and origin_col, both from zero.
std::string fixture(const char* name) { return std::string(QX_SOURCE_DIR) + "/tests/files/fixtures/" + name; }

Workbook loaded(const std::filesystem::path& path, PerfProfile profile = PerfProfile::Balanced) {
    Workbook wb = new_workbook_record();
    // The profile has to be set before the load, which picks its way of reading by it.
    wb.perf_profile = profile;
    load_workbook(wb, path);
    return wb;
}

// The pointer leads into the workbook's own list, so it is good while that workbook lives and its
// list of sheets is not changed. An unknown name gives null.
const Sheet* sheet_named(const Workbook& wb, std::string_view name) {
    for (const Sheet& s : wb.sheets)
        if (s.name == name) return &s;
    return nullptr;
}

// Takes grid positions. Null means either that no format covers the cell or that its id lies past
// the end of the table, so callers assert the pointer before using it.
const CellFormat* format_at(const Sheet& s, uint32_t row, uint32_t col) {
    std::optional<uint16_t> id = cell_format_id_at(s.format_runs, row, col);
    if (!id || *id >= s.cell_formats->size()) return nullptr;
    return &(*s.cell_formats)[*id];
}

const char* WS_OPEN = "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";

// A package whose worksheet parts are given whole (sheetData included).
std::string layout_package(const std::vector<std::pair<std::string, std::string>>& sheets, const std::string& styles = "",
                           std::vector<std::string> omit = {}, std::vector<std::string> states = {}) {
    FixtureBook b;
    for (size_t i = 0; i < sheets.size(); ++i) {
        FixtureSheet s;
        s.name = sheets[i].first;
        if (i < states.size()) s.state = states[i];
        b.sheets.push_back(s);
        // Parts are numbered from 1 in book order, so the second sheet is sheet2.xml, the name a
        // test uses to leave that part out.
        std::string part = "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml";
        // The fixture's own part is held back for each sheet, so the body given here can take its
        // place. For a part named in omit nothing takes its place, and the workbook still lists a
        // sheet whose part is absent.
        b.omit_parts.push_back(part);
        if (std::find(omit.begin(), omit.end(), part) == omit.end())
            b.extra_parts.push_back({part, std::string(WS_OPEN) + sheets[i].second + "</worksheet>"});
    }
    // This also covers parts that are not sheets, such as the relationships or the shared strings.
    for (std::string& o : omit) b.omit_parts.push_back(o);
    // The theme defines accent1 alone, as 112233. Theme index 4 means accent1, so the tabs and the
    // fill that use it show whether the package's theme was read.
    if (std::find(omit.begin(), omit.end(), "xl/theme/theme1.xml") == omit.end())
        b.extra_parts.push_back({"xl/theme/theme1.xml",
                                 "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:themeElements>"
                                 "<a:clrScheme name=\"t\"><a:accent1><a:srgbClr val=\"112233\"/></a:accent1></a:clrScheme>"
                                 "</a:themeElements></a:theme>"});
    b.styles = styles;
    // String 0 is plain and string 1 has formatted runs, so a shared string cell with the value 1
    // is a rich text cell.
    b.shared_strings = {"<t>plain</t>", "<r><rPr><b/><rFont val=\"Arial\"/></rPr><t>rich</t></r><r><t> tail</t></r>"};
    return fixture_bytes(b);
}

// cellXfs: 0 plain, 1 bold, 2 filled.
std::string two_styles() {
    // The first two fills are the ones the format reserves, which puts the solid fill at index 2.
    // Its colour comes from the theme, so it depends on the theme part as well.
    return "<?xml version=\"1.0\"?><styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
           "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font><font><b/><sz val=\"11\"/><name val=\"Arial\"/></font></fonts>"
           "<fills count=\"3\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill>"
           "<fill><patternFill patternType=\"solid\"><fgColor theme=\"4\"/></patternFill></fill></fills>"
           "<cellXfs count=\"3\"><xf fontId=\"0\" fillId=\"0\"/><xf fontId=\"1\" fillId=\"0\" applyFont=\"1\"/>"
           "<xf fontId=\"0\" fillId=\"2\" applyFill=\"1\"/></cellXfs></styleSheet>";
}

// Each sheet gets its own numbers, so layouts swapped between sheets would show. For i = 0, 1, 2
// the rows are 20, 40, 60, the zoom 60, 70, 80, the width 10, 11, 12, and the merge starts at C2,
// C3, C4. Just i = 1 has a tab colour.
std::string three_sheets_body(int i) {
    std::string tab = i == 1 ? "<sheetPr><tabColor theme=\"4\"/></sheetPr>" : "";
    std::string rows;
    for (int r = 1; r <= 20 * (i + 1); ++r)
        rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\" s=\"" + std::to_string(r % 3) +
                "\"><v>1</v></c><c r=\"B" + std::to_string(r) + "\" t=\"s\"><v>" + std::to_string(r % 2) + "</v></c></row>";
    return tab + "<sheetViews><sheetView zoomScale=\"" + std::to_string(60 + i * 10) + "\"/></sheetViews>" +
           "<cols><col min=\"2\" max=\"3\" width=\"" + std::to_string(10 + i) + "\" customWidth=\"1\"/></cols>" +
           "<sheetData>" + rows + "</sheetData><mergeCells><mergeCell ref=\"C" + std::to_string(i + 2) + ":D5\"/></mergeCells>";
}

// Layouts are compared field by field, while cell formats and charts are compared by count and
// rich strings by their keys. A failed assertion here ends this helper but not the test that
// called it.
void expect_same_visuals(const WorkbookVisuals& a, const WorkbookVisuals& b) {
    EXPECT_EQ(a.cell_formats.size(), b.cell_formats.size());
    EXPECT_EQ(a.format_codes, b.format_codes);
    EXPECT_EQ(a.rich_strings.size(), b.rich_strings.size());
    // With equal sizes, finding each key of one side in the other proves that the key sets are the
    // same.
    for (const auto& [k, runs] : a.rich_strings) EXPECT_TRUE(b.rich_strings.count(k)) << k;
    EXPECT_EQ(a.tab_colours, b.tab_colours);
    EXPECT_EQ(a.hidden_sheets, b.hidden_sheets);
    EXPECT_EQ(a.sheet_charts.size(), b.sheet_charts.size());
    ASSERT_EQ(a.sheet_layouts.size(), b.sheet_layouts.size());
    for (const auto& [name, la] : a.sheet_layouts) {
        SCOPED_TRACE(name);
        auto it = b.sheet_layouts.find(name);
        ASSERT_NE(it, b.sheet_layouts.end());
        const SheetLayout& lb = it->second;
        EXPECT_EQ(la.column_widths, lb.column_widths);
        EXPECT_EQ(la.row_heights, lb.row_heights);
        EXPECT_EQ(la.merged_ranges, lb.merged_ranges);
        EXPECT_EQ(la.hidden_columns, lb.hidden_columns);
        EXPECT_EQ(la.hidden_rows, lb.hidden_rows);
        EXPECT_EQ(la.column_outline_levels, lb.column_outline_levels);
        EXPECT_EQ(la.row_outline_levels, lb.row_outline_levels);
        EXPECT_EQ(la.zoom, lb.zoom);
        EXPECT_EQ(la.frozen_rows, lb.frozen_rows);
        EXPECT_EQ(la.frozen_cols, lb.frozen_cols);
        EXPECT_EQ(la.pane_split, lb.pane_split);
        EXPECT_EQ(la.default_column_width, lb.default_column_width);
        EXPECT_EQ(la.default_row_height, lb.default_row_height);
        EXPECT_EQ(la.cell_style_ids, lb.cell_style_ids);
        EXPECT_EQ(la.rich_string_cells, lb.rich_string_cells);
    }
}

// Holds the whole file in memory, the form in which load_workbook_visuals takes a package.
std::shared_ptr<const std::string> shared_bytes(const std::filesystem::path& p) {
    return std::make_shared<const std::string>(read_file_text(p));
}

}  // namespace

// ---------------------------------------------------------------- workbooks from other programs

TEST(LayoutLoad, WorkbooksFromOtherPrograms) {
    struct Program {
        const char* file;
        std::optional<uint16_t> zoom;
        bool rich;  // openpyxl and gnumeric write the rich cell inline
        uint64_t frozen;  // B2 frozen: one row and one column (LibreOffice's copy lost the pane)
    } programs[] = {
        {"lo_styled.xlsx", 100, true, 0},
        {"styled.xlsx", 85, false, 1},
        {"gn_styled.xlsx", 85, false, 1},
    };
    // The expectations do not depend on the profile, so each way of loading must give the same
    // Sheet.
    for (PerfProfile profile : {PerfProfile::Balanced, PerfProfile::LowMemory, PerfProfile::MinMemory}) {
        for (const Program& p : programs) {
            SCOPED_TRACE(std::string(p.file) + " profile " + std::to_string((int)profile));
            Workbook wb = loaded(fixture(p.file), profile);
            ASSERT_FALSE(wb.error_notice) << *wb.error_notice;
            const Sheet* s = sheet_named(wb, "Data & <More>");
            ASSERT_TRUE(s);
            // With the origin at A1, worksheet and grid positions are the same, and the fixed
            // indices below can be read as worksheet rows and columns.
            ASSERT_EQ(s->origin_row, 0u);
            ASSERT_EQ(s->origin_col, 0u);
            EXPECT_EQ(s->tab_colour, rgb(0x10, 0x72, 0xBA));
            EXPECT_EQ(s->zoom, p.zoom);
            EXPECT_EQ(s->frozen_rows, p.frozen);
            EXPECT_EQ(s->frozen_cols, p.frozen);
            ASSERT_GE(s->column_widths.size(), 8u);
            EXPECT_EQ(s->column_widths[1], 140.0f);  // width 20
            // 13 characters at 7 pixels each make 91. This column is also the hidden one, so
            // hiding must not clear its width.
            EXPECT_EQ(s->column_widths[7], 91.0f);
            ASSERT_GE(s->hidden_columns.size(), 8u);
            EXPECT_EQ(s->hidden_columns[7], 1);
            // The flag lists may be shorter than the sheet, so the size is asserted before an
            // index is used.
            ASSERT_GE(s->hidden_rows.size(), 5u);
            EXPECT_EQ(s->hidden_rows[4], 1);
            for (size_t r = 0; r < s->hidden_rows.size(); ++r)
                if (r != 4) EXPECT_EQ(s->hidden_rows[r], 0) << r;
            // Heights turn from points into pixels at 96 to 72, so 30 points become 40.
            ASSERT_GE(s->row_heights->size(), 6u);
            EXPECT_EQ((*s->row_heights)[5], 40.0f);  // 30 points
            ASSERT_GE(s->row_outline_levels.size(), 7u);
            EXPECT_EQ(s->row_outline_levels[5], 1);
            EXPECT_EQ(s->row_outline_levels[6], 2);
            EXPECT_GT(s->default_column_width, 0.0f);

            ASSERT_EQ(s->merged.ranges.size(), 1u);
            // A range is stored under its first cell with its last cell as the value, so this is
            // B3:C4.
            EXPECT_EQ(s->merged.ranges.at(CellKey{2, 1}), (CellKey{3, 2}));
            for (auto [r, c] : {std::pair{2, 1}, {2, 2}, {3, 1}, {3, 2}})
                EXPECT_EQ(merged_span_at(s->merged, r, c), (MergedSpan{2, 1, 3, 2})) << r << "," << c;
            // These are the neighbours above, to the right, below and to the left of the merge.
            for (auto [r, c] : {std::pair{1, 1}, {2, 3}, {4, 2}, {2, 0}}) EXPECT_FALSE(merged_span_at(s->merged, r, c));

            const CellFormat* bold = format_at(*s, 0, 0);
            ASSERT_TRUE(bold);
            EXPECT_TRUE(bold->bold);
            EXPECT_EQ(bold->text_colour, rgb(255, 0, 0));
            const CellFormat* fill = format_at(*s, 0, 1);
            ASSERT_TRUE(fill);
            EXPECT_EQ(fill->fill_colour, rgb(255, 255, 0));
            const CellFormat* wrap = format_at(*s, 0, 6);
            // The wrapped, centred cell is G1.
            ASSERT_TRUE(wrap);
            EXPECT_TRUE(wrap->wrap_text);
            EXPECT_EQ(wrap->align, ALIGN_CENTER);
            // D1's yyyy-mm-dd: the program's own date format, or LibreOffice's spelling of it as a code.
            const CellFormat* date = format_at(*s, 0, 3);
            ASSERT_TRUE(date);
            EXPECT_TRUE(date->number_format.kind == NumberFormatKind::DateTime
                            ? date->number_format.datetime_variant == DATETIME_DATE
                            : date->number_format.kind == NumberFormatKind::Custom && !s->custom_formats.empty());
            EXPECT_FALSE(wb.used_font_ids.empty());

            if (p.rich) {
                ASSERT_EQ(s->rich_text.size(), 1u);
                // The rich cell is A8. Files that write it inline are not expected to fill
                // rich_text, so this part depends on the program.
                const RichTextRuns& runs = s->rich_text.at(CellKey{7, 0});
                ASSERT_TRUE(runs);
                ASSERT_EQ(runs->size(), 2u);
                EXPECT_EQ((*runs)[0].text, "Bold red");
                EXPECT_EQ((*runs)[0].bold, true);
                EXPECT_TRUE((*runs)[1].italic);
                // A font used by a run must be listed too, not just the fonts of the cell formats.
                EXPECT_NE(std::find(wb.used_font_ids.begin(), wb.used_font_ids.end(), *(*runs)[0].font_id),
                          wb.used_font_ids.end());
            }
            const Sheet* second = sheet_named(wb, "Second");
            ASSERT_TRUE(second);
            EXPECT_FALSE(second->tab_colour);
            EXPECT_FALSE(second->hidden);
            EXPECT_TRUE(second->merged.ranges.empty());
            // Both sheets share the one table.
            EXPECT_EQ(second->cell_formats.get(), s->cell_formats.get());
        }
    }
}

// Hidden sheets, tab colours and merges of every corpus workbook, as openpyxl reads them.
TEST(LayoutLoad, CorpusAgreesWithOpenpyxl) {
    // The comparison has nothing to compare with when openpyxl cannot be imported, so the whole
    // test is skipped.
    if (run_command("python3 -c 'import openpyxl' 2>/dev/null") != 0) GTEST_SKIP() << "openpyxl missing";
    std::vector<std::filesystem::path> files = corpus_files();
    ASSERT_FALSE(files.empty());
    // One run of the script reads the whole corpus, which saves starting Python for each file.
    std::string cmd = "python3 " + std::string(QX_SOURCE_DIR) + "/tests/files/peers/openpyxl_layout.py";
    for (const auto& f : files) cmd += " '" + f.string() + "'";
    std::string out;
    ASSERT_EQ(run_command(cmd + " 2>/dev/null", &out), 0) << out;

    // In tab, "-" means no colour and "?" a colour whose value is not compared; other texts are
    // six hexadecimal digits.
    struct Facts {
        bool hidden = false;
        std::string tab;
        std::vector<MergedRange> merges;
        uint64_t frozen_rows = 0, frozen_cols = 0;  // worksheet counts
    };
    // Keyed by file name without its folder, then by sheet name.
    std::map<std::string, std::map<std::string, Facts>> peer;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> f;
        std::istringstream cols(line);
        // Reading up to each tab drops an empty last field. A sheet line with nothing after its
        // last tab would have four fields and be ignored, which is why a missing colour needs the
        // "-" mark.
        for (std::string c; std::getline(cols, c, '\t');) f.push_back(c);
        if (f.size() == 5 && f[0] == "S") {
            peer[f[1]][f[2]].hidden = f[3] == "1";
            peer[f[1]][f[2]].tab = f[4];
        } else if (f.size() == 5 && f[0] == "P") {
            peer[f[1]][f[2]].frozen_rows = std::stoull(f[3]);
            peer[f[1]][f[2]].frozen_cols = std::stoull(f[4]);
        } else if (f.size() == 7 && f[0] == "M") {
            // The four numbers are first row, first column, last row and last column, counted from
            // zero as the origin is, since they are compared with it below.
            peer[f[1]][f[2]].merges.push_back(MergedRange{(uint32_t)std::stoul(f[3]), (uint32_t)std::stoul(f[4]),
                                                          (uint32_t)std::stoul(f[5]), (uint32_t)std::stoul(f[6])});
        }
    }
    // These counts guard against a corpus or a script output that exercises nothing, in which case
    // the loops would pass without a check.
    size_t merges_checked = 0, hidden_checked = 0, frozen_checked = 0;
    for (const auto& path : files) {
        const std::string name = path.filename().string();
        SCOPED_TRACE(name);
        Workbook wb = loaded(path);
        if (wb.error_notice) continue;  // the values readers have their own corpus tests
        // Holds even for a file whose saved active sheet is hidden.
        EXPECT_FALSE(wb.sheets[wb.active_sheet].hidden);
        for (const Sheet& s : wb.sheets) {
            auto it = peer[name].find(s.name);
            if (it == peer[name].end()) continue;  // chart sheets
            const Facts& want = it->second;
            SCOPED_TRACE(s.name);
            // A lone sheet marked hidden is left out of the comparison, because it is also the
            // active sheet and that one must be visible.
            if (wb.sheets.size() > 1 || !want.hidden) EXPECT_EQ(s.hidden, want.hidden);
            hidden_checked += want.hidden;
            if (want.tab == "-") {
                EXPECT_FALSE(s.tab_colour);
            } else if (want.tab == "?") {
                EXPECT_TRUE(s.tab_colour);
            } else if (s.tab_colour) {
                // Room for six digits and the closing zero.
                char hex[8];
                std::snprintf(hex, sizeof hex, "%02X%02X%02X", s.tab_colour->r, s.tab_colour->g, s.tab_colour->b);
                EXPECT_EQ(hex, want.tab);
            } else {
                ADD_FAILURE() << "no tab colour, want " << want.tab;
            }
            // Frozen panes count from the worksheet's first row, the grid from its origin.
            EXPECT_EQ(s.frozen_rows ? s.frozen_rows + s.origin_row : 0, want.frozen_rows);
            // With origin_col 1 and three frozen worksheet columns the grid holds 2, and adding
            // the origin gives 3 again. A grid count of 0 is compared as 0, without the origin.
            EXPECT_EQ(s.frozen_cols ? s.frozen_cols + s.origin_col : 0, want.frozen_cols);
            frozen_checked += want.frozen_rows + want.frozen_cols > 0;
            size_t inside = 0;
            for (const MergedRange& m : want.merges) {
                // A merge that starts above or left of the origin is dropped whole rather than
                // cut, so it is not counted. The test also keeps the unsigned subtractions below
                // from wrapping.
                if (m.first_row < s.origin_row || m.first_col < s.origin_col) continue;
                ++inside;
                uint32_t r0 = m.first_row - s.origin_row, c0 = m.first_col - s.origin_col;
                uint32_t r1 = m.last_row - s.origin_row, c1 = m.last_col - s.origin_col;
                MergedSpan span{r0, c0, r1, c1};
                // Looking up both corners shows that the span is found from its far end as well as
                // from its anchor.
                EXPECT_EQ(merged_span_at(s.merged, r0, c0), span);
                EXPECT_EQ(merged_span_at(s.merged, r1, c1), span);
                ++merges_checked;
            }
            // Equal counts rule out merges that openpyxl does not report.
            EXPECT_EQ(s.merged.ranges.size(), inside);
        }
    }
    EXPECT_GT(merges_checked, 0u);
    EXPECT_GT(hidden_checked, 0u);
    EXPECT_GT(frozen_checked, 0u);
}

TEST(LayoutLoad, CorpusExampleWidthsAndHiddenSheet) {
    std::filesystem::path path = corpus_dir() / "example.xlsx";
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    Workbook wb = loaded(path);
    ASSERT_FALSE(wb.error_notice);
    const Sheet* s = sheet_named(wb, "Sheet1");
    ASSERT_TRUE(s);
    // Checked first because 4 - origin_col is unsigned and would wrap to a huge index.
    ASSERT_LE(s->origin_col, 4u);
    ASSERT_GT(s->column_widths.size(), 4u - s->origin_col);
    // 38.33203125 times 7 is about 268.3, so the column is 268 pixels wide.
    EXPECT_EQ(s->column_widths[4 - s->origin_col], std::round(38.33203125f * 7));  // column E
    const Sheet* hidden = sheet_named(wb, "Hidden");
    ASSERT_TRUE(hidden);
    EXPECT_TRUE(hidden->hidden);
    const Sheet* frozen = sheet_named(wb, "Frozen");
    ASSERT_TRUE(frozen);
    // Frozen at C4: three rows and two columns of the worksheet.
    EXPECT_EQ(frozen->frozen_rows + frozen->origin_row, 3u);
    EXPECT_EQ(frozen->frozen_cols + frozen->origin_col, 2u);
}

// ---------------------------------------------------------------- the paths

TEST(LayoutLoad, ThreadedRoadEqualsSequential) {
    TempDir dir;
    std::filesystem::path p = dir.path / "three.xlsx";
    write_file_text(p, layout_package({{"One", three_sheets_body(0)}, {"Two", three_sheets_body(1)}, {"Three", three_sheets_body(2)}},
                                      two_styles(), {}, {"", "hidden", ""}));
    std::string err;
    // The sequential result is the reference for the other roads, so its own contents are checked
    // first.
    std::optional<WorkbookVisuals> seq = load_workbook_visuals(shared_bytes(p), &err);
    ASSERT_TRUE(seq) << err;
    ASSERT_EQ(seq->sheet_layouts.size(), 3u);
    EXPECT_EQ(seq->hidden_sheets, (std::unordered_set<std::string>{"Two"}));
    EXPECT_EQ(seq->tab_colours.at("Two"), rgb(0x11, 0x22, 0x33));  // accent1 of the package's theme
    EXPECT_EQ(seq->sheet_layouts.at("Three").cell_style_ids.size(), 40u);  // s=1 and s=2 of 60 rows
    // Sheet One has 20 rows, and the 10 odd ones use string 1, the rich one.
    EXPECT_EQ(seq->sheet_layouts.at("One").rich_string_cells.size(), 10u);

    // Workers are limited by the processors and by the three sheets, so 16 processors still give
    // 3. A single processor or streaming uses none.
    struct Case {
        unsigned processors;
        bool streaming;
        size_t workers;
    } cases[] = {{2, false, 2}, {3, false, 3}, {16, false, 3}, {1, false, 0}, {4, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("processors " + std::to_string(c.processors) + (c.streaming ? " streaming" : ""));
        LayoutThreadReport report;
        std::optional<WorkbookVisuals> got = load_layout_thread(p, c.streaming, c.processors, &report);
        ASSERT_TRUE(got);
        EXPECT_EQ(report.workers, c.workers);
        // Equal visuals alone do not prove that the road meant was taken, so the report is checked
        // as well.
        EXPECT_FALSE(report.fell_back);
        expect_same_visuals(*got, *seq);
    }
    std::optional<WorkbookVisuals> streamed = load_workbook_visuals_streaming(p, &err);
    ASSERT_TRUE(streamed) << err;
    expect_same_visuals(*streamed, *seq);
    // Sheets parsed from the load's inflated parts, on one thread and spread over workers.
    for (unsigned processors : {1u, 3u}) {
        SCOPED_TRACE("held parts, processors " + std::to_string(processors));
        // A fresh set for each run, so the count below covers the parts of this load alone.
        InflatedParts held;
        std::optional<WorkbookVisuals> got = load_layout_thread(p, false, processors, nullptr, &held);
        ASSERT_TRUE(got);
        expect_same_visuals(*got, *seq);
        size_t n = 0;
        // Counts just the parts that were inflated successfully.
        for (auto& [index, part] : held.by_index) n += part->ok;
        EXPECT_EQ(n, 4u);  // the three sheets and the shared strings
    }
}

// A load asked to stop: on every road the layout thread gives no result rather than the
// part of the layout it read before its next row.
TEST(LayoutLoad, StopAskedForGivesNoLayout) {
    TempDir dir;
    std::filesystem::path p = dir.path / "three.xlsx";
    write_file_text(p, layout_package({{"One", three_sheets_body(0)}, {"Two", three_sheets_body(1)}, {"Three", three_sheets_body(2)}},
                                      two_styles(), {}, {"", "", ""}));
    std::stop_source stop;
    stop.request_stop();
    for (unsigned processors : {1u, 3u})
        for (bool streaming : {false, true}) {
            SCOPED_TRACE("processors " + std::to_string(processors) + (streaming ? " streaming" : ""));
            // The same call without a stop must succeed first, so the empty result that follows
            // can be put down to the stop.
            ASSERT_TRUE(load_layout_thread(p, streaming, processors, nullptr));
            EXPECT_FALSE(load_layout_thread(p, streaming, processors, nullptr, nullptr, stop.get_token()));
        }
}

TEST(LayoutLoad, MissingParts) {
    TempDir dir;
    // The one cell uses a style, a rich shared string and a sheet with a theme coloured tab, so
    // leaving out a part changes something that can be checked.
    const std::string body = "<sheetPr><tabColor theme=\"4\"/></sheetPr><sheetData><row r=\"1\"><c r=\"A1\" s=\"2\" t=\"s\"><v>1</v></c></row></sheetData>";
    // layouts is the number of sheets whose layout is still read. Just a missing workbook part is
    // an error; the other gaps give a smaller or plainer result.
    struct Case {
        const char* what;
        std::vector<std::string> omit;
        bool styles;
        std::optional<std::string> error;  // of the sequential forms
        size_t layouts;
    } cases[] = {
        {"complete", {}, true, std::nullopt, 3},
        {"no theme", {"xl/theme/theme1.xml"}, true, std::nullopt, 3},
        {"no styles", {}, false, std::nullopt, 3},
        {"no shared strings", {"xl/sharedStrings.xml"}, true, std::nullopt, 3},
        {"no rels", {"xl/_rels/workbook.xml.rels"}, true, std::nullopt, 0},
        {"a missing sheet part", {"xl/worksheets/sheet2.xml"}, true, std::nullopt, 2},
        {"no workbook", {"xl/workbook.xml"}, true, std::string("missing xl/workbook.xml"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = layout_package({{"A", body}, {"B", body}, {"C", body}}, c.styles ? two_styles() : "", c.omit,
                                           {"", "veryHidden", "visible"});
        std::filesystem::path p = dir.path / "m.xlsx";
        write_file_text(p, bytes);
        std::string err;
        // The sequential loader takes the bytes and the threaded one the file, both with the same
        // content.
        std::optional<WorkbookVisuals> seq = load_workbook_visuals(std::make_shared<const std::string>(bytes), &err);
        std::optional<WorkbookVisuals> thr = load_layout_thread(p, false, 4, nullptr);
        // The threaded form gives no result in this case, and its call passes nothing to receive
        // an error text.
        if (c.error) {
            EXPECT_FALSE(seq);
            EXPECT_EQ(err, *c.error);
            EXPECT_FALSE(thr);
            continue;
        }
        ASSERT_TRUE(seq);
        ASSERT_TRUE(thr);
        expect_same_visuals(*thr, *seq);
        // Without the relationships no sheet name leads to a part, so there are no layouts, yet
        // the load succeeds.
        EXPECT_EQ(seq->sheet_layouts.size(), c.layouts);
        // The state is stored in the workbook part, so it is known even when no sheet can be read.
        // veryHidden counts as hidden, and an explicit "visible" does not.
        EXPECT_EQ(seq->hidden_sheets, (std::unordered_set<std::string>{"B"}));
        // Tab colours are stored in the sheet parts, so their number follows the layouts.
        EXPECT_EQ(seq->tab_colours.size(), c.layouts);
        const bool no_theme = c.omit == std::vector<std::string>{"xl/theme/theme1.xml"};
        for (const auto& [name, colour] : seq->tab_colours)
            EXPECT_EQ(colour, no_theme ? rgb(0x4F, 0x81, 0xBD) : rgb(0x11, 0x22, 0x33));  // default accent1 without a theme
        EXPECT_EQ(seq->cell_formats.empty(), !c.styles);
        for (const auto& [name, layout] : seq->sheet_layouts) {
            // Without a style table the cell's s="2" refers to nothing, and no style id is kept.
            EXPECT_EQ(layout.cell_style_ids.size(), c.styles ? 1u : 0u) << name;
            EXPECT_EQ(layout.rich_string_cells.size(), c.omit == std::vector<std::string>{"xl/sharedStrings.xml"} ? 0u : 1u);
        }
        if (c.layouts == 2) EXPECT_FALSE(seq->sheet_layouts.count("B"));
    }
    std::string err;
    // Bytes that are not a package must give a reason along with the empty result.
    EXPECT_FALSE(load_workbook_visuals(std::make_shared<const std::string>("not a zip"), &err));
    EXPECT_FALSE(err.empty());
    EXPECT_FALSE(load_workbook_visuals_streaming(dir.path / "absent.xlsx", &err));
    EXPECT_FALSE(load_layout_thread(dir.path / "absent.xlsx", false));
    EXPECT_FALSE(load_layout_thread(dir.path / "absent.xlsx", true));
}

TEST(LayoutLoad, SheetPartPaths) {
    PackageParts parts;
    parts.folder = "xl";
    // A leading slash counts from the package root, so the folder is not put in front.
    EXPECT_EQ(package_part_path(parts, "/xl/worksheets/sheet2.xml"), "xl/worksheets/sheet2.xml");
    EXPECT_EQ(package_part_path(parts, "worksheets/sheet2.xml"), "xl/worksheets/sheet2.xml");
    EXPECT_EQ(package_part_path(parts, "../x.xml"), "x.xml");  // relative to the workbook's folder
    parts.folder = "book/inner";
    // The ".." takes away "inner" and the "." disappears, leaving book/tabs/s.xml.
    EXPECT_EQ(package_part_path(parts, "../tabs/./s.xml"), "book/tabs/s.xml");
}

// A merge over the whole worksheet: the lookup holds no per-cell entries for it.
TEST(LayoutLoad, WholeSheetMerge) {
    TempDir dir;
    std::filesystem::path p = dir.path / "whole.xlsx";
    write_file_text(p, layout_package({{"All", "<sheetData><row r=\"1\"><c r=\"A1\"><v>5</v></c></row></sheetData>"
                                               "<mergeCells><mergeCell ref=\"A1:XFD1048576\"/><mergeCell ref=\"A1:B2\"/></mergeCells>"}}));
    Workbook wb = loaded(p);
    ASSERT_FALSE(wb.error_notice);
    // A reference into the workbook, so it also shows what the second, direct application does to
    // the sheet.
    const Sheet& s = wb.sheets[0];
    // The later A1:B2 replaces the earlier range of the same anchor.
    ASSERT_EQ(s.merged.ranges.size(), 1u);
    EXPECT_EQ(s.merged.ranges.at(CellKey{0, 0}), (CellKey{1, 1}));

    // Applied by hand with only the whole-sheet range.
    WorkbookVisuals v;
    SheetLayout l;
    // These are the last row and column of a worksheet with 1,048,576 rows and 16,384 columns.
    l.merged_ranges = {{0, 0, 1048575, 16383}};
    v.sheet_layouts["All"] = l;
    apply_workbook_visuals(wb, std::move(v));
    MergedSpan all{0, 0, 1048575, 16383};
    // The range covers over 17 billion cells, far too many for one entry each, so the lookup has
    // to search the range itself.
    EXPECT_TRUE(s.merged.cell_lookup.empty());
    EXPECT_EQ(merged_span_at(s.merged, 0, 0), all);
    EXPECT_EQ(merged_span_at(s.merged, 1048575, 16383), all);
    EXPECT_EQ(merged_span_at(s.merged, 500000, 9000), all);
    // One row past the last must not match.
    EXPECT_FALSE(merged_span_at(s.merged, 1048576, 0));
}

TEST(MergedLookup, SmallAndLargeRanges) {
    MergedCells m;
    m.ranges[{0, 0}] = CellKey{1, 1};             // 4 cells: per-cell entries
    m.ranges[{0, 2}] = CellKey{1048575, 2};       // a whole column: searched
    m.ranges[{10, 4}] = CellKey{10, 16383};       // a row of 16,380 cells: per-cell
    m.ranges[{5, 5}] = CellKey{1000, 100};        // 96,576 cells: searched
    m.ranges[{2000, 0}] = CellKey{2000, 1};
    // The lookup is derived from ranges, so after changing them directly it has to be rebuilt
    // before merged_span_at is asked.
    rebuild_merged_lookup(m);
    EXPECT_EQ(m.large_spans.size(), 2u);
    // Columns 4 to 16383 are 16,380 cells. The two ranges that are searched add no entries.
    EXPECT_EQ(m.cell_lookup.size(), 4u + 16380u + 2u);
    // Positions are 64 bits wide. Row 2^40 cut to 32 bits would be row 0 and would wrongly hit the
    // first range, which the last case checks.
    struct Case {
        uint64_t row, col;
        std::optional<MergedSpan> want;
    } cases[] = {
        {0, 0, MergedSpan{0, 0, 1, 1}},     {1, 1, MergedSpan{0, 0, 1, 1}},
        {2, 0, std::nullopt},               {1048575, 2, MergedSpan{0, 2, 1048575, 2}},
        {3000, 2, MergedSpan{0, 2, 1048575, 2}}, {3000, 3, std::nullopt},
        {10, 16383, MergedSpan{10, 4, 10, 16383}}, {5, 5, MergedSpan{5, 5, 1000, 100}},
        {1000, 100, MergedSpan{5, 5, 1000, 100}}, {1001, 100, std::nullopt},
        {4, 5, std::nullopt},               {2000, 1, MergedSpan{2000, 0, 2000, 1}},
        {2000, 2, MergedSpan{0, 2, 1048575, 2}},  // the column range reaches down here
        {uint64_t(1) << 40, 0, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(merged_span_at(m, c.row, c.col), c.want) << c.row << "," << c.col;
}

// Many mid-sized ranges stay within the total budget of per-cell entries.
TEST(MergedLookup, TotalEntriesBounded) {
    MergedCells m;
    // One entry per cell would need 1000 times 16,384, over 16 million. The ranges lie on even
    // rows, so the rows between them stay free.
    for (uint32_t r = 0; r < 1000; ++r) m.ranges[{r * 2, 0}] = CellKey{r * 2, 16383};
    rebuild_merged_lookup(m);
    EXPECT_LE(m.cell_lookup.size(), MERGED_CELL_ENTRIES_TOTAL);
    // Ranges that no longer fit the budget are searched instead of being dropped.
    EXPECT_FALSE(m.large_spans.empty());
    // The early, middle and late ranges must be found alike, whichever way each of them is held.
    for (uint32_t r : {0u, 500u, 999u}) EXPECT_EQ(merged_span_at(m, r * 2, 7000), (MergedSpan{r * 2, 0, r * 2, 16383})) << r;
    EXPECT_FALSE(merged_span_at(m, 1, 0));
}

// ---------------------------------------------------------------- applying to Sheets

namespace {

Workbook book_of(std::initializer_list<const char*> names, uint64_t rows = 6, uint64_t cols = 5) {
    Workbook wb = new_workbook_record();
    // Starts from an empty list, so the indices used in the tests match the order of the names.
    wb.sheets.clear();
    for (const char* n : names) wb.sheets.push_back(new_sheet(n, rows, cols));
    wb.active_sheet = 0;
    return wb;
}

// Without a font id the format is just bold and adds nothing to the used fonts.
CellFormat bold_format(std::optional<uint16_t> font) {
    CellFormat f;
    f.bold = true;
    f.font_id = font;
    return f;
}

}  // namespace

TEST(ApplyVisuals, GridOriginDropsWhatLiesAboveOrLeft) {
    Workbook wb = book_of({"S"});
    Sheet& s = wb.sheets[0];
    // Subtracting 4 from the rows and 2 from the columns gives the grid position; what would fall
    // below zero is dropped.
    s.origin_row = 4;  // data from C5
    s.origin_col = 2;
    WorkbookVisuals v;
    v.cell_formats = {CellFormat{}, bold_format(3)};
    // String 7 has a single run. String 8, used by one cell below, is left undefined on purpose
    // for the lookup.
    v.rich_strings[7] = std::make_shared<const std::vector<RichTextRun>>(1);
    SheetLayout l;
    l.column_widths = {{1, 50.0f}, {3, 70.0f}, {25, 90.0f}};  // B, D, Z
    l.row_heights = {{2, 30.0f}, {5, 40.0f}};
    // The first two ranges start outside the grid and go. C5:E6 becomes rows 0 to 1 and columns 0
    // to 2.
    l.merged_ranges = {{0, 0, 1, 1}, {1, 1, 2, 3}, {4, 2, 5, 4}};  // A1:B2, B2:D3, C5:E6
    l.hidden_columns = {0, 3};
    l.hidden_rows = {4, 9};
    l.column_outline_levels = {{1, 1}, {4, 2}};
    l.row_outline_levels = {{6, 3}};
    l.cell_style_ids = {{{4, 2}, 1}, {{4, 3}, 1}, {{4, 4}, 1}, {{5, 2}, 0}, {{3, 2}, 1}, {{4, 1}, 1}, {{40, 2}, 1}};
    l.rich_string_cells = {{{4, 2}, 7}, {{5, 3}, 7}, {{6, 4}, 7}, {{3, 3}, 7}, {{5, 4}, 8}};
    v.sheet_layouts["S"] = l;
    apply_workbook_visuals(wb, std::move(v));

    // The layout names no default width, so a sheet with a layout gets 64.
    EXPECT_EQ(s.default_column_width, 64.0f);
    // The width list grows to the last column with a width, 25 - 2 = 23, even though the sheet has
    // 5 columns.
    ASSERT_EQ(s.column_widths.size(), 24u);  // Z is grid column 23
    // Column C has no width of its own, which the list shows as 0. The width for B lies left of
    // the origin and must not end up here.
    EXPECT_EQ(s.column_widths[0], 0.0f);
    EXPECT_EQ(s.column_widths[1], 70.0f);
    EXPECT_EQ(s.column_widths[23], 90.0f);
    // Unlike the widths, the heights cover the sheet's rows even though the last one set is at
    // index 1.
    ASSERT_EQ(s.row_heights->size(), 6u);  // the sheet's own row count
    EXPECT_EQ((*s.row_heights)[1], 40.0f);
    ASSERT_EQ(s.merged.ranges.size(), 1u);
    EXPECT_EQ(s.merged.ranges.at(CellKey{0, 0}), (CellKey{1, 2}));
    for (uint32_t r = 0; r < 2; ++r)
        for (uint32_t c = 0; c < 3; ++c) EXPECT_EQ(merged_span_at(s.merged, r, c), (MergedSpan{0, 0, 1, 2}));
    EXPECT_EQ(s.hidden_columns, (std::vector<uint8_t>{0, 1}));
    // Worksheet rows 4 and 9 become 0 and 5, and the list ends at the last hidden row.
    EXPECT_EQ(s.hidden_rows, (std::vector<uint8_t>{1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(s.column_outline_levels, (std::vector<uint8_t>{0, 0, 2}));
    EXPECT_EQ(s.row_outline_levels, (std::vector<uint8_t>{0, 0, 3}));
    // One run C5:E5 of format 1 and the plain format at C6; B5 and C4 fall outside. C41, an
    // empty cell past the last row, keeps its format.
    ASSERT_EQ(s.format_runs.runs.size(), 3u);
    // The three neighbouring cells with format 1 are joined into one run, which is why both of its
    // ends are asked for.
    EXPECT_EQ(cell_format_id_at(s.format_runs, 0, 0), uint16_t(1));
    EXPECT_EQ(cell_format_id_at(s.format_runs, 0, 2), uint16_t(1));
    EXPECT_EQ(cell_format_id_at(s.format_runs, 1, 0), uint16_t(0));
    // Worksheet row 40 less the origin's 4 is grid row 36.
    EXPECT_EQ(cell_format_id_at(s.format_runs, 36, 0), uint16_t(1));
    // The runs lie on the three grid rows 0, 1 and 36.
    EXPECT_EQ(s.format_runs.row_index.size(), 3u);
    EXPECT_EQ(s.cell_formats->size(), 2u);
    // Three cells share one run list; index 8 has no runs.
    ASSERT_EQ(s.rich_text.size(), 3u);
    // Pointers are compared here, because equal contents would not show that the list is shared.
    EXPECT_EQ(s.rich_text.at(CellKey{0, 0}).get(), s.rich_text.at(CellKey{1, 1}).get());
    EXPECT_EQ(s.rich_text.at(CellKey{2, 2}).get(), s.rich_text.at(CellKey{0, 0}).get());
    EXPECT_EQ(wb.used_font_ids, (std::vector<uint16_t>{3}));
}

// Fills and borders past the values widen the sheet to them; whole-row and whole-column
// formats reach every cell of the used range without a format of its own.
TEST(ApplyVisuals, FormatsBeyondTheValuesAndWholeLines) {
    Workbook wb = book_of({"S"});  // 6 rows, 5 columns
    Sheet& s = wb.sheets[0];
    WorkbookVisuals v;
    // Their places in the table below give the ids used in the layout: 0 plain, 1 fill, 2 border,
    // 3 bold.
    CellFormat fill, border, bold = bold_format(std::nullopt);
    fill.fill_colour = rgb(255, 255, 0);
    // A border on a single side is enough to widen the sheet.
    border.borders[3].style = BORDER_SOLID;
    v.cell_formats = {CellFormat{}, fill, border, bold};
    SheetLayout l;
    l.cell_style_ids = {{{9, 6}, 2}, {{20, 1}, 3}, {{0, 1}, 3}};  // a box at G10; bold alone at B21 shows nothing
    l.row_style_ids = {{11, 1}, {30, 3}};                       // row 12 filled; row 31 bold only
    // The entry holds the first column, the last column and the format id.
    l.column_style_ids = {{1, 1, 2}};                           // column B bordered
    v.sheet_layouts["S"] = l;
    apply_workbook_visuals(wb, std::move(v));
    // The bold formats at rows 21 and 31 draw nothing in empty cells, so they do not stretch the
    // sheet.
    EXPECT_EQ(sheet_row_count(s), 12u) << "to the filled row 12";
    EXPECT_EQ(sheet_column_count(s), 7u) << "to the box in G";
    EXPECT_EQ(cell_format_id_at(s.format_runs, 9, 6), uint16_t(2));
    // This includes column B, so a whole-row format wins over a whole-column one.
    for (uint32_t c = 0; c < 7; ++c) EXPECT_EQ(cell_format_id_at(s.format_runs, 11, c), uint16_t(1)) << c;
    EXPECT_EQ(cell_format_id_at(s.format_runs, 0, 1), uint16_t(3)) << "its own format wins";
    // The loop starts below B1, which has its own format, and stops before row 12, where the row's
    // fill applies.
    for (uint32_t r = 1; r < 11; ++r) EXPECT_EQ(cell_format_id_at(s.format_runs, r, 1), uint16_t(2)) << r;
    EXPECT_EQ(cell_format_id_at(s.format_runs, 3, 2), std::nullopt);
}

TEST(ApplyVisuals, PlainFormatsSheetsAndActiveSheet) {
    // If the active sheet is hidden, a visible one takes over: with A and B hidden it is C, index
    // 2. If the file hides them all, the first sheet is shown and becomes active, since a workbook
    // needs one visible sheet.
    struct Case {
        std::vector<std::string> hidden;
        uint64_t active_before, active_after;
        std::vector<bool> hidden_after;
    } cases[] = {
        {{"A", "B"}, 0, 2, {true, true, false}},
        {{"A", "B", "C"}, 1, 0, {false, true, true}},
        {{"B"}, 0, 0, {false, true, false}},
        {{}, 2, 2, {false, false, false}},
    };
    for (const Case& c : cases) {
        Workbook wb = book_of({"A", "B", "C"});
        wb.active_sheet = c.active_before;
        WorkbookVisuals v;
        // A table with nothing but the default says nothing about a cell, so neither the table nor
        // any runs are kept on the sheet.
        v.cell_formats = {CellFormat{}};  // only the plain default
        for (const std::string& h : c.hidden) v.hidden_sheets.insert(h);
        v.tab_colours["B"] = rgb(1, 2, 3);
        // Entries for a name that no sheet has must be passed over without disturbing the others.
        v.tab_colours["Nowhere"] = rgb(4, 5, 6);
        SheetLayout l;
        l.cell_style_ids = {{{0, 0}, 0}};
        l.merged_ranges = {{0, 0, 0, 1}};
        l.default_column_width = 80;
        v.sheet_layouts["A"] = l;
        v.sheet_layouts["Nowhere"] = l;
        apply_workbook_visuals(wb, std::move(v));
        EXPECT_EQ(wb.active_sheet, c.active_after);
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(wb.sheets[i].hidden, c.hidden_after[i]) << i;
        EXPECT_TRUE(wb.sheets[0].cell_formats->empty());
        EXPECT_TRUE(wb.sheets[0].format_runs.runs.empty());
        // Dropping the plain formats must not drop the rest of the layout.
        EXPECT_EQ(wb.sheets[0].merged.ranges.size(), 1u);
        EXPECT_EQ(wb.sheets[0].default_column_width, 80.0f);
        EXPECT_EQ(wb.sheets[1].default_column_width, 0.0f);  // no layout: left as built
        EXPECT_EQ(wb.sheets[1].tab_colour, rgb(1, 2, 3));
        EXPECT_FALSE(wb.sheets[0].tab_colour);
    }
}

TEST(ApplyVisuals, ChartPlacement) {
    Workbook wb = book_of({"S"});
    Sheet& s = wb.sheets[0];
    s.default_column_width = 64;
    s.default_row_height = 20;
    // Sets neither an end cell nor an extent, so a chart placed from it gets the default 360 by
    // 220 pixels. The offsets are in EMU, at 9525 to a pixel.
    auto anchor_at = [](uint64_t col, uint64_t row, int64_t dx = 0, int64_t dy = 0) {
        ChartAnchor a;
        a.from = ChartAnchorMarker{col, row, dx, dy};
        return a;
    };
    // A result is left, top, right, bottom. An end cell sets the far corner, otherwise the extent
    // does, and each side is at least 60 pixels: an extent of 100 by 50 gives 100 by 60. Positions
    // past the worksheet are held at its last row and column.
    struct Case {
        const char* what;
        ChartAnchor anchor;
        std::vector<uint8_t> hidden_columns;
        ChartRect want;
    } cases[] = {
        {"one cell", anchor_at(2, 1), {}, {128, 20, 128 + 360, 20 + 220}},
        {"offsets", anchor_at(1, 0, 9525 * 10, 9525 * 5), {}, {74, 5, 74 + 360, 5 + 220}},
        {"extent", [&] { ChartAnchor a = anchor_at(0, 0); a.extent = {{9525 * 100, 9525 * 50}}; return a; }(), {}, {0, 0, 100, 60}},
        {"to before from", [&] { ChartAnchor a = anchor_at(4, 4); a.to = ChartAnchorMarker{1, 1, 0, 0}; return a; }(), {},
         {256, 80, 316, 140}},
        {"two cells", [&] { ChartAnchor a = anchor_at(1, 1); a.to = ChartAnchorMarker{4, 6, 0, 0}; return a; }(), {},
         {64, 20, 256, 120}},
        {"hidden columns", [&] { ChartAnchor a = anchor_at(2, 0); a.to = ChartAnchorMarker{5, 4, 0, 0}; return a; }(),
         {1, 0, 0, 1}, {64, 0, 64 + 128, 80}},
        {"beyond the limits", anchor_at(uint64_t(1) << 40, uint64_t(1) << 40), {},
         {64.0f * 16383, 20.0f * 1048575, 64.0f * 16383 + 360, 20.0f * 1048575 + 220}},
        {"a far row costs no walk", anchor_at(0, 4000000000ull), {}, {0, 20.0f * 1048575, 360, 20.0f * 1048575 + 220}},
        {"an extent no larger than the sheet",
         [&] { ChartAnchor a = anchor_at(0, 0); a.extent = {{INT64_MAX, INT64_MIN}}; return a; }(), {},
         {0, 0, 64.0f * 16384, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Replaced for each case, so hidden columns do not carry over. With columns 0 and 3
        // hidden, column 2 starts at 64 and column 5 at 192, which is the 64 + 128 expected.
        s.hidden_columns = c.hidden_columns;
        EXPECT_EQ(place_chart_from_anchor(s, c.anchor), c.want);
    }
    // Without any stored or default size: 130 px columns, 22 px rows.
    {
        Sheet plain = new_sheet("P", 1, 1);
        ChartAnchor two = anchor_at(1, 2);
        two.to = ChartAnchorMarker{4, 12, 0, 0};
        // Left is 1 times 130 and top 2 times 22; right is 4 times 130 and bottom 12 times 22.
        EXPECT_EQ(place_chart_from_anchor(plain, two), (ChartRect{130, 44, 520, 264}));
        EXPECT_EQ(place_chart_from_anchor(plain, anchor_at(1, 2)), (ChartRect{130, 44, 490, 264}));
        ChartAnchor same = anchor_at(1, 2);
        // An end equal to the start would give an empty chart, so the 60 pixel minimum applies on
        // both sides.
        same.to = same.from;
        EXPECT_EQ(place_chart_from_anchor(plain, same), (ChartRect{130, 44, 190, 104}));
        plain.hidden_columns = {0, 1};
        // Column 1 is hidden, so the right edge moves from 520 to 390. The left edge stays,
        // because just column 0 lies before it.
        EXPECT_EQ(place_chart_from_anchor(plain, two), (ChartRect{130, 44, 390, 264})) << "a hidden column counts 0";
        EXPECT_EQ(place_chart_from_anchor(plain, anchor_at(2, 0)).x0, 130);
    }
    // Applied through the visuals, charts of the sheet replace its old ones.
    s.hidden_columns.clear();
    // Old charts outnumber the new ones, so a list that was merely overwritten from the front
    // would be too long.
    s.charts.resize(3);
    WorkbookVisuals v;
    std::vector<ImportedChart> charts(2);
    charts[0].chart.anchor = anchor_at(0, 0);
    // Without an anchor there is nothing to compute from, so the rectangle must come through
    // unchanged.
    charts[1].chart.rect = ChartRect{1, 2, 3, 4};  // no anchor: kept
    v.sheet_charts["S"] = std::move(charts);
    apply_workbook_visuals(wb, std::move(v));
    ASSERT_EQ(s.charts.size(), 2u);
    EXPECT_EQ(s.charts[0].rect, (ChartRect{0, 0, 360, 220}));
    EXPECT_EQ(s.charts[1].rect, (ChartRect{1, 2, 3, 4}));
}
