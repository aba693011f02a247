// ods_formula.cpp: OpenDocument (OpenFormula) formulas to A1 syntax.
//
// Grammar of what is rewritten; every other character is copied as written:
//   formula    := [ namespace ':' ] [ '=' ] expression        namespace: of, oooc, msoxl
//   string     := '"' { char | '""' } '"'                      copied
//   reference  := '[' endpoint [ ':' endpoint ] ']'
//   endpoint   := [ '$' ] [ sheet ] '.' address | '#REF!'
//   sheet      := quoted | bare                                quoted: '...' with '' for '
//   address    := [ '$' ] letters [ '$' ] digits | [ '$' ] letters | [ '$' ] digits | '#REF!'
//   array      := '{' ... '}'                                  ';' -> ',' and '|' -> ';'
//   separators := ';' -> ','   '~' (union) -> ','   '!' (intersection) -> ' '
//   call       := name '('                                     name mapped by ods_function_to_xlsx
//   TRUE() and FALSE()                                         -> TRUE and FALSE
//
// Index:
//   function names
//   references
//   ods_formula_to_a1
#include "files/ods/ods_formula.h"

#include <algorithm>
#include <cstdint>

#include "formula/parse/sheet_reference.h"
#include "formula/parse/tokens.h"

// ---------------------------------------------------------------- function names

static bool starts_with_nocase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'a' && c <= 'z') c = char(c - 32);
        if (c != prefix[i]) return false;
    }
    return true;
}

static std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return out;
}

// Functions Excel added after 2007 carry a prefix in .xlsx files.
static const char* xlsx_prefix_of(std::string_view name) {
    static const char* const future[] = {"IFS",   "XOR",    "IFNA",  "CONCAT", "XLOOKUP", "XMATCH", "UNIQUE", "SEQUENCE",
                                         "LET",   "LAMBDA", "MAP",   "REDUCE", "SCAN",    "BYROW",  "BYCOL",  "MAKEARRAY"};
    for (const char* f : future)
        if (name == f) return "_xlfn.";
    if (name == "FILTER" || name == "SORT") return "_xlfn._xlws.";
    return "";
}

std::string ods_function_to_xlsx(std::string_view name) {
    // Vendor and legacy namespaces of OpenDocument writers; what follows is Excel's name.
    static const char* const prefixes[] = {"COM.MICROSOFT.", "ORG.OPENOFFICE.", "ORG.LIBREOFFICE.", "ORG.GNUMERIC.", "LEGACY."};
    for (const char* p : prefixes)
        if (starts_with_nocase(name, p)) {
            name.remove_prefix(std::string_view(p).size());
            break;
        }
    std::string up = upper(name);
    if (builtin_function_id(up)) return xlsx_prefix_of(up) + up;
    return std::string(name);
}

// ---------------------------------------------------------------- references

namespace {
struct RefEndpoint {
    bool has_sheet = false;
    std::string sheet;
    std::string address;  // "A1", "$A$1", "A", "1", "#REF!"
};
}  // namespace

static bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
static bool is_digit(char c) { return c >= '0' && c <= '9'; }

// address := [$] letters [$] digits | [$] letters | [$] digits | #REF!
static bool read_address(std::string_view s, size_t& i, std::string& out) {
    if (s.substr(i, 5) == "#REF!") {
        out = "#REF!";
        i += 5;
        return true;
    }
    size_t start = i;
    if (i < s.size() && s[i] == '$') ++i;
    size_t letters = i;
    while (i < s.size() && is_letter(s[i])) ++i;
    bool have_letters = i > letters;
    size_t before_row = i;
    if (i < s.size() && s[i] == '$') ++i;
    size_t digits = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    bool have_digits = i > digits;
    if (!have_digits) i = before_row;  // a "$" without a row after it is not ours
    if (!have_letters && !have_digits) return false;
    out.assign(s.substr(start, i - start));
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return true;
}

static bool read_endpoint(std::string_view s, size_t& i, RefEndpoint& e) {
    if (i < s.size() && s[i] == '$') ++i;  // an absolute sheet; A1 syntax has no such mark
    if (s.substr(i, 5) == "#REF!") {
        i += 5;
        if (i < s.size() && s[i] == '.') {  // a deleted sheet
            e.has_sheet = true;
            e.sheet = "#REF!";
        } else {
            e.address = "#REF!";
            return true;
        }
    } else if (i < s.size() && s[i] == '\'') {
        ++i;
        for (;;) {
            if (i >= s.size()) return false;
            if (s[i] == '\'') {
                if (i + 1 < s.size() && s[i + 1] == '\'') {
                    e.sheet += '\'';
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            e.sheet += s[i++];
        }
        e.has_sheet = true;
        if (i >= s.size() || s[i] != '.') return false;
    } else if (i < s.size() && s[i] != '.') {
        // Addresses hold no dot, so the endpoint's last one ends a bare name ("Q1.2024.A1").
        size_t stop = s.find(':', i);
        if (stop == std::string_view::npos) stop = s.size();
        size_t dot = s.substr(0, stop).rfind('.');
        if (dot == std::string_view::npos || dot < i) return false;
        e.sheet.assign(s.substr(i, dot - i));
        e.has_sheet = true;
        i = dot;
    }
    if (i >= s.size() || s[i] != '.') return false;
    ++i;
    return read_address(s, i, e.address);
}

// "$A$1" -> "$A" and "$1"; either may be empty.
static void split_address(std::string_view a, std::string_view& col, std::string_view& row) {
    size_t i = 0;
    if (i < a.size() && a[i] == '$') ++i;
    while (i < a.size() && is_letter(a[i])) ++i;
    if (i > 0 && a[i - 1] == '$') --i;  // "$1": no column
    col = a.substr(0, i);
    row = a.substr(i);
}

static uint64_t row_number(std::string_view row) {
    if (!row.empty() && row[0] == '$') row.remove_prefix(1);
    uint64_t n = 0;
    for (char c : row) n = std::min<uint64_t>(n * 10 + uint64_t(c - '0'), uint64_t(1) << 40);
    return row.empty() ? 0 : n;
}

static std::string_view column_letters(std::string_view col) {
    if (!col.empty() && col[0] == '$') col.remove_prefix(1);
    return col;
}

// The inside of one [...] reference in A1 syntax.
static bool convert_reference(std::string_view inner, std::string& out) {
    size_t i = 0;
    RefEndpoint a, b;
    if (!read_endpoint(inner, i, a)) return false;
    bool range = false;
    if (i < inner.size() && inner[i] == ':') {
        ++i;
        range = true;
        if (!read_endpoint(inner, i, b)) return false;
    }
    if (i != inner.size()) return false;
    if (a.address == "#REF!" || (range && b.address == "#REF!") || (a.has_sheet && a.sheet == "#REF!")) {
        out += "#REF!";
        return true;
    }
    if (a.has_sheet) {
        if (range && b.has_sheet && b.sheet != a.sheet) {
            // A 3-D range spans sheets: 'First:Last'!A1 quotes the pair as one.
            std::string pair = a.sheet + ":" + b.sheet;
            std::string p1 = sheet_reference_prefix(a.sheet), p2 = sheet_reference_prefix(b.sheet);
            bool quoted = p1[0] == '\'' || p2[0] == '\'';
            if (quoted) {
                out += '\'';
                for (char c : pair) {
                    out += c;
                    if (c == '\'') out += '\'';
                }
                out += "'!";
            } else {
                out += pair + "!";
            }
        } else {
            out += sheet_reference_prefix(a.sheet);
        }
    }
    if (range) {
        // A range over every row is a whole column, over every column a whole row,
        // as .xlsx files write them.
        std::string_view ca, ra, cb, rb;
        split_address(a.address, ca, ra);
        split_address(b.address, cb, rb);
        if (!ca.empty() && !cb.empty() && row_number(ra) == 1 && row_number(rb) == 1048576) {
            out += std::string(ca) + ":" + std::string(cb);
            return true;
        }
        if (!ra.empty() && !rb.empty() && column_letters(ca) == "A" && column_letters(cb) == "XFD") {
            out += std::string(ra) + ":" + std::string(rb);
            return true;
        }
    }
    out += a.address;
    if (range) out += ":" + b.address;
    return true;
}

// ---------------------------------------------------------------- ods_formula_to_a1

static bool is_name_char(char c) { return is_letter(c) || is_digit(c) || c == '.' || c == '_' || (unsigned char)c >= 0x80; }

std::optional<std::string> ods_formula_to_a1(std::string_view f) {
    size_t colon = f.find(':');
    if (colon != std::string_view::npos && colon < 8) {
        std::string_view ns = f.substr(0, colon);
        if (ns == "msoxl") {
            f.remove_prefix(colon + 1);
            if (!f.empty() && f[0] == '=') f.remove_prefix(1);
            return std::string(f);
        }
        if (ns == "of" || ns == "oooc") f.remove_prefix(colon + 1);
    }
    if (!f.empty() && f[0] == '=') f.remove_prefix(1);
    std::string out;
    out.reserve(f.size());
    int array_depth = 0;
    size_t i = 0;
    while (i < f.size()) {
        char c = f[i];
        if (c == '"') {
            size_t j = i + 1;
            for (;;) {
                if (j >= f.size()) return std::nullopt;
                if (f[j] == '"') {
                    if (j + 1 < f.size() && f[j + 1] == '"') {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            out.append(f.substr(i, j + 1 - i));
            i = j + 1;
        } else if (c == '[') {
            // The reference ends at the first ']' outside a quoted sheet name.
            size_t j = i + 1;
            bool quoted = false;
            while (j < f.size() && (quoted || f[j] != ']')) {
                if (f[j] == '\'') quoted = !quoted;
                ++j;
            }
            if (j >= f.size()) return std::nullopt;
            if (!convert_reference(f.substr(i + 1, j - i - 1), out)) return std::nullopt;
            i = j + 1;
        } else if (c == '{') {
            ++array_depth;
            out += c;
            ++i;
        } else if (c == '}') {
            if (array_depth > 0) --array_depth;
            out += c;
            ++i;
        } else if (c == ';') {
            out += ',';  // between arguments, and between columns of an array
            ++i;
        } else if (c == '|' && array_depth) {
            out += ';';
            ++i;
        } else if (c == '~') {
            out += ',';
            ++i;
        } else if (c == '!') {
            out += ' ';
            ++i;
        } else if (c == '#') {
            // An error literal: copied whole so its "!" stays.
            size_t j = i + 1;
            while (j < f.size() && (is_letter(f[j]) || is_digit(f[j]) || f[j] == '/')) ++j;
            if (j < f.size() && (f[j] == '!' || f[j] == '?')) ++j;
            out.append(f.substr(i, j - i));
            i = j;
        } else if (is_letter(c) || c == '_' || (unsigned char)c >= 0x80) {
            size_t j = i;
            while (j < f.size() && is_name_char(f[j])) ++j;
            std::string_view name = f.substr(i, j - i);
            if (j < f.size() && f[j] == '(') {
                std::string up = upper(name);
                if ((up == "TRUE" || up == "FALSE") && j + 1 < f.size() && f[j + 1] == ')') {
                    out += up;
                    i = j + 2;
                    continue;
                }
                out += ods_function_to_xlsx(name);
            } else {
                out.append(name);
            }
            i = j;
        } else if (is_digit(c)) {
            // Numbers, with exponents, are copied whole so "1E+3" keeps its letters.
            size_t j = i;
            while (j < f.size() && (is_digit(f[j]) || f[j] == '.')) ++j;
            if (j < f.size() && (f[j] == 'E' || f[j] == 'e')) {
                size_t k = j + 1;
                if (k < f.size() && (f[k] == '+' || f[k] == '-')) ++k;
                if (k < f.size() && is_digit(f[k])) {
                    while (k < f.size() && is_digit(f[k])) ++k;
                    j = k;
                }
            }
            out.append(f.substr(i, j - i));
            i = j;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}
