// Packages laid out as other producers write them: parts found only through the
// relationships, and elements under a namespace prefix of their own choosing.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "files/load/load_workbook.h"
#include "files/package/package_parts.h"
#include "files/package/zip_archive.h"
#include "files/xlsx_reader_fixture.h"
#include "model/workbook.h"

namespace {

using Parts = std::vector<std::pair<std::string, std::string>>;

const char* const k_main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char* const k_rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char* const k_pkg = "http://schemas.openxmlformats.org/package/2006/relationships";

std::string package_bytes(const Parts& parts) {
    ZipWriter w;
    // Entries are written in the order of the list, under exactly the names given, so a test
    // controls the letter case of the zip entry as well as its content.
    for (const auto& p : parts) zip_writer_add(w, p.first, p.second);
    std::string out, err;
    zip_writer_finish(w, out, &err);
    return out;
}

std::string rel(const char* id, const char* type, const std::string& target) {
    // The short type is appended to the relationships namespace, so "styles" becomes that address
    // followed by /styles. The id is what an r:id attribute in the workbook has to match. The
    // element has no prefix and fits only a part that declares the package namespace as its
    // default.
    return std::string("<Relationship Id=\"") + id + "\" Type=\"" + k_rel + "/" + type + "\" Target=\"" + target + "\"/>";
}

// cellXfs 1 is a date: its cells load as date-times only when the styles part is found.
std::string date_styles(const std::string& p) {
    // The prefix comes with its colon. For "x:" the elements start with x: and the last character
    // is cut off to declare xmlns:x; for an empty prefix the same namespace is declared as the
    // default one. Format 14 is a built-in date format, which makes the second xf the date style.
    return "<" + p + "styleSheet xmlns" + (p.empty() ? "" : ":" + p.substr(0, p.size() - 1)) + "=\"" + k_main + "\">" +
           "<" + p + "cellXfs count=\"2\"><" + p + "xf numFmtId=\"0\"/><" + p + "xf numFmtId=\"14\"/></" + p + "cellXfs></" + p +
           "styleSheet>";
}

// The workbook in book/main.xml, sheets in two other folders (one target absolute and
// in another letter case than the zip entry), strings and styles beside the workbook
// under other names.
Parts elsewhere_package() {
    std::string wb = std::string("<workbook xmlns=\"") + k_main + "\" xmlns:r=\"" + k_rel + "\"><sheets>" +
                     "<sheet name=\"First\" sheetId=\"1\" r:id=\"rA\"/><sheet name=\"Second\" sheetId=\"2\" state=\"hidden\" r:id=\"rB\"/>"
                     "</sheets></workbook>";
    // Relative targets start from the folder of the workbook part: tabs/one.xml means
    // book/tabs/one.xml, and ../strings/words.xml means strings/words.xml. The target with a
    // leading slash starts from the package root and has to find data/second.xml although its
    // letters differ in case.
    std::string wb_rels = std::string("<Relationships xmlns=\"") + k_pkg + "\">" + rel("rA", "worksheet", "tabs/one.xml") +
                          rel("rB", "worksheet", "/Data/Second.XML") + rel("rS", "sharedStrings", "../strings/words.xml") +
                          rel("rT", "styles", "look.xml") + "</Relationships>";
    // Each cell depends on another part. A1 holds index 0 into the shared strings, which is
    // "found", and B1 is a plain 45000 that only style 1 turns into a date. The width is set on
    // column 2 alone so that it can be compared with column 1.
    std::string one = std::string("<worksheet xmlns=\"") + k_main + "\"><cols><col min=\"2\" max=\"2\" width=\"30\" customWidth=\"1\"/></cols>" +
                      "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" s=\"1\"><v>45000</v></c></row></sheetData></worksheet>";
    std::string second = std::string("<worksheet xmlns=\"") + k_main + "\"><sheetData><row r=\"2\"><c r=\"C2\"><v>7</v></c></row></sheetData></worksheet>";
    std::string sst = std::string("<sst xmlns=\"") + k_main + "\"><si><t>found</t></si></sst>";
    // The package relationships have to stay first in this list, because the refusal test replaces
    // element 0.
    return {{"_rels/.rels", std::string("<Relationships xmlns=\"") + k_pkg + "\">" + rel("rId1", "officeDocument", "/book/main.xml") +
                                "</Relationships>"},
            {"book/main.xml", wb},
            {"book/_rels/main.xml.rels", wb_rels},
            {"book/tabs/one.xml", one},
            {"data/second.xml", second},
            {"strings/words.xml", sst},
            {"book/look.xml", date_styles("")}};
}

// Every element under the prefix x (no default namespace), relationships under rel.
Parts prefixed_package() {
    std::string wb = std::string("<x:workbook xmlns:x=\"") + k_main + "\" xmlns:rel=\"" + k_rel + "\">" +
                     "<x:workbookPr date1904=\"false\"/><x:sheets><x:sheet name=\"Sheet1\" sheetId=\"1\" rel:id=\"rId1\"/></x:sheets></x:workbook>";
    // These relationships are written out by hand because the rel helper produces elements without
    // a prefix. Their prefix p differs from the x of the workbook, so a reader cannot carry one
    // prefix over from part to part.
    std::string wb_rels = std::string("<p:Relationships xmlns:p=\"") + k_pkg + "\">" +
                          "<p:Relationship Id=\"rId1\" Type=\"" + k_rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>" +
                          "<p:Relationship Id=\"rId2\" Type=\"" + k_rel + "/sharedStrings\" Target=\"sharedStrings.xml\"/>" +
                          "<p:Relationship Id=\"rId3\" Type=\"" + k_rel + "/styles\" Target=\"styles.xml\"/></p:Relationships>";
    // The attributes r, s and t have no prefix although their elements do. C2 is the last cell of
    // the last row, which is how the test finds its formula.
    std::string sheet = std::string("<x:worksheet xmlns:x=\"") + k_main + "\"><x:sheetData><x:row r=\"1\">" +
                        "<x:c r=\"A1\" t=\"s\"><x:v>0</x:v></x:c><x:c r=\"B1\" s=\"1\"><x:v>45000</x:v></x:c></x:row>" +
                        "<x:row r=\"2\"><x:c r=\"C2\"><x:f>1+6</x:f><x:v>7</x:v></x:c></x:row></x:sheetData></x:worksheet>";
    std::string sst = std::string("<x:sst xmlns:x=\"") + k_main + "\"><x:si><x:t>found</x:t></x:si></x:sst>";
    return {{"_rels/.rels", std::string("<p:Relationships xmlns:p=\"") + k_pkg + "\"><p:Relationship Id=\"rId1\" Type=\"" + k_rel +
                                "/officeDocument\" Target=\"xl/workbook.xml\"/></p:Relationships>"},
            {"xl/workbook.xml", wb},
            {"xl/_rels/workbook.xml.rels", wb_rels},
            {"xl/worksheets/sheet1.xml", sheet},
            {"xl/sharedStrings.xml", sst},
            {"xl/styles.xml", date_styles("x:")}};
}

// Both layout tests load the same file once under each profile and expect the same result from all
// four.
const PerfProfile k_profiles[] = {PerfProfile::MaxSpeed, PerfProfile::Balanced, PerfProfile::LowMemory, PerfProfile::MinMemory};

// The pointer refers into the sheets of the workbook and is good only while that vector stays
// unchanged. An unknown name gives null, which the caller checks before use.
const Sheet* sheet_named(const Workbook& wb, const char* name) {
    for (const Sheet& s : wb.sheets)
        if (s.name == name) return &s;
    return nullptr;
}

TEST(PackageParts, WorkbookAndPartsFoundThroughTheRelationships) {
    TempDir dir;
    std::filesystem::path file = dir.path / "elsewhere.xlsx";
    write_file_text(file, package_bytes(elsewhere_package()));
    for (PerfProfile profile : k_profiles) {
        SCOPED_TRACE(testing::Message() << "profile " << (int)profile);
        Workbook wb = new_workbook_record();
        // The profile is set on a new record before loading, so nothing from the previous round
        // can satisfy the checks.
        wb.perf_profile = profile;
        load_workbook(wb, file);
        ASSERT_FALSE(wb.error_notice) << *wb.error_notice;
        ASSERT_EQ(wb.sheets.size(), 2u);
        const Sheet* first = sheet_named(wb, "First");
        const Sheet* second = sheet_named(wb, "Second");
        ASSERT_TRUE(first && second);
        ASSERT_GE(first->grid.size(), 1u);
        ASSERT_GE(first->grid[0].size(), 2u);
        EXPECT_EQ(first->grid[0][0].text(), "found");
        EXPECT_EQ(first->grid[0][1].kind, CellKind::DateTime) << "the styles part was not found";
        ASSERT_GE(first->column_widths.size(), 2u) << "the sheet part's layout was not read";
        // Column B was given width 30 and column A none, so B must come out wider. Comparing the
        // two avoids depending on the unit of the stored widths.
        EXPECT_GT(first->column_widths[1], first->column_widths[0]);
        EXPECT_TRUE(second->hidden);
        ASSERT_GE(second->grid.size(), 1u);
        // The last cell of the last row is C2 whether or not the grid keeps the empty row above
        // it.
        EXPECT_EQ(second->grid.back().back().number, 7.0);
    }
}

TEST(PackageParts, PrefixedElementsAndRelationshipIds) {
    TempDir dir;
    std::filesystem::path file = dir.path / "prefixed.xlsx";
    write_file_text(file, package_bytes(prefixed_package()));
    for (PerfProfile profile : k_profiles) {
        SCOPED_TRACE(testing::Message() << "profile " << (int)profile);
        Workbook wb = new_workbook_record();
        wb.perf_profile = profile;
        load_workbook(wb, file);
        ASSERT_FALSE(wb.error_notice) << *wb.error_notice;
        ASSERT_EQ(wb.sheets.size(), 1u);
        const Sheet& s = wb.sheets[0];
        ASSERT_GE(s.grid.size(), 1u);
        ASSERT_GE(s.grid[0].size(), 2u);
        EXPECT_EQ(s.grid[0][0].text(), "found");
        EXPECT_EQ(s.grid[0][1].kind, CellKind::DateTime) << "the prefixed styles part was not read";
        // The key is built from the last row and last column of the grid, which is where C2 lies;
        // with two rows of three cells it would be row 1, column 2. The size checks above guard
        // the first row before it is indexed.
        auto f = s.formulas.find(CellKey{uint32_t(s.grid.size() - 1), uint32_t(s.grid.back().size() - 1)});
        ASSERT_NE(f, s.formulas.end());
        // The file stores the formula without an equals sign; the loaded text starts with one.
        EXPECT_EQ(*f->second, "=1+6");
    }
}

// A workbook named by no relationship and absent from its usual place is still refused.
TEST(PackageParts, NoWorkbookAnywhereIsRefused) {
    TempDir dir;
    Parts parts = elsewhere_package();
    // Only the package relationship changes, and it now names a part that is absent. The real
    // workbook is still in the zip as book/main.xml, but nothing points to it.
    parts[0].second = std::string("<Relationships xmlns=\"") + k_pkg + "\">" + rel("rId1", "officeDocument", "/book/gone.xml") +
                      "</Relationships>";
    std::filesystem::path file = dir.path / "gone.xlsx";
    write_file_text(file, package_bytes(parts));
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    load_workbook(wb, file);
    ASSERT_TRUE(wb.error_notice);
    EXPECT_NE(wb.error_notice->find("no workbook part"), std::string::npos) << *wb.error_notice;
    // After the refusal there must be one sheet, not the two listed in the package.
    EXPECT_EQ(wb.sheets.size(), 1u);
}

}  // namespace
