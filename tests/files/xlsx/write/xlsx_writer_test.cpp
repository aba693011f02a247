// The package: part order, content types, relationships, names, and the drawing parts of hand-built charts.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "files/package/zip_archive.h"
#include "files/xlsx/write/xlsx_drawing_writer.h"
#include "files/xlsx/write/xlsx_writer.h"
#include "model/sheet.h"

using Parts = std::vector<std::pair<std::string, std::string>>;

// Reads a finished package back as pairs of name and text. They go into a vector because the tests
// check the order of the entries as well as their contents. An entry that cannot be read is
// reported with the archive's message and still added, so the ones after it keep their places.
static Parts unzip(const std::string& bytes) {
    std::string err;
    auto z = zip_open_bytes(std::make_shared<const std::string>(bytes), &err);
    EXPECT_TRUE(z) << err;
    Parts out;
    // EXPECT_TRUE records the failure and carries on, so without this return the loop would use an
    // archive that did not open. The caller gets an empty list.
    if (!z) return out;
    for (uint64_t i = 0; i < zip_entry_count(*z); ++i) {
        std::string text;
        EXPECT_TRUE(zip_read_whole(*z, (int64_t)i, text, &err)) << err;
        out.emplace_back(zip_entry_name(*z, i), text);
    }
    return out;
}

// Keeps the archive order, so comparing the result with a literal list catches a part that was
// added, dropped or moved.
static std::vector<std::string> names_of(const Parts& p) {
    std::vector<std::string> v;
    for (const auto& e : p) v.push_back(e.first);
    return v;
}

// Returns the first entry with this name. An absent part gives a marker text, not a test failure:
// a search for expected markup then fails, but a check that something is not found would pass.
// Such checks therefore need another one that proves the part is there, as the comparisons of the
// name lists do.
static std::string part(const Parts& p, const std::string& name) {
    for (const auto& e : p)
        if (e.first == name) return e.second;
    return "<missing " + name + ">";
}

// The four numbers are two corners in pixels, not a corner and a size. For example (200, 0, 680,
// 300) is 480 by 300 pixels, which the drawing holds as 4572000 by 2857500, at 9525 units to the
// pixel.
static Chart chart_at(float x0, float y0, float x1, float y1) {
    Chart c;
    c.rect = {x0, y0, x1, y1};
    return c;
}

// With no chart and with nullopt for the macro, just the fixed parts and one worksheet remain. The
// first eight entries come before any worksheet, which the test of chart parts relies on when it
// skips them.
TEST(XlsxPackage, OneSheetHasNinePartsInOrder) {
    std::vector<Sheet> sheets{new_sheet("Sheet1", 2, 2)};
    XlsxBytes x = write_xlsx_workbook(sheets, false, std::nullopt);
    ASSERT_FALSE(x.error);
    Parts p = unzip(x.bytes);
    EXPECT_EQ(names_of(p), (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "docProps/core.xml", "docProps/app.xml",
                                                     "xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/styles.xml",
                                                     "xl/theme/theme1.xml", "xl/worksheets/sheet1.xml"}));
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    // A backward search that starts at position 0 can match only there, so this tests for a
    // prefix. The part's name is printed on failure, since the loop covers them all.
    for (const auto& [name, text] : p) EXPECT_EQ(text.rfind(decl, 0), 0u) << name;
    EXPECT_EQ(part(p, "[Content_Types].xml").find("lua"), std::string::npos);
    // The whole part is compared, not searched, so a further property such as a creation time
    // would fail here.
    EXPECT_EQ(part(p, "docProps/core.xml"),
              decl + "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
                     "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
                     "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><dc:creator>Tessarolune</dc:creator>"
                     "<cp:lastModifiedBy>Tessarolune</cp:lastModifiedBy></cp:coreProperties>");
    EXPECT_NE(part(p, "docProps/app.xml").find("<Application>Tessarolune</Application></Properties>"), std::string::npos);
    // Sheets take the first relationship ids, so the styles have rId2 only because there is one
    // sheet. With two sheets rId2 belongs to the second, as the test of the hidden state shows.
    EXPECT_NE(part(p, "xl/_rels/workbook.xml.rels")
                  .find("<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
                        "Target=\"styles.xml\"/>"),
              std::string::npos);
    // A theme, whose accents are the chart palette: peers draw automatic series colours from it.
    EXPECT_NE(part(p, "xl/_rels/workbook.xml.rels")
                  .find("<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme\" "
                        "Target=\"theme/theme1.xml\"/>"),
              std::string::npos);
    EXPECT_NE(part(p, "xl/theme/theme1.xml").find("<a:accent1><a:srgbClr val=\"4472C4\"/></a:accent1>"), std::string::npos);
    // Content types name a part by its absolute path with a leading slash, while the relationship
    // above gives a path relative to the workbook part.
    EXPECT_NE(part(p, "[Content_Types].xml").find("<Override PartName=\"/xl/theme/theme1.xml\""), std::string::npos);
    EXPECT_NE(part(p, "_rels/.rels").find("Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
                                          "core-properties\" Target=\"docProps/core.xml\""),
              std::string::npos);
}

// A workbook needs at least one sheet, so an empty list comes back as an error with no bytes that
// could be saved by mistake.
TEST(XlsxPackage, NoSheetsIsRefused) {
    XlsxBytes x = write_xlsx_workbook({}, false, std::nullopt);
    EXPECT_EQ(x.error, "nothing to save (no sheets)");
    EXPECT_TRUE(x.bytes.empty());
}

// The writer may have to change a sheet's name to suit the format and still keep all names
// distinct. The results match the sheets by position.
TEST(XlsxPackage, FinalSheetNames) {
    struct Case {
        std::vector<std::string> in, out;
    };
    const std::string forty(40, 'x');
    // Forbidden characters become underscores, outer spaces and apostrophes are trimmed, and a
    // name left empty is made from its position, so the second sheet becomes Sheet2. Clashes
    // ignore ASCII case: DATA cannot become DATA_2, which equals Data_2 in that sense, and ends as
    // DATA_3. A suffix counts towards the limit of 31 characters, so the second long name keeps 29
    // letters before its _2.
    const std::vector<Case> cases = {
        {{"Q1/Q2", "Q1:Q2"}, {"Q1_Q2", "Q1_Q2_2"}},
        {{"Data", "Data", "DATA"}, {"Data", "Data_2", "DATA_3"}},
        {{"  'Budget'  ", "''", "   ", "a*b?c[d]e\\f"}, {"Budget", "Sheet2", "Sheet3", "a_b_c_d_e_f"}},
        {{forty, forty}, {std::string(31, 'x'), std::string(29, 'x') + "_2"}},
        {{"\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89"}, {"\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89"}},  // only ASCII case folds
        {{"A\x01" "B", "AB"}, {"AB", "AB_2"}},  // controls go before the check, so escaping cannot make a clash
        {{std::string(40, 'e') + "\xc3\xa9"}, {std::string(31, 'e')}},
    };
    // Suffixes and made-up names depend on the sheets that come before, so each case is passed as
    // one list. The sheets can be 0 by 0 because only their names matter here.
    for (const Case& c : cases) {
        std::vector<Sheet> sheets;
        for (const auto& n : c.in) sheets.push_back(new_sheet(n, 0, 0));
        EXPECT_EQ(final_sheet_names(sheets), c.out);
    }
    // Cut by characters, not bytes.
    std::vector<Sheet> wide{new_sheet(std::string(20, 'a') + std::string(15 * 2, '\0'), 0, 0)};
    std::string accented;
    for (int i = 0; i < 35; ++i) accented += "\xc3\xa9";
    wide[0].name = accented;
    // 35 characters of two bytes each are cut to 31, which is 62 bytes. A cut at 31 bytes would
    // keep 15 characters and half of the sixteenth, which is not valid UTF-8.
    EXPECT_EQ(final_sheet_names(wide)[0].size(), 62u);
}

// Sheet names go into XML attributes and must be escaped there, while the macro is a plain file of
// its own and must not be.
TEST(XlsxPackage, WorkbookPartHiddenStateAndMacro) {
    std::vector<Sheet> sheets{new_sheet("One", 1, 1), new_sheet("Two & <b>", 1, 1)};
    sheets[1].hidden = true;
    XlsxBytes x = write_xlsx_workbook(sheets, false, std::string_view(""));
    ASSERT_FALSE(x.error);
    Parts p = unzip(x.bytes);
    // Only the hidden sheet carries a state attribute. Sheet ids and relationship ids both count
    // from 1 in sheet order.
    EXPECT_NE(part(p, "xl/workbook.xml")
                  .find("<sheets><sheet name=\"One\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Two &amp; &lt;b&gt;\" sheetId=\"2\" "
                        "state=\"hidden\" r:id=\"rId2\"/></sheets>"),
              std::string::npos);
    // The macro's type is declared for the extension lua, not for its path, and only when a macro
    // is passed: the one-sheet test finds no mention of lua.
    EXPECT_NE(part(p, "[Content_Types].xml").find("<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                                                  "<Default Extension=\"lua\" ContentType=\"application/x-lua\"/>"),
              std::string::npos);
    EXPECT_EQ(names_of(p).back(), "xl/lua/macro.lua");
    EXPECT_EQ(part(p, "xl/lua/macro.lua"), "");
    // The text holds characters that XML would escape. They have to come back byte for byte, or
    // the macro would no longer be the same program.
    x = write_xlsx_workbook(sheets, false, std::string_view("set(1,1,\"<&>\")\n"));
    EXPECT_EQ(part(unzip(x.bytes), "xl/lua/macro.lua"), "set(1,1,\"<&>\")\n");
}

// An anchor is found by walking columns and rows from the grid's origin and subtracting their
// sizes until the point falls inside one. What is left over becomes the offset, in units of 9525
// to the pixel.
TEST(XlsxDrawing, AnchorCellWalksTheGridGeometry) {
    Sheet s = new_sheet("S", 10, 10);
    ChartAnchorCell a = chart_anchor_cell(s, 200, 0);
    EXPECT_EQ(a.col, 1u);
    // 666750 is 70 pixels: the point at 200 lies 70 beyond the first column, which has the default
    // width of 130.
    EXPECT_EQ(a.col_offset, 666750);
    EXPECT_EQ(a.row, 0u);
    // Flags go by column index, and columns past the end of the list count as visible. With column
    // 0 hidden, column 1 covers 0 to 130, so the point at 200 now falls 70 pixels into column 2.
    s.hidden_columns = {1};
    a = chart_anchor_cell(s, 200, 50);
    EXPECT_EQ(a.col, 2u);
    EXPECT_EQ(a.col_offset, 70 * 9525);
    EXPECT_EQ(a.row, 2u);  // 22 px rows
    EXPECT_EQ(a.row_offset, 6 * 9525);
    // The grid has one row and one column, but the walk goes on past its edge. Widths below the
    // minimum are raised: two columns of 32 take 64 of the 70 pixels and leave 6. Row 0 counts as
    // 18 and the hidden row 1 as nothing, so 20 leaves 2 in row 2.
    Sheet n = new_sheet("N", 1, 1);
    n.column_widths = {20, 20, 20};
    *n.row_heights = {10, 10};
    n.hidden_rows = {0, 1};
    a = chart_anchor_cell(n, 70, 20);
    EXPECT_EQ(a.col, 2u);  // 20 px columns walk as 32
    EXPECT_EQ(a.col_offset, 6 * 9525);
    EXPECT_EQ(a.row, 2u);  // 18 px minimum, hidden row 0 high
    EXPECT_EQ(a.row_offset, 2 * 9525);
    // Points left of or above the grid are held at the first cell with no offset, since an anchor
    // cannot be negative.
    a = chart_anchor_cell(n, -5, -5);
    EXPECT_EQ(a.col, 0u);
    EXPECT_EQ(a.col_offset, 0);
    // Far points stop at the last cell of a worksheet, counted from zero: 16384 columns and
    // 1048576 rows. The walk is bounded by this however large the coordinate is.
    a = chart_anchor_cell(n, 1e12f, 1e12f);
    EXPECT_EQ(a.col, 16383u);
    EXPECT_EQ(a.row, 1048575u);
    // Converting NaN or a value out of range to an integer is undefined in C++, so both cases need
    // a result of their own: zero for NaN and the largest integer for a huge size.
    EXPECT_EQ(emu_from_pixels(NAN), 0);
    EXPECT_EQ(emu_from_pixels(1e30f), INT64_MAX);
}

// The same chart is written three times with more of its settings filled in, to show which
// elements appear and where. Searching for long runs of markup also fixes the order of the
// elements, which the chart schema prescribes.
TEST(XlsxDrawing, ChartPartEnvelope) {
    Chart c = chart_at(0, 0, 480, 300);
    std::string x = write_chart_part(c, "S!", {});
    // Without a title the chart must say so with autoTitleDeleted set to 1, because a program may
    // otherwise make up a title from the data.
    EXPECT_NE(x.find("<c:chart><c:autoTitleDeleted val=\"1\"/><c:plotArea><c:layout/><c:barChart>"), std::string::npos) << x;
    EXPECT_NE(x.find("</c:plotArea><c:legend><c:legendPos val=\"r\"/><c:overlay val=\"0\"/></c:legend><c:plotVisOnly val=\"1\"/>"
                     "<c:dispBlanksAs val=\"gap\"/></c:chart></c:chartSpace>"),
              std::string::npos) << x;
    EXPECT_EQ(x.find("<c:title>"), std::string::npos);

    c.title = "Sales & <costs>";
    // A scale this close to 1 counts as unscaled, so no text properties are written and the
    // reading program keeps its own size.
    c.title_scale = 1.0004f;
    c.show_legend = false;
    x = write_chart_part(c, "S!", {});
    EXPECT_NE(x.find("<c:title><c:tx><c:rich><a:bodyPr/><a:lstStyle/><a:p><a:r><a:t>Sales &amp; &lt;costs&gt;</a:t></a:r></a:p>"
                     "</c:rich></c:tx><c:overlay val=\"0\"/></c:title><c:autoTitleDeleted val=\"0\"/>"),
              std::string::npos) << x;
    EXPECT_EQ(x.find("<c:legend>"), std::string::npos);
    EXPECT_EQ(x.find("<c:txPr>"), std::string::npos);

    c.title_scale = 1.5f;
    c.show_legend = true;
    c.legend_position = LEGEND_BOTTOM;
    // Sizes are in hundredths of a point. The title's 1.5 gives 2100, or 21 points from a base of
    // 14, while this tiny scale ends at 100, the smallest size that DrawingML allows.
    c.legend_scale = 0.05f;
    c.title_offset = ChartPoint{0.25f, 0.5f};
    // The rectangle holds two corners as fractions of the chart, but the file wants a position and
    // a size. The width is 0.75 - 0.25 = 0.5, and the height of 1.5 - 0.2 = 1.3 is capped at 1.
    c.plot_area = ChartRect{0.25f, 0.2f, 0.75f, 1.5f};
    // A linked title is written as a reference with the title text as its cached value. The
    // indices count from zero and the shift {1, 0} adds one to the first, so 2 and 2 are written
    // as $C$3.
    c.title_link = ChartRange{1, 2, 1, 2};
    // The sheet prefix arrives already quoted for use in a formula. Its apostrophes are then
    // escaped once more for XML.
    x = write_chart_part(c, "'O''Brien'!", {1, 0});
    EXPECT_NE(x.find("<c:tx><c:strRef><c:f>&apos;O&apos;&apos;Brien&apos;!$C$3</c:f><c:strCache><c:ptCount val=\"1\"/>"
                     "<c:pt idx=\"0\"><c:v>Sales &amp; &lt;costs&gt;</c:v></c:pt></c:strCache></c:strRef></c:tx>"
                     "<c:layout><c:manualLayout><c:xMode val=\"edge\"/><c:yMode val=\"edge\"/><c:x val=\"0.2500\"/><c:y val=\"0.5000\"/>"
                     "</c:manualLayout></c:layout><c:overlay val=\"0\"/><c:txPr><a:bodyPr/><a:lstStyle/><a:p><a:pPr>"
                     "<a:defRPr sz=\"2100\"/></a:pPr><a:endParaRPr/></a:p></c:txPr></c:title>"),
              std::string::npos) << x;
    EXPECT_NE(x.find("<c:plotArea><c:layout><c:manualLayout><c:layoutTarget val=\"inner\"/><c:xMode val=\"edge\"/>"
                     "<c:yMode val=\"edge\"/><c:x val=\"0.2500\"/><c:y val=\"0.2000\"/><c:w val=\"0.5000\"/><c:h val=\"1.0000\"/>"),
              std::string::npos) << x;
    EXPECT_NE(x.find("<c:legend><c:legendPos val=\"b\"/><c:overlay val=\"0\"/><c:txPr><a:bodyPr/><a:lstStyle/><a:p><a:pPr>"
                     "<a:defRPr sz=\"100\"/>"),
              std::string::npos) << x;
}

// Three sheets, charts on the second (two) and third (one): numbering runs on
// across the workbook, names and ids restart per drawing.
TEST(XlsxDrawing, PartsOrderIdsAndOverrides) {
    std::vector<Sheet> sheets{new_sheet("First", 3, 3), new_sheet("Second", 3, 3), new_sheet("Third", 5, 3)};
    // These corners put the first chart 70 pixels into column 1, and the second at the top of grid
    // row 2.
    sheets[1].charts.push_back(chart_at(200, 0, 680, 300));
    sheets[1].charts.push_back(chart_at(0, 44, 100, 144));
    sheets[2].charts.push_back(chart_at(10, 70, 110, 170));
    XlsxBytes x = write_xlsx_workbook(sheets, true, std::nullopt);
    ASSERT_FALSE(x.error) << *x.error;
    Parts p = unzip(x.bytes);
    std::vector<std::string> names = names_of(p);
    // After the eight fixed parts come all worksheets, then one group for each sheet with charts:
    // the sheet's relationships, its charts, the drawing and the drawing's relationships.
    EXPECT_EQ(std::vector<std::string>(names.begin() + 8, names.end()),
              (std::vector<std::string>{"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "xl/worksheets/sheet3.xml",
                                        "xl/worksheets/_rels/sheet2.xml.rels", "xl/charts/chart1.xml", "xl/charts/chart2.xml",
                                        "xl/drawings/drawing1.xml", "xl/drawings/_rels/drawing1.xml.rels",
                                        "xl/worksheets/_rels/sheet3.xml.rels", "xl/charts/chart3.xml", "xl/drawings/drawing2.xml",
                                        "xl/drawings/_rels/drawing2.xml.rels"}));
    EXPECT_EQ(part(p, "xl/worksheets/sheet1.xml").find("<drawing"), std::string::npos);
    // The sheet names its drawing by an id that its own relationships part resolves, and the
    // drawing does the same for its charts. A wrong id at either step would cut the chart off from
    // its sheet.
    EXPECT_NE(part(p, "xl/worksheets/sheet2.xml").find("<drawing r:id=\"rId1\"/></worksheet>"), std::string::npos);
    EXPECT_NE(part(p, "xl/worksheets/_rels/sheet3.xml.rels")
                  .find("<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing\" "
                        "Target=\"../drawings/drawing2.xml\"/>"),
              std::string::npos);
    EXPECT_NE(part(p, "xl/drawings/_rels/drawing1.xml.rels")
                  .find("<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart\" "
                        "Target=\"../charts/chart1.xml\"/><Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/"
                        "officeDocument/2006/relationships/chart\" Target=\"../charts/chart2.xml\"/></Relationships>"),
              std::string::npos);
    EXPECT_NE(part(p, "xl/drawings/_rels/drawing2.xml.rels").find("Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart\" Target=\"../charts/chart3.xml\""),
              std::string::npos);
    const std::string d1 = part(p, "xl/drawings/drawing1.xml");
    // The header flag moves anchors down one row, like the cells.
    EXPECT_NE(d1.find("<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
                      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><xdr:oneCellAnchor><xdr:from>"
                      "<xdr:col>1</xdr:col><xdr:colOff>666750</xdr:colOff><xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from>"
                      "<xdr:ext cx=\"4572000\" cy=\"2857500\"/><xdr:graphicFrame macro=\"\"><xdr:nvGraphicFramePr>"
                      "<xdr:cNvPr id=\"2\" name=\"Chart 1\"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm>"
                      "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"4572000\" cy=\"2857500\"/></xdr:xfrm><a:graphic>"
                      "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart "
                      "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
                      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" r:id=\"rId1\"/>"
                      "</a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/></xdr:oneCellAnchor>"),
              std::string::npos) << d1;
    EXPECT_NE(d1.find("<xdr:row>3</xdr:row>"), std::string::npos);  // 44 px = grid row 2, plus the header row
    // Shape ids start at 2 within each drawing, while the names count from 1, so the second chart
    // has id 3.
    EXPECT_NE(d1.find("<xdr:cNvPr id=\"3\" name=\"Chart 2\"/>"), std::string::npos);
    EXPECT_NE(d1.find("r:id=\"rId2\"/>"), std::string::npos);
    const std::string d2 = part(p, "xl/drawings/drawing2.xml");
    EXPECT_NE(d2.find("<xdr:cNvPr id=\"2\" name=\"Chart 1\"/>"), std::string::npos);
    // Three rows of 22 pixels take 66 of the 70, and the remaining 4 pixels are 38100 units.
    EXPECT_NE(d2.find("<xdr:row>4</xdr:row><xdr:rowOff>38100</xdr:rowOff>"), std::string::npos) << d2;  // grid row 3
    const std::string ct = part(p, "[Content_Types].xml");
    const std::string chart_ct = "ContentType=\"application/vnd.openxmlformats-officedocument.drawingml.chart+xml\"/>";
    const std::string drawing_ct = "ContentType=\"application/vnd.openxmlformats-officedocument.drawing+xml\"/>";
    // The overrides follow the order of the parts themselves, so each drawing comes after its own
    // charts. The relationship parts have no override among them.
    EXPECT_NE(ct.find("extended-properties+xml\"/>"
                      "<Override PartName=\"/xl/charts/chart1.xml\" " + chart_ct + "<Override PartName=\"/xl/charts/chart2.xml\" " +
                      chart_ct + "<Override PartName=\"/xl/drawings/drawing1.xml\" " + drawing_ct +
                      "<Override PartName=\"/xl/charts/chart3.xml\" " + chart_ct +
                      "<Override PartName=\"/xl/drawings/drawing2.xml\" " + drawing_ct + "</Types>"),
              std::string::npos) << ct;
}

TEST(XlsxDrawing, AnchorWithOriginAndBeyondTheLimits) {
    std::vector<Sheet> sheets{new_sheet("S", 2, 2)};
    // The grid may begin away from A1, and the origin is added to the anchor's cell after the
    // walk. The chart at pixel 10, 10 still lies in the first grid cell, so it lands in column 2
    // and row 4 with an offset of 95250.
    sheets[0].origin_row = 4;
    sheets[0].origin_col = 2;
    sheets[0].charts.push_back(chart_at(10, 10, 50, 50));
    Parts p = unzip(write_xlsx_workbook(sheets, false, std::nullopt).bytes);
    EXPECT_NE(part(p, "xl/drawings/drawing1.xml").find("<xdr:col>2</xdr:col><xdr:colOff>95250</xdr:colOff><xdr:row>4</xdr:row>"),
              std::string::npos);
    sheets[0].origin_col = 16000;
    // 500 default columns of 130 pixels lead to grid column 500, and with the origin of 16000 to
    // index 16500. That is past the last worksheet column, so the save fails with a message that
    // counts from 1: row 5, column 16501.
    sheets[0].charts[0] = chart_at(130 * 500, 0, 130 * 500 + 10, 10);
    XlsxBytes x = write_xlsx_workbook(sheets, false, std::nullopt);
    ASSERT_TRUE(x.error);
    EXPECT_NE(x.error->find("chart 1 is anchored at row 5, column 16501"), std::string::npos) << *x.error;
}
