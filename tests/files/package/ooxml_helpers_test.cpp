// The small OOXML helpers: exact acceptance rules of the number readers, one-level
// entity decoding with character references, escaping, attribute lookup, and the
// visible-style test.
#include <gtest/gtest.h>

#include <cmath>

#include "files/package/ooxml_helpers.h"

namespace {

// The caller owns the reader and keeps it beside the returned copy of its tag. An Empty event
// passes as well as a Start because the attribute test feeds a self-closed element.
XmlStartTag first_tag(std::string_view xml, XmlReader& r) {
    xml_reader_init_buffer(r, xml);
    XmlEvent ev = xml_next(r);
    EXPECT_TRUE(ev == XmlEvent::Start || ev == XmlEvent::Empty);
    return r.tag;
}

}  // namespace

TEST(OoxmlHelpers, Unescape) {
    // Only the two inputs with malformed UTF-8 yield none. A reference that cannot be converted
    // stays in the output as written: code point 0, a surrogate, 110000 (one past the last code
    // point), no digits, a letter among the digits, or a capital X.
    struct Case {
        const char* in;
        const char* out;  // nullptr: none
    } cases[] = {
        {"a&amp;lt;b", "a&lt;b"},           // one level only
        {"&amp;#65;", "&#65;"},             // single pass: the reference is not re-read
        {"&#65;&#x42;&#x1F600;", "AB\xF0\x9F\x98\x80"},
        {"&lt;&gt;&quot;&apos;&amp;", "<>\"'&"},
        {"&#0;&#xD800;&#x110000;&#;&#x;&#12a;&#X41;", "&#0;&#xD800;&#x110000;&#;&#x;&#12a;&#X41;"},
        {"&#99999999999999999999;", "&#99999999999999999999;"},
        {"&unknown; & &amp", "&unknown; & &amp"},
        {"plain", "plain"},
        {"", ""},
        {"caf\xe9", nullptr},
        {"\xc0\x80", nullptr},  // overlong NUL
    };
    for (const Case& c : cases) {
        auto got = xml_unescape(c.in);
        // A missing result is replaced by a marker, so an unexpected refusal shows as a text
        // mismatch instead of reading an empty optional.
        if (!c.out) EXPECT_FALSE(got) << c.in;
        else EXPECT_EQ(got.value_or("<none>"), c.out) << c.in;
    }
}

TEST(OoxmlHelpers, EscapeIntoDropsControls) {
    std::string out = "x";
    // The length 29 is explicit because a NUL stands just before the last letter and a plain C
    // string would end there; recount it when the text changes. Output is appended after the x
    // already present.
    xml_escape_into(std::string("a&b<c>d\"e'f\tg\nh\ri\x01j\x0bk\x0cl\x1fm\x7fn\0o", 29), out);
    EXPECT_EQ(out, "xa&amp;b&lt;c&gt;d&quot;e&apos;f\tg\nh\rijklm\x7fno");
    std::string back;
    xml_escape_into("T\xc3\xa9st & \xf0\x9f\x98\x80", back);
    EXPECT_EQ(xml_unescape(back), "T\xc3\xa9st & \xf0\x9f\x98\x80");
}

TEST(OoxmlHelpers, AttributeLookup) {
    XmlReader r;
    // A bare name, a value with a bad byte and a repeated key sit among good attributes. Lookup
    // has to step over the bare name to reach formatCode, and the first ref wins over the later
    // one. Keys are compared whole, with prefix and letter case.
    XmlStartTag t = first_tag("<x:c ref=\"A1:B2\" x:ref='A&amp;B' bad r=\"\xff\" formatCode=\"0.0&quot;x&quot;\" ref=\"dup\"/>", r);
    EXPECT_EQ(xml_attr_value(t, "ref"), "A1:B2");
    EXPECT_EQ(xml_attr_value(t, "x:ref"), "A&amp;B");
    EXPECT_EQ(xml_qualified_attr_value(t, "x:ref"), "A&B");
    EXPECT_EQ(xml_qualified_attr_value(t, "formatCode"), "0.0\"x\"");
    EXPECT_FALSE(xml_attr_value(t, "r"));
    EXPECT_FALSE(xml_attr_value(t, "REF"));
    EXPECT_FALSE(xml_attr_value(t, "bad"));
    EXPECT_FALSE(xml_qualified_attr_value(t, "r"));
    EXPECT_EQ(xml_local_name(t.name), "c");
    EXPECT_EQ(xml_local_name("a:b:c"), "b:c");
}

TEST(OoxmlHelpers, UnsignedText) {
    // U+00A0 and U+3000 are trimmed like plain spaces. 18446744073709551615 is the largest value
    // taken, and one more is refused rather than wrapped. The literal before the 9 is split
    // because the hex escape would otherwise swallow the 9.
    struct Case {
        const char* in;
        std::optional<uint64_t> out;
    } cases[] = {
        {" 42 ", 42}, {"+7", 7}, {"\xc2\xa0" "9\xe3\x80\x80", 9}, {"0", 0}, {"007", 7},
        {"18446744073709551615", UINT64_MAX},
        {"-0", {}}, {"4.0", {}}, {"", {}}, {"+", {}}, {"  ", {}}, {"++1", {}}, {"1 2", {}},
        {"18446744073709551616", {}}, {"0x10", {}}, {"\xff", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_unsigned_text(c.in), c.out) << c.in;
}

TEST(OoxmlHelpers, FloatText) {
    struct Case {
        const char* in;
        std::optional<float> out;
    } cases[] = {
        {" 8.43 ", 8.43f}, {"1e2", 100.0f}, {"-2.5E-1", -0.25f}, {"+.5", 0.5f}, {"5.", 5.0f}, {"007", 7.0f},
        {"1e50", INFINITY}, {"-1e50", -INFINITY}, {"1e-60", 0.0f}, {"INF", INFINITY}, {"-Infinity", -INFINITY},
        {"abc", {}}, {"", {}}, {".", {}}, {"1e", {}}, {"1,5", {}}, {"0x10", {}}, {"1.2.3", {}}, {"nan(1)", {}},
        {"infinit", {}}, {"- 1", {}}, {"\xff", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_float_text(c.in), c.out) << c.in;
    // NaN differs from itself, so it cannot go through the equality check of the table.
    auto n = parse_float_text(" NaN ");
    ASSERT_TRUE(n);
    EXPECT_TRUE(std::isnan(*n));
}

TEST(OoxmlHelpers, OutlineLevel) {
    // Stricter than the other number readers: surrounding spaces are refused. The limit is on the
    // value, not on the digit count, so eleven zeros and a 7 give 7 while 256 is refused.
    struct Case {
        const char* in;
        std::optional<uint8_t> out;
    } cases[] = {
        {"3", 3}, {"+3", 3}, {"0", 0}, {"255", 255}, {"000000000007", 7},
        {" 3", {}}, {"3 ", {}}, {"256", {}}, {"-1", {}}, {"", {}}, {"+", {}}, {"-", {}}, {"1.0", {}},
        {"99999999999999999999", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_outline_level(c.in), c.out) << c.in;
}

TEST(OoxmlHelpers, VisibleStyle) {
    struct Case {
        const char* what;
        void (*set)(CellFormat&);
        bool visible;
    } cases[] = {
        {"nothing", [](CellFormat&) {}, false},
        {"white fill", [](CellFormat& f) { f.fill_colour = rgb(255, 255, 255); }, false},
        {"F7F7F7 fill", [](CellFormat& f) { f.fill_colour = rgb(0xF7, 0xF7, 0xF7); }, false},
        {"F2F2F2 fill", [](CellFormat& f) { f.fill_colour = rgb(0xF2, 0xF2, 0xF2); }, true},
        {"font colour", [](CellFormat& f) { f.text_colour = rgb(0, 0, 0); }, true},
        {"bottom border", [](CellFormat& f) { f.borders[3].style = BORDER_DASHED; }, true},
        {"bold", [](CellFormat& f) { f.bold = true; }, true},
        {"italic", [](CellFormat& f) { f.italic = true; }, true},
        {"strike", [](CellFormat& f) { f.strikethrough = true; }, true},
        {"wrap", [](CellFormat& f) { f.wrap_text = true; }, true},
        {"double underline", [](CellFormat& f) { f.underline = 2; }, true},
        {"centered", [](CellFormat& f) { f.align = ALIGN_CENTER; }, true},
        {"top", [](CellFormat& f) { f.vertical_align = VALIGN_TOP; }, true},
        {"14.6 px", [](CellFormat& f) { f.font_size = 14.6f; }, false},
        {"16 px", [](CellFormat& f) { f.font_size = 16.0f; }, true},
        {"font 0", [](CellFormat& f) { f.font_id = 0; }, false},
        {"font 1", [](CellFormat& f) { f.font_id = 1; }, true},
        {"percent", [](CellFormat& f) { f.number_format = NumberFormat::number(false, true, false, false, 0); }, true},
        {"date", [](CellFormat& f) { f.number_format = NumberFormat::datetime(DATETIME_DATE); }, true},
    };
    for (const Case& c : cases) {
        // A fresh format for each case means that the one field changed by the case decides the
        // result. The near-white limit lies between F2 (visible) and F7 (not visible).
        CellFormat f;
        c.set(f);
        EXPECT_EQ(cell_format_has_visible_style(f), c.visible) << c.what;
    }
}
