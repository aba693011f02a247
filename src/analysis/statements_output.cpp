// statements_output.cpp: the JSON value and the text report of the statements.
//
// Index:
//   statement_lines_to_json, statements_to_json
//   text helpers: char_count, cut_chars, pad_right, pad_left, value_text
//   statements_to_text
#include <algorithm>
#include <cmath>

#include "analysis/statements.h"
#include "platform/utf8.h"

// ---------------------------------------------------------------------------
// JSON

JsonValue statement_lines_to_json(const std::vector<StatementLine>& lines) {
    JsonValue a = json_array();
    for (const StatementLine& l : lines) {
        JsonValue series = json_array();
        for (const StatementPoint& p : l.series) {
            // Members are set in alphabetical order here and in the other objects of this file;
            // keep to that order when adding one.
            JsonValue point = json_object();
            json_set(point, "date", json_string(p.date));
            json_set(point, "period", json_string(p.period));
            json_set(point, "period_type", json_string(p.period_type));
            json_set(point, "value", json_number(p.value));  // null when not finite
            json_push(series, std::move(point));
        }
        JsonValue o = json_object();
        json_set(o, "key", json_string(l.key));
        json_set(o, "label", json_string(l.label));
        json_set(o, "label_cell", json_string(l.label_cell));
        json_set(o, "series", std::move(series));
        json_set(o, "sheet", json_string(l.sheet));
        json_push(a, std::move(o));
    }
    return a;
}

// Keeps the order of the list, and an empty list becomes an empty array, so both members of
// "missing" are present even when nothing is missing.
static JsonValue key_list(const std::vector<std::string_view>& keys) {
    JsonValue a = json_array();
    for (std::string_view k : keys) json_push(a, json_string(k));
    return a;
}

JsonValue statements_to_json(const FinancialStatements& fs, std::string_view model_name) {
    JsonValue missing = json_object();
    json_set(missing, "balance_sheet", key_list(fs.missing_balance_sheet));
    json_set(missing, "income_statement", key_list(fs.missing_income_statement));
    JsonValue o = json_object();
    json_set(o, "balance_sheet", statement_lines_to_json(fs.balance_sheet));
    json_set(o, "income_statement", statement_lines_to_json(fs.income_statement));
    json_set(o, "missing", std::move(missing));
    json_set(o, "model", json_string(model_name));
    return o;
}

// ---------------------------------------------------------------------------
// text helpers (widths count characters, not bytes)

constexpr size_t ITEM_WIDTH = 26;
// One more than HEADING_CHARS, so a cut heading still has a space in front of it. Numbers are not
// cut: one longer than 11 characters is printed whole and shifts the rest of its row.
constexpr size_t COLUMN_WIDTH = 11;
constexpr size_t HEADING_CHARS = 10;
constexpr size_t MAX_COLUMNS = 8;
static const char* const NO_VALUE = "\xc2\xb7";  // a middle dot

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so the two-byte middle dot
// counts as one character.
static size_t char_count(std::string_view s) {
    size_t n = 0;
    for (unsigned char b : s) n += (b & 0xc0) != 0x80;
    return n;
}

// Stops at the first byte of character number chars + 1, which keeps the last kept character
// whole. With chars = 10, "2024-12-31E" becomes "2024-12-31".
static std::string cut_chars(std::string_view s, size_t chars) {
    size_t i = 0;
    for (size_t n = 0; i < s.size(); ++i) {
        if (((unsigned char)s[i] & 0xc0) != 0x80 && n++ == chars) break;
    }
    return std::string(s.substr(0, i));
}

static void pad_right(std::string& out, std::string_view s, size_t width) {
    out += s;
    size_t n = char_count(s);
    if (n < width) out.append(width - n, ' ');
}

static void pad_left(std::string& out, std::string_view s, size_t width) {
    size_t n = char_count(s);
    if (n < width) out.append(width - n, ' ');
    out += s;
}

// No decimals from 100 up, two from 1 up, three below; glibc rounds the exact binary value.
static std::string value_text(double v) {
    // Spelled out here because printf may write a NaN with a sign.
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    double a = std::fabs(v);
    // The size is tested before rounding and without the sign: -250.4 gives "-250", 12.5 gives
    // "12.50", 0.25 gives "0.250", and 99.999 still takes two decimals and gives "100.00".
    int decimals = a >= 100 ? 0 : a >= 1 ? 2 : 3;
    // The largest double has 309 digits before the point and prints without decimals, so sign and
    // terminator fit too.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

static void append_section(std::string& out, std::string_view title, const std::vector<StatementLine>& lines,
                           const std::vector<std::string_view>& missing) {
    out += "== ";
    out += title;
    out += " ==\n";
    std::vector<std::string> dates;
    for (const StatementLine& l : lines)
        for (const StatementPoint& p : l.series) dates.push_back(p.date);
    // The dates are YYYY-MM-DD, so text order is time order.
    std::sort(dates.begin(), dates.end());
    dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
    // Drops the oldest dates: with 10 dates the first two go. The size test is needed, since end()
    // - 8 would lie before begin() on a shorter list.
    if (dates.size() > MAX_COLUMNS) dates.erase(dates.begin(), dates.end() - MAX_COLUMNS);

    pad_right(out, "item", ITEM_WIDTH);
    for (const std::string& d : dates) {
        std::string heading;
        bool found = false;
        // The heading comes from the first line, in table order, that has a point on this date.
        // Later lines may word the period differently and are not consulted.
        for (const StatementLine& l : lines) {
            for (const StatementPoint& p : l.series)
                if (p.date == d) {
                    heading = p.period;
                    // An estimate is marked once: "2025" becomes "2025E", while "2025E" stays as
                    // it is.
                    bool ends_with_e = !heading.empty() && (heading.back() == 'E' || heading.back() == 'e');
                    if (p.period_type == PERIOD_ESTIMATE && !ends_with_e) heading += "E";
                    found = true;
                    break;
                }
            if (found) break;
        }
        // The text is made valid UTF-8 before the cut, because cut_chars finds character starts
        // from the byte patterns.
        pad_left(out, cut_chars(utf8_lossy(heading), HEADING_CHARS), COLUMN_WIDTH);
    }
    out += "\n";
    for (const StatementLine& l : lines) {
        pad_right(out, l.key, ITEM_WIDTH);
        for (const std::string& d : dates) {
            // A line without a point on this date shows the middle dot, while a real zero shows
            // "0.000", so the two can be told apart.
            auto p = std::find_if(l.series.begin(), l.series.end(), [&](const StatementPoint& q) { return q.date == d; });
            pad_left(out, p == l.series.end() ? std::string(NO_VALUE) : value_text(p->value), COLUMN_WIDTH);
        }
        out += "   \xc2\xb7 ";
        out += utf8_lossy(l.label);
        out += " [";
        out += utf8_lossy(l.sheet);
        out += "!";
        out += l.label_cell;
        out += "]\n";
    }
    if (!missing.empty()) {
        out += "not found: ";
        for (size_t i = 0; i < missing.size(); ++i) {
            if (i) out += ", ";
            out += missing[i];
        }
        out += "\n";
    }
    out += "\n";
}

// Each section picks its own dates, so the columns of the two tables need not match.
std::string statements_to_text(const FinancialStatements& fs) {
    std::string out;
    append_section(out, "INCOME STATEMENT", fs.income_statement, fs.missing_income_statement);
    append_section(out, "BALANCE SHEET", fs.balance_sheet, fs.missing_balance_sheet);
    return out;
}
