// The styles part: interning order and the exact elements each key needs.
#include <gtest/gtest.h>

#include "files/xlsx/write/xlsx_styles_writer.h"

// Interns cell format keys and compares the styles XML that write_styles_xml builds from the
// collected list. The index returned on interning is the position of the entry in cellXfs, so each
// test interns the default key first to give it index 0. The helper cuts out one section, both
// tags included, to keep comparisons small. If the opening text is absent it returns a marker that
// shows up in the failed comparison; if only the closing text is absent, it returns the rest of
// the string.
static std::string between(const std::string& s, const std::string& open, const std::string& close) {
    size_t a = s.find(open);
    if (a == std::string::npos) return "<missing " + open + ">";
    size_t b = s.find(close, a);
    return s.substr(a, b == std::string::npos ? std::string::npos : b + close.size() - a);
}

TEST(StylesWriter, WorkbookWithoutFormatting) {
    StyleInterner in;
    // Interning an equal key again returns the index it already has, so the list keeps one entry
    // and cellXfs has a count of 1.
    EXPECT_EQ(intern_cell_format(in, default_cell_format_key()), 0u);
    EXPECT_EQ(intern_cell_format(in, default_cell_format_key()), 0u);
    // The whole text is compared to show what is written even without any formatting. The fills
    // none and gray125 are reserved as the first two, so a cell's own fill starts at index 2. No
    // numFmts element appears, as no custom code is in use.
    EXPECT_EQ(write_styles_xml(in.keys),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
              "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
              "<fonts count=\"1\"><font><sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/></font></fonts>"
              "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill></fills>"
              "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
              "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
              "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"></xf></cellXfs>"
              "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles></styleSheet>");
}

TEST(StylesWriter, FontsFillsAndFormatsAreSharedAndNumbered) {
    StyleInterner in;
    intern_cell_format(in, default_cell_format_key());
    CellFormatKey bold = default_cell_format_key();
    bold.bold = true;
    bold.fill_colour = 0xFFC000;
    // Differs from bold in alignment only. It needs its own xf but must share font 1 and fill 2.
    CellFormatKey bold_right = bold;
    bold_right.alignment = ALIGN_RIGHT;
    CellFormatKey blue = default_cell_format_key();
    blue.text_colour = 0x0000FF;
    blue.fill_colour = 0x00B050;
    blue.custom_code = true;
    blue.code = "#,##0.00";
    // The same font as blue and the same fill as bold, with a code full of characters that must be
    // escaped inside an attribute.
    CellFormatKey quoted = blue;
    quoted.code = "0.0\" & \"<x>";
    quoted.fill_colour = 0xFFC000;
    // Only the size differs from blue, which costs a new font while number format 164 and fill 3
    // are used again.
    CellFormatKey again = blue;
    again.size = 14;
    // Font id 20 has no family name of its own, so the expected font is named Calibri. Its <b/>
    // must come before <i/>.
    CellFormatKey odd_font = default_cell_format_key();
    odd_font.font_id = 20;
    odd_font.italic = true;
    odd_font.bold = true;
    for (const CellFormatKey* k : {&bold, &bold_right, &blue, &quoted, &again, &odd_font}) intern_cell_format(in, *k);
    // The default is 0, bold 1 and bold_right 2. Finding it again must add nothing, which leaves
    // the default and the six keys above: seven in all.
    EXPECT_EQ(intern_cell_format(in, bold_right), 2u);
    ASSERT_EQ(in.keys.size(), 7u);
    std::string xml = write_styles_xml(in.keys);

    // Custom codes are numbered from 164, as the ids below are kept for built-in formats. Three
    // keys carry a code, but blue and again share theirs, so there are two entries.
    EXPECT_EQ(between(xml, "<numFmts", "</numFmts>"),
              "<numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"#,##0.00\"/>"
              "<numFmt numFmtId=\"165\" formatCode=\"0.0&quot; &amp; &quot;&lt;x&gt;\"/></numFmts>");
    // Seven keys need only five fonts: bold and bold_right share one, and so do blue and quoted.
    // They stand in order of first use, which gives the fontId values below.
    EXPECT_EQ(between(xml, "<fonts", "</fonts>"),
              "<fonts count=\"5\"><font><sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/></font>"
              "<font><sz val=\"11\"/><b/><color theme=\"1\"/><name val=\"Calibri\"/></font>"
              "<font><sz val=\"11\"/><color rgb=\"FF0000FF\"/><name val=\"Calibri\"/></font>"
              "<font><sz val=\"14\"/><color rgb=\"FF0000FF\"/><name val=\"Calibri\"/></font>"
              "<font><sz val=\"11\"/><b/><i/><color theme=\"1\"/><name val=\"Calibri\"/></font></fonts>");
    EXPECT_EQ(between(xml, "<fills", "</fills>"),
              "<fills count=\"4\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill>"
              "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFFFC000\"/><bgColor indexed=\"64\"/></patternFill></fill>"
              "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FF00B050\"/><bgColor indexed=\"64\"/></patternFill></fill></fills>");
    // One xf per key, in interning order. An apply attribute is written only for what differs from
    // the default, and the <alignment> child only when an alignment is set.
    EXPECT_EQ(between(xml, "<cellXfs", "</cellXfs>"),
              "<cellXfs count=\"7\">"
              "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"></xf>"
              "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"2\" borderId=\"0\" xfId=\"0\" applyFont=\"1\" applyFill=\"1\"></xf>"
              "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"2\" borderId=\"0\" xfId=\"0\" applyFont=\"1\" applyFill=\"1\" applyAlignment=\"1\">"
              "<alignment horizontal=\"right\"/></xf>"
              "<xf numFmtId=\"164\" fontId=\"2\" fillId=\"3\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\" applyFont=\"1\" applyFill=\"1\"></xf>"
              "<xf numFmtId=\"165\" fontId=\"2\" fillId=\"2\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\" applyFont=\"1\" applyFill=\"1\"></xf>"
              "<xf numFmtId=\"164\" fontId=\"3\" fillId=\"3\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\" applyFont=\"1\" applyFill=\"1\"></xf>"
              "<xf numFmtId=\"0\" fontId=\"4\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"></xf></cellXfs>");
}

TEST(StylesWriter, FontNamesAndBuiltinIds) {
    EXPECT_STREQ(font_family_name(0), "Calibri");
    EXPECT_STREQ(font_family_name(7), "Courier New");
    EXPECT_STREQ(font_family_name(14), "Aptos Narrow");
    // An id past the last named font falls back to the default family, so unknown ids still give a
    // usable name.
    EXPECT_STREQ(font_family_name(15), "Calibri");
    StyleInterner in;
    intern_cell_format(in, default_cell_format_key());
    // Built-in formats are written by id alone. None of these keys has a custom code, so the
    // numFmts element must be missing altogether.
    for (uint16_t id : {14, 22, 21, 49}) {
        CellFormatKey k = default_cell_format_key();
        k.builtin_id = id;
        intern_cell_format(in, k);
    }
    // Alignment is the only difference from the default here, so applyAlignment must be the only
    // apply attribute on its xf.
    CellFormatKey centred = default_cell_format_key();
    centred.alignment = ALIGN_CENTER;
    intern_cell_format(in, centred);
    std::string xml = write_styles_xml(in.keys);
    EXPECT_EQ(xml.find("<numFmts"), std::string::npos);
    for (const char* id : {"14", "22", "21", "49"})
        EXPECT_NE(xml.find(std::string("<xf numFmtId=\"") + id + "\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"></xf>"),
                  std::string::npos) << id;
    EXPECT_NE(xml.find("xfId=\"0\" applyAlignment=\"1\"><alignment horizontal=\"center\"/></xf>"), std::string::npos);
}
