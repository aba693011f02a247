// Theme colours, colour elements and the styles part: the parts of workbooks saved by
// openpyxl, LibreOffice and gnumeric (tests/files/fixtures, see make_fixtures.py), the
// corpus checked against openpyxl, and crafted parts for the exact rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "files/package/ooxml_helpers.h"
#include "files/package/zip_archive.h"
#include "files/xlsx/read/styles_reader.h"
#include "files/xlsx/read/theme_colours.h"
#include "model/format/display_text.h"
#include "support/test_support.h"

namespace {

// The path starts from the QX_SOURCE_DIR macro rather than the working directory, so the tests do
// not depend on where they are started from.
std::string fixture(const char* name) { return std::string(QX_SOURCE_DIR) + "/tests/files/fixtures/" + name; }

// Reads one colour element given as text. The single xml_next must land on the element itself, so
// tag_xml has to begin with the tag, with no declaration or outer element before it.
std::optional<Rgba> colour_of(const std::string& tag_xml, const ThemeColours& theme = default_theme_colours()) {
    XmlReader r;
    xml_reader_init_buffer(r, tag_xml);
    xml_next(r);
    return parse_xml_colour(r.tag, theme);
}

// Wraps body in a styleSheet root, so a test writes only the sections it needs. The default theme
// is used, which fixes what theme="1" means in those sections.
StylesTable styles_of(std::string_view body) {
    std::string xml = "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" +
                      std::string(body) + "</styleSheet>";
    return parse_styles_xml(xml, default_theme_colours());
}

// The s attribute of each cell of a worksheet part, by reference.
std::map<std::string, uint64_t> cell_style_ids(const std::string& sheet_xml) {
    // A cell without r is left out, and a repeated reference keeps the last value. A cell without
    // s, or with an s that is no number, gets 0, the index a cell has when it names no style.
    std::map<std::string, uint64_t> out;
    XmlReader r;
    xml_reader_init_buffer(r, sheet_xml);
    // The loop ends on Error as well as Eof, so a damaged sheet gives the cells read up to that
    // point. A cell lost this way shows up later as a failed lookup in the test that asks for it.
    for (XmlEvent ev; (ev = xml_next(r)) != XmlEvent::Eof && ev != XmlEvent::Error;) {
        // Empty matters as much as Start: a cell with a style but no value is written as a
        // self-closed c element. Comparing the local name also accepts a prefixed one such as x:c.
        if ((ev == XmlEvent::Start || ev == XmlEvent::Empty) && xml_local_name(r.tag.name) == "c") {
            auto ref = xml_attr_value(r.tag, "r");
            auto s = xml_attr_value(r.tag, "s");
            if (ref) out[std::string(*ref)] = s ? parse_unsigned_text(*s).value_or(0) : 0;
        }
    }
    return out;
}

}  // namespace

// The cases fix which attribute decides. A true auto beats rgb, rgb beats theme, and theme beats
// indexed. A malformed rgb or a theme number out of range gives no colour and does not fall
// through to the next attribute, but a theme that is no number at all, such as "abc", does let
// indexed="2" give red.
TEST(ThemeColours, ColourElements) {
    // A tint changes lightness and keeps hue and saturation. Slot 4 is 79,129,189 with lightness
    // (79+189)/2 = 134. A tint of -0.25 makes that 100.5, and at the same saturation the channels
    // become 55,96,146. Scaling each channel by 0.75 would give 59 for the first, so the dark case
    // tells the two methods apart, while the light case comes out the same either way.
    struct Case {
        const char* tag;
        std::optional<Rgba> colour;
    } cases[] = {
        {"<color theme=\"1\"/>", rgb(0, 0, 0)},
        {"<color theme=\"0\"/>", rgb(255, 255, 255)},
        {"<color theme=\"4\" tint=\"0.3999755851924192\"/>", rgb(149, 179, 215)},
        {"<color theme=\"4\" tint=\"-0.249977111117893\"/>", rgb(55, 96, 146)},
        {"<color theme=\"0\" tint=\"-0.0499893185216834\"/>", rgb(242, 242, 242)},
        {"<color theme=\"0\" tint=\" x \"/>", rgb(255, 255, 255)},
        {"<color theme=\"4\" tint=\"nan\"/>", rgb(0x4F, 0x81, 0xBD)},
        {"<color theme=\"1\" tint=\"1\"/>", rgb(255, 255, 255)},
        {"<color theme=\"1\" tint=\"-1\"/>", rgb(0, 0, 0)},
        {"<color theme=\"12\"/>", std::nullopt},
        {"<color theme=\"12\" indexed=\"2\"/>", std::nullopt},
        {"<color theme=\"abc\" indexed=\"2\"/>", rgb(255, 0, 0)},
        {"<color theme=\" +5 \"/>", rgb(0xC0, 0x50, 0x4D)},
        {"<color theme=\"-1\"/>", std::nullopt},
        {"<color theme=\"4\" theme=\"5\"/>", rgb(0xC0, 0x50, 0x4D)},
        {"<color rgb=\"FF00B050\"/>", rgb(0, 176, 80)},
        {"<color rgb=\"00B050\"/>", rgb(0, 176, 80)},
        {"<color rgb=\"B050\"/>", std::nullopt},
        {"<color rgb=\"B050\" theme=\"1\"/>", std::nullopt},
        {"<color rgb=\"#00B050\"/>", std::nullopt},
        {"<color auto=\"1\" rgb=\"FFFF0000\"/>", std::nullopt},
        {"<color auto=\"true\" rgb=\"FFFF0000\"/>", std::nullopt},
        {"<color auto=\"0\" rgb=\"FFFF0000\"/>", rgb(255, 0, 0)},
        {"<color indexed=\"10\"/>", rgb(255, 0, 0)},
        {"<color indexed=\"63\"/>", rgb(0x33, 0x33, 0x33)},
        {"<color indexed=\"64\"/>", std::nullopt},
        {"<color rgb=\"FF\xff\x00\"/>", std::nullopt},
        {"<color/>", std::nullopt},
    };
    // The tag is added to the message because all cases share this one line, and a failure would
    // otherwise not say which of them it was.
    for (const Case& c : cases) EXPECT_EQ(colour_of(c.tag), c.colour) << c.tag;
    // A tint runs against the workbook's theme, not the defaults.
    ThemeColours t = default_theme_colours();
    t[4] = rgb(0x44, 0x72, 0xC4);
    // With no tint in the tag the slot comes back unchanged, so 4472C4 can only have come from the
    // theme passed in.
    EXPECT_EQ(colour_of("<color theme=\"4\"/>", t), rgb(0x44, 0x72, 0xC4));
}

// Each slot of the crafted scheme tests one rule, and slots it leaves out or gives in an unread
// form must keep their default. The expected values are therefore a mix of colours from the part
// and classic Office colours.
TEST(ThemeColours, ThemePart) {
    const char* part =
        "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:themeElements>"
        "<a:clrScheme name=\"X\">"
        "<a:dk1><a:sysClr val=\"windowText\" lastClr=\"111111\"/></a:dk1>"
        "<a:lt1><a:sysClr val=\"window\"/></a:lt1>"
        "<a:dk2><a:srgbClr val=\"zz\"/><a:srgbClr val=\"223344\"/></a:dk2>"
        "<a:lt2><a:srgbClr val=\"EEEEEE\"/></a:lt2>"
        "<a:accent1><a:srgbClr val=\"123456\"><a:lumMod val=\"75000\"/></a:srgbClr></a:accent1>"
        "<a:accent2><a:srgbClr val=\"ABCDEF\"/></a:accent2>"
        "<a:hlink><a:srgbClr val=\"FF00FF00\"/></a:hlink>"
        "</a:clrScheme>"
        "<a:clrScheme name=\"later\"><a:accent3><a:srgbClr val=\"000001\"/></a:accent3></a:clrScheme>"
        "</a:themeElements></a:theme>";
    // Slot numbers do not follow the order of the elements: the part lists dk1, lt1, dk2, lt2,
    // while slots 0 to 3 are lt1, dk1, lt2, dk2. So the 111111 of dk1 is expected in slot 1 and
    // the 223344 of dk2 in slot 3.
    ThemeColours t = parse_theme_colours(part);
    EXPECT_EQ(t[1], rgb(0x11, 0x11, 0x11));
    EXPECT_EQ(t[0], rgb(0, 0, 0));  // sysClr without lastClr
    // The value "zz" is no colour and does not settle the slot, so the second srgbClr inside the
    // same dk2 still counts.
    EXPECT_EQ(t[3], rgb(0x22, 0x33, 0x44));
    EXPECT_EQ(t[2], rgb(0xEE, 0xEE, 0xEE));
    EXPECT_EQ(t[4], rgb(0x4F, 0x81, 0xBD));  // colour with children is not read
    EXPECT_EQ(t[5], rgb(0xAB, 0xCD, 0xEF));
    EXPECT_EQ(t[6], rgb(0x9B, 0xBB, 0x59));  // a later scheme is never seen
    // Eight digits are read as alpha and colour: the leading FF is dropped and 00FF00 remains.
    EXPECT_EQ(t[10], rgb(0, 0xFF, 0));
    // The scheme has no folHlink, so the default stays.
    EXPECT_EQ(t[11], rgb(0x80, 0, 0x80));
    EXPECT_EQ(parse_theme_colours("<a:theme><a:themeElements/></a:theme>"), default_theme_colours());
    // The text breaks off inside accent1. The dk2 finished before the break must survive, so the
    // parser has to store each slot as it goes and not only at the end of the scheme.
    EXPECT_EQ(parse_theme_colours("<a:clrScheme><a:dk2><a:srgbClr val=\"010203\"/></a:dk2><a:accent1><a:srgb")[3],
              rgb(1, 2, 3));
    // Slot names are matched with their exact case, as XML names are.
    EXPECT_TRUE(is_theme_slot_name("folHlink"));
    EXPECT_FALSE(is_theme_slot_name("folhlink"));

    // The theme part openpyxl writes is the classic Office one.
    std::string err;
    auto z = zip_open_file(fixture("styled.xlsx"), &err);
    // This has to be an ASSERT, since z is dereferenced on the next line. The message carries the
    // reason from err.
    ASSERT_TRUE(z) << err;
    auto text = read_zip_part_string(*z, "xl/theme/theme1.xml");
    ASSERT_TRUE(text);
    EXPECT_EQ(parse_theme_colours(*text), default_theme_colours());
}

// The three fixtures are checked against one set of expectations, and the struct holds only what
// differs between the programs: whether left and right borders are read, and the colour of F1.
TEST(StylesReader, WorkbooksFromOtherPrograms) {
    struct Program {
        const char* file;
        bool borders_left_right;  // gnumeric writes start/end, which are not read
        std::optional<Rgba> tinted;
    } programs[] = {
        {"styled.xlsx", true, rgb(149, 179, 215)},
        {"lo_styled.xlsx", true, rgb(149, 179, 215)},
        {"gn_styled.xlsx", false, rgb(0x95, 0xD2, 0xD7)},
    };
    for (const Program& p : programs) {
        SCOPED_TRACE(p.file);
        std::string err;
        auto z = zip_open_file(fixture(p.file), &err);
        ASSERT_TRUE(z) << err;
        auto theme_text = read_zip_part_string(*z, "xl/theme/theme1.xml");
        // A missing theme part is allowed and means the default colours, whereas the styles and
        // sheet parts are required below. The theme has to be known before parse_styles_xml runs,
        // because that call turns theme references into plain colours.
        ThemeColours theme = theme_text ? parse_theme_colours(*theme_text) : default_theme_colours();
        auto styles = read_zip_part_string(*z, "xl/styles.xml");
        auto sheet = read_zip_part_string(*z, "xl/worksheets/sheet1.xml");
        ASSERT_TRUE(styles && sheet);
        StylesTable t = parse_styles_xml(*styles, theme);
        auto ids = cell_style_ids(*sheet);
        // Finds a cell's format through its style index. The count check comes first because
        // ids[ref] would insert a 0 for an absent cell and so pass off format 0 as its own. An
        // absent cell gets UINT64_MAX instead, which fails the EXPECT_LT and yields the empty
        // format, and the test goes on without reading past the vector.
        auto fmt = [&](const char* ref) -> const CellFormat& {
            // Static because the lambda returns a reference, which must stay valid after the call.
            static const CellFormat none;
            uint64_t s = ids.count(ref) ? ids[ref] : UINT64_MAX;
            EXPECT_LT(s, t.cell_formats.size()) << ref;
            return s < t.cell_formats.size() ? t.cell_formats[s] : none;
        };

        const CellFormat& a1 = fmt("A1");  // bold red 12-pt Arial
        EXPECT_TRUE(a1.bold);
        EXPECT_FALSE(a1.italic);
        EXPECT_EQ(a1.text_colour, rgb(255, 0, 0));
        ASSERT_TRUE(a1.font_size);
        // Sizes are kept in pixels at 96 to the inch, not in points: 12 pt * 4/3 = 16.
        EXPECT_NEAR(*a1.font_size, 16.0f, 1e-4);
        EXPECT_EQ(a1.font_id, uint16_t(1));

        EXPECT_EQ(fmt("B1").fill_colour, rgb(255, 255, 0));
        // gnumeric gives every cell a solid white fill, which shows nothing.
        if (fmt("A1").fill_colour) {
            EXPECT_EQ(fmt("A1").fill_colour, rgb(255, 255, 255));
        }

        const CellFormat& c1 = fmt("C1");  // thin border all round
        // Sides are indexed left, right, top, bottom, so s >= 2 picks the two that are expected
        // from all three programs.
        for (int s = 0; s < 4; ++s) {
            bool expect = s >= 2 || p.borders_left_right;
            EXPECT_EQ(c1.borders[s].style, expect ? BORDER_SOLID : BORDER_NONE) << s;
            if (expect) {
                EXPECT_EQ(c1.borders[s].width, 1.0f);
                EXPECT_EQ(c1.borders[s].colour, rgb(0, 0, 0));
            }
        }
        const NumberFormat& date = fmt("D1").number_format;
        // Which of the two kinds results depends on the date code the program wrote, so both are
        // accepted. A custom code must at least be recognised as a date, and its index is checked
        // before it is used.
        if (date.kind == NumberFormatKind::Custom) {
            ASSERT_LT(date.custom_index, t.format_codes.size());
            EXPECT_TRUE(is_date_format_code(t.format_codes[date.custom_index])) << t.format_codes[date.custom_index];
        } else {
            EXPECT_EQ(date.kind, NumberFormatKind::DateTime);
        }
        const NumberFormat& pct = fmt("E1").number_format;
        EXPECT_EQ(pct.kind, NumberFormatKind::Number);
        EXPECT_TRUE(pct.percent);
        EXPECT_EQ(pct.decimals, 2);
        EXPECT_EQ(fmt("F1").text_colour, p.tinted);

        const CellFormat& g1 = fmt("G1");  // LibreOffice writes wrapText="true"
        EXPECT_TRUE(g1.wrap_text);
        EXPECT_EQ(g1.align, ALIGN_CENTER);
        EXPECT_EQ(g1.vertical_align, VALIGN_TOP);
        EXPECT_TRUE(cell_format_has_visible_style(g1));
    }
}

// Every corpus workbook's cellXfs against openpyxl's reading of the same fonts and alignment.
TEST(StylesReader, CorpusAgreesWithOpenpyxl) {
    // Without Python or openpyxl there is nothing to compare with, so the test is skipped and does
    // not fail. The import is tried in a separate process because python3 may be there without the
    // module.
    if (!have_program("python3") || run_command("python3 -c 'import openpyxl' 2>/dev/null") != 0)
        GTEST_SKIP() << "openpyxl missing";
    // An empty corpus is a failure, not a skip, since otherwise the comparison would pass without
    // having looked at a workbook.
    ASSERT_FALSE(corpus_files().empty());
    TempDir dir;
    // The script prints one line per workbook: the file name, a space, then one record per cell
    // format joined by semicolons. A record holds the bold, italic and strike flags, the size in
    // points, wrap and alignment, so bold 11 pt centred text gives "100 11.00 0 1". The alignment
    // numbers 0 to 3 must equal the ALIGN_ constants, which are printed as plain integers below.
    // Workbooks openpyxl cannot load are left out.
    write_file_text(dir.path / "xfs.py",
                    "import glob,os,sys,openpyxl\n"
                    "for f in sorted(glob.glob(sys.argv[1] + '/*.xlsx')):\n"
                    "  try: wb = openpyxl.load_workbook(f)\n"
                    "  except Exception: continue\n"
                    "  out = []\n"
                    "  for xf in wb._cell_styles:\n"
                    "    ft = wb._fonts[xf.fontId] if xf.fontId < len(wb._fonts) else None\n"
                    "    al = wb._alignments[xf.alignmentId] if xf.alignmentId < len(wb._alignments) else None\n"
                    "    b = int(bool(ft and ft.b)); i = int(bool(ft and ft.i)); s = int(bool(ft and ft.strike))\n"
                    "    sz = ('%.2f' % ft.sz) if ft is not None and ft.sz is not None else '-'\n"
                    "    w = int(bool(al and al.wrap_text))\n"
                    "    h = {'left':0,'center':1,'centerContinuous':1,'right':2}.get(al.horizontal if al else None, 3)\n"
                    "    out.append('%d%d%d %s %d %d' % (b, i, s, sz, w, h))\n"
                    "  print(os.path.basename(f), ';'.join(out))\n");
    std::string py;
    ASSERT_EQ(run_command("python3 " + (dir.path / "xfs.py").string() + " '" + corpus_dir().string() + "' 2>/dev/null", &py), 0);
    std::istringstream lines(py);
    std::string line;
    int files = 0;
    while (std::getline(lines, line)) {
        // The name ends at the first space, so corpus file names must not contain one. The rest of
        // the line, spaces included, is the expected text.
        size_t sp = line.find(' ');
        std::string name = line.substr(0, sp), expect = line.substr(sp + 1);
        std::string err;
        auto z = zip_open_file((corpus_dir() / name).string(), &err);
        ASSERT_TRUE(z) << name << err;
        auto styles = read_zip_part_string(*z, "xl/styles.xml");
        // A workbook without a styles part has nothing to compare and does not count towards
        // files.
        if (!styles) continue;
        auto theme_text = read_zip_part_string(*z, "xl/theme/theme1.xml");
        StylesTable t = parse_styles_xml(*styles, theme_text ? parse_theme_colours(*theme_text) : default_theme_colours());
        std::string mine;
        for (const CellFormat& f : t.cell_formats) {
            char sz[32] = "-";
            // Turns pixels back into points to match openpyxl: 14.666667 / 1.3333334 prints as
            // 11.00. A font without a size keeps the "-" that the script prints for it.
            if (f.font_size) std::snprintf(sz, sizeof sz, "%.2f", double(*f.font_size / 1.3333334f));
            char buf[96];
            // Must produce the same text as the script's format string and join, with a semicolon
            // before every record but the first. A change to either layout has to be made in both.
            std::snprintf(buf, sizeof buf, "%s%d%d%d %s %d %d", mine.empty() ? "" : ";", f.bold, f.italic,
                          f.strikethrough, sz, f.wrap_text, f.align);
            mine += buf;
        }
        // The whole list is compared as one string, so a missing, extra or reordered format fails
        // as surely as a wrong attribute.
        EXPECT_EQ(mine, expect) << name;
        ++files;
    }
    // Guards against a run in which nearly every workbook was skipped and the comparison proved
    // little.
    EXPECT_GT(files, 10);
}

// Cell formats are checked by position, so index i below is the i-th xf of cellXfs: 0 is id 14, 1
// is id 164, 2 is id 41, up to 15, which has no id. A new xf belongs at the end, or the later
// indexes shift.
TEST(StylesReader, NumberFormats) {
    StylesTable t = styles_of(
        "<numFmts count=\"9\"><numFmt numFmtId=\"164\" formatCode=\"0.000\"/>"
        "<numFmt numFmtId=\"14\" formatCode=\"0.0%\"/><numFmt numFmtId=\" 165\" formatCode=\"0\"/>"
        "<numFmt numFmtId=\"166\"/><numFmt formatCode=\"0\"/></numFmts>"
        "<cellXfs><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/><xf numFmtId=\"41\"/><xf numFmtId=\"43\"/>"
        "<xf numFmtId=\"42\"/><xf numFmtId=\"44\"/><xf numFmtId=\"5\"/><xf numFmtId=\"5\"/><xf numFmtId=\"15\"/>"
        "<xf numFmtId=\"22\"/><xf numFmtId=\"45\"/><xf numFmtId=\"49\"/><xf numFmtId=\"3\"/><xf numFmtId=\"39\"/>"
        "<xf numFmtId=\"165\"/><xf/></cellXfs>");
    ASSERT_EQ(t.cell_formats.size(), 16u);
    auto kind = [&](size_t i) { return t.cell_formats[i].number_format.kind; };
    EXPECT_EQ(kind(0), NumberFormatKind::Number);  // the workbook's own 14 wins
    // Id 14 is a date when built in, but numFmts redefines it as 0.0%, and the percent flag shows
    // which of the two was used.
    EXPECT_TRUE(t.cell_formats[0].number_format.percent);
    std::vector<std::string> codes;
    EXPECT_EQ(t.cell_formats[1].number_format, classify_format_code("0.000", codes));
    // 41 and 43: the accounting formats without a currency, their zero a dash.
    ASSERT_EQ(kind(2), NumberFormatKind::Custom);
    EXPECT_EQ(t.format_codes.at(t.cell_formats[2].number_format.custom_index),
              "_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)");
    ASSERT_EQ(kind(3), NumberFormatKind::Custom);
    EXPECT_EQ(t.format_codes.at(t.cell_formats[3].number_format.custom_index),
              "_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"??_);_(@_)");
    ASSERT_EQ(kind(4), NumberFormatKind::Custom);
    EXPECT_EQ(t.format_codes.at(t.cell_formats[4].number_format.custom_index),
              "_(\"$\"* #,##0_);_(\"$\"* (#,##0);_(\"$\"* \"-\"_);_(@_)");
    ASSERT_EQ(kind(5), NumberFormatKind::Custom);
    EXPECT_EQ(t.format_codes.at(t.cell_formats[5].number_format.custom_index),
              "_(\"$\"* #,##0.00_);_(\"$\"* (#,##0.00);_(\"$\"* \"-\"??_);_(@_)");
    EXPECT_EQ(t.cell_formats[6].number_format, t.cell_formats[7].number_format);  // one shared code
    // 15 and 45 as Excel shows them: their codes.
    ASSERT_EQ(kind(8), NumberFormatKind::Custom);
    EXPECT_EQ(t.format_codes.at(t.cell_formats[8].number_format.custom_index), "d-mmm-yy");
    // 22: the en-US short date and time, as the other programs show it there.
    ASSERT_EQ(kind(9), NumberFormatKind::Custom);
    EXPECT_EQ(t.format_codes.at(t.cell_formats[9].number_format.custom_index), "m/d/yyyy h:mm");
    ASSERT_EQ(kind(10), NumberFormatKind::Custom);
    EXPECT_EQ(t.format_codes.at(t.cell_formats[10].number_format.custom_index), "mm:ss");
    EXPECT_EQ(kind(11), NumberFormatKind::Text);
    // Built-in 3 is #,##0, which the Number kind can express by itself, so it does not become a
    // Custom code.
    EXPECT_EQ(t.cell_formats[12].number_format, NumberFormat::number(true, false, false, false, 0));
    // 39: parentheses, with the blank that lines the positive digits up with them.
    ASSERT_EQ(kind(13), NumberFormatKind::Custom);
    EXPECT_EQ(t.format_codes.at(t.cell_formats[13].number_format.custom_index), "#,##0.00_);(#,##0.00)");
    EXPECT_EQ(kind(14), NumberFormatKind::General);  // " 165" is no id
    EXPECT_EQ(kind(15), NumberFormatKind::General);
}

// The xf elements pair up fonts, fills and borders by index, and f[i] below is the i-th xf of
// cellXfs. The later ones carry bad references: 9 and 99 lie past the end of their lists, while
// "-1" and " 2" are not valid numbers.
TEST(StylesReader, FontsFillsBordersAlignment) {
    StylesTable t = styles_of(
        "<fonts>"
        "<font><b/><sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/></font>"
        "<font><name val=\"Cambria\"/><sz val=\" 11\"/><u/><b val=\"false\"/></font>"
        "<font><u val=\"double\"/><b val=\" OFF \"/><i val=\"true\"/><strike/><name val=\"Times New Roman\"/></font>"
        "<font><u val=\"none\"/><b val=\"0\"/><color rgb=\"FF0000FF\"/><name val=\"Segoe UI\"/><sz val=\"nan\"/></font>"
        "<font><x:b xmlns:x=\"u\" val=\"1\"/><u val=\"doubleAccounting\"/><name val=\"aptos-narrow\"/></font>"
        "</fonts>"
        "<fills><fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFFF0000\"/></patternFill></fill>"
        "<fill><patternFill patternType=\"gray125\"><fgColor rgb=\"FFFF0000\"/></patternFill></fill>"
        "<fill><patternFill patternType=\"solid\"><bgColor rgb=\"FF00FF00\"/></patternFill></fill></fills>"
        "<borders><border><left style=\"thin\"><color rgb=\"FF0000FF\"/></left><right/>"
        "<top style=\"mediumDashDot\"/><bottom style=\"double\"><color auto=\"1\"/></bottom></border>"
        "<border><left><color rgb=\"FF0000FF\"/></left><right style=\"thick\"/><top style=\"hair\"/>"
        "<bottom style=\"slantDashDot\"/><diagonal style=\"thick\"/></border></borders>"
        "<cellStyleXfs><xf fontId=\"1\"/></cellStyleXfs>"
        "<cellXfs>"
        "<xf fontId=\"0\" fillId=\"0\" borderId=\"0\"><alignment horizontal=\"centerContinuous\" wrapText=\"true\"/></xf>"
        "<xf fontId=\"1\" fillId=\"1\" borderId=\"1\"><alignment horizontal=\"right\" vertical=\"center\" wrapText=\"1\"/></xf>"
        "<xf fontId=\"2\" fillId=\"2\"><alignment horizontal=\"general\" vertical=\"justify\" wrapText=\"false\"/></xf>"
        "<xf fontId=\"3\" fillId=\"9\" borderId=\"9\"/>"
        "<xf fontId=\"-1\"/><xf fontId=\" 2\"/><xf fontId=\"4\"/><xf fontId=\"99\"/>"
        "</cellXfs>");
    // The xf inside cellStyleXfs must not be counted. If it were, there would be nine formats and
    // each index below would be off by one.
    ASSERT_EQ(t.cell_formats.size(), 8u);
    const auto& f = t.cell_formats;
    EXPECT_TRUE(f[0].bold);
    // 11 pt * 4/3 = 14.666667 pixels.
    EXPECT_NEAR(*f[0].font_size, 14.666667f, 1e-5);
    EXPECT_EQ(f[0].font_id, uint16_t(0));
    EXPECT_FALSE(f[0].text_colour);  // theme slot 1 is no colour
    EXPECT_EQ(f[0].fill_colour, rgb(255, 0, 0));
    EXPECT_EQ(f[0].align, ALIGN_CENTER);
    EXPECT_TRUE(f[0].wrap_text);
    EXPECT_EQ(f[0].vertical_align, VALIGN_NONE);
    EXPECT_EQ(f[0].borders[0].style, BORDER_SOLID);
    EXPECT_EQ(f[0].borders[0].colour, rgb(0, 0, 255));
    EXPECT_EQ(f[0].borders[1].style, BORDER_NONE);
    EXPECT_EQ(f[0].borders[2].style, BORDER_DASHED);
    // The medium styles are 2 pixels wide, thick is 3, and thin and hair are 1. The dash pattern
    // is kept apart from the width, in style.
    EXPECT_EQ(f[0].borders[2].width, 2.0f);
    EXPECT_EQ(f[0].borders[3].style, BORDER_DOUBLE);
    EXPECT_EQ(f[0].borders[3].colour, rgb(0, 0, 0));  // an automatic colour leaves black

    // font_id_from_name finds no id for Cambria, yet the format gets 1, the id of Arial. So a font
    // with an unknown name falls back to Arial, which is different from a missing font, where
    // font_id stays empty as in f[7].
    EXPECT_EQ(f[1].font_id, uint16_t(1));  // Cambria is not one of ours
    EXPECT_FALSE(f[1].font_size);           // " 11" is not read
    // A u element without val means a single underline.
    EXPECT_EQ(f[1].underline, 1);
    EXPECT_FALSE(f[1].bold);
    // Fill 1 does have a red fgColor, but its pattern is gray125, and only a solid pattern gives a
    // fill colour here.
    EXPECT_FALSE(f[1].fill_colour);
    EXPECT_EQ(f[1].align, ALIGN_RIGHT);
    EXPECT_EQ(f[1].vertical_align, VALIGN_CENTER);
    EXPECT_TRUE(f[1].wrap_text);
    EXPECT_EQ(f[1].borders[0].style, BORDER_NONE);  // colour without style is dropped
    EXPECT_EQ(f[1].borders[1].style, BORDER_SOLID);
    EXPECT_EQ(f[1].borders[1].width, 3.0f);
    EXPECT_EQ(f[1].borders[2].width, 1.0f);
    EXPECT_EQ(f[1].borders[2].style, BORDER_DOTTED) << "hair lines are dotted, not dashed";
    // The border also has a thick diagonal after its bottom side. It must not land in one of the
    // four sides, so the bottom stays dashed.
    EXPECT_EQ(f[1].borders[3].style, BORDER_DASHED);

    EXPECT_EQ(f[2].underline, 2);
    // " OFF " counts as false, so flags are read with spaces trimmed and case ignored. Sizes are
    // stricter: the " 11" of font 1 is not read at all.
    EXPECT_FALSE(f[2].bold);
    EXPECT_TRUE(f[2].italic);
    EXPECT_TRUE(f[2].strikethrough);
    EXPECT_EQ(f[2].font_id, uint16_t(4));
    EXPECT_FALSE(f[2].fill_colour);  // bgColor is not the fill
    EXPECT_EQ(f[2].align, ALIGN_NONE);
    // Both "general" and the vertical "justify" have no counterpart among the alignments and come
    // out as none.
    EXPECT_EQ(f[2].vertical_align, VALIGN_NONE);
    EXPECT_FALSE(f[2].wrap_text);

    EXPECT_EQ(f[3].underline, 0);
    EXPECT_EQ(f[3].text_colour, rgb(0, 0, 255));
    EXPECT_EQ(f[3].font_id, uint16_t(2));
    EXPECT_FALSE(f[3].font_size);  // nan is no size
    EXPECT_FALSE(f[3].fill_colour);
    // borderId 9 is past the two borders defined, so the format simply has no borders, just as
    // fillId 9 gives it no fill.
    EXPECT_EQ(f[3].borders[0].style, BORDER_NONE);

    EXPECT_TRUE(f[4].bold);  // fontId "-1" reads as 0
    // Font 2 is not bold, so a bold result shows that the reference was not followed to it.
    EXPECT_TRUE(f[5].bold);  // so does " 2"
    // The flag comes from an x:b element in another namespace: elements are matched by local name,
    // whatever their prefix.
    EXPECT_TRUE(f[6].bold);
    EXPECT_EQ(f[6].underline, 2);
    // "aptos-narrow" gives the same id as "Aptos Narrow", so neither case nor the hyphen matters
    // when names are looked up.
    EXPECT_EQ(f[6].font_id, uint16_t(14));
    EXPECT_FALSE(f[7].font_id);
    EXPECT_FALSE(f[7].bold);
}

TEST(StylesReader, BrokenAndEmptyParts) {
    // The second xf is never closed and the last one is cut off before its attributes. The first
    // two must be kept and the fragment must add nothing.
    std::string broken = "<styleSheet><cellXfs><xf numFmtId=\"9\"/><xf numFmtId=\"10\"></cellXfs><xf";
    StylesTable t = parse_styles_xml(broken, default_theme_colours());
    ASSERT_EQ(t.cell_formats.size(), 2u);
    // Built-in 10 is 0.00%, so the unclosed xf has kept its attributes too.
    EXPECT_TRUE(t.cell_formats[1].number_format.percent);
    // An empty part gives an empty table, without even a default format, so callers cannot count
    // on cell_formats[0] being there.
    t = parse_styles_xml("", default_theme_colours());
    EXPECT_TRUE(t.cell_formats.empty());
    EXPECT_TRUE(t.format_codes.empty());
}

// A cell's style index is 16 bits wide, so formats past index 65535 are never used:
// a part of millions of tiny xf elements must not become millions of CellFormats.
TEST(StylesReader, CellFormatsStopAtTheLargestIndex) {
    std::string xfs = "<fonts><font/><font><b/></font></fonts><cellXfs>";
    for (int i = 0; i < 70000; ++i) xfs += "<xf/>";
    // This xf has index 70000, far past the limit. It is the only one with a bold font and an
    // alignment, which makes any trace of it easy to see.
    xfs += "<xf fontId=\"1\"><alignment horizontal=\"right\"/></xf></cellXfs>";
    StylesTable t = styles_of(xfs);
    ASSERT_EQ(t.cell_formats.size(), 65536u);
    // The last kept format, index 65535, must still be plain. The dropped xf has an alignment
    // child, and a reader that ignored the xf but still handled the child would apply it to this
    // format.
    EXPECT_FALSE(t.cell_formats.back().bold);
    EXPECT_EQ(t.cell_formats.back().align, ALIGN_NONE);
}

// The names show that lookup ignores case ("ARIAL") but needs the whole name, since "Arial Black"
// must not pass for Arial.
TEST(StylesReader, SmallReaders) {
    struct Case {
        const char* name;
        std::optional<uint16_t> id;
    } names[] = {
        {"Calibri", 0}, {"ARIAL", 1}, {"Segoe UI", 2}, {"Aptos Display", 3}, {"Times New Roman", 4},
        {"Courier New", 7}, {"Trebuchet MS", 10}, {"Palatino Linotype", 11}, {"Aptos Narrow", 14},
        {"Cambria", std::nullopt}, {"", std::nullopt}, {"Arial Black", std::nullopt},
    };
    for (const Case& c : names) EXPECT_EQ(font_id_from_name(c.name), c.id) << c.name;
    // The raw reader takes a leading plus but no spaces. 18446744073709551615 is the largest
    // 64-bit value, and one more must give no result and not wrap round to 0.
    EXPECT_EQ(parse_unsigned_raw("+12"), 12u);
    EXPECT_FALSE(parse_unsigned_raw(" 12"));
    EXPECT_FALSE(parse_unsigned_raw("18446744073709551616"));
    EXPECT_EQ(parse_unsigned_raw("18446744073709551615"), UINT64_MAX);
}

// The default font (the first) gives the column unit: its widest digit in pixels.
TEST(StylesReader, DigitWidthOfTheDefaultFont) {
    struct Case { const char* fonts; float digit; };
    const Case cases[] = {
        {"", 7},
        {"<font><sz val=\"11\"/><name val=\"Calibri\"/></font>", 7},
        {"<font><sz val=\"11\"/><name val=\"Arial\"/></font><font><sz val=\"30\"/></font>", 8},
        {"<font><sz val=\"10\"/><name val=\"Arial\"/></font>", 7},
        {"<font><sz val=\"10\"/><name val=\"Verdana\"/></font>", 8},
        {"<font><sz val=\"11\"/><name val=\"Aptos Narrow\"/></font>", 7},
        {"<font><sz val=\"20\"/><name val=\"Calibri\"/></font>", 13},
        {"<font><name val=\"Calibri\"/></font>", 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(styles_of(std::string("<fonts>") + c.fonts + "</fonts>").digit_width, c.digit) << c.fonts;
}

// The built-in ids each show what Excel shows for them (14, the short date, as in
// en-US, where LibreOffice shows it "3/1/2024" too).
TEST(StylesReader, BuiltInFormatIdsAsExcelShowsThem) {
    struct Case { int id; double value; const char* text; };
    const Case cases[] = {
        {11, 12345, "1.23E+04"}, {12, 1.5, "1 1/2"}, {13, 0.25, "   1/4 "}, {14, 45352, "3/1/2024"},
        {15, 45352, "1-Mar-24"}, {16, 45352, "1-Mar"}, {17, 45352, "Mar-24"}, {18, 0.75, "6:00 PM"},
        {19, 0.75 + 5.0 / 86400, "6:00:05 PM"}, {20, 0.75, "18:00"}, {21, 0.75 + 5.0 / 86400, "18:00:05"},
        {45, 0.5 + 75.0 / 86400, "01:15"}, {46, 1.5, "36:00:00"}, {48, 12345, "12.3E+3"},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh table, so no code left by an earlier id can hide a wrong one.
        StylesTable t = styles_of("<cellXfs><xf numFmtId=\"" + std::to_string(c.id) + "\"/></cellXfs>");
        ASSERT_EQ(t.cell_formats.size(), 1u);
        EXPECT_EQ(format_cell_display(t.format_codes, Cell::make_number(c.value), t.cell_formats[0].number_format), c.text)
            << "id " << c.id;
        // And it is written back under its own id.
        EXPECT_EQ(builtin_format_id(t.format_codes.at(t.cell_formats[0].number_format.custom_index)), c.id);
    }
}

// The code the writer gives the program's own dates reads back as that format, so a
// saved date is shown as before; other date codes keep their code.
TEST(StylesReader, OwnDateCodeReadsAsTheOwnDateFormat) {
    // The three codes differ in whether they match one of the program's own layouts exactly. The
    // day-first code is just as much a date but matches neither, so it must stay Custom and keep
    // its order.
    StylesTable t = styles_of("<numFmts><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/>"
                              "<numFmt numFmtId=\"165\" formatCode=\"dd/mm/yyyy hh:mm\"/>"
                              "<numFmt numFmtId=\"166\" formatCode=\"yyyy-mm-dd hh:mm\"/></numFmts>"
                              "<cellXfs><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/><xf numFmtId=\"166\"/></cellXfs>");
    ASSERT_EQ(t.cell_formats.size(), 3u);
    const NumberFormat& own = t.cell_formats[0].number_format;
    EXPECT_EQ(own.kind, NumberFormatKind::DateTime);
    EXPECT_EQ(own.datetime_variant, DATETIME_DATE);
    EXPECT_EQ(format_cell_display(t.format_codes, Cell::make_number(45352), own), "2024-03-01");
    EXPECT_EQ(t.cell_formats[1].number_format.kind, NumberFormatKind::Custom);
    // The own date and time: built-in 22 is the en-US m/d/yyyy h:mm.
    const NumberFormat& own_time = t.cell_formats[2].number_format;
    EXPECT_EQ(own_time, NumberFormat::datetime(DATETIME_DATE_TIME));
    // The fraction .25 is a quarter of a day, hence 06:00.
    EXPECT_EQ(format_cell_display(t.format_codes, Cell::make_number(45352.25), own_time), "2024-03-01 06:00");
}
