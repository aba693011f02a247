// xlsx_reader_text.cpp: format kinds, references, shared formulas, ISO dates, escapes.
//
// Index:
//   format kinds
//   cell references
//   shared formulas
//   ISO dates
//   _xHHHH_ escapes
#include "files/xlsx/read/xlsx_reader_text.h"

#include <charconv>
#include <cmath>

#include "files/load/reader_range.h"
#include "model/format/date_serial.h"

// ---------------------------------------------------------------- format kinds

uint8_t builtin_format_kind(std::string_view id) {
    // Ids are compared as written, with no number parsing, so "046" is OTHER. 46 is the built-in
    // format with elapsed hours, hence a duration and not a time of day.
    if (id == "46") return CELL_FORMAT_DURATION;
    if (id == "45" || id == "47") return CELL_FORMAT_DATETIME;
    // Covers 14 to 19; the size test comes first so that both characters exist before they are
    // read.
    if (id.size() == 2 && (id[0] == '1' && id[1] >= '4' && id[1] <= '9')) return CELL_FORMAT_DATETIME;
    if (id == "20" || id == "21" || id == "22") return CELL_FORMAT_DATETIME;
    return CELL_FORMAT_OTHER;
}

static char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

uint8_t format_code_kind(std::string_view code) {
    bool date_letters = false;
    for (size_t i = 0; i < code.size(); ++i) {
        char c = code[i];
        if (c == '"') {
            // Quoted text is literal, so the d and y of "day" in quotes do not make a date. With
            // no closing quote the scan stops, and the letters seen so far decide.
            size_t j = code.find('"', i + 1);
            if (j == std::string_view::npos) break;
            i = j;
        } else if (c == '\\' || c == '_' || c == '*') {
            ++i;  // escaped character, padding or fill: the next character is literal
        } else if (c == '[') {
            size_t j = code.find(']', i + 1);
            if (j == std::string_view::npos) break;
            std::string_view inside = code.substr(i + 1, j - i - 1);
            if (!inside.empty()) {
                char first = lower(inside[0]);
                // Elapsed time is one of h, m or s repeated to the closing bracket: [h] and [mm]
                // qualify, while [Magenta] starts with m but fails at its next letter and is
                // skipped as a colour.
                bool elapsed = first == 'h' || first == 'm' || first == 's';
                for (char k : inside) elapsed = elapsed && lower(k) == first;
                // Returns at once, whatever came before: "d [h]:mm" is a duration although its d
                // had already marked it as a date.
                if (elapsed) return CELL_FORMAT_DURATION;
            }
            i = j;
        } else {
            char l = lower(c);
            // The letter is just noted, since a later bracket may still make the code a duration.
            // Whether m means month or minute does not matter, as both give DATETIME.
            if (l == 'y' || l == 'm' || l == 'd' || l == 'h' || l == 's') date_letters = true;
        }
    }
    return date_letters ? CELL_FORMAT_DATETIME : CELL_FORMAT_OTHER;
}

// ---------------------------------------------------------------- cell references

static bool is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
static bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Takes the bare form, without "$", sheet name or range. The outputs are 0-based and are written
// only on success: "AB12" gives row 11, column 27.
bool parse_cell_reference(std::string_view t, uint32_t& row, uint32_t& col) {
    size_t i = 0;
    uint64_t c = 0;
    while (i < t.size() && is_alpha(t[i])) {
        // Letters count from A = 1, with no zero digit: "AB" is 1 * 26 + 2 = 28, which becomes 27
        // when made 0-based.
        c = c * 26 + (uint64_t)(lower(t[i]) - 'a' + 1);
        // Checked at each letter, as the row is at each digit, so a very long run is refused
        // before the number can overflow.
        if (c > WORKSHEET_COLUMNS) return false;
        ++i;
    }
    if (i == 0 || i == t.size()) return false;
    uint64_t r = 0;
    size_t digits_at = i;
    while (i < t.size() && is_digit(t[i])) {
        r = r * 10 + (uint64_t)(t[i] - '0');
        if (r > WORKSHEET_ROWS) return false;
        ++i;
    }
    // Refuses trailing characters ("A1x") and row 0, which would wrap when 1 is subtracted below.
    if (i != t.size() || i == digits_at || r == 0) return false;
    row = (uint32_t)(r - 1);
    col = (uint32_t)(c - 1);
    return true;
}

// ---------------------------------------------------------------- shared formulas
//
// The scan finds the tokens that are references, which a copy rewrites; it keeps the rest:
//   reference := ["$"] letters(1-3) ["$"] digits      (not followed by "(" or "!")
//   columns   := ["$"] letters ":" ["$"] letters
//   rows      := ["$"] digits ":" ["$"] digits
// String literals, quoted sheet names and bracketed parts are copied untouched.

static bool is_name_char(char c) { return is_alpha(c) || is_digit(c) || c == '_' || c == '.' || c == '$' || c == '\\' || (unsigned char)c >= 0x80; }

struct RefPart {
    bool absolute = false;
    uint64_t value = 0;  // 0-based
    size_t length = 0;   // characters taken
};

static bool read_column_part(std::string_view t, size_t i, RefPart& p) {
    size_t start = i;
    p.absolute = i < t.size() && t[i] == '$';
    if (p.absolute) ++i;
    size_t letters = 0;
    uint64_t v = 0;
    // Up to four letters are read so that a fourth is noticed and refused; stopping at three would
    // take the front of a longer word for a column.
    while (i < t.size() && is_alpha(t[i]) && letters < 4) {
        v = v * 26 + (uint64_t)(lower(t[i]) - 'a' + 1);
        ++i;
        ++letters;
    }
    if (letters == 0 || letters > 3 || v > WORKSHEET_COLUMNS) return false;
    p.value = v - 1;
    // The length includes the "$", so a caller can start the row part right after it and compare
    // the sum with the token's size.
    p.length = i - start;
    return true;
}

static bool read_row_part(std::string_view t, size_t i, RefPart& p) {
    size_t start = i;
    p.absolute = i < t.size() && t[i] == '$';
    if (p.absolute) ++i;
    size_t digits = 0;
    uint64_t v = 0;
    // Eight digits bound the value. Digits beyond them stay unread, and the callers' length
    // comparison then rejects the token.
    while (i < t.size() && is_digit(t[i]) && digits < 8) {
        v = v * 10 + (uint64_t)(t[i] - '0');
        ++i;
        ++digits;
    }
    if (digits == 0 || v == 0 || v > WORKSHEET_ROWS) return false;
    p.value = v - 1;
    p.length = i - start;
    return true;
}

static bool shift_part(bool absolute, uint64_t value, int64_t by, uint64_t limit, uint64_t& out) {
    // A part fixed by "$" stays where it is, whatever the distance, and cannot fall off the sheet.
    if (absolute) {
        out = value;
        return true;
    }
    int64_t v = (int64_t)value + by;
    // The limit is exclusive because values are 0-based. Column A (0) moved by -1 gives -1 and
    // fails, where an unsigned sum would have wrapped.
    if (v < 0 || (uint64_t)v >= limit) return false;
    out = (uint64_t)v;
    return true;
}

static void write_column(std::string& out, bool absolute, uint64_t c) {
    if (absolute) out += '$';
    char buf[4];
    int n = 0;
    for (;;) {
        buf[n++] = char('A' + c % 26);
        if (c < 26) break;
        // The -1 is there because the letters have no zero digit. For 27 the first letter out is
        // B, then 27 / 26 - 1 = 0 gives A, and the buffer read backwards is "AB".
        c = c / 26 - 1;
    }
    while (n) out += buf[--n];
}

static void write_row(std::string& out, bool absolute, uint64_t r) {
    if (absolute) out += '$';
    char buf[24];
    out.append(buf, (size_t)(std::to_chars(buf, buf + sizeof buf, r + 1).ptr - buf));
}

// Records offsets into out.text, its own copy of the formula. The scan moves forward only, so the
// references come in order and do not overlap, which shift_shared_formula needs to copy the text
// between them.
void cut_shared_formula(std::string_view t, SharedFormulaCut& out) {
    out.text.assign(t);
    out.refs.clear();
    size_t i = 0;
    while (i < t.size()) {
        char c = t[i];
        if (c == '"' || c == '\'') {
            size_t j = i + 1;
            while (j < t.size()) {
                if (t[j] == c) {
                    // A doubled quote stands for one inside the literal, so it does not end it. A
                    // literal that is not closed runs to the end of the text.
                    if (j + 1 < t.size() && t[j + 1] == c) { j += 2; continue; }
                    break;
                }
                ++j;
            }
            i = j < t.size() ? j + 1 : j;
            continue;
        }
        if (c == '[') {
            // Counts nesting, because a table reference such as Table1[[#Data],[A1]] has brackets
            // inside brackets, and a column named A1 must not be shifted.
            size_t j = i, depth = 0;
            while (j < t.size()) {
                if (t[j] == '[') ++depth;
                else if (t[j] == ']' && --depth == 0) break;
                ++j;
            }
            i = j < t.size() ? j + 1 : j;
            continue;
        }
        if (!is_name_char(c)) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < t.size() && is_name_char(t[j])) ++j;
        // The whole run of name characters is judged as one token, so the A1 at the end of Rate_A1
        // is not taken for a cell.
        std::string_view token = t.substr(i, j - i);
        char next = j < t.size() ? t[j] : '\0';
        // LOG10( has the shape of column LOG, row 10, and in Q1!A1 the sheet name looks like a
        // cell. The character after the token shows that it is not one; the A1 after the "!"
        // becomes a token of its own.
        bool qualifier = next == '(' || next == '!';
        RefPart colp, rowp;
        // The two parts must cover the token exactly. A range such as A1:B2 is recorded as two
        // cells, with the colon copied as ordinary text between them.
        if (!qualifier && read_column_part(token, 0, colp) && read_row_part(token, colp.length, rowp) &&
            colp.length + rowp.length == token.size()) {
            out.refs.push_back({(uint32_t)i, (uint32_t)j, SHARED_REF_CELL, {colp.absolute, rowp.absolute}, {colp.value, rowp.value}});
            i = j;
            continue;
        }
        // Whole columns (A:C) or whole rows (1:3).
        if (!qualifier && next == ':') {
            RefPart a, b;
            size_t k = j + 1;
            size_t kend = k;
            while (kend < t.size() && is_name_char(t[kend])) ++kend;
            std::string_view rhs = t.substr(k, kend - k);
            // Both sides must be whole columns, so A:C passes but A:C5 does not. Rows are tried
            // after that in the same way.
            bool columns = read_column_part(token, 0, a) && a.length == token.size() && read_column_part(rhs, 0, b) &&
                           b.length == rhs.size();
            bool whole_rows = !columns && read_row_part(token, 0, a) && a.length == token.size() &&
                              read_row_part(rhs, 0, b) && b.length == rhs.size();
            if (columns || whole_rows) {
                out.refs.push_back({(uint32_t)i, (uint32_t)kend, columns ? SHARED_REF_COLUMNS : SHARED_REF_ROWS,
                                    {a.absolute, b.absolute}, {a.value, b.value}});
                // Goes past the right-hand side too, as it already belongs to this reference.
                i = kend;
                continue;
            }
        }
        // A number: pass it with its exponent so "1E+5" is not split.
        if (is_digit(c) || (c == '.' && j > i + 1)) {
            // In "1E+5" the token ends at the E, since "+" is not a name character; the sign and
            // the digits after it are taken here.
            if (j < t.size() && (t[j] == '+' || t[j] == '-') && (t[j - 1] == 'e' || t[j - 1] == 'E')) {
                ++j;
                while (j < t.size() && is_digit(t[j])) ++j;
            }
        }
        i = j;
    }
}

std::string shift_shared_formula(const SharedFormulaCut& cut, int64_t rows, int64_t cols, bool* off_sheet) {
    const std::string& t = cut.text;
    // A copy on its anchor is the text itself; off_sheet is left alone.
    if (rows == 0 && cols == 0) return t;
    std::string out;
    out.reserve(t.size() + 8);
    size_t at = 0;
    // For "A1+$B2" moved 1 row and 2 columns, A1 becomes C2, "+" is copied as the text between,
    // and $B2 becomes $B3, giving "C2+$B3".
    for (const SharedFormulaRef& r : cut.refs) {
        out.append(t, at, r.begin - at);
        at = r.end;
        const bool cell = r.kind == SHARED_REF_CELL, columns = r.kind == SHARED_REF_COLUMNS;
        uint64_t v0, v1;
        // The first value is a column for a cell or whole columns and a row for whole rows; the
        // second is a column just for whole columns. Each needs the distance and limit of its own
        // axis.
        if (!shift_part(r.absolute[0], r.value[0], cell || columns ? cols : rows, cell || columns ? WORKSHEET_COLUMNS : WORKSHEET_ROWS, v0) ||
            !shift_part(r.absolute[1], r.value[1], columns ? cols : rows, columns ? WORKSHEET_COLUMNS : WORKSHEET_ROWS, v1)) {
            // One end off the sheet replaces the complete reference, both ends of A:C included.
            // off_sheet is set here but not cleared elsewhere, so the caller starts it at false.
            out += "#REF!";
            if (off_sheet) *off_sheet = true;
            continue;
        }
        if (cell || columns) write_column(out, r.absolute[0], v0);
        else write_row(out, r.absolute[0], v0);
        // A cell's column and row stand together, while the ends of whole columns or rows need
        // their colon back.
        if (!cell) out += ':';
        if (columns) write_column(out, r.absolute[1], v1);
        else write_row(out, r.absolute[1], v1);
    }
    out.append(t, at, t.size() - at);
    return out;
}

// Scans the text on each call. For many copies of one formula, cut it once and use the overload
// above.
std::string shift_shared_formula(std::string_view text, int64_t rows, int64_t cols, bool* off_sheet) {
    if (rows == 0 && cols == 0) return std::string(text);
    SharedFormulaCut cut;
    cut_shared_formula(text, cut);
    return shift_shared_formula(cut, rows, cols, off_sheet);
}

// ---------------------------------------------------------------- ISO dates

static bool read_digits(std::string_view t, size_t& i, size_t min_n, size_t max_n, uint64_t& v) {
    size_t n = 0;
    v = 0;
    // Stops at max_n without failing, so a surplus digit is left for the caller's next test: in
    // "2024-01-155" the last 5 is found where a T or space should be.
    while (i < t.size() && is_digit(t[i]) && n < max_n) {
        v = v * 10 + (uint64_t)(t[i] - '0');
        ++i;
        ++n;
    }
    return n >= min_n;
}

// hh:mm[:ss[.fraction]] at i; the fraction of a day.
static bool read_time(std::string_view t, size_t& i, double& fraction) {
    uint64_t h, m, s = 0;
    if (!read_digits(t, i, 2, 2, h) || i >= t.size() || t[i] != ':') return false;
    ++i;
    if (!read_digits(t, i, 2, 2, m)) return false;
    double seconds = 0;
    if (i < t.size() && t[i] == ':') {
        ++i;
        if (!read_digits(t, i, 2, 2, s)) return false;
        seconds = (double)s;
        if (i < t.size() && (t[i] == '.' || t[i] == ',')) {
            ++i;
            double scale = 0.1;
            size_t n = 0;
            while (i < t.size() && is_digit(t[i])) {
                // Digits after the ninth are consumed but add nothing to the seconds.
                if (n < 9) seconds += (t[i] - '0') * scale;
                scale /= 10;
                ++i;
                ++n;
            }
            if (n == 0) return false;
        }
    }
    // 24:00 is accepted as the end of the day, a fraction of 1.0, and nothing later in that hour
    // is. Second 60 is let through for leap seconds.
    if (h > 24 || m > 59 || s > 60 || (h == 24 && (m || seconds > 0))) return false;
    // 10:30:00 is 37800 of 86400 seconds, thus 0.4375.
    fraction = ((double)h * 3600 + (double)m * 60 + seconds) / 86400.0;
    // A zone designator is accepted and ignored: the cell shows the wall-clock time written.
    if (i < t.size() && t[i] == 'Z') ++i;
    else if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        uint64_t zh, zm = 0;
        ++i;
        if (!read_digits(t, i, 2, 2, zh)) return false;
        if (i < t.size() && t[i] == ':') ++i;
        // Zone minutes are optional, so +05, +0530 and +05:30 are all read. With a minimum of 0
        // the call cannot fail, so its result is not looked at.
        read_digits(t, i, 0, 2, zm);
    }
    return true;
}

std::optional<double> iso_datetime_serial(std::string_view t) {
    size_t i = 0;
    uint64_t y, m, d;
    // A time of day alone ("10:30:00") is a fraction of a day.
    if (t.size() >= 5 && t[2] == ':') {
        double f;
        // The text must end with the time; leftover characters make it no value, rather than a
        // time with its tail ignored.
        if (read_time(t, i, f) && i == t.size()) return f;
        return std::nullopt;
    }
    if (!read_digits(t, i, 4, 4, y) || i >= t.size() || t[i] != '-') return std::nullopt;
    ++i;
    if (!read_digits(t, i, 2, 2, m) || i >= t.size() || t[i] != '-') return std::nullopt;
    ++i;
    if (!read_digits(t, i, 2, 2, d)) return std::nullopt;
    // Despite its name the call yields the day's serial number, and an empty result for a date it
    // does not accept.
    std::optional<double> serial = is_valid_date((int32_t)y, (uint32_t)m, (uint32_t)d);
    if (!serial) return std::nullopt;
    if (i == t.size()) return serial;
    if (t[i] != 'T' && t[i] != ' ') return std::nullopt;
    ++i;
    double f;
    // "2024-01-15T12:00:00" gives the serial of that day plus 0.5.
    if (!read_time(t, i, f) || i != t.size()) return std::nullopt;
    // Serial 60 is the fictitious 1900-02-29; time fractions add on every serial alike.
    return *serial + f;
}

// ---------------------------------------------------------------- _xHHHH_ escapes

static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

static bool read_escape(const std::string& s, size_t i, uint32_t& v) {
    // The length test comes first and also covers a start at the very end of the string, so
    // decode_x_escapes may ask for a second escape at i + 7 without checking.
    if (i + 7 > s.size() || s[i] != '_' || s[i + 1] != 'x' || s[i + 6] != '_') return false;
    v = 0;
    for (size_t k = 2; k < 6; ++k) {
        int h = hex_value(s[i + k]);
        if (h < 0) return false;
        v = v * 16 + (uint32_t)h;
    }
    return true;
}

// Writes one to four bytes by the size of the code point: 0xE9 gives C3 A9. Surrogates must not
// come here on their own, and the caller keeps them out.
static void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) out += char(cp);
    else if (cp < 0x800) { out += char(0xC0 | (cp >> 6)); out += char(0x80 | (cp & 0x3F)); }
    else if (cp < 0x10000) { out += char(0xE0 | (cp >> 12)); out += char(0x80 | ((cp >> 6) & 0x3F)); out += char(0x80 | (cp & 0x3F)); }
    else { out += char(0xF0 | (cp >> 18)); out += char(0x80 | ((cp >> 12) & 0x3F)); out += char(0x80 | ((cp >> 6) & 0x3F)); out += char(0x80 | (cp & 0x3F)); }
}

void decode_x_escapes(std::string& s) {
    if (s.find("_x") == std::string::npos) return;
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        uint32_t v;
        if (s[i] == '_' && read_escape(s, i, v)) {
            uint32_t low;
            // Characters past U+FFFF are written as two escapes, 14 characters together:
            // _xD83D__xDE00_ gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            if (v >= 0xD800 && v <= 0xDBFF && read_escape(s, i + 7, low) && low >= 0xDC00 && low <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00));
                i += 14;
                continue;
            }
            // A surrogate without its partner has no UTF-8 form, so its escape stays in the text
            // as written.
            if (v < 0xD800 || v > 0xDFFF) {
                append_utf8(out, v);
                // Goes past the seven characters without looking at the result again, so an
                // escaped underscore protects what follows: "_x005F_x0041_" gives "_x0041_" and
                // not "A".
                i += 7;
                continue;
            }
        }
        out += s[i++];
    }
    s = std::move(out);
}
