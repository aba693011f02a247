// fn_criteria.cpp: criteria, the conditional aggregates, COUNTA, COUNTBLANK, SUMPRODUCT.
//
// Cells of ranges are read one at a time as the tests reach them, never gathered into an
// array first; the tests at one position stop at the first criterion that fails. Ranges
// may be whole columns: the positions where every range involved lies outside its
// sheet's stored grid read only Empty cells, so they are settled together instead of
// one by one.
//
// Index:
//   wildcard_match
//   criteria: parse_criterion, criterion_holds, match_criteria
//   stored boxes: the part of a set of ranges that can hold anything
//   collect_criteria_pairs, matching_offsets
//   handlers: COUNTIF(S), SUMIF, AVERAGEIF, SUMIFS, AVERAGEIFS, COUNTA, COUNTBLANK, SUMPRODUCT
//   criteria_functions
#include "formula/functions/fn_criteria.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "formula/eval/builtins.h"
#include "formula/functions/fn_shared.h"
#include "formula/parse/tokens.h"

// ---------------------------------------------------------------------------
// wildcard_match

namespace {

// Bytes of the UTF-8 scalar at i; a malformed byte counts as one character of its own.
size_t utf8_length_at(std::string_view s, size_t i) {
    unsigned char b = (unsigned char)s[i];
    size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
    if (i + n > s.size()) return 1;
    for (size_t k = 1; k < n; ++k)
        if (((unsigned char)s[i + k] & 0xC0) != 0x80) return 1;
    return n;
}

enum class PatternKind : uint8_t { Star, One, Literal };

struct PatternElement {
    PatternKind kind;
    size_t literal, literal_len;  // Literal: bytes in the pattern
    size_t next;                  // where the next element starts
};

PatternElement pattern_element(std::string_view p, size_t i) {
    if (p[i] == '~' && i + 1 < p.size()) {
        size_t n = utf8_length_at(p, i + 1);
        return {PatternKind::Literal, i + 1, n, i + 1 + n};
    }
    if (p[i] == '*') return {PatternKind::Star, i, 1, i + 1};
    if (p[i] == '?') return {PatternKind::One, i, 1, i + 1};
    size_t n = utf8_length_at(p, i);
    return {PatternKind::Literal, i, n, i + n};
}

inline unsigned char fold_byte(unsigned char c, bool fold) {
    return fold && c >= 'A' && c <= 'Z' ? (unsigned char)(c + 32) : c;
}

// Greedy matching that backs up to the last "*" only: it accepts exactly the texts the
// row-by-row automaton accepts, without allocating. With fold_text, A-Z of the text
// compare as a-z (the pattern is expected lower-cased already); folding bytewise is safe
// because multi-byte UTF-8 sequences hold no ASCII bytes.
bool wildcard_match_impl(std::string_view pattern, std::string_view text, bool fold_text) {
    size_t p = 0, t = 0;
    size_t star_p = std::string_view::npos, star_t = 0;
    while (t < text.size()) {
        if (p < pattern.size()) {
            PatternElement e = pattern_element(pattern, p);
            if (e.kind == PatternKind::Star) {
                star_p = e.next;
                star_t = t;
                p = e.next;
                continue;
            }
            size_t tl = utf8_length_at(text, t);
            bool same = e.kind == PatternKind::One;
            if (!same && e.literal_len == tl) {
                same = true;
                for (size_t k = 0; k < tl; ++k)
                    if ((unsigned char)pattern[e.literal + k] != fold_byte((unsigned char)text[t + k], fold_text)) {
                        same = false;
                        break;
                    }
            }
            if (same) {
                p = e.next;
                t += tl;
                continue;
            }
        }
        if (star_p == std::string_view::npos) return false;
        star_t += utf8_length_at(text, star_t);
        t = star_t;
        p = star_p;
    }
    while (p < pattern.size()) {
        PatternElement e = pattern_element(pattern, p);
        if (e.kind != PatternKind::Star) return false;
        p = e.next;
    }
    return true;
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view text) {
    return wildcard_match_impl(pattern, text, false);
}

bool wildcard_match_folding_text(std::string_view lower_pattern, std::string_view text) {
    return wildcard_match_impl(lower_pattern, text, true);
}

// ---------------------------------------------------------------------------
// criteria

namespace {

bool has_prefix(std::string_view s, const char* p) { return s.substr(0, std::strlen(p)) == p; }

// Byte order of text folded to lower case against an already lower-cased text.
int compare_folded(std::string_view text, std::string_view lower) {
    size_t n = std::min(text.size(), lower.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = fold_byte((unsigned char)text[i], true), y = (unsigned char)lower[i];
        if (x != y) return x < y ? -1 : 1;
    }
    if (text.size() == lower.size()) return 0;
    return text.size() < lower.size() ? -1 : 1;
}

bool numbers_hold(CriterionOp op, double x, double y) {
    switch (op) {
    case CriterionOp::Eq: return x == y;
    case CriterionOp::Ne: return x != y;
    case CriterionOp::Lt: return x < y;
    case CriterionOp::Gt: return x > y;
    case CriterionOp::Le: return x <= y;
    case CriterionOp::Ge: return x >= y;
    }
    return false;
}

}  // namespace

Criterion parse_criterion(const Value& criterion) {
    Criterion c;
    if (criterion.is_error()) {
        c.never = true;
        return c;
    }
    if (criterion.kind == ValueKind::Text) {
        std::string_view s = trim_unicode_space(criterion.text);
        if (has_prefix(s, ">=")) c.op = CriterionOp::Ge, s.remove_prefix(2);
        else if (has_prefix(s, "<=")) c.op = CriterionOp::Le, s.remove_prefix(2);
        else if (has_prefix(s, "<>")) c.op = CriterionOp::Ne, s.remove_prefix(2);
        else if (has_prefix(s, "<")) c.op = CriterionOp::Lt, s.remove_prefix(1);
        else if (has_prefix(s, "=")) c.op = CriterionOp::Eq, s.remove_prefix(1);
        else if (has_prefix(s, ">")) c.op = CriterionOp::Gt, s.remove_prefix(1);
        s = trim_unicode_space(s);
        std::optional<double> n = parse_number_text(s);
        c.operand = n ? make_number(*n) : make_text(std::string(s));
    } else {
        c.operand = criterion;
    }
    c.number = value_to_number(c.operand);
    c.text = value_display_text(c.operand);
    ascii_lower_in_place(c.text);
    c.pattern = c.text.find_first_of("*?") != std::string::npos;
    return c;
}

bool criterion_holds(const Criterion& c, const Value& v) {
    if (c.never || v.is_error()) return false;
    if (c.number) {
        std::optional<double> x = value_to_number(v);
        if (x) return numbers_hold(c.op, *x, *c.number);
    }
    std::string shown;
    std::string_view t;
    if (v.kind == ValueKind::Text) {
        t = v.text;
    } else {
        shown = value_display_text(v);
        t = shown;
    }
    switch (c.op) {
    case CriterionOp::Eq:
    case CriterionOp::Ne: {
        bool e = c.pattern ? wildcard_match_folding_text(c.text, t) : compare_folded(t, c.text) == 0;
        return c.op == CriterionOp::Eq ? e : !e;
    }
    case CriterionOp::Lt: return compare_folded(t, c.text) < 0;
    case CriterionOp::Gt: return compare_folded(t, c.text) > 0;
    case CriterionOp::Le: return compare_folded(t, c.text) <= 0;
    case CriterionOp::Ge: return compare_folded(t, c.text) >= 0;
    }
    return false;
}

bool match_criteria(const Value& v, const Value& criterion) { return criterion_holds(parse_criterion(criterion), v); }

// ---------------------------------------------------------------------------
// stored boxes

namespace {

// Offsets [r0, r1) x [c0, c1) from the corners of same-shaped ranges; outside it every
// one of the ranges reads only Empty cells (past its sheet's stored rows or columns).
struct OffsetBox {
    uint64_t r0 = 0, r1 = 0, c0 = 0, c1 = 0;
    bool any = false;
};

void widen_box(OffsetBox& box, const Sheet& s, uint64_t row, uint64_t col, uint64_t rows, uint64_t cols) {
    uint64_t top = s.origin_row, bottom = top + s.grid.size();
    uint64_t left = s.origin_col, right = left + sheet_column_count(s);
    uint64_t r0 = top > row ? top - row : 0, r1 = bottom > row ? std::min(rows, bottom - row) : 0;
    uint64_t c0 = left > col ? left - col : 0, c1 = right > col ? std::min(cols, right - col) : 0;
    if (r0 >= r1 || c0 >= c1) return;
    if (!box.any) {
        box = {r0, r1, c0, c1, true};
        return;
    }
    box.r0 = std::min(box.r0, r0);
    box.r1 = std::max(box.r1, r1);
    box.c0 = std::min(box.c0, c0);
    box.c1 = std::max(box.c1, c1);
}

double box_area(const OffsetBox& b) { return b.any ? (double)(b.r1 - b.r0) * (double)(b.c1 - b.c0) : 0.0; }

uint64_t range_rows(const EvalArg& a) { return (uint64_t)a.row_max - a.row_min + 1; }
uint64_t range_cols(const EvalArg& a) { return (uint64_t)a.col_max - a.col_min + 1; }
uint64_t pair_rows(const CriteriaPair& p) { return (uint64_t)p.row_max - p.row_min + 1; }
uint64_t pair_cols(const CriteriaPair& p) { return (uint64_t)p.col_max - p.col_min + 1; }

OffsetBox pairs_box(const EvalContext& ctx, const std::vector<CriteriaPair>& pairs, const std::vector<CornerRef>& extra) {
    OffsetBox box;
    uint64_t rows = pair_rows(pairs[0]), cols = pair_cols(pairs[0]);
    for (const CriteriaPair& p : pairs) widen_box(box, (*ctx.sheets)[p.sheet], p.row_min, p.col_min, rows, cols);
    for (const CornerRef& c : extra) widen_box(box, (*ctx.sheets)[c.sheet], c.row, c.col, rows, cols);
    return box;
}

// Tests the pairs in order at one offset, stopping at the first that fails.
bool pairs_hold_at(const EvalContext& ctx, const std::vector<CriteriaPair>& pairs, uint64_t r, uint64_t c,
                   EvalMemo& memo, EvalStack& stack) {
    for (const CriteriaPair& p : pairs) {
        Value v = eval_cell_reference(ctx, p.sheet, (uint32_t)(p.row_min + r), (uint32_t)(p.col_min + c), memo, stack);
        if (!criterion_holds(p.parsed, v)) return false;
    }
    return true;
}

bool pairs_hold_on_empty(const std::vector<CriteriaPair>& pairs) {
    static const Value empty;
    for (const CriteriaPair& p : pairs)
        if (!criterion_holds(p.parsed, empty)) return false;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// collect_criteria_pairs, matching_offsets

CriteriaPairs collect_criteria_pairs(const EvalContext& ctx, const std::vector<EvalArg>& args, size_t first,
                                     EvalMemo& memo, EvalStack& stack, const RangeShape* shape) {
    CriteriaPairs out;
    size_t n = args.size() > first ? args.size() - first : 0;
    if (n < 2 || n % 2 != 0) {
        out.error = ErrorCode::Value;
        return out;
    }
    for (size_t i = first; i + 1 < args.size(); i += 2) {
        const EvalArg& range = args[i];
        if (!range.is_range || (shape && (range_rows(range) != shape->rows || range_cols(range) != shape->cols))) {
            out.pairs.clear();
            out.error = ErrorCode::Value;
            return out;
        }
        CriteriaPair p;
        p.sheet = range.sheet;
        p.row_min = range.row_min, p.col_min = range.col_min, p.row_max = range.row_max, p.col_max = range.col_max;
        p.criterion = eval_arg_scalar(ctx, args[i + 1], memo, stack);
        p.parsed = parse_criterion(p.criterion);
        out.pairs.push_back(std::move(p));
    }
    return out;
}

MatchedOffsets matching_offsets(const EvalContext& ctx, const std::vector<CriteriaPair>& pairs, EvalMemo& memo,
                                EvalStack& stack, const std::vector<CornerRef>& also_read) {
    MatchedOffsets out;
    if (pairs.empty()) return out;
    uint64_t rows = pair_rows(pairs[0]), cols = pair_cols(pairs[0]);
    for (const CriteriaPair& p : pairs)
        if (pair_rows(p) != rows || pair_cols(p) != cols) {
            out.error = ErrorCode::Value;
            return out;
        }
    OffsetBox box = pairs_box(ctx, pairs, also_read);
    if (box.any)
        for (uint64_t r = box.r0; r < box.r1; ++r)
            for (uint64_t c = box.c0; c < box.c1; ++c)
                if (pairs_hold_at(ctx, pairs, r, c, memo, stack)) out.offsets.push_back({(uint32_t)r, (uint32_t)c});
    double outside = (double)rows * (double)cols - box_area(box);
    if (outside > 0 && pairs_hold_on_empty(pairs)) out.blank_matches = outside;
    return out;
}

// ---------------------------------------------------------------------------
// handlers

namespace {

Value fn_countif(const EvalContext& ctx, BuiltinFunction, const std::vector<EvalArg>& args, EvalMemo& memo,
                 EvalStack& stack) {
    CriteriaPairs pairs = collect_criteria_pairs(ctx, args, 0, memo, stack);
    if (pairs.error != ErrorCode::None) return make_error(pairs.error);
    MatchedOffsets m = matching_offsets(ctx, pairs.pairs, memo, stack);
    if (m.error != ErrorCode::None) return make_error(m.error);
    return make_number((double)m.offsets.size() + m.blank_matches);
}

// Sums (and counts) the numbers of the cells at the matched offsets from a corner;
// Empty cells read as 0 and count. The first Error met is the result.
struct SumCount {
    double sum = 0, count = 0;
    bool failed = false;
    Value error;
};

SumCount sum_at_offsets(const EvalContext& ctx, const MatchedOffsets& m, const CornerRef& corner, EvalMemo& memo,
                        EvalStack& stack) {
    SumCount out;
    for (const GridOffset& o : m.offsets) {
        Value v = eval_cell_reference(ctx, corner.sheet, corner.row + o.row, corner.col + o.col, memo, stack);
        if (v.is_error()) {
            out.failed = true;
            out.error = std::move(v);
            return out;
        }
        if (std::optional<double> x = value_to_number(v)) {
            out.sum += *x;
            out.count += 1;
        }
    }
    out.count += m.blank_matches;  // Empty cells: 0 added, one counted each
    return out;
}

// SUMIF and AVERAGEIF: only the corner of the sum range matters; the cells read lie at the
// criteria range's offsets from it.
Value fn_sumif(const EvalContext& ctx, BuiltinFunction id, const std::vector<EvalArg>& args, EvalMemo& memo,
               EvalStack& stack) {
    if (!args[0].is_range) return make_error(ErrorCode::Value);
    CriteriaPair pair;
    pair.sheet = args[0].sheet;
    pair.row_min = args[0].row_min, pair.col_min = args[0].col_min;
    pair.row_max = args[0].row_max, pair.col_max = args[0].col_max;
    pair.criterion = eval_arg_scalar(ctx, args[1], memo, stack);
    pair.parsed = parse_criterion(pair.criterion);
    CornerRef corner{args[0].sheet, args[0].row_min, args[0].col_min};
    if (args.size() == 3) {
        if (!args[2].is_range) return make_error(ErrorCode::Value);
        corner = {args[2].sheet, args[2].row_min, args[2].col_min};
    }
    std::vector<CriteriaPair> pairs;
    pairs.push_back(std::move(pair));
    MatchedOffsets m = matching_offsets(ctx, pairs, memo, stack, {corner});
    if (m.error != ErrorCode::None) return make_error(m.error);
    SumCount s = sum_at_offsets(ctx, m, corner, memo, stack);
    if (s.failed) return s.error;
    if (id == FN_AVERAGEIF) return s.count == 0 ? make_error(ErrorCode::Div0) : make_number(s.sum / s.count);
    return make_number(s.sum);
}

// Reads the sum cell right after the criteria hold at its position.
Value fn_sumifs(const EvalContext& ctx, BuiltinFunction, const std::vector<EvalArg>& args, EvalMemo& memo,
                EvalStack& stack) {
    if (args.size() % 2 == 0 || !args[0].is_range) return make_error(ErrorCode::Value);
    const EvalArg& sum = args[0];
    RangeShape shape{range_rows(sum), range_cols(sum)};
    CriteriaPairs pairs = collect_criteria_pairs(ctx, args, 1, memo, stack, &shape);
    if (pairs.error != ErrorCode::None) return make_error(pairs.error);
    OffsetBox box = pairs_box(ctx, pairs.pairs, {CornerRef{sum.sheet, sum.row_min, sum.col_min}});
    double total = 0;
    if (box.any)
        for (uint64_t r = box.r0; r < box.r1; ++r)
            for (uint64_t c = box.c0; c < box.c1; ++c) {
                if (!pairs_hold_at(ctx, pairs.pairs, r, c, memo, stack)) continue;
                Value v = eval_cell_reference(ctx, sum.sheet, (uint32_t)(sum.row_min + r), (uint32_t)(sum.col_min + c),
                                              memo, stack);
                if (v.is_error()) return v;
                if (std::optional<double> x = value_to_number(v)) total += *x;
            }
    // Positions outside the box hold Empty sum cells, which add nothing.
    return make_number(total);
}

Value fn_averageifs(const EvalContext& ctx, BuiltinFunction, const std::vector<EvalArg>& args, EvalMemo& memo,
                    EvalStack& stack) {
    if (args.size() % 2 == 0 || !args[0].is_range) return make_error(ErrorCode::Value);
    const EvalArg& avg = args[0];
    CriteriaPairs pairs = collect_criteria_pairs(ctx, args, 1, memo, stack);
    if (pairs.error != ErrorCode::None) return make_error(pairs.error);
    for (const CriteriaPair& p : pairs.pairs)
        if (pair_rows(p) != range_rows(avg) || pair_cols(p) != range_cols(avg)) return make_error(ErrorCode::Value);
    CornerRef corner{avg.sheet, avg.row_min, avg.col_min};
    MatchedOffsets m = matching_offsets(ctx, pairs.pairs, memo, stack, {corner});
    if (m.error != ErrorCode::None) return make_error(m.error);
    SumCount s = sum_at_offsets(ctx, m, corner, memo, stack);
    if (s.failed) return s.error;
    return s.count == 0 ? make_error(ErrorCode::Div0) : make_number(s.sum / s.count);
}

// Non-blank cells of a range, from the stored grid and the formula map alone: a cell with a
// formula (whatever its last result) or a stored non-Empty cell. Costs the stored part of
// the range plus the smaller of the formula map and the range's grid area.
double count_nonblank_cells(const Sheet& s, const EvalArg& a) {
    if (a.row_max < s.origin_row || a.col_max < s.origin_col) return 0;
    uint64_t gr0 = a.row_min > s.origin_row ? a.row_min - s.origin_row : 0, gr1 = a.row_max - s.origin_row;
    uint64_t gc0 = a.col_min > s.origin_col ? a.col_min - s.origin_col : 0, gc1 = a.col_max - s.origin_col;
    double count = 0;
    for (uint64_t r = gr0; r <= gr1 && r < s.grid.size(); ++r) {
        const std::vector<Cell>& row = s.grid[r];
        for (uint64_t c = gc0; c <= gc1 && c < row.size(); ++c)
            if (!row[c].is_empty()) count += 1;
    }
    if (s.formulas.empty()) return count;
    // Formulas whose stored cell is Empty or beyond its row were not counted above.
    auto uncounted = [&](uint64_t r, uint64_t c) {
        return r >= s.grid.size() || c >= s.grid[r].size() || s.grid[r][c].is_empty();
    };
    double area = (double)(gr1 - gr0 + 1) * (double)(gc1 - gc0 + 1);
    if ((double)s.formulas.size() <= area) {
        for (const auto& [key, text] : s.formulas)
            if (key.row >= gr0 && key.row <= gr1 && key.col >= gc0 && key.col <= gc1 && uncounted(key.row, key.col))
                count += 1;
    } else {
        for (uint64_t r = gr0; r <= gr1; ++r)
            for (uint64_t c = gc0; c <= gc1; ++c)
                if (uncounted(r, c) && s.formulas.count(CellKey{(uint32_t)r, (uint32_t)c})) count += 1;
    }
    return count;
}

Value fn_counta(const EvalContext& ctx, BuiltinFunction id, const std::vector<EvalArg>& args, EvalMemo&,
                EvalStack&) {
    double nonblank = 0, blank = 0;
    for (const EvalArg& a : args) {
        if (a.is_range) {
            double n = count_nonblank_cells((*ctx.sheets)[a.sheet], a);
            nonblank += n;
            blank += (double)range_rows(a) * (double)range_cols(a) - n;
        } else if (a.value.kind == ValueKind::Empty || (a.value.kind == ValueKind::Text && a.value.text.empty())) {
            blank += 1;
        } else {
            nonblank += 1;
        }
    }
    return make_number(id == FN_COUNTBLANK ? blank : nonblank);
}

Value fn_sumproduct(const EvalContext& ctx, BuiltinFunction, const std::vector<EvalArg>& args, EvalMemo& memo,
                    EvalStack& stack) {
    if (args.empty()) return make_error(ErrorCode::Value);
    const EvalArg* first = nullptr;
    for (const EvalArg& a : args)
        if (a.is_range) {
            first = &a;
            break;
        }
    if (!first) {
        double product = 1;
        for (const EvalArg& a : args) {
            if (a.value.is_error()) return a.value;
            std::optional<double> x = value_to_number(a.value);
            product *= x ? *x : 0.0;
        }
        return make_number(product);
    }
    uint64_t rows = range_rows(*first), cols = range_cols(*first);
    bool value_error = false;
    OffsetBox box;
    for (const EvalArg& a : args) {
        if (a.is_range) {
            if (range_rows(a) != rows || range_cols(a) != cols) return make_error(ErrorCode::Value);
            widen_box(box, (*ctx.sheets)[a.sheet], a.row_min, a.col_min, rows, cols);
        } else if (a.value.is_error()) {
            value_error = true;
        }
    }
    // The product at one offset; an Error stops it and is kept in `error`.
    Value error;
    auto product_at = [&](uint64_t r, uint64_t c, bool read_cells) -> bool {
        double product = 1;
        for (const EvalArg& a : args) {
            const Value* v = &a.value;
            Value cell;
            if (a.is_range) {
                if (read_cells)
                    cell = eval_cell_reference(ctx, a.sheet, (uint32_t)(a.row_min + r), (uint32_t)(a.col_min + c), memo,
                                               stack);
                v = &cell;
            }
            if (v->is_error()) {
                error = *v;
                return false;
            }
            std::optional<double> x = value_to_number(*v);
            product *= x ? *x : 0.0;
        }
        error = make_number(product);
        return true;
    };
    // A value argument that is an Error makes the first position fail, perhaps at an
    // earlier range cell.
    if (value_error) {
        product_at(0, 0, true);
        return error;
    }
    double total = 0;
    if (box.any)
        for (uint64_t r = box.r0; r < box.r1; ++r)
            for (uint64_t c = box.c0; c < box.c1; ++c) {
                if (!product_at(r, c, true)) return error;
                total += error.number;
            }
    // Outside the box every range cell is Empty: each such product is the same, a zero
    // (which adds nothing) or a NaN from an infinite value argument.
    if ((double)rows * (double)cols > box_area(box)) {
        product_at(0, 0, false);
        if (std::isnan(error.number)) total += error.number;
    }
    return make_number(total);
}

const BuiltinEntry CRITERIA_FUNCTIONS[] = {
    {FN_COUNTIF, 1, ARGS_ANY, fn_countif},    {FN_COUNTIFS, 1, ARGS_ANY, fn_countif},
    {FN_SUMIF, 2, 3, fn_sumif},               {FN_AVERAGEIF, 2, 3, fn_sumif},
    {FN_SUMIFS, 3, ARGS_ANY, fn_sumifs},      {FN_AVERAGEIFS, 3, ARGS_ANY, fn_averageifs},
    {FN_COUNTA, 0, ARGS_ANY, fn_counta},      {FN_COUNTBLANK, 0, ARGS_ANY, fn_counta},
    {FN_SUMPRODUCT, 0, ARGS_ANY, fn_sumproduct},
};

}  // namespace

BuiltinTable criteria_functions() { return {CRITERIA_FUNCTIONS, std::size(CRITERIA_FUNCTIONS)}; }
