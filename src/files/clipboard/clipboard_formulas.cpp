// clipboard_formulas.cpp: "XML Spreadsheet" formulas and their R1C1 conversion.
//
// Index:
//   read_xml_spreadsheet_formulas
//   merge_clipboard_formulas
//   convert_r1c1_formula
#include "files/clipboard/clipboard_formulas.h"

#include <algorithm>
#include <optional>

#include "files/package/ooxml_helpers.h"
#include "files/package/xml_reader.h"
#include "formula/parse/tokens.h"
#include "model/sheet.h"
#include "model/worksheet_limits.h"

// ---------------------------------------------------------------- read_xml_spreadsheet_formulas

// An optional sign, then digits only; none when it does not fit 64 bits.
static std::optional<int64_t> parse_index(std::string_view s) {
    // The digits are added up as a negative number, because INT64_MIN has no positive counterpart:
    // "-9223372036854775808" parses, while the same digits without the minus do not. "12" runs n =
    // -1, then -10 - 2 = -12, and comes back as 12.
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    int64_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const int64_t d = c - '0';
        if (__builtin_mul_overflow(n, 10, &n) || __builtin_sub_overflow(n, d, &n)) return std::nullopt;
    }
    if (negative) return n;
    // Negating INT64_MIN would overflow, so plus 2^63 counts as not fitting.
    if (n == INT64_MIN) return std::nullopt;
    return -n;
}

// The position an element moves to: its ss:Index - 1, else one past the current one.
// Saturating, so no index from outside can overflow the count.
static int64_t next_position(const XmlStartTag& tag, int64_t current) {
    // ss:Index="3" gives position 2. An index that does not parse is treated like an absent one
    // and falls through to the step below.
    if (std::optional<std::string_view> raw = xml_attr_value(tag, "ss:Index"))
        if (std::optional<int64_t> n = parse_index(*raw)) return *n == INT64_MIN ? INT64_MIN : *n - 1;
    return current == INT64_MAX ? INT64_MAX : current + 1;
}

// One forward pass over the XML events keeps a running row and column and records a formula
// wherever a Cell carries one; sorting and removal of duplicates come after the loop, so they also
// apply when an error ended it early.
ClipboardFormulas read_xml_spreadsheet_formulas(std::string_view xml) {
    ClipboardFormulas out;
    XmlReader r;
    xml_reader_init_buffer(r, xml);
    bool in_table = false;
    // One before the first position, so that a first Row or Cell without ss:Index lands on 0.
    int64_t row = -1, col = -1;
    for (;;) {
        const XmlEvent ev = xml_next(r);
        if (ev == XmlEvent::Eof) break;
        if (ev == XmlEvent::Error) {
            // Breaking instead of returning keeps the formulas read before the error.
            out.error = r.error.empty() ? std::string("malformed XML") : r.error;
            break;
        }
        if (ev == XmlEvent::End) {
            if (xml_local_name(r.tag.name) == "Table") break;
            continue;
        }
        if (ev != XmlEvent::Start && ev != XmlEvent::Empty) continue;
        const std::string_view name = xml_local_name(r.tag.name);
        if (name == "Table") {
            in_table = true;
        } else if (name == "Row" && in_table) {
            row = next_position(r.tag, row);
            col = -1;
        } else if (name == "Cell" && in_table) {
            // The column moves before the formula is looked at, so cells without a formula still
            // count towards the position of later ones.
            col = next_position(r.tag, col);
            std::optional<std::string> formula = xml_qualified_attr_value(r.tag, "ss:Formula");
            if (!formula) continue;
            // Negative positions are clamped for the stored formula alone: ss:Index="0" makes col
            // -1 and stores at column 0, and the next cell without an index then moves from -1 to
            // 0 as well. The same clamp covers a Cell that comes before any Row.
            const uint64_t at_row = uint64_t(std::max<int64_t>(row, 0)), at_col = uint64_t(std::max<int64_t>(col, 0));
            // Only cells of a table can take a formula, and no table reaches past the sheet.
            if (at_row >= WORKSHEET_ROWS || at_col >= WORKSHEET_COLUMNS) continue;
            out.formulas.push_back(ClipboardFormula{at_row, at_col, std::move(*formula)});
        }
    }
    // Sorted by position; of several at one position the last given stands.
    std::stable_sort(out.formulas.begin(), out.formulas.end(), [](const ClipboardFormula& a, const ClipboardFormula& b) {
        return a.row != b.row ? a.row < b.row : a.col < b.col;
    });
    // The stable sort left formulas of one position in document order, so overwriting the last
    // kept entry leaves the one given last.
    std::vector<ClipboardFormula> kept;
    kept.reserve(out.formulas.size());
    for (ClipboardFormula& f : out.formulas) {
        if (!kept.empty() && kept.back().row == f.row && kept.back().col == f.col) kept.back() = std::move(f);
        else kept.push_back(std::move(f));
    }
    out.formulas = std::move(kept);
    return out;
}

// ---------------------------------------------------------------- merge_clipboard_formulas

void merge_clipboard_formulas(ClipboardTable& table, const ClipboardFormulas& formulas) {
    for (const ClipboardFormula& f : formulas.formulas) {
        // Rows of the table can differ in length, so the column is checked against its own row,
        // and after the row check, which makes table[f.row] valid.
        if (f.row >= table.size() || f.col >= table[f.row].size()) continue;
        table[f.row][f.col].formula = f.text;
    }
}

// ---------------------------------------------------------------- convert_r1c1_formula

static bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

static std::string_view trim_ascii(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// A single left-to-right scan copies everything except recognised references. With target row 4
// and column 2, "=R[-1]C*2" resolves to row index 3 and column index 2 and becomes "=C4*2".
std::string convert_r1c1_formula(std::string_view formula, int64_t target_row, int64_t target_col) {
    std::string_view body = trim_ascii(formula);
    // The leading sign is dropped because out already starts with one; text given without it gains
    // it, and empty text gives "=".
    if (!body.empty() && body[0] == '=') body.remove_prefix(1);
    std::string out = "=";
    out.reserve(body.size() + 8);
    for (size_t i = 0; i < body.size();) {
        const char ch = body[i];
        if (ch == '"') {
            // A doubled quote inside a literal needs no case of its own: the first one closes the
            // literal and the second opens the next, so "a""R1C1" is still copied untouched. A
            // literal without a closing quote runs to the end.
            const size_t close = body.find('"', i + 1);
            const size_t end = close == std::string_view::npos ? body.size() : close + 1;
            out.append(body.substr(i, end - i));
            i = end;
            continue;
        }
        // An R right after a letter, digit or underscore belongs to a longer name, so the R in
        // VAR1C1 starts no reference.
        const bool starts_ref = (ch == 'R' || ch == 'r') && (i == 0 || !(is_ascii_alnum(body[i - 1]) || body[i - 1] == '_'));
        if (starts_ref) {
            const std::optional<R1C1Part> row = parse_r1c1_part(body, body.size(), i + 1, target_row);
            // Steps over the R and whatever the row part used up; a C must stand exactly here for
            // this to be a reference.
            const size_t c_at = i + 1 + (row ? row->consumed : 0);
            if (row && c_at < body.size() && (body[c_at] == 'C' || body[c_at] == 'c')) {
                const std::optional<R1C1Part> col = parse_r1c1_part(body, body.size(), c_at + 1, target_col);
                // A relative offset can point before the sheet, such as R[-5] at target row 2,
                // which gives -3. Such a reference falls through and is copied as written.
                if (col && row->index >= 0 && col->index >= 0) {
                    if (col->absolute) out += '$';
                    append_column_label(out, uint64_t(col->index));
                    if (row->absolute) out += '$';
                    // The index is 0-based and A1 rows count from 1.
                    out += std::to_string(uint64_t(row->index) + 1);
                    i = c_at + 1 + col->consumed;
                    continue;
                }
            }
        }
        // One character is copied and the scan goes on right behind it, so a failed reference
        // attempt skips nothing.
        out += ch;
        ++i;
    }
    return out;
}
