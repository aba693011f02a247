// chart_xml_export.cpp: title text, manual layout and the placeholder plot area.
#include "charts/chart_xml_export.h"

#include <charconv>

#include "platform/xml_escape.h"

// Builds pieces of chart XML as strings: a title or series text, a manual layout and a plot area.
// A text is written either as literal rich text or as a cell reference with its current wording
// cached beside it. Caller-supplied text passes through xml_escape_into, and layout numbers are
// forced into 0 to 1 before they are written.
static void append_ref_letters(std::string& out, uint64_t col) {
    char buf[16];
    int n = 0;
    // Letters come out last first and are reversed below. There is no zero digit, hence the - 1:
    // column 25 gives Z and column 26 gives AA.
    for (uint64_t c = col + 1; c > 0 && n < 16; c = (c - 1) / 26) buf[n++] = char('A' + (c - 1) % 26);
    while (n) out.push_back(buf[--n]);
}

std::string write_chart_text(std::string_view title, const std::optional<ChartRange>& link, std::string_view sheet_prefix,
                             ChartCellBase base) {
    std::string out = "<c:tx>";
    if (link) {
        out += "<c:strRef><c:f>";
        std::string ref(sheet_prefix);
        // The prefix goes in unchanged, so it must already carry any quotes and the "!". Column 1,
        // row 4 with a zero base gives $B$5.
        ref += '$';
        append_ref_letters(ref, link->col_min + base.col);
        ref += '$';
        ref += std::to_string(link->row_min + base.row + 1);
        xml_escape_into(ref, out);
        out += "</c:f><c:strCache><c:ptCount val=\"1\"/><c:pt idx=\"0\"><c:v>";
        xml_escape_into(title, out);
        out += "</c:v></c:pt></c:strCache></c:strRef>";
    } else {
        out += "<c:rich><a:bodyPr/><a:lstStyle/><a:p><a:r><a:t>";
        xml_escape_into(title, out);
        out += "</a:t></a:r></a:p></c:rich>";
    }
    out += "</c:tx>";
    return out;
}

static void append_fraction(std::string& out, const char* name, float v) {
    // Written as a negated test because NaN fails every comparison and so becomes 0.
    if (!(v > 0)) v = 0;  // NaN too
    if (v > 1) v = 1;
    char buf[32];
    // to_chars ignores the locale, so the decimal mark is a point, and it adds no terminator,
    // hence the append up to r.ptr.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out += "<c:";
    out += name;
    out += " val=\"";
    out.append(buf, r.ptr);
    out += "\"/>";
}

std::string write_plot_area_layout(float x, float y, std::optional<std::pair<float, float>> size, bool inner) {
    std::string out = "<c:layout><c:manualLayout>";
    // The schema fixes the order of these elements: target, modes, then x, y, w, h.
    if (inner) out += "<c:layoutTarget val=\"inner\"/>";
    out += "<c:xMode val=\"edge\"/><c:yMode val=\"edge\"/>";
    append_fraction(out, "x", x);
    append_fraction(out, "y", y);
    if (size) {
        append_fraction(out, "w", size->first);
        append_fraction(out, "h", size->second);
    }
    out += "</c:manualLayout></c:layout>";
    return out;
}

// The ids 111 and 222 tie the bars to their axes and each axis to the one it crosses, so a changed
// id must change in all three places.
std::string write_chart_plot_area(const Chart&, std::string_view, ChartCellBase) {
    return "<c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/><c:varyColors val=\"0\"/>"
           "<c:axId val=\"111\"/><c:axId val=\"222\"/></c:barChart>"
           "<c:catAx><c:axId val=\"111\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling><c:delete val=\"0\"/>"
           "<c:axPos val=\"b\"/><c:crossAx val=\"222\"/></c:catAx>"
           "<c:valAx><c:axId val=\"222\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling><c:delete val=\"0\"/>"
           "<c:axPos val=\"l\"/><c:crossAx val=\"111\"/></c:valAx>";
}
