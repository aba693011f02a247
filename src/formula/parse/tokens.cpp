// tokens.cpp: the tokenizer and the relative forms of its tokens.
//
// References, as the tokenizer reads them (letters either case, "$" marks kept as flags):
//   reference := [prefix "!"] (line | cell)
//   line      := "$"? LETTERS ":" "$"? LETTERS        whole columns, A to XFD
//              | "$"? DIGITS ":" "$"? DIGITS          whole rows, 1 to 1048576
//   cell      := ("$" | LETTERS)+ DIGITS               checked by parse_a1_cell
// A line is two CellRef tokens around a Colon, as A1:A1048576 or A1:XFD1 would be, marked
// with their RefSpan; it ends where no letter, digit, "$", "_", ".", "(", "!" or "'" follows.
// A word of letters and digits directly followed by "(" is a function name, not a cell
// (LOG10(x)); "=LOG10" alone is the cell.
//
// Index:
//   character classes
//   cell references in a text being scanned: scan_cell_reference
//   whole columns and rows: scan_line_reference
//   relative forms: formula_token_key
//   tokenizer: one scan, into a token list or straight into a relative form
// The name table, formula_body, the A1 and R1C1 helpers and the quoting of texts into
// formulas are in formula_text.cpp.
#include "formula/parse/tokens.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "formula/parse/sheet_reference.h"

// ---------------------------------------------------------------------------
// character classes

static bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
static bool is_digit(char c) { return c >= '0' && c <= '9'; }
static char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 32) : c; }
static char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c; }

// ---------------------------------------------------------------------------
// cell references in a text being scanned

// Reads letters-and-"$" then digits at pos; the shared core of rule 8 and scan_cell_reference.
// The word holds letters and "$" then digits: the "$"s dropped, it reads as parse_a1_cell
// reads letters then digits, with the same overflow checks.
static std::optional<ScannedRef> reference_from_word(std::string_view t, size_t word_begin, size_t digits_begin, size_t end) {
    uint64_t c = 0;
    size_t letters = 0;
    for (size_t i = word_begin; i < digits_begin; ++i) {
        if (t[i] == '$') continue;
        uint64_t d = (uint64_t)(upper_ascii(t[i]) - 'A' + 1);
        if (c > (UINT64_MAX - d) / 26) return std::nullopt;  // would wrap
        c = c * 26 + d;
        ++letters;
    }
    if (letters == 0 || digits_begin == end) return std::nullopt;
    uint64_t r = 0;
    for (size_t i = digits_begin; i < end; ++i) {
        if (!is_digit(t[i])) return std::nullopt;
        uint64_t d = (uint64_t)(t[i] - '0');
        if (r > (UINT64_MAX - d) / 10) return std::nullopt;
        r = r * 10 + d;
    }
    // References that do not fit 32 bits fail instead of wrapping to another cell.
    if (r == 0 || r - 1 > UINT32_MAX || c - 1 > UINT32_MAX) return std::nullopt;
    ScannedRef ref;
    ref.row = (uint32_t)(r - 1);
    ref.col = (uint32_t)(c - 1);
    ref.col_absolute = t[word_begin] == '$';
    ref.row_absolute = t[digits_begin - 1] == '$';
    return ref;
}

std::optional<ScannedRef> scan_cell_reference(std::string_view t, size_t& pos) {
    size_t i = pos;
    while (i < t.size() && (is_letter(t[i]) || t[i] == '$')) ++i;
    if (i == pos || i >= t.size()) return std::nullopt;
    size_t digits_begin = i;
    while (i < t.size() && is_digit(t[i])) ++i;
    if (i == digits_begin) return std::nullopt;
    auto r = reference_from_word(t, pos, digits_begin, i);
    if (r) pos = i;
    return r;
}

// ---------------------------------------------------------------------------
// whole columns and rows

struct LineRef {
    ScannedRef first, last;
    RefSpan span = RefSpan::Cell;
};

// One end of a line at i: "$"? then letters (a column) or digits (a row), as 0-based index.
static bool scan_line_end(std::string_view t, size_t& i, bool letters, uint32_t& index, bool& absolute) {
    size_t p = i;
    absolute = p < t.size() && t[p] == '$';
    if (absolute) ++p;
    size_t b = p;
    uint64_t v = 0;
    while (p < t.size() && (letters ? is_letter(t[p]) : is_digit(t[p]))) {
        v = letters ? v * 26 + (uint64_t)(upper_ascii(t[p]) - 'A' + 1) : v * 10 + (uint64_t)(t[p] - '0');
        if (v > (letters ? LAST_WORKSHEET_COLUMN : LAST_WORKSHEET_ROW) + 1ull) return false;
        ++p;
    }
    if (p == b || v == 0) return false;
    index = (uint32_t)(v - 1);
    i = p;
    return true;
}

// A whole-column or whole-row reference at pos; pos moves past it. None (pos kept) when
// the text there is anything else, which the other rules then read.
static std::optional<LineRef> scan_line_reference(std::string_view t, size_t& pos) {
    size_t d = pos < t.size() && t[pos] == '$' ? pos + 1 : pos;
    if (d >= t.size() || !(is_letter(t[d]) || is_digit(t[d]))) return std::nullopt;
    bool letters = is_letter(t[d]);
    size_t i = pos;
    uint32_t a = 0, b = 0;
    bool a_abs = false, b_abs = false;
    if (!scan_line_end(t, i, letters, a, a_abs) || i >= t.size() || t[i] != ':') return std::nullopt;
    ++i;
    if (!scan_line_end(t, i, letters, b, b_abs)) return std::nullopt;
    if (i < t.size()) {
        char c = t[i];
        if (is_letter(c) || is_digit(c) || c == '$' || c == '_' || c == '.' || c == '(' || c == '!' || c == '\'')
            return std::nullopt;
    }
    LineRef r;
    r.span = letters ? RefSpan::WholeColumn : RefSpan::WholeRow;
    if (letters) {
        r.first = {0, a, true, a_abs};
        r.last = {LAST_WORKSHEET_ROW, b, true, b_abs};
    } else {
        r.first = {a, 0, a_abs, true};
        r.last = {b, LAST_WORKSHEET_COLUMN, b_abs, true};
    }
    pos = i;
    return r;
}

// ---------------------------------------------------------------------------
// relative forms

static void key_put_bytes(std::string& key, const void* p, size_t n) { key.append((const char*)p, n); }
static void key_put_u64(std::string& key, uint64_t v) { key_put_bytes(key, &v, 8); }

static void key_put_text(std::string& key, TokenKind kind, std::string_view text) {
    key.push_back((char)kind);
    uint32_t size = (uint32_t)text.size();
    key_put_bytes(key, &size, 4);
    key.append(text);
}

static void key_put_number(std::string& key, double v) {
    key.push_back((char)TokenKind::Number);
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    key_put_u64(key, bits);
}

static void key_put_op(std::string& key, FormulaOp op) {
    key.push_back((char)TokenKind::Op);
    key.push_back((char)op);
}

static void key_put_bool(std::string& key, bool b) {
    key.push_back((char)TokenKind::Bool);
    key.push_back(b ? 1 : 0);
}

static void key_put_function(std::string& key, BuiltinFunction id) {
    key.push_back((char)TokenKind::Function);
    key.push_back((char)id);
}

// Distances in 64 bits: two texts share a form only when their distances are equal, not
// merely equal modulo 2^32.
static void key_put_cell_ref(std::string& key, uint32_t row, uint32_t col, bool row_absolute, bool col_absolute,
                             RefSpan span, const std::string* sheet, uint32_t base_row, uint32_t base_col) {
    key.push_back((char)TokenKind::CellRef);
    key.push_back((char)((row_absolute ? 1 : 0) | (col_absolute ? 2 : 0) | ((int)span << 2) | (sheet ? 16 : 0)));
    if (sheet) {
        uint32_t size = (uint32_t)sheet->size();
        key_put_bytes(key, &size, 4);
        key.append(*sheet);
    }
    key_put_u64(key, row_absolute ? row : (uint64_t)((int64_t)row - (int64_t)base_row));
    key_put_u64(key, col_absolute ? col : (uint64_t)((int64_t)col - (int64_t)base_col));
}

void formula_token_key(std::string& key, const FormulaToken& t, uint32_t base_row, uint32_t base_col) {
    switch (t.kind) {
    case TokenKind::Number: key_put_number(key, t.number); break;
    case TokenKind::Text:
    case TokenKind::Name: key_put_text(key, t.kind, t.text); break;
    case TokenKind::Bool: key_put_bool(key, t.boolean); break;
    case TokenKind::Op: key_put_op(key, t.op); break;
    case TokenKind::Function: key_put_function(key, t.function); break;
    case TokenKind::CellRef:
        key_put_cell_ref(key, t.row, t.col, t.row_absolute, t.col_absolute, t.span, t.sheet ? &*t.sheet : nullptr,
                         base_row, base_col);
        break;
    default: key.push_back((char)t.kind); break;
    }
}

// ---------------------------------------------------------------------------
// tokenizer

static bool number_from_text(std::string_view s, double& out) {
    // Up to 15 digits is an integer below 2^53: exact, as the full conversion gives it.
    if (!s.empty() && s.size() <= 15) {
        uint64_t v = 0;
        size_t k = 0;
        while (k < s.size() && is_digit(s[k])) v = v * 10 + (uint64_t)(s[k++] - '0');
        if (k == s.size()) {
            out = (double)v;
            return true;
        }
    }
    const char* b = s.data();
    const char* e = b + s.size();
    auto res = std::from_chars(b, e, out, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range && res.ptr == e) {
        // Overflow and underflow keep the conversion's inf or 0, like strtod.
        std::string copy(s);
        out = std::strtod(copy.c_str(), nullptr);
        return true;
    }
    return res.ec == std::errc() && res.ptr == e;
}

// The scanner hands each token to a sink as it reads it: TokenListSink builds the token list,
// KeySink writes the relative form straight away, so both always read a text alike.

// Tokens are built in place at the end of the list, which the caller keeps between formulas.
struct TokenListSink {
    std::vector<FormulaToken>& out;

    FormulaToken& add(TokenKind k) {
        FormulaToken& t = out.emplace_back();
        t.kind = k;
        return t;
    }
    void simple(TokenKind k) { add(k); }
    void op(FormulaOp op) { add(TokenKind::Op).op = op; }
    void number(double v) { add(TokenKind::Number).number = v; }
    void text_begin() { add(TokenKind::Text); }
    void text_char(char c) { out.back().text.push_back(c); }
    void text_end() {}
    void boolean(bool b) { add(TokenKind::Bool).boolean = b; }
    void function(BuiltinFunction id) { add(TokenKind::Function).function = id; }
    void name(std::string&& lower) { add(TokenKind::Name).text = std::move(lower); }
    // sheet stays none for a reference written without a sheet prefix.
    void cell_ref(const ScannedRef& ref, RefSpan span, std::optional<std::string>&& sheet) {
        FormulaToken& t = add(TokenKind::CellRef);
        t.row = ref.row;
        t.col = ref.col;
        t.row_absolute = ref.row_absolute;
        t.col_absolute = ref.col_absolute;
        t.span = span;
        t.sheet = std::move(sheet);
    }
};

// The relative form (formula_token_key's bytes) as tokens are read. The base is the first
// relative row (column), so it is known by the time any distance from it is written.
struct KeySink {
    std::string& key;
    uint32_t base_row = 0, base_col = 0;
    bool have_row = false, have_col = false;
    size_t text_size_at = 0;

    void simple(TokenKind k) { key.push_back((char)k); }
    void op(FormulaOp op) { key_put_op(key, op); }
    void number(double v) { key_put_number(key, v); }
    void text_begin() {
        key.push_back((char)TokenKind::Text);
        text_size_at = key.size();
        key.append(4, '\0');
    }
    void text_char(char c) { key.push_back(c); }
    void text_end() {
        uint32_t size = (uint32_t)(key.size() - text_size_at - 4);
        std::memcpy(&key[text_size_at], &size, 4);
    }
    void boolean(bool b) { key_put_bool(key, b); }
    void function(BuiltinFunction id) { key_put_function(key, id); }
    void name(std::string&& lower) { key_put_text(key, TokenKind::Name, lower); }
    void cell_ref(const ScannedRef& ref, RefSpan span, std::optional<std::string>&& sheet) {
        if (!have_row && !ref.row_absolute) { base_row = ref.row; have_row = true; }
        if (!have_col && !ref.col_absolute) { base_col = ref.col; have_col = true; }
        key_put_cell_ref(key, ref.row, ref.col, ref.row_absolute, ref.col_absolute, span,
                         sheet ? &*sheet : nullptr, base_row, base_col);
    }
};

// The two ends of a line around a Colon; only the first carries the sheet, as in Data!A1:A9.
template <class Sink>
static void push_line_tokens(Sink& out, const LineRef& line, std::optional<std::string>&& sheet) {
    out.cell_ref(line.first, line.span, std::move(sheet));
    out.simple(TokenKind::Colon);
    out.cell_ref(line.last, line.span, std::nullopt);
}

// After a sheet prefix's "!": a line or a cell.
template <class Sink>
static bool push_prefixed_reference(Sink& out, std::string_view t, size_t& p, std::string sheet) {
    if (auto line = scan_line_reference(t, p)) {
        push_line_tokens(out, *line, std::move(sheet));
        return true;
    }
    auto ref = scan_cell_reference(t, p);
    if (!ref) return false;
    out.cell_ref(*ref, RefSpan::Cell, std::move(sheet));
    return true;
}

std::optional<std::vector<FormulaToken>> tokenize_formula(std::string_view t) {
    std::vector<FormulaToken> out;
    if (!tokenize_formula_into(t, out)) return std::nullopt;
    return out;
}

template <class Sink>
static bool scan_tokens(std::string_view t, Sink& out) {
    size_t i = 0;
    const size_t n = t.size();
    // Without a "!" no bare sheet prefix can start anywhere; without a ":" no line.
    const bool any_bang = t.find('!') != std::string_view::npos;
    const bool any_colon = t.find(':') != std::string_view::npos;
    while (i < n) {
        char c = t[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') { ++i; continue; }
        if (any_colon && (is_digit(c) || is_letter(c) || c == '$')) {
            if (auto line = scan_line_reference(t, i)) {
                push_line_tokens(out, *line, std::nullopt);
                continue;
            }
        }
        if (is_digit(c) || c == '.') {
            size_t b = i;
            while (i < n && (is_digit(t[i]) || t[i] == '.')) ++i;
            if (i < n && (t[i] == 'e' || t[i] == 'E')) {
                size_t j = i + 1;
                if (j < n && (t[j] == '+' || t[j] == '-')) ++j;
                size_t db = j;
                while (j < n && is_digit(t[j])) ++j;
                if (j > db) i = j;
            }
            double v = 0;
            if (!number_from_text(t.substr(b, i - b), v)) return false;
            out.number(v);
            continue;
        }
        if (c == '"') {
            out.text_begin();
            ++i;
            for (;;) {
                if (i >= n) return false;
                if (t[i] == '"') {
                    if (i + 1 < n && t[i + 1] == '"') { out.text_char('"'); i += 2; continue; }
                    ++i;
                    break;
                }
                out.text_char(t[i++]);
            }
            out.text_end();
            continue;
        }
        switch (c) {
        case '%': out.simple(TokenKind::Percent); ++i; continue;
        case '&': out.op(FormulaOp::Concat); ++i; continue;
        case '*': out.op(FormulaOp::Mul); ++i; continue;
        case '+': out.op(FormulaOp::Add); ++i; continue;
        case '-': out.op(FormulaOp::Sub); ++i; continue;
        case '/': out.op(FormulaOp::Div); ++i; continue;
        case '^': out.op(FormulaOp::Pow); ++i; continue;
        case '(': out.simple(TokenKind::LParen); ++i; continue;
        case ')': out.simple(TokenKind::RParen); ++i; continue;
        case ',': out.simple(TokenKind::Comma); ++i; continue;
        case ':': out.simple(TokenKind::Colon); ++i; continue;
        case '<':
            if (i + 1 < n && t[i + 1] == '=') { out.op(FormulaOp::Le); i += 2; }
            else if (i + 1 < n && t[i + 1] == '>') { out.op(FormulaOp::Ne); i += 2; }
            else { out.op(FormulaOp::Lt); ++i; }
            continue;
        case '>':
            if (i + 1 < n && t[i + 1] == '=') { out.op(FormulaOp::Ge); i += 2; }
            else { out.op(FormulaOp::Gt); ++i; }
            continue;
        case '=': out.op(FormulaOp::Eq); ++i; continue;
        default: break;
        }
        if (c == '\'') {
            size_t p = i;
            std::optional<std::string> name = scan_quoted_sheet_name(t, p);
            if (!name || p >= n || t[p] != '!') return false;
            ++p;
            if (!push_prefixed_reference(out, t, p, std::move(*name))) return false;
            i = p;
            continue;
        }
        if (size_t len = any_bang ? bare_sheet_name_length(t, i) : 0) {
            size_t p = i + len + 1;
            if (!push_prefixed_reference(out, t, p, std::string(t.substr(i, len)))) return false;
            i = p;
            continue;
        }
        if (c == '_') {
            size_t len = function_prefix_length(t, i);
            if (!len) return false;
            i += len;
            continue;
        }
        if (is_letter(c) || c == '$') {
            size_t b = i;
            while (i < n && (is_letter(t[i]) || t[i] == '$')) ++i;
            size_t digits_begin = i;
            while (i < n && is_digit(t[i])) ++i;
            if (i < n && t[i] == '!') {
                std::string name;
                for (size_t k = b; k < i; ++k)
                    if (t[k] != '$') name.push_back(t[k]);
                size_t p = i + 1;
                if (!push_prefixed_reference(out, t, p, std::move(name))) return false;
                i = p;
                continue;
            }
            if (i == digits_begin) {
                std::string ident;
                for (size_t k = b; k < i; ++k)
                    if (t[k] != '$') ident.push_back(upper_ascii(t[k]));
                if (ident == "TRUE" || ident == "FALSE") {
                    out.boolean(ident == "TRUE");
                } else if (auto id = builtin_function_id(ident)) {
                    out.function(*id);
                } else {
                    for (char& ch : ident) ch = lower_ascii(ch);
                    out.name(std::move(ident));
                }
                continue;
            }
            if (i < n && t[i] == '(' && t.substr(b, i - b).find('$') == std::string_view::npos) {
                // A call: LOG10(x) names a function (none of ours has digits), not the cell LOG10.
                std::string ident(t.substr(b, i - b));
                for (char& ch : ident) ch = upper_ascii(ch);
                if (auto id = builtin_function_id(ident)) {
                    out.function(*id);
                } else {
                    for (char& ch : ident) ch = lower_ascii(ch);
                    out.name(std::move(ident));
                }
                continue;
            }
            auto ref = reference_from_word(t, b, digits_begin, i);
            if (!ref) return false;
            out.cell_ref(*ref, RefSpan::Cell, std::nullopt);
            if constexpr (requires { out.row_digits(digits_begin, i); }) out.row_digits(digits_begin, i);
            continue;
        }
        return false;
    }
    return true;
}

bool tokenize_formula_into(std::string_view t, std::vector<FormulaToken>& out) {
    out.clear();
    TokenListSink sink{out};
    return scan_tokens(t, sink);
}

bool formula_relative_key(std::string_view t, std::string& key, uint32_t& base_row, uint32_t& base_col) {
    key.clear();
    KeySink sink{key};
    bool ok = scan_tokens(t, sink);
    base_row = sink.base_row;
    base_col = sink.base_col;
    return ok;
}

// ---------------------------------------------------------------------------
// rows that move: formula_relative_key_rows, rows_moved_copy

// KeySink, also listing the digits of the rows a bare cell reference writes (row_digits follows
// its cell_ref) and counting the relative rows written anywhere.
struct RowsKeySink : KeySink {
    std::vector<RowDigits>& rows;
    uint64_t relative_rows = 0;
    bool last_relative = false;
    uint64_t last_row = 0;

    RowsKeySink(std::string& k, std::vector<RowDigits>& r) : KeySink{k}, rows(r) {}
    void cell_ref(const ScannedRef& ref, RefSpan span, std::optional<std::string>&& sheet) {
        KeySink::cell_ref(ref, span, std::move(sheet));
        last_relative = !ref.row_absolute;
        last_row = (uint64_t)ref.row + 1;
        relative_rows += last_relative;
    }
    void row_digits(size_t begin, size_t end) {
        if (last_relative) rows.push_back({(uint32_t)begin, (uint32_t)end, last_row});
    }
};

bool formula_relative_key_rows(std::string_view t, std::string& key, uint32_t& base_row, uint32_t& base_col,
                               std::vector<RowDigits>& rows, bool& every) {
    key.clear();
    rows.clear();
    RowsKeySink sink{key, rows};
    bool ok = t.size() < UINT32_MAX && scan_tokens(t, sink);
    base_row = sink.base_row;
    base_col = sink.base_col;
    every = ok && sink.relative_rows == rows.size();
    return ok;
}

bool rows_moved_copy(std::string_view model, const std::vector<RowDigits>& rows, std::string_view text,
                     int64_t& moved) {
    size_t m = 0, p = 0;  // where model and text have been read to
    bool first = true;
    for (const RowDigits& r : rows) {
        size_t same = r.begin - m;
        if (text.size() - p < same || std::memcmp(model.data() + m, text.data() + p, same) != 0) return false;
        p += same;
        uint64_t row = 0;
        size_t digits = p;
        // A row has at most 10 digits: the scanner takes rows up to 2^32.
        while (p < text.size() && is_digit(text[p]) && p - digits < 11) row = row * 10 + (uint64_t)(text[p++] - '0');
        if (p == digits || (p < text.size() && is_digit(text[p])) || row == 0 || row - 1 > UINT32_MAX) return false;
        int64_t d = (int64_t)row - (int64_t)r.row;
        if (first) moved = d, first = false;
        else if (d != moved) return false;
        m = r.end;
    }
    if (first) moved = 0;
    return text.size() - p == model.size() - m && std::memcmp(model.data() + m, text.data() + p, model.size() - m) == 0;
}
