// formula_text.cpp: the built-in name table and the small routines that read or write
// whole pieces of formula text: the body after "=", A1 and R1C1 addresses, quoted arguments.
//
// Index:
//   name table
//   formula_body
//   A1 and R1C1 helpers
//   quote_formula_argument, formula_string_literal
#include "formula/parse/tokens.h"

// ---------------------------------------------------------------------------
// name table

static const char* const BUILTIN_NAMES[BUILTIN_FUNCTION_COUNT] = {
    "SUM", "AVERAGE", "MIN", "MAX", "COUNT", "IF", "MONTH", "IFERROR", "SUMIFS", "YEAR",
    "RIGHT", "CONCATENATE", "SUMPRODUCT", "DAY", "DATE", "EOMONTH", "EDATE", "TODAY", "LEFT", "MID",
    "LEN", "TRIM", "UPPER", "LOWER", "PROPER", "SUBSTITUTE", "REPT", "FIND", "SEARCH", "VALUE",
    "ABS", "INT", "SIGN", "SQRT", "ROUND", "ROUNDUP", "ROUNDDOWN", "TRUNC", "MOD", "POWER",
    "PRODUCT", "MEDIAN", "COUNTIF", "COUNTIFS", "SUMIF", "AVERAGEIF", "AVERAGEIFS", "COUNTA", "COUNTBLANK", "AND",
    "OR", "NOT", "XOR", "IFS", "IFNA", "VLOOKUP", "HLOOKUP", "MATCH", "INDEX", "CHOOSE",
    "NOW", "WEEKDAY", "ISNUMBER", "ISTEXT", "ISERROR", "ISERR", "ISNA", "ISLOGICAL", "NA", "LET",
    "LAMBDA", "MAP", "REDUCE", "SCAN", "BYROW", "BYCOL", "MAKEARRAY", "FILTER", "SORT", "UNIQUE",
    "SEQUENCE", "XLOOKUP", "XMATCH", "ISBLANK", "BDP", "BDH", "BQL", "EXP", "LN", "PI",
    "NORMSDIST", "NORMSINV", "LOG",
};

// An id is a position in BUILTIN_NAMES, so the table must keep the order of BuiltinFunction;
// builtin_function_id casts positions back to that type.
std::optional<std::string_view> builtin_function_name(unsigned id) {
    if (id >= BUILTIN_FUNCTION_COUNT) return std::nullopt;
    return std::string_view(BUILTIN_NAMES[id]);
}

// Compares case-sensitively against upper-case names, so a lower-case name finds nothing. The
// table is built once, on the first call.
std::optional<BuiltinFunction> builtin_function_id(std::string_view name) {
    // Every name starts with a letter: only the names of its first letter are compared.
    static const struct ByLetter {
        std::string_view names[BUILTIN_FUNCTION_COUNT];
        uint8_t first[27] = {};  // ids sorted by first letter: letter L's are [first[L], first[L + 1])
        uint8_t ids[BUILTIN_FUNCTION_COUNT] = {};
        // A counting sort of the ids by first letter. It indexes by names[i][0] - 'A', so a table
        // name must start with 'A' to 'Z'.
        ByLetter() {
            unsigned count[26] = {};
            for (unsigned i = 0; i < BUILTIN_FUNCTION_COUNT; ++i) {
                names[i] = BUILTIN_NAMES[i];
                count[names[i][0] - 'A'] += 1;
            }
            // Running totals turn counts into start positions: five names start with A, so
            // first[0] is 0 and first[1] is 5, and ids[0] to ids[4] hold 1, 30, 45, 46, 49.
            for (unsigned l = 0; l < 26; ++l) first[l + 1] = (uint8_t)(first[l] + count[l]);
            uint8_t fill[26];
            // The fill positions are a copy because they move as ids are placed, while first must
            // keep the starts for lookups.
            for (unsigned l = 0; l < 26; ++l) fill[l] = first[l];
            for (unsigned i = 0; i < BUILTIN_FUNCTION_COUNT; ++i) ids[fill[names[i][0] - 'A']++] = (uint8_t)i;
        }
    } table;
    if (name.empty() || name[0] < 'A' || name[0] > 'Z') return std::nullopt;
    unsigned l = (unsigned)(name[0] - 'A');
    // Ids ascend within a letter, so the first match is the lowest id, as a full scan finds.
    for (unsigned k = table.first[l]; k < table.first[l + 1]; ++k)
        if (name == table.names[table.ids[k]]) return (BuiltinFunction)table.ids[k];
    // Aliases have no table entry, so builtin_function_name gives back AVERAGE or CONCATENATE and
    // a rewritten formula carries the full name.
    if (name == "AVG") return FN_AVERAGE;
    if (name == "CONCAT") return FN_CONCATENATE;
    return std::nullopt;
}

// The texts follow the order of FormulaOp and are picked by its value without a bounds check; a
// new operator needs its text at the same position.
const char* formula_op_text(FormulaOp op) {
    static const char* const texts[] = {"&", "*", "+", "-", "/", "^", "<", ">", "=", "<>", "<=", ">="};
    return texts[(unsigned)op];
}

// ---------------------------------------------------------------------------
// formula_body

static bool printable_ascii(char c) { return c > ' ' && c < 0x7f; }  // never white space

// Returns a view into text, so the caller's storage must outlive the result. One "=" and one "+"
// are dropped: "=+A1" and " = +A1 " both give "A1".
std::string_view formula_body(std::string_view text) {
    // The usual "=..." with nothing to trim at either end.
    if (text.size() >= 2 && text[0] == '=' && printable_ascii(text[1]) && printable_ascii(text.back()))
        return text[1] == '+' ? text.substr(2) : text.substr(1);
    std::string_view t = trim_unicode_space(text);
    if (!t.empty() && t[0] == '=') t = trim_unicode_space(t.substr(1));
    if (!t.empty() && t[0] == '+') t = t.substr(1);
    return t;
}

// ---------------------------------------------------------------------------
// A1 and R1C1 helpers

static bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
static bool is_digit(char c) { return c >= '0' && c <= '9'; }
static char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 32) : c; }

// Reads letters as base 26 with digits 1 to 26, then a 1-based row, and returns both 0-based:
// "AB12" gives column 1 * 26 + 2 - 1 = 27 and row 11. No "$" is accepted here; parse_a1_range
// strips them first.
std::optional<A1Cell> parse_a1_cell(std::string_view t) {
    uint64_t c = 0;
    size_t i = 0;
    while (i < t.size() && is_letter(t[i])) {
        uint64_t d = (uint64_t)(upper_ascii(t[i]) - 'A' + 1);
        if (c > (UINT64_MAX - d) / 26) return std::nullopt;  // would wrap
        c = c * 26 + d;
        ++i;
    }
    if (i == 0) return std::nullopt;
    // One "+" may stand between the column and the row, so "B+7" reads as B7.
    if (i < t.size() && t[i] == '+') ++i;
    if (i == t.size()) return std::nullopt;
    uint64_t r = 0;
    for (; i < t.size(); ++i) {
        if (!is_digit(t[i])) return std::nullopt;
        uint64_t d = (uint64_t)(t[i] - '0');
        if (r > (UINT64_MAX - d) / 10) return std::nullopt;
        r = r * 10 + d;
    }
    // Rows count from 1 in the text; without this check row 0 would wrap to the largest index on
    // the subtraction.
    if (r == 0) return std::nullopt;
    return A1Cell{r - 1, c - 1};
}

// Accepts a single cell or two corners in either order: "$C$5:A2" gives rows 1 to 4 and columns 0
// to 2. A second colon ends up in the second corner, where parse_a1_cell rejects it.
std::optional<A1Range> parse_a1_range(std::string_view text) {
    std::string_view t = trim_unicode_space(text);
    std::string s;
    s.reserve(t.size());
    for (char c : t)
        if (c != '$') s.push_back(c);
    if (s.empty()) return std::nullopt;
    size_t colon = s.find(':');
    std::string_view sv = s;
    auto a = parse_a1_cell(colon == std::string::npos ? sv : sv.substr(0, colon));
    if (!a) return std::nullopt;
    // A single cell is a range whose two corners are equal.
    A1Cell b = *a;
    if (colon != std::string::npos) {
        auto bb = parse_a1_cell(sv.substr(colon + 1));
        if (!bb) return std::nullopt;
        b = *bb;
    }
    A1Range r;
    r.row_min = a->row < b.row ? a->row : b.row;
    r.row_max = a->row < b.row ? b.row : a->row;
    r.col_min = a->col < b.col ? a->col : b.col;
    r.col_max = a->col < b.col ? b.col : a->col;
    return r;
}

// Tests the shape of a single cell reference, not its value: whatever precedes the last "!" is
// ignored, and a range such as "A1:B2" is refused.
bool is_a1_reference(std::string_view text) {
    std::string_view t = trim_unicode_space(text);
    size_t bang = t.rfind('!');
    if (bang != std::string_view::npos) t = t.substr(bang + 1);
    size_t i = 0;
    if (i < t.size() && t[i] == '$') ++i;
    size_t letters = 0;
    while (i < t.size() && is_letter(t[i])) { ++i; ++letters; }
    if (letters < 1 || letters > 3) return false;
    while (i < t.size() && t[i] == '$') ++i;
    size_t digits = 0;
    while (i < t.size() && is_digit(t[i])) { ++i; ++digits; }
    return digits > 0 && i == t.size();
}

static bool parse_i64(std::string_view digits, bool negative, int64_t& out) {
    // Accumulate negatively so that INT64_MIN is representable.
    int64_t v = 0;
    for (char c : digits) {
        int d = c - '0';
        // Checked before multiplying, since signed overflow is undefined: v * 10 - d stays in
        // range exactly when v is not below this quotient, which rounds toward zero.
        if (v < (INT64_MIN + d) / 10) return false;
        v = v * 10 - d;
    }
    if (!negative) {
        // The magnitude 2^63 fits as a negative number but has no positive counterpart.
        if (v == INT64_MIN) return false;
        v = -v;
    }
    out = v;
    return true;
}

// Reads one row or column part from start up to end and reports how many characters it took. At
// base 5, "[-2]" gives index 3, relative, length 4; "7" gives index 6, absolute, length 1. The
// index can be negative, as for "[-2]" at base 1.
std::optional<R1C1Part> parse_r1c1_part(std::string_view t, size_t end, size_t start, int64_t base) {
    if (end > t.size()) end = t.size();
    if (start < end && t[start] == '[') {
        size_t i = start + 1;
        bool negative = false;
        if (i < end && (t[i] == '+' || t[i] == '-')) { negative = t[i] == '-'; ++i; }
        size_t db = i;
        while (i < end && is_digit(t[i])) ++i;
        if (i == db || i >= end || t[i] != ']') return std::nullopt;
        int64_t n;
        if (!parse_i64(t.substr(db, i - db), negative, n)) return std::nullopt;
        int64_t idx;
        // The builtin returns true when base + n does not fit in 64 bits.
        if (__builtin_add_overflow(base, n, &idx)) return std::nullopt;
        return R1C1Part{idx, false, i - start + 1};
    }
    if (start < end && is_digit(t[start])) {
        size_t i = start;
        while (i < end && is_digit(t[i])) ++i;
        int64_t n;
        if (!parse_i64(t.substr(start, i - start), false, n)) return std::nullopt;
        return R1C1Part{n - 1, true, i - start};
    }
    // Nothing to read means the base itself, with length 0 so that the caller's position stays
    // where it was.
    return R1C1Part{base, false, 0};
}

// ---------------------------------------------------------------------------
// quote_formula_argument

// A sheet name the tokenizer reads without quotes: letters and "$", then digits.
static bool is_bare_sheet_name(std::string_view name) {
    // "Sheet2" passes; "2024" and "Q1 2" do not, and need quotes.
    size_t i = 0;
    while (i < name.size() && (is_letter(name[i]) || name[i] == '$')) i++;
    if (i == 0) return false;
    while (i < name.size() && is_digit(name[i])) i++;
    return i == name.size();
}

// Text shaped like a cell reference stays a reference; anything else becomes a string literal.
// "Sheet 2!C7" comes out as 'Sheet 2'!C7, while "Sheet2!C7" is returned as it is.
std::string quote_formula_argument(std::string_view text) {
    std::string_view t = trim_unicode_space(text);
    if (!is_a1_reference(t)) return formula_string_literal(t);
    // "Sheet 2!C7" written bare would not parse back; quote such a sheet name.
    size_t bang = t.rfind('!');
    if (bang == std::string_view::npos) return std::string(t);
    std::string_view sheet = t.substr(0, bang);
    bool quoted = sheet.size() >= 2 && sheet.front() == '\'' && sheet.back() == '\'';
    // A name that already holds an apostrophe is left alone, as wrapping it without doubling the
    // apostrophe would end the quoted name early.
    if (quoted || is_bare_sheet_name(sheet) || sheet.find('\'') != std::string_view::npos)
        return std::string(t);
    std::string out;
    out.reserve(t.size() + 2);
    out.push_back('\'');
    out.append(sheet);
    out.push_back('\'');
    out.append(t.substr(bang));
    return out;
}

std::string formula_string_literal(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (char c : text) {
        // A quote inside the literal is doubled, otherwise it would close the literal.
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}
