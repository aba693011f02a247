// driver_tree.cpp: driver-tree tracing and the reference scanner (see driver_tree.h).
//
// Index:
//   characters: decode_utf8, encode, is_trace_space
//   parse_a1_cell_ref
//   scanner: parse_reference_at, extract_formula_refs
//   tree: follow_reference, trace_driver_tree
//   trace_cell
#include "analysis/driver_tree.h"

#include <algorithm>

#include "analysis/row_labels.h"
#include "analysis/text_match.h"
#include "formula/parse/tokens.h"
#include "model/format/display_text.h"
#include "platform/utf8.h"

// ---------------------------------------------------------------------------
// characters

static std::u32string decode_utf8(std::string_view s) {
    // Bytes that are not valid UTF-8 are first replaced through utf8_lossy, because the loop below
    // trusts the lead byte for the sequence length and reads valid[i + k] without checking the
    // end.
    std::string valid = utf8_is_valid(s) ? std::string(s) : utf8_lossy(s);
    std::u32string out;
    out.reserve(valid.size());
    for (size_t i = 0; i < valid.size();) {
        unsigned char b = (unsigned char)valid[i];
        // The lead byte gives the sequence length, and its mask keeps the payload bits. For the
        // bytes c3 a9, n is 2, cp starts as 3, and 3 << 6 | 0x29 gives 0xe9.
        size_t n = b < 0x80 ? 1 : b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : 2;
        char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1f) : n == 3 ? (b & 0x0f) : (b & 0x07);
        for (size_t k = 1; k < n; ++k) cp = (cp << 6) | ((unsigned char)valid[i + k] & 0x3f);
        out.push_back(cp);
        i += n;
    }
    return out;
}

// Turns scanned characters back into UTF-8, so a sheet name taken from a formula can be compared
// with the workbook's names and printed.
static std::string encode(const std::u32string& s) {
    std::string out;
    for (char32_t c : s) utf8_append(out, (uint32_t)c);
    return out;
}

// Includes the no-break and ideographic spaces, so one of these between a sheet prefix and its
// address does not drop the pending sheet.
static bool is_trace_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

static bool is_ascii_letter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
static bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

// ---------------------------------------------------------------------------
// cell references

std::optional<std::pair<uint32_t, uint32_t>> parse_a1_cell_ref(std::string_view text) {
    // Accepts looser text than the scanner: blanks around the address and any number of "$" before
    // the letters and before the digits. Both trace_cell's argument and the parts of scanned
    // references come through here.
    std::string_view s = trim_unicode_space(text);
    size_t i = 0;
    while (i < s.size() && s[i] == '$') ++i;
    size_t letters_start = i;
    while (i < s.size() && is_ascii_letter((unsigned char)s[i])) ++i;
    size_t letters = i - letters_start;
    // Three letters at most also keeps col small: "ZZZ" is 18278, far from overflowing.
    if (letters == 0 || letters > 3) return std::nullopt;
    uint64_t col = 0;
    // Letters are base-26 digits running from 1 to 26, with | 0x20 folding the case. "AB" gives 1
    // * 26 + 2 = 28, returned as the 0-based column 27.
    for (size_t k = letters_start; k < i; ++k) col = col * 26 + (uint64_t)((s[k] | 0x20) - 'a' + 1);
    while (i < s.size() && s[i] == '$') ++i;
    if (i == s.size()) return std::nullopt;
    uint64_t row = 0;
    for (; i < s.size(); ++i) {
        if (!is_ascii_digit((unsigned char)s[i])) return std::nullopt;
        row = row * 10 + (uint64_t)(s[i] - '0');
        if (row > (uint64_t)UINT32_MAX + 1) return std::nullopt;  // the 0-based row must fit 32 bits
    }
    // Rows are written from 1, so "A0" is refused here; otherwise row - 1 would wrap around.
    if (row == 0) return std::nullopt;
    return std::pair<uint32_t, uint32_t>{(uint32_t)(row - 1), (uint32_t)(col - 1)};
}

// ---------------------------------------------------------------------------
// the scanner

std::optional<ScannedAddress> parse_reference_at(const std::u32string& c, size_t pos) {
    // Reads one address starting exactly at pos and leaves the following character to the caller,
    // which decides whether the text was a function name, a sheet name or a cell. A pos at or past
    // the end gives none.
    size_t i = pos;
    if (i < c.size() && c[i] == '$') ++i;
    size_t start = i;
    while (i < c.size() && is_ascii_letter(c[i])) {
        // A fourth letter means a word such as "Sheet1", so the whole match fails rather than
        // stopping after three letters.
        if (i - start == 3) return std::nullopt;
        ++i;
    }
    if (i == start) return std::nullopt;
    ScannedAddress a;
    // Upper-casing and leaving out "$" give one spelling per cell, so "$b$7" and "B7" both become
    // "B7" and count as duplicates in extract_formula_refs.
    for (size_t k = start; k < i; ++k) a.text.push_back((char)(c[k] >= 'a' ? c[k] - 32 : c[k]));
    if (i < c.size() && c[i] == '$') ++i;
    size_t digits = i;
    while (i < c.size() && is_ascii_digit(c[i])) {
        if (i - digits == 7) return std::nullopt;
        a.text.push_back((char)c[i]);
        ++i;
    }
    // Letters without digits are no address, so whole-column forms such as "A:A" yield no
    // reference. Row 0 does pass here, and parse_a1_cell_ref turns it away later.
    if (i == digits) return std::nullopt;
    a.end = i;
    return a;
}

static bool is_word_char(char32_t c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '.' || c == '_'; }

std::vector<std::string> extract_formula_refs(std::string_view formula) {
    // Scanning works on code points, so a position always falls on a whole character and non-ASCII
    // sheet names stay intact.
    std::u32string c = decode_utf8(formula);
    std::vector<std::string> refs;
    // The sheet prefix read last and not yet used. It is attached to the next reference and then
    // cleared, so in "Data!A1+B1" the B1 belongs to the formula's own sheet.
    std::optional<std::string> pending;
    auto add = [&](std::string text) {
        // A linear search is enough because the list stops at TRACE_MAX_REFS entries. Later
        // references are dropped silently while the scan runs on.
        if (refs.size() < TRACE_MAX_REFS && std::find(refs.begin(), refs.end(), text) == refs.end())
            refs.push_back(std::move(text));
    };
    size_t i = 0;
    while (i < c.size()) {
        char32_t ch = c[i];
        if (ch == '\'') {
            std::u32string name;
            size_t k = i + 1;
            bool closed = false;
            while (k < c.size()) {
                if (c[k] == '\'') {
                    if (k + 1 < c.size() && c[k + 1] == '\'') {
                        name.push_back('\'');
                        k += 2;
                        continue;
                    }
                    closed = true;
                    break;
                }
                name.push_back(c[k++]);
            }
            // A closed quoted text is a sheet name when "!" follows directly. An unclosed quote
            // swallows the rest of the formula, so scanning ends there.
            if (closed && k + 1 < c.size() && c[k + 1] == '!') {
                pending = encode(name);
                i = k + 2;
            } else {
                pending.reset();
                i = closed ? k + 1 : c.size();
            }
            continue;
        }
        if (ch == '"') {
            // A doubled quote inside a literal needs no special case: "a""b" is skipped as two
            // adjacent literals, and its content is never taken for a reference.
            size_t k = i + 1;
            while (k < c.size() && c[k] != '"') ++k;
            i = k < c.size() ? k + 1 : c.size();
            continue;
        }
        if (is_trace_space(ch) || ch == '!') {
            ++i;
            continue;
        }
        if (ch != '$' && !is_ascii_letter(ch)) {
            pending.reset();
            ++i;
            continue;
        }
        // The address form is tried before the word form, since names such as LOG10 or Q1 fit
        // both; the character after the match then settles which it is.
        std::optional<ScannedAddress> a = parse_reference_at(c, i);
        if (!a) {
            // No address here, so the whole word is consumed at once. Advancing letter by letter
            // would find "T1" inside "Sheet1".
            size_t k = ch == '$' ? i + 1 : i;
            size_t word_start = k;
            while (k < c.size() && is_word_char(c[k])) ++k;
            if (k < c.size() && c[k] == '!') {
                pending = encode(c.substr(word_start, k - word_start));
                i = k + 1;
            } else {
                pending.reset();
                i = std::max(k, i + 1);
            }
            continue;
        }
        size_t end = a->end;
        if (end < c.size() && c[end] == '!') {
            pending = a->text;
            i = end + 1;
            continue;
        }
        // For "LOG10(A1)" the match LOG10 is discarded and scanning resumes after the parenthesis,
        // where A1 is found.
        if (end < c.size() && c[end] == '(') {
            pending.reset();
            i = end + 1;
            continue;
        }
        std::string text = a->text;
        if (end < c.size() && c[end] == ':') {
            // The second corner must follow the colon directly and must not itself be a function
            // name. If it fails, the first cell stands alone and the scan resumes at the colon.
            std::optional<ScannedAddress> b = parse_reference_at(c, end + 1);
            if (b && !(b->end < c.size() && c[b->end] == '(')) {
                text += ":" + b->text;
                end = b->end;
            }
        }
        // The prefix goes before the whole range, so "Data!A1:B2" is stored as one text;
        // follow_reference applies the sheet to both corners.
        if (pending) text = *pending + "!" + text;
        add(std::move(text));
        pending.reset();
        i = end;
    }
    return refs;
}

// ---------------------------------------------------------------------------
// the tree

static void indent(std::string& out, uint64_t depth) { out.append((size_t)depth * 2, ' '); }

// Sum and count of the Number cells of a rectangle (absolute, inclusive) that lie inside
// the grid: only the intersection is read, so a whole-column range costs the grid's rows.
static void sum_numbers(const Sheet& sheet, uint64_t r0, uint64_t c0, uint64_t r1, uint64_t c1, uint64_t& numeric,
                        double& sum) {
    // Rectangles ending above or left of the grid leave before the unsigned subtractions below,
    // which would otherwise wrap around. The empty check protects size() - 1 in the same way.
    if (r1 < sheet.origin_row || c1 < sheet.origin_col || sheet.grid.empty()) return;
    // Absolute positions become grid positions, clamped at the near edge. With origin_row 2 and a
    // grid of 5 rows, absolute rows 0 to 99 become 0 to 4.
    uint64_t gr0 = r0 > sheet.origin_row ? r0 - sheet.origin_row : 0;
    uint64_t gr1 = std::min<uint64_t>(r1 - sheet.origin_row, sheet.grid.size() - 1);
    uint64_t gc0 = c0 > sheet.origin_col ? c0 - sheet.origin_col : 0;
    uint64_t gc1 = c1 - sheet.origin_col;
    for (uint64_t r = gr0; r <= gr1; ++r) {
        const std::vector<Cell>& row = sheet.grid[r];
        // Rows can have different lengths, so the column limit is taken per row; a row ending
        // before gc0 adds nothing.
        if (row.empty() || gc0 >= row.size()) continue;
        for (uint64_t c = gc0, last = std::min<uint64_t>(gc1, row.size() - 1); c <= last; ++c)
            if (row[c].kind == CellKind::Number) {
                ++numeric;
                sum += row[c].number;
            }
    }
}

// Resolves one text from extract_formula_refs: the sheet prefix first, then a single cell or a
// range. The sheet argument is the formula's own sheet and applies when there is no prefix. depth
// is that of the lines to write, at least 1.
static void follow_reference(DriverTreeTrace& t, uint64_t sheet, std::string_view ref, uint64_t depth) {
    std::string_view cell_part = ref;
    if (size_t bang = ref.find('!'); bang != std::string_view::npos) {
        std::optional<size_t> found = find_sheet_index(*t.sheets, ref.substr(0, bang));
        if (!found) {
            // One level less plus the two blanks in the text puts this line in the same column as
            // its siblings. It adds nothing to the node count.
            indent(t.output, depth - 1);
            t.output += "  - ";
            t.output += ref;
            t.output += " (sheet not found)\n";
            return;
        }
        sheet = *found;
        cell_part = ref.substr(bang + 1);
    }
    size_t colon = cell_part.find(':');
    if (colon == std::string_view::npos) {
        if (std::optional<std::pair<uint32_t, uint32_t>> at = parse_a1_cell_ref(cell_part))
            trace_driver_tree(t, sheet, at->first, at->second, depth);
        return;
    }
    std::optional<std::pair<uint32_t, uint32_t>> a = parse_a1_cell_ref(cell_part.substr(0, colon)),
                                                b = parse_a1_cell_ref(cell_part.substr(colon + 1));
    if (!a || !b) return;
    // Corners may be written in any order, so "B9:A1" is read as A1:B9 and the sizes below cannot
    // go negative.
    uint64_t r0 = std::min(a->first, b->first), r1 = std::max(a->first, b->first);
    uint64_t c0 = std::min(a->second, b->second), c1 = std::max(a->second, b->second);
    uint64_t cells = (r1 - r0 + 1) * (c1 - c0 + 1);
    // A1:B4 has 8 cells and is opened cell by cell; A1:C3 has 9 and becomes one summary line whose
    // formulas are not followed.
    if (cells > 8) {
        const Sheet& s = (*t.sheets)[sheet];
        uint64_t numeric = 0;
        double sum = 0;
        sum_numbers(s, r0, c0, r1, c1, numeric, sum);
        indent(t.output, depth);
        t.output += "- " + s.name + "!" + std::string(cell_part) + " (" + std::to_string(cells) + " cells, " +
                    std::to_string(numeric) + " numeric, sum " + general_number_text(sum) + ")\n";
        ++t.nodes;
        return;
    }
    for (uint64_t r = r0; r <= r1; ++r)
        for (uint64_t c = c0; c <= c1; ++c) trace_driver_tree(t, sheet, (uint32_t)r, (uint32_t)c, depth);
}

void trace_driver_tree(DriverTreeTrace& t, uint64_t sheet_index, uint32_t row, uint32_t col, uint64_t depth) {
    // The node count is the budget for the whole trace, shared by all branches through t.
    if (t.nodes >= t.max_nodes) {
        if (t.nodes == t.max_nodes) {
            indent(t.output, depth);
            t.output += "\xe2\x80\xa6 (node limit reached)\n";
            // Raising the count past the cap makes this message appear once; later calls return
            // without output while the recursion unwinds.
            ++t.nodes;
        }
        return;
    }
    ++t.nodes;
    const Sheet& sheet = (*t.sheets)[sheet_index];
    std::string label = sheet.name + "!" + column_label(col) + std::to_string((uint64_t)row + 1);
    // A column beyond the end of its row is not treated as outside: that cell is printed as
    // "(empty)" below, since rows may be shorter than the sheet is wide.
    if (row < sheet.origin_row || col < sheet.origin_col || row - sheet.origin_row >= sheet.grid.size()) {
        indent(t.output, depth);
        t.output += "- " + label + " (outside grid)\n";
        return;
    }
    uint64_t gr = row - sheet.origin_row, gc = col - sheet.origin_col;
    const std::vector<Cell>& cells = sheet.grid[gr];
    std::string value = gc < cells.size() && !cells[gc].is_empty() ? cell_display_text(cells[gc]) : "(empty)";
    std::string row_label;
    if (std::optional<RowLabel> l = pick_row_label(collect_label_candidates(cells), gc)) row_label = " \xc2\xb7 " + l->text;
    // Formulas are keyed by grid position, whereas visited holds absolute coordinates; mixing them
    // up fails on sheets whose origin is not A1. A null entry counts as no formula.
    auto f = sheet.formulas.find(CellKey{(uint32_t)gr, (uint32_t)gc});
    const std::string* formula = f != sheet.formulas.end() && f->second ? f->second.get() : nullptr;
    // The cell is recorded before its references are followed, which is what ends circular
    // formulas: with A1 = B1 and B1 = A1, the second A1 is printed with the return mark and not
    // opened.
    bool first_visit = t.visited.insert(TracedCell{sheet_index, row, col}).second;
    indent(t.output, depth);
    t.output += "- " + label + " = " + value + row_label;
    if (formula) t.output += " \xc2\xb7 " + *formula;
    if (!first_visit && formula) t.output += " \xe2\x86\xa9";
    t.output += "\n";
    // A cell at max_depth is still printed, but its formula is not followed. With max_depth 1 the
    // output holds the start cell and its direct references.
    if (!formula || !first_visit || depth >= t.max_depth) return;
    for (const std::string& ref : extract_formula_refs(*formula)) follow_reference(t, sheet_index, ref, depth + 1);
}

// ---------------------------------------------------------------------------
// entry

TraceResult trace_cell(const std::vector<Sheet>& sheets, std::string_view sheet, std::string_view cell,
                       uint64_t max_depth, uint64_t max_nodes) {
    std::optional<size_t> index = find_sheet_index(sheets, sheet);
    if (!index)
        return {false, "no sheet named " + std::string(sheet) + "; workbook has " + quoted_sheet_list(sheets)};
    std::optional<std::pair<uint32_t, uint32_t>> at = parse_a1_cell_ref(cell);
    if (!at) return {false, "bad cell reference " + std::string(cell) + " (expected A1 style)"};
    DriverTreeTrace t;
    t.sheets = &sheets;
    // The depth cap also bounds the recursion between trace_driver_tree and follow_reference, and
    // so the stack used.
    t.max_depth = max_depth == 0 ? 1 : std::min(max_depth, TRACE_MAX_DEPTH);
    t.max_nodes = std::clamp(max_nodes, TRACE_MIN_NODES, TRACE_MAX_NODES);
    trace_driver_tree(t, *index, at->first, at->second, 0);
    return {true, std::move(t.output)};
}
