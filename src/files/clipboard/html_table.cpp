// html_table.cpp: the clipboard HTML table scanner.
//
// Index:
//   colours
//   cell text
//   cell style
//   parse_html_table
#include "files/clipboard/html_table.h"

#include <algorithm>
#include <cstdint>

#include "files/package/ooxml_helpers.h"
#include "platform/utf8.h"

// ---------------------------------------------------------------- colours

static int hex_digit(char c) {
    // The value 0 to 15, or -1 for any other character, which callers test for before using it.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

static std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

std::optional<Rgba> parse_css_colour(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (text[0] == '#') {
        const std::string_view hex = trim(text.substr(1));
        int d[6];
        // At most six digits are stored, so longer input cannot run past d. Other lengths fail the
        // size tests below, which also means no unset entry of d is read.
        for (size_t i = 0; i < hex.size() && i < 6; ++i)
            if ((d[i] = hex_digit(hex[i])) < 0) return std::nullopt;
        // A short digit stands for itself doubled, and d * 16 + d is d * 17: "#f80" gives 255,
        // 136, 0.
        if (hex.size() == 3) return rgb(uint8_t(d[0] * 17), uint8_t(d[1] * 17), uint8_t(d[2] * 17));
        if (hex.size() == 6) return rgb(uint8_t(d[0] * 16 + d[1]), uint8_t(d[2] * 16 + d[3]), uint8_t(d[4] * 16 + d[5]));
        return std::nullopt;
    }
    struct Named { std::string_view name; Rgba colour; };
    static const Named k_names[] = {
        {"red", rgb(255, 0, 0)},   {"blue", rgb(0, 0, 255)},      {"black", rgb(0, 0, 0)},
        {"white", rgb(255, 255, 255)}, {"green", rgb(0, 128, 0)}, {"yellow", rgb(255, 255, 0)},
    };
    for (const Named& n : k_names)
        if (text == n.name) return n.colour;
    return std::nullopt;
}

// ---------------------------------------------------------------- cell text

static void replace_all(std::string& s, std::string_view from, std::string_view to) {
    // Most texts hold few entities, so the string is rebuilt just when there is something to
    // replace.
    if (s.find(from) == std::string::npos) return;
    std::string out;
    out.reserve(s.size());
    size_t at = 0;
    // The search goes on behind each hit in the source, so replaced text is not looked at again:
    // "&amp;amp;" turns into "&amp;" and no further.
    for (size_t hit; (hit = s.find(from, at)) != std::string::npos; at = hit + from.size()) {
        out.append(s, at, hit - at);
        out.append(to);
    }
    out.append(s, at, std::string::npos);
    s = std::move(out);
}

// Other numeric character references (gnumeric writes "Caf&#233;") become their
// characters; one that names no valid scalar value stays as written.
static void decode_numeric_references(std::string& s) {
    if (s.find("&#") == std::string::npos) return;
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        if (s[i] == '&' && i + 2 < s.size() && s[i + 1] == '#') {
            const bool hex = s[i + 2] == 'x' || s[i + 2] == 'X';
            size_t j = i + (hex ? 3 : 2);
            const size_t digits = j;
            uint32_t cp = 0;
            // Eight digits are the most that are read, which keeps cp within 32 bits even in
            // hexadecimal. With a ninth digit the loop stops on that digit instead of the
            // semicolon, and the reference stays as written.
            for (; j < s.size() && j - digits < 8; ++j) {
                const int d = hex ? hex_digit(s[j]) : (s[j] >= '0' && s[j] <= '9' ? s[j] - '0' : -1);
                if (d < 0) break;
                cp = cp * (hex ? 16 : 10) + uint32_t(d);
            }
            // Valid means at least one digit, a closing semicolon and a Unicode scalar value: not
            // zero, not past 0x10FFFF and not a surrogate.
            const bool valid = j > digits && j < s.size() && s[j] == ';' && cp != 0 && cp <= 0x10FFFF &&
                               !(cp >= 0xD800 && cp <= 0xDFFF);
            if (valid) {
                utf8_append(out, cp);
                i = j + 1;
                continue;
            }
        }
        // After a failed reference just the ampersand is copied, and its remaining characters
        // follow one by one.
        out += s[i++];
    }
    s = std::move(out);
}

// Markup is dropped before entities are decoded, so a decoded "<" is kept as text: "a&lt;b" ends
// as "a<b".
static std::string cell_text(std::string_view content) {
    std::string text;
    text.reserve(content.size());
    bool in_markup = false;
    for (char c : content) {
        if (c == '<') in_markup = true;
        else if (c == '>') in_markup = false;  // a stray '>' goes too
        else if (!in_markup) text += c;
    }
    // One pass per entity, &amp; last, so "&amp;lt;" ends as "&lt;".
    static const std::string_view k_entities[][2] = {
        {"&nbsp;", " "}, {"&#160;", " "}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"},
    };
    for (const auto& e : k_entities) {
        // Numeric references are decoded before &amp; is, so "&amp;#233;" ends as the literal
        // "&#233;" and not as a letter.
        if (e[0] == "&amp;") decode_numeric_references(text);
        replace_all(text, e[0], e[1]);
    }
    // Trimming comes last, so spaces that were written as &nbsp; at either end go too.
    return std::string(trim(text));
}

// ---------------------------------------------------------------- cell style

// An unsigned decimal with an optional "+", at least 600.
static bool is_bold_weight(std::string_view v) {
    if (v == "bold") return true;
    if (!v.empty() && v[0] == '+') v.remove_prefix(1);
    if (v.empty()) return false;
    uint64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return false;
        // Holding n once it reaches 1000 prevents overflow for long numbers, while the loop still
        // checks that the rest are digits.
        if (n < 1000) n = n * 10 + uint64_t(c - '0');  // past 1000 it is bold whatever follows
    }
    return n >= 600;
}

// Property and value must arrive lowered and trimmed, as they are compared exactly. A colour that
// does not parse leaves an earlier one in place: "color:red;color:nope" stays red.
static void apply_declaration(CellStyle& st, std::string_view property, std::string_view value) {
    if (property == "color") {
        if (std::optional<Rgba> c = parse_css_colour(value)) st.text_colour = c;
    } else if (property == "background" || property == "background-color") {
        if (std::optional<Rgba> c = parse_css_colour(value)) st.fill_colour = c;
    } else if (property == "font-weight") {
        if (is_bold_weight(value)) st.bold = true;
    } else if (property == "font-style") {
        if (value == "italic" || value == "oblique") st.italic = true;
    } else if (property == "text-align") {
        if (value == "left") st.align = 0;
        else if (value == "center") st.align = 1;
        else if (value == "right") st.align = 2;
    }
}

// From the lowered opening tag text.
static CellStyle cell_style(std::string_view tag) {
    CellStyle st;
    const size_t at = tag.find("style=");
    if (at == std::string_view::npos) return st;
    // 6 is the length of "style=".
    std::string_view rest = tag.substr(at + 6);
    std::string_view value;
    if (!rest.empty() && (rest[0] == '"' || rest[0] == '\'')) {
        // The closing quote must match the opening one, so the other kind may appear inside the
        // value; without a match the value runs to the end of the tag.
        const size_t close = rest.find(rest[0], 1);
        value = rest.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    } else {
        size_t end = 0;
        while (end < rest.size() && !is_space(rest[end])) ++end;
        value = rest.substr(0, end);
    }
    // Declarations are applied from left to right, so a later valid colour or alignment replaces
    // an earlier one.
    while (!value.empty()) {
        const size_t semi = value.find(';');
        const std::string_view decl = value.substr(0, semi);
        value = semi == std::string_view::npos ? std::string_view() : value.substr(semi + 1);
        // A piece without a colon, such as the blank after a trailing semicolon, is skipped.
        const size_t colon = decl.find(':');
        if (colon == std::string_view::npos) continue;
        apply_declaration(st, trim(decl.substr(0, colon)), trim(decl.substr(colon + 1)));
    }
    return st;
}

// ---------------------------------------------------------------- parse_html_table

static size_t find_either(std::string_view s, std::string_view a, std::string_view b, size_t from, size_t end) {
    // Cutting s at end keeps hits inside the range while positions still count from the start of
    // s. A miss is npos, the largest size_t, so the smaller value is the earlier hit, or npos when
    // both miss.
    const size_t i = s.substr(0, end).find(a, from), j = s.substr(0, end).find(b, from);
    return i < j ? i : j;
}

// colspan="n" or rowspan=n in the lowered opening tag text: 1 when absent or not a
// positive number, at most `most` (what browsers allow).
static uint64_t span_attribute(std::string_view tag, std::string_view name, uint64_t most) {
    // The name must follow white space, so the "colspan" inside "data-colspan" is passed over and
    // the search goes on to a real one.
    size_t at = tag.find(name);
    while (at != std::string_view::npos && at > 0 && !is_space(tag[at - 1])) at = tag.find(name, at + 1);
    if (at == std::string_view::npos) return 1;
    std::string_view rest = tag.substr(at + name.size());
    while (!rest.empty() && is_space(rest[0])) rest.remove_prefix(1);
    if (rest.empty() || rest[0] != '=') return 1;
    rest.remove_prefix(1);
    while (!rest.empty() && (is_space(rest[0]) || rest[0] == '"' || rest[0] == '\'')) rest.remove_prefix(1);
    uint64_t n = 0;
    size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
        // Capping at every digit keeps n from overflowing however long the number is. With most =
        // 1000, "99999" runs 9, 99, 999, 1000, 1000.
        n = std::min<uint64_t>(n * 10 + uint64_t(rest[digits] - '0'), most);
        digits++;
    }
    return digits == 0 || n == 0 ? 1 : n;
}

// One cell as written, with the size it claims; parse_html_table spreads it over the columns and
// rows it covers.
struct SpannedCell {
    ClipboardCell cell;
    uint64_t columns = 1, rows = 1;
};

// The cells of the row between [from, end) of the given and lowered texts.
static std::vector<SpannedCell> read_row(std::string_view html, std::string_view low, size_t from, size_t end) {
    // Tags are searched in the lowered text, while the content is cut from the original at the
    // same offsets so that it keeps its letter case.
    std::vector<SpannedCell> cells;
    for (size_t at = from;;) {
        const size_t open = find_either(low, "<td", "<th", at, end);
        if (open == std::string_view::npos) break;
        const size_t gt = low.substr(0, end).find('>', open);
        if (gt == std::string_view::npos) break;
        const size_t close = find_either(low, "</td", "</th", gt + 1, end);
        // Without a closing tag the content runs to the end of the row, and the cell is the row's
        // last.
        const size_t content_end = close == std::string_view::npos ? end : close;
        SpannedCell cell;
        const std::string_view tag = low.substr(open, gt - open);
        cell.cell.text = cell_text(html.substr(gt + 1, content_end - gt - 1));
        cell.cell.style = cell_style(tag);
        cell.columns = span_attribute(tag, "colspan", 1000);
        cell.rows = span_attribute(tag, "rowspan", 65534);
        cells.push_back(std::move(cell));
        if (close == std::string_view::npos) break;
        // 4 is the length of "</td" and "</th"; the next search passes over the ">" left behind.
        at = close + 4;
    }
    return cells;
}

std::optional<ClipboardTable> parse_html_table(std::string_view html) {
    // Offsets found in the lowered copy are used on html as well, so lowering must keep every byte
    // at its place.
    const std::string lowered = ascii_lower(html);
    const std::string_view low = lowered;
    const size_t start = low.find("<table");
    if (start == std::string_view::npos) return std::nullopt;
    const size_t close = low.find("</table>", start);
    const size_t end = close == std::string_view::npos ? low.size() : close;
    ClipboardTable table;
    // Rows still covered below each column by a rowspan from above.
    std::vector<uint64_t> covered;
    for (size_t at = start;;) {
        const size_t tr = low.substr(0, end).find("<tr", at);
        if (tr == std::string_view::npos) break;
        const size_t tr_end = low.substr(0, end).find("</tr>", tr);
        // A row without its end tag reaches to the end of the table and ends the loop below.
        const size_t row_end = tr_end == std::string_view::npos ? end : tr_end;
        std::vector<SpannedCell> spanned = read_row(html, low, tr, row_end);
        // Each cell goes to the first column no rowspan above covers; a colspan or rowspan
        // cell leaves empty cells in the other places it covers.
        std::vector<ClipboardCell> cells;
        // Fills the columns that spans from above still hold, using up one row of each. If A with
        // rowspan 2 and B form the first row, covered is 1, 0; in the next row column 0 gets an
        // empty cell and C lands in column 1.
        auto take_covered = [&]() {
            while (cells.size() < covered.size() && covered[cells.size()] > 0) {
                covered[cells.size()]--;
                cells.emplace_back();
            }
        };
        for (SpannedCell& s : spanned) {
            // Needed before each cell, not just once a row, because a covered column may lie
            // between two cells.
            take_covered();
            for (uint64_t k = 0; k < s.columns; k++) {
                const size_t col = cells.size();
                if (col >= covered.size()) covered.resize(col + 1, 0);
                // Counts the rows still to come, so a plain cell sets 0. A cell with colspan 2 and
                // rowspan 3 sets 2 on both of its columns.
                covered[col] = s.rows - 1;
                if (k == 0)
                    cells.push_back(std::move(s.cell));
                else
                    cells.emplace_back();
            }
        }
        // Covered columns past the row's own cells count this row too.
        for (size_t col = cells.size(); col < covered.size(); col++)
            if (covered[col] > 0) {
                // These columns are counted down without adding cells, so a short row stays short,
                // yet the span still ends at the right row.
                covered[col]--;
                // One empty cell keeps such a row in the table, however many columns are covered;
                // dropping it would move the rows below up by one.
                if (spanned.empty() && cells.empty()) cells.emplace_back();  // a row only spans reach
            }
        // A row with neither cells nor spans reaching it is left out, which keeps the rule that no
        // row is empty.
        if (!cells.empty()) table.push_back(std::move(cells));
        if (tr_end == std::string_view::npos) break;
        at = tr_end + 5;
    }
    if (table.empty()) return std::nullopt;
    return table;
}
