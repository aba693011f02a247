// display_text.cpp: typed input and display texts.
//
// Index:
//   parse_cell_input
//   general_number_text
//   number_text
//   cell_display_text, cell_input_text, format_cell_display
//   line_display_texts
#include "model/format/display_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "model/chart.h"
#include "model/format/format_code.h"
#include "model/sheet.h"
#include "platform/unicode_space.h"

// ---------------------------------------------------------------------------
// parse_cell_input

// [+-] (digits [. digits?] | . digits) [(e|E) [+-] digits], the whole text.
// Only text with a digit is a number: the words inf and nan stay Text.
static bool parse_decimal(std::string_view t, double& out) {
    size_t i = 0, n = t.size();
    bool negative = false;
    // from_chars takes no leading plus, so the sign is consumed here and the number is converted
    // from the mantissa on.
    if (i < n && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    size_t mantissa = i;
    size_t int_digits = 0, frac_digits = 0;
    while (i < n && t[i] >= '0' && t[i] <= '9') { ++i; ++int_digits; }
    if (i < n && t[i] == '.') {
        ++i;
        while (i < n && t[i] >= '0' && t[i] <= '9') { ++i; ++frac_digits; }
    }
    // Turns away a lone sign, a lone point and "e5", as well as words such as inf that from_chars
    // would accept.
    if (int_digits + frac_digits == 0) return false;
    size_t mantissa_end = i;
    int64_t exponent = 0;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        bool exp_negative = false;
        if (i < n && (t[i] == '+' || t[i] == '-')) exp_negative = t[i++] == '-';
        size_t exp_digits = 0;
        while (i < n && t[i] >= '0' && t[i] <= '9') {
            // The exponent stops growing at nine digits, so a long run of them cannot overflow;
            // the rest are still consumed and checked as digits.
            if (exponent < 100000000) exponent = exponent * 10 + (t[i] - '0');
            ++i;
            ++exp_digits;
        }
        if (exp_digits == 0) return false;
        if (exp_negative) exponent = -exponent;
    }
    if (i != n) return false;
    double v = 0;
    // The scan above has already fixed the syntax; from_chars supplies the correctly rounded value
    // and must end exactly at the text's end.
    auto r = std::from_chars(t.data() + mantissa, t.data() + n, v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Past the f64 range: overflow gives infinity, underflow zero. The
        // decimal exponent of the leading digit tells which.
        int64_t lead = 0;
        size_t k = mantissa;
        while (k < mantissa_end && (t[k] == '0' || t[k] == '.')) ++k;
        // A mantissa of zeros alone is zero whatever its exponent.
        if (k == mantissa_end) v = 0;
        else {
            size_t point = std::string_view(t.data() + mantissa, mantissa_end - mantissa).find('.');
            size_t point_pos = point == std::string_view::npos ? mantissa_end : mantissa + point;
            // Power of ten of the first nonzero digit: in "123.4" the point is at 3 and the digit
            // at 0, giving 2; in "0.001" they are at 1 and 4, giving -3.
            lead = k < point_pos ? (int64_t)(point_pos - k) - 1 : -(int64_t)(k - point_pos);
            // "0.001e400" has -3 + 400 = 397 and becomes infinity, while "1e-400" becomes zero. An
            // infinite Number is later shown as "#NUM!".
            v = lead + exponent > 0 ? HUGE_VAL : 0.0;
        }
    } else if (r.ec != std::errc() || r.ptr != t.data() + n) {
        return false;
    }
    out = negative ? -v : v;
    return true;
}

// Trimming serves only the decision: " 12 " becomes the Number 12, but " abc " is stored with its
// spaces. The view t points into text, so text must stay unchanged until the parse is done.
Cell parse_cell_input(std::string text) {
    std::string_view t = trim_unicode_space(text);
    if (t.empty()) return Cell{};
    double v;
    if (parse_decimal(t, v)) return Cell::make_number(v);
    return Cell::make_text(text);
}

// ---------------------------------------------------------------------------
// general_number_text

static std::string integer_text(double x) {
    // |x| < 1e15: exact in int64.
    int64_t v = (int64_t)x;
    // to_chars writes no terminator, so the string's length comes from r.ptr. Any int64 takes at
    // most 20 characters.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// "d.ddde+NN" (as to_chars writes it) in plain positional notation, no trailing
// zeros after the point: 1e+20 gives a 1 and twenty zeros, 1.5e-07 gives 0.00000015.
static std::string expand_scientific(const char* first, const char* last) {
    std::string_view s(first, (size_t)(last - first));
    std::string out;
    if (s[0] == '-') { out += '-'; s.remove_prefix(1); }
    size_t e = s.find('e');
    std::string digits;
    // Dropping the point leaves only significant digits; the exponent alone now decides where the
    // point goes.
    for (char c : s.substr(0, e)) if (c != '.') digits += c;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    int exponent = 0;
    // from_chars rejects a plus sign, so it is stepped over; a minus is left for it to read.
    std::from_chars(s.data() + e + 1 + (s[e + 1] == '+'), s.data() + s.size(), exponent);
    // For 1.5e-07 the digits are "15" and the exponent -7, so six zeros follow the point.
    if (exponent < 0) return out + "0." + std::string((size_t)(-exponent - 1), '0') + digits;
    size_t int_len = (size_t)exponent + 1;
    // The integer part has exponent + 1 digits: 1.5e+20 needs 21, so "15" gets 19 zeros, while
    // 1.2345e+02 needs 3 and splits into "123.45" below.
    if (int_len >= digits.size()) return out + digits + std::string(int_len - digits.size(), '0');
    return out + digits.substr(0, int_len) + "." + digits.substr(int_len);
}

// Whole numbers below 1e15 take a direct path. Other values are rounded to 15 digits, read back as
// a double and printed from that, which hides binary noise: 0.1 + 0.2 shows as 0.3.
std::string general_number_text(double x) {
    if (!std::isfinite(x)) return "#NUM!";
    // Negative zero also ends here, so it never shows a sign.
    if (x == 0) return "0";
    if (std::trunc(x) == x && std::fabs(x) < 1e15) return integer_text(x);
    // Round to 15 significant digits and read it back.
    char buf[400];
    // One digit before the point and 14 after it make the 15 significant digits.
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 14);
    double y = x;
    // Rounding up can carry the largest doubles past the range, where no value can be read back;
    // the rounded digits are then laid out as they are.
    if (std::from_chars(buf, r.ptr, y).ec == std::errc::result_out_of_range) return expand_scientific(buf, r.ptr);
    if (y == 0) return "0";
    // Rounding may have produced a whole number: 2.9999999999999996 becomes 3.
    if (std::trunc(y) == y && std::fabs(y) < 1e15) return integer_text(y);
    // Shortest digits that read back as y, laid out positionally (fixed notation
    // would print every binary digit of a large value).
    r = std::to_chars(buf, buf + sizeof buf, y, std::chars_format::scientific);
    return expand_scientific(buf, r.ptr);
}

// ---------------------------------------------------------------------------
// number_text

std::string number_text(double x, const NumberFormat& f) {
    if (!std::isfinite(x)) return "#NUM!";
    // The text is the rounded magnitude without a sign; the sign is added last, around the
    // grouping and the percent mark.
    std::string s = fixed_decimal_text(x, f.decimals, f.percent);
    // Zero is judged after rounding: -0.004 with two decimals is "0.00", so it can become a dash
    // and gets no minus or parentheses.
    bool zero = s.find_first_not_of("0.") == std::string::npos;
    if (f.zero_dash && zero) return "-";
    if (f.thousands) s = group_thousands(s);
    if (f.percent) s += '%';
    // The percent mark ends up inside the parentheses: -0.125 with one decimal gives "(12.5%)".
    if (std::signbit(x) && !zero) return f.negative_parens ? "(" + s + ")" : "-" + s;
    return s;
}

// ---------------------------------------------------------------------------
// cell_display_text, cell_input_text, format_cell_display

std::string cell_display_text(const Cell& c) {
    switch (c.kind) {
    case CellKind::Number: return general_number_text(c.number);
    case CellKind::DateTime: return date_serial_text(c.number);
    case CellKind::Text: return std::string(c.text());
    case CellKind::Bool: return c.boolean ? "TRUE" : "FALSE";
    default: return {};
    }
}

std::string cell_input_text(const Sheet& sheet, uint64_t row, uint64_t col) {
    std::string s;
    assign_cell_input_text(sheet, row, col, s);
    return s;
}

// A formula wins over the stored cell, and it is looked up before the grid bounds are checked, so
// one outside the grid's extent is still found.
void assign_cell_input_text(const Sheet& sheet, uint64_t row, uint64_t col, std::string& out) {
    // Formula keys are 32-bit. Without this test the casts would wrap and row 2^32 would find the
    // formula of row 0.
    if (row <= UINT32_MAX && col <= UINT32_MAX) {
        auto it = sheet.formulas.find(CellKey{(uint32_t)row, (uint32_t)col});
        if (it != sheet.formulas.end() && it->second) return out.assign(*written_formula(sheet, it->first, it->second)), void();
    }
    if (row >= sheet.grid.size() || col >= sheet.grid[row].size()) return out.clear();
    const Cell& c = sheet.grid[row][col];
    if (c.kind == CellKind::Text) out.assign(c.text());
    else out = cell_display_text(c);
}

static bool is_numeric(const Cell& c) { return c.kind == CellKind::Number || c.kind == CellKind::DateTime; }

// A format that does not apply to the cell, such as Number on a Text cell, leaves the switch and
// falls back to the plain display text.
std::string format_cell_display(const std::vector<std::string>& custom_codes, const Cell& cell, const NumberFormat& f) {
    switch (f.kind) {
    case NumberFormatKind::General: break;
    case NumberFormatKind::Number:
        if (is_numeric(cell)) return number_text(cell.number, f);
        break;
    case NumberFormatKind::DateTime:
        if (!is_numeric(cell)) break;
        if (f.datetime_variant == DATETIME_DATE) return date_serial_date_text(cell.number);
        if (f.datetime_variant == DATETIME_TIME) return serial_time_text(cell.number);
        return date_serial_text(cell.number);
    case NumberFormatKind::Text: break;
    case NumberFormatKind::Custom:
        // An index past the sheet's codes is treated as having no format.
        if (f.custom_index < custom_codes.size()) return format_with_code(cell, custom_codes[f.custom_index]);
        break;
    }
    return cell_display_text(cell);
}

// ---------------------------------------------------------------------------
// line_display_texts

static uint32_t clamp_u32(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : (uint32_t)v; }

// Rows may differ in length, so the column is checked against its own row; a place outside the
// grid gives an empty label.
static std::string grid_text(const Grid& grid, uint64_t row, uint64_t col) {
    if (row >= grid.size() || col >= grid[row].size()) return {};
    return cell_display_text(grid[row][col]);
}

// Labels use the plain display text, without number formats. Previous labels and range are
// replaced.
void line_display_texts(const Grid& grid, Chart& chart, uint64_t row_min, uint64_t col_min, uint64_t row_max,
                        uint64_t col_max) {
    std::vector<std::string> labels;
    ChartRange range;
    // Only a single row of several columns is read across. A single cell goes to the other branch
    // and gives one label; a block of several rows and columns uses only its first column.
    if (row_min == row_max && col_min != col_max) {
        for (uint64_t c = col_min; c <= col_max; ++c) labels.push_back(grid_text(grid, row_min, c));
        range = ChartRange{clamp_u32(row_min), clamp_u32(col_min), clamp_u32(row_min), clamp_u32(col_max)};
    } else {
        for (uint64_t r = row_min; r <= row_max; ++r) labels.push_back(grid_text(grid, r, col_min));
        // col_min is used for both ends, so the stored range covers just the column the labels
        // came from.
        range = ChartRange{clamp_u32(row_min), clamp_u32(col_min), clamp_u32(row_max), clamp_u32(col_min)};
    }
    chart.category_labels = std::move(labels);
    chart.category_range = range;
}
