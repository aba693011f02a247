// ref_rewrite.cpp: shifting references, range addresses, reference lists.
//
// Index:
//   rendering helpers: plain numbers, cell references
//   shift_formula_references, rename_sheet_references
//   format_range_address
//   collect_formula_refs
#include "formula/parse/ref_rewrite.h"

#include <charconv>
#include <cmath>

#include "formula/calc/formula_cache.h"
#include "formula/parse/ast.h"
#include "formula/parse/sheet_reference.h"
#include "formula/parse/tokens.h"
#include "model/sheet.h"
#include "model/sheet_name.h"

// ---------------------------------------------------------------------------
// rendering helpers

// Shortest text that reads back as the same double, always in plain decimal
// notation: the written formula must not depend on exponent syntax.
static void append_plain_number(std::string& out, double v) {
    if (std::isnan(v)) v = 0;  // the tokenizer never yields NaN
    // signbit also catches negative zero, which a comparison with 0 would miss; it is written as
    // "-0".
    if (std::signbit(v)) {
        out += '-';
        v = -v;
    }
    if (std::isinf(v)) {
        // Reads back as infinity again through the overflowing conversion.
        out += '1';
        // 1 followed by 309 zeros is 1e309, above the largest double of about 1.8e308.
        out.append(309, '0');
        return;
    }
    char buf[40];
    // Without a precision, to_chars gives the fewest digits that read back as the same value, at
    // most 17 for a double, so both buffers have room to spare.
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    // buf holds d[.ddd]e(+|-)xx
    std::string_view sci(buf, (size_t)(res.ptr - buf));
    size_t e_pos = sci.find('e');
    char digits[24];
    int n = 0;
    // Collects the significant digits without the point: 1.25e+03 leaves "125" and n = 3.
    for (size_t i = 0; i < e_pos; ++i)
        if (sci[i] != '.') digits[n++] = sci[i];
    int exponent = 0;
    // from_chars takes a minus sign but no plus sign, so a "+" is stepped over.
    std::from_chars(sci.data() + e_pos + (sci[e_pos + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
    int int_digits = exponent + 1;  // digits before the decimal point
    // Places the point by cases, for the digits "125": exponent -3 gives int_digits -2 and
    // "0.00125", exponent 3 gives 4 and "1250", exponent 1 gives 2 and "12.5".
    if (int_digits <= 0) {
        out += "0.";
        out.append((size_t)-int_digits, '0');
        out.append(digits, (size_t)n);
    } else if (int_digits >= n) {
        out.append(digits, (size_t)n);
        out.append((size_t)(int_digits - n), '0');
    } else {
        out.append(digits, (size_t)int_digits);
        out += '.';
        out.append(digits + int_digits, (size_t)(n - int_digits));
    }
}

// A moved relative part: stops at 0, never wraps.
static uint64_t shifted_index(uint32_t index, bool absolute, int64_t offset) {
    if (absolute || offset == 0) return index;
    if (offset < 0) {
        // INT64_MIN cannot be negated in 64 signed bits, so its magnitude is built unsigned.
        uint64_t back = offset == INT64_MIN ? (uint64_t)INT64_MAX + 1 : (uint64_t)-offset;
        // Index 5 moved by -2 gives 3; index 2 moved by -5 stops at 0.
        return back >= index ? 0 : index - back;
    }
    return (uint64_t)index + (uint64_t)offset;  // below 2^32 + 2^63, fits
}

// A whole column's end writes only its column and a whole row's only its row, as typed.
static void append_cell_reference(std::string& out, const FormulaToken& t, uint64_t row, uint64_t col) {
    // The prefix comes before any "$", as in Sheet2!$C$7.
    if (t.sheet) out += sheet_reference_prefix(*t.sheet);
    if (t.span != RefSpan::WholeRow) {
        if (t.col_absolute) out += '$';
        out += column_label(col);
    }
    if (t.span == RefSpan::WholeColumn) return;
    if (t.row_absolute) out += '$';
    char buf[24];
    // Rows are 0-based in tokens and 1-based in text; 20 digits at most fit the buffer.
    auto res = std::to_chars(buf, buf + sizeof buf, row + 1);
    out.append(buf, res.ptr);
}

// ---------------------------------------------------------------------------
// shift_formula_references

static std::string render_formula_tokens(const std::vector<FormulaToken>& tokens, size_t size_hint, int64_t row_offset,
                                         int64_t col_offset) {
    // The text is rebuilt from its tokens rather than edited in place, so it starts with "="
    // whatever the input had, and no spaces are written between tokens.
    std::string out;
    out.reserve(size_hint + 8);
    out += '=';
    for (const FormulaToken& t : tokens) {
        switch (t.kind) {
        case TokenKind::Number: append_plain_number(out, t.number); break;
        case TokenKind::Text:
            out += '"';
            for (char c : t.text) {
                // Token text holds the bare characters, so a quote inside is doubled again to keep
                // the literal closed where it should be.
                if (c == '"') out += '"';
                out += c;
            }
            out += '"';
            break;
        case TokenKind::Bool: out += t.boolean ? "TRUE" : "FALSE"; break;
        case TokenKind::CellRef:
            append_cell_reference(out, t, shifted_index(t.row, t.row_absolute, row_offset),
                                  shifted_index(t.col, t.col_absolute, col_offset));
            break;
        case TokenKind::Op: out += formula_op_text(t.op); break;
        case TokenKind::Function: out += builtin_function_name(t.function).value_or(""); break;
        case TokenKind::Name: out += t.text; break;
        case TokenKind::LParen: out += '('; break;
        case TokenKind::RParen: out += ')'; break;
        case TokenKind::Comma: out += ','; break;
        case TokenKind::Colon: out += ':'; break;
        case TokenKind::Percent: out += '%'; break;
        }
    }
    return out;
}

// Moves the relative parts and leaves those with "$": "=A1+$B$2" shifted by one row and one column
// becomes "=B2+$B$2". The text is tokenized but not parsed, so nullopt means the tokenizer refused
// it, not that the formula is invalid in some other way.
std::optional<std::string> shift_formula_references(std::string_view text, int64_t row_offset, int64_t col_offset) {
    // With nothing to move the text comes back byte for byte, even when it would not tokenize.
    if (row_offset == 0 && col_offset == 0) return std::string(text);
    auto tokens = tokenize_formula(formula_body(text));
    if (!tokens) return std::nullopt;
    return render_formula_tokens(*tokens, text.size(), row_offset, col_offset);
}

// nullopt stands for both a text that does not tokenize and one without a reference to old_name;
// in either case there is no new text to store.
std::optional<std::string> rename_sheet_references(std::string_view text, std::string_view old_name,
                                                   std::string_view new_name) {
    auto tokens = tokenize_formula(formula_body(text));
    if (!tokens) return std::nullopt;
    bool renamed = false;
    for (FormulaToken& t : *tokens) {
        // Just references that name their sheet are looked at. The same name inside a string
        // literal is part of a Text token and stays.
        if (t.kind != TokenKind::CellRef || !t.sheet || !same_sheet_name(*t.sheet, old_name)) continue;
        t.sheet = std::string(new_name);
        renamed = true;
    }
    if (!renamed) return std::nullopt;
    // Zero offsets make shifted_index return the positions as they are, so nothing but the sheet
    // names moves.
    return render_formula_tokens(*tokens, text.size(), 0, 0);
}

// ---------------------------------------------------------------------------
// format_range_address

std::string format_range_address(uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2) {
    // Widened before adding 1, so that the last 32-bit row prints as 4294967296 instead of
    // wrapping to 0.
    std::string out = column_label(col1) + std::to_string((uint64_t)row1 + 1);
    // A single cell is written without a colon: (0, 0, 0, 0) gives "A1" and (0, 0, 2, 1) gives
    // "A1:B3". Corners are written in the order given, not sorted.
    if (row1 == row2 && col1 == col2) return out;
    out += ':';
    out += column_label(col2);
    out += std::to_string((uint64_t)row2 + 1);
    return out;
}

// ---------------------------------------------------------------------------
// collect_formula_refs

static void collect_arg_refs(const FormulaArg& arg, std::vector<ShapeRef>& out) {
    if (!arg.is_range) {
        if (arg.expr) collect_shape_refs(*arg.expr, out);
        return;
    }
    // A range stays one entry with its corners as typed; which is the upper or left one can depend
    // on the base, so shape_ref_at settles that later.
    ShapeRef r;
    r.is_range = true;
    r.first = arg.first;
    r.second = arg.second;
    r.sheet_first = arg.sheet_first;
    r.sheet_second = arg.sheet_second;
    out.push_back(std::move(r));
}

// Recursion depth is bounded by the parser's tree-height limit.
void collect_shape_refs(const FormulaAst& tree, std::vector<ShapeRef>& out) {
    // Appends references in the order they stand in the formula and keeps duplicates. A new
    // AstKind with children needs a case here, or the references below it would be missed.
    switch (tree.kind) {
    case AstKind::CellRef: {
        ShapeRef r;
        r.first = cell_ref_point(tree);
        r.sheet_first = tree.sheet;
        out.push_back(std::move(r));
        break;
    }
    case AstKind::Binary:
        if (tree.left) collect_shape_refs(*tree.left, out);
        if (tree.right) collect_shape_refs(*tree.right, out);
        break;
    case AstKind::Negate:
    case AstKind::Percent:
        if (tree.left) collect_shape_refs(*tree.left, out);
        break;
    case AstKind::Call:
        for (const FormulaArg& a : tree.args) collect_arg_refs(a, out);
        break;
    // The body counts even if the lambda is never applied; its parameters are names, not
    // references.
    case AstKind::Lambda:
        if (tree.lambda && tree.lambda->body) collect_shape_refs(*tree.lambda->body, out);
        break;
    case AstKind::Let:
        // Binding values come before the body, as in the text.
        for (const LetBinding& b : tree.bindings) collect_arg_refs(b.value, out);
        if (tree.left) collect_shape_refs(*tree.left, out);
        break;
    case AstKind::Apply:
        if (tree.left) collect_shape_refs(*tree.left, out);
        for (const FormulaArg& a : tree.args) collect_arg_refs(a, out);
        break;
    case AstKind::Number:
    case AstKind::Text:
    case AstKind::Bool:
    case AstKind::Name: break;
    }
}

// Turns a reference stored relative to a base into actual rows and columns. The same ShapeRef can
// be placed at many bases, so a tree shared by filled copies needs collecting just once.
FormulaRef shape_ref_at(const ShapeRef& r, uint32_t base_row, uint32_t base_col) {
    FormulaRef out;
    out.is_range = r.is_range;
    if (r.is_range) {
        RefBox box = range_box_at(r.first, r.second, base_row, base_col);
        out.row_min = box.row_min;
        out.col_min = box.col_min;
        out.row_max = box.row_max;
        out.col_max = box.col_max;
    } else {
        // A single cell has equal minimum and maximum, so users of the box need no separate case.
        out.row_min = out.row_max = ref_row_at(r.first, base_row);
        out.col_min = out.col_max = ref_col_at(r.first, base_col);
    }
    out.sheet_first = r.sheet_first;
    out.sheet_second = r.sheet_second;
    return out;
}

// Resolves at base 0, 0, which suits trees from parse_formula; for a tree made at another base,
// use collect_shape_refs and shape_ref_at with that base. Results are added to what out already
// holds.
void collect_formula_refs(const FormulaAst& tree, std::vector<FormulaRef>& out) {
    std::vector<ShapeRef> refs;
    collect_shape_refs(tree, refs);
    for (const ShapeRef& r : refs) out.push_back(shape_ref_at(r, 0, 0));
}
