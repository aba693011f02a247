// fn_lookup.cpp: MATCH, INDEX, VLOOKUP, HLOOKUP, XMATCH, XLOOKUP and their searches.
//
// Exact searches over 16 or more cells build one hash index per evaluation batch and
// vector (kept in the memo), so a column of lookups into one table costs one pass over
// the table plus a probe each. The other searches read cells in order. Cells past the
// stored grid are Empty and can neither match nor compare, so every search stops at the
// end of the stored part of its vector: whole-column ranges cost only what is stored.
//
// Index:
//   arg_to_array
//   vectors: stored_count, read_vector_cell, range_vector
//   lookup_match, lookup_match_linear, ordered_scan, lookup_scan
//   handlers: MATCH, INDEX, VLOOKUP / HLOOKUP, XMATCH, XLOOKUP
//   lookup_functions
#include "formula/functions/fn_lookup.h"

#include <algorithm>
#include <cstring>

#include "formula/eval/builtins.h"
#include "formula/functions/fn_shared.h"

// ---------------------------------------------------------------------------
// arg_to_array

Value arg_to_array(const EvalContext& ctx, const EvalArg& arg, EvalMemo& memo, EvalStack& stack) {
    if (arg.is_range) return eval_arg_range(ctx, arg, memo, stack);
    if (arg.value.kind == ValueKind::Array && arg.value.array) return arg.value;
    std::vector<Value> one;
    one.push_back(arg.value);
    return make_array(1, 1, std::move(one));
}

// ---------------------------------------------------------------------------
// vectors

namespace {

// How many leading positions of the vector lie within its sheet's stored grid; every
// later one reads Empty.
uint32_t stored_count(const EvalContext& ctx, const LookupVector& v) {
    const Sheet& s = ctx.sheets->at(v.sheet);
    uint64_t rows_end = (uint64_t)s.origin_row + s.grid.size();
    uint64_t cols_end = (uint64_t)s.origin_col + sheet_column_count(s);
    uint64_t along = v.vertical ? v.row : v.col, across = v.vertical ? v.col : v.row;
    uint64_t across_lo = v.vertical ? s.origin_col : s.origin_row, across_end = v.vertical ? cols_end : rows_end;
    uint64_t end = v.vertical ? rows_end : cols_end;
    if (across < across_lo || across >= across_end || along >= end) return 0;
    return (uint32_t)std::min<uint64_t>(v.count, end - along);
}

Value read_vector_cell(const EvalContext& ctx, const LookupVector& v, uint32_t i, EvalMemo& memo, EvalStack& stack) {
    return v.vertical ? eval_cell_reference(ctx, v.sheet, v.row + i, v.col, memo, stack)
                      : eval_cell_reference(ctx, v.sheet, v.row, v.col + i, memo, stack);
}

uint64_t arg_rows(const EvalArg& a) { return (uint64_t)a.row_max - a.row_min + 1; }
uint64_t arg_cols(const EvalArg& a) { return (uint64_t)a.col_max - a.col_min + 1; }

uint32_t clamp_count(uint64_t n) { return (uint32_t)std::min<uint64_t>(n, UINT32_MAX); }

// The first column of a range, or its first row when it is wider than tall.
LookupVector range_vector(const EvalArg& a) {
    uint64_t rows = arg_rows(a), cols = arg_cols(a);
    bool vertical = rows >= cols;
    return {a.sheet, a.row_min, a.col_min, vertical, clamp_count(vertical ? rows : cols)};
}

bool has_wildcard(const std::string& s) { return s.find_first_of("*?~") != std::string::npos; }

std::string index_cache_key(const LookupVector& v) {
    char buf[17];
    std::memcpy(buf, &v.sheet, 4);
    std::memcpy(buf + 4, &v.row, 4);
    std::memcpy(buf + 8, &v.col, 4);
    std::memcpy(buf + 12, &v.count, 4);
    buf[16] = v.vertical ? 1 : 0;
    return std::string(buf, sizeof buf);
}

std::shared_ptr<const LookupIndex> build_lookup_index(const EvalContext& ctx, const LookupVector& v, EvalMemo& memo,
                                                      EvalStack& stack) {
    auto index = std::make_shared<LookupIndex>();
    uint32_t n = stored_count(ctx, v);
    index->first_position.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        std::optional<LookupKey> k = lookup_key(read_vector_cell(ctx, v, i, memo, stack));
        if (k) index->first_position.emplace(std::move(*k), i);  // keeps the first position
    }
    return index;
}

}  // namespace

// ---------------------------------------------------------------------------
// searches

LookupHit lookup_match_linear(const EvalContext& ctx, const LookupVector& vec, const Value& key, EvalMemo& memo,
                              EvalStack& stack) {
    uint32_t n = stored_count(ctx, vec);
    for (uint32_t i = 0; i < n; ++i)
        if (compare_values(read_vector_cell(ctx, vec, i, memo, stack), key) == ValueOrder::Equal) return {true, i};
    return {};
}

LookupHit lookup_match(const EvalContext& ctx, const LookupVector& vec, const Value& key, bool wildcard, EvalMemo& memo,
                       EvalStack& stack) {
    if (wildcard && key.kind == ValueKind::Text && has_wildcard(key.text)) {
        std::string pattern = key.text;
        ascii_lower_in_place(pattern);
        uint32_t n = stored_count(ctx, vec);
        for (uint32_t i = 0; i < n; ++i) {
            Value v = read_vector_cell(ctx, vec, i, memo, stack);
            if (v.kind == ValueKind::Text && wildcard_match_folding_text(pattern, v.text)) return {true, i};
        }
        return {};
    }
    if (vec.count < LOOKUP_INDEX_MIN_CELLS) return lookup_match_linear(ctx, vec, key, memo, stack);
    std::string cache_key = index_cache_key(vec);
    std::shared_ptr<const LookupIndex> index;
    auto found = memo.lookup_indexes.indexes.find(cache_key);
    if (found != memo.lookup_indexes.indexes.end()) {
        index = found->second;
    } else {
        // Building may evaluate formula cells that fill the cache themselves: no iterator
        // into it is kept across the build.
        index = build_lookup_index(ctx, vec, memo, stack);
        memo.lookup_indexes.indexes[cache_key] = index;
    }
    std::optional<LookupKey> k = lookup_key(key);
    if (!k) return {};
    auto hit = index->first_position.find(*k);
    if (hit == index->first_position.end()) return {};
    return {true, hit->second};
}

LookupHit ordered_scan(const EvalContext& ctx, const LookupVector& vec, const Value& key, bool descending,
                       EvalMemo& memo, EvalStack& stack) {
    LookupHit out;
    ValueOrder past = descending ? ValueOrder::Less : ValueOrder::Greater;
    uint32_t n = stored_count(ctx, vec);
    for (uint32_t i = 0; i < n; ++i) {
        ValueOrder o = compare_values(read_vector_cell(ctx, vec, i, memo, stack), key);
        if (o == ValueOrder::Incomparable) continue;
        if (o == past) break;
        out = {true, i};
    }
    return out;
}

LookupHit lookup_scan(const std::vector<Value>& values, const Value& key, int32_t mode, bool reverse) {
    size_t n = values.size();
    auto at = [&](size_t k) { return reverse ? n - 1 - k : k; };
    if (mode == 2 && key.kind == ValueKind::Text) {
        std::string pattern = key.text;
        ascii_lower_in_place(pattern);
        for (size_t k = 0; k < n; ++k) {
            const Value& v = values[at(k)];
            if (v.kind == ValueKind::Text && wildcard_match_folding_text(pattern, v.text)) return {true, (uint32_t)at(k)};
        }
        return {};
    }
    for (size_t k = 0; k < n; ++k)
        if (compare_values(values[at(k)], key) == ValueOrder::Equal) return {true, (uint32_t)at(k)};
    if (mode != -1 && mode != 1) return {};
    // The greatest value below the key (mode -1) or the least above it (mode 1); a later
    // candidate replaces the kept one only when strictly nearer, so ties keep the first.
    ValueOrder side = mode == -1 ? ValueOrder::Less : ValueOrder::Greater;
    ValueOrder nearer = mode == -1 ? ValueOrder::Greater : ValueOrder::Less;
    const Value* kept = nullptr;
    size_t kept_at = 0;
    for (size_t k = 0; k < n; ++k) {
        const Value& v = values[at(k)];
        if (compare_values(v, key) != side) continue;
        if (!kept || compare_values(v, *kept) == nearer) {
            kept = &v;
            kept_at = at(k);
        }
    }
    if (!kept) return {};
    return {true, (uint32_t)kept_at};
}

// ---------------------------------------------------------------------------
// handlers

namespace {

// The lookup value: an Error is the caller's result; Empty reads as 0.
Value lookup_value(const EvalContext& ctx, const EvalArg& arg, EvalMemo& memo, EvalStack& stack) {
    Value v = eval_arg_scalar(ctx, arg, memo, stack);
    if (v.kind == ValueKind::Empty) return make_number(0);
    return v;
}

Value position_result(const LookupHit& hit) {
    return hit.found ? make_number((double)hit.position + 1) : make_error(ErrorCode::NA);
}

Value fn_match(const EvalContext& ctx, BuiltinFunction, const std::vector<EvalArg>& args, EvalMemo& memo,
               EvalStack& stack) {
    Value key = lookup_value(ctx, args[0], memo, stack);
    if (key.is_error()) return key;
    if (!args[1].is_range) return make_error(ErrorCode::Value);
    int32_t type = 1;
    if (args.size() == 3) {
        I32Result t = arg_to_i32(ctx, args[2], memo, stack);
        if (!t.ok()) return make_error(t.error);
        type = t.number;
    }
    LookupVector vec = range_vector(args[1]);
    LookupHit hit = type == 0 ? lookup_match(ctx, vec, key, true, memo, stack)
                              : ordered_scan(ctx, vec, key, type < 0, memo, stack);
    return position_result(hit);
}

// What reading a whole range does besides giving its values: its formula cells on the
// sheet being recalculated evaluate on demand, in row-major order. Plain cells have no
// such effect, so only the formula cells are visited (the smaller of the formula map and
// the range's stored area), and no value is built for the rest.
std::shared_ptr<const LookupIndex> find_range_formulas(const EvalContext& ctx, const EvalArg& a) {
    auto out = std::make_shared<LookupIndex>();
    const Sheet& s = ctx.sheets->at(a.sheet);
    uint64_t rows = s.grid.size(), cols = sheet_column_count(s);
    if (s.formulas.empty() || rows == 0 || cols == 0 || a.row_max < s.origin_row || a.col_max < s.origin_col) return out;
    uint64_t gr0 = a.row_min > s.origin_row ? a.row_min - s.origin_row : 0;
    uint64_t gc0 = a.col_min > s.origin_col ? a.col_min - s.origin_col : 0;
    uint64_t gr1 = std::min<uint64_t>(a.row_max - s.origin_row, rows - 1);
    uint64_t gc1 = std::min<uint64_t>(a.col_max - s.origin_col, cols - 1);
    if (gr0 > gr1 || gc0 > gc1) return out;
    std::vector<CellKey>& keys = out->formula_cells;
    double area = (double)(gr1 - gr0 + 1) * (double)(gc1 - gc0 + 1);
    if ((double)s.formulas.size() < area) {
        for (const auto& [key, text] : s.formulas)
            if (key.row >= gr0 && key.row <= gr1 && key.col >= gc0 && key.col <= gc1) keys.push_back(key);
        std::sort(keys.begin(), keys.end(),
                  [](CellKey x, CellKey y) { return x.row != y.row ? x.row < y.row : x.col < y.col; });
    } else {
        for (uint64_t r = gr0; r <= gr1; ++r)
            for (uint64_t c = gc0; c <= gc1; ++c)
                if (s.formulas.count(CellKey{(uint32_t)r, (uint32_t)c})) keys.push_back(CellKey{(uint32_t)r, (uint32_t)c});
    }
    return out;
}

// What reading a whole range does besides giving its values: its formula cells on the
// sheet being recalculated evaluate on demand, in row-major order. Plain cells have no
// such effect, so only the formula cells are visited, found once per batch and range.
void evaluate_range_formulas(const EvalContext& ctx, const EvalArg& a, EvalMemo& memo, EvalStack& stack) {
    if (a.sheet != ctx.sheet || ctx.sheets->at(a.sheet).formulas.empty()) return;
    char buf[21];
    buf[0] = 'R';
    std::memcpy(buf + 1, &a.sheet, 4);
    std::memcpy(buf + 5, &a.row_min, 4);
    std::memcpy(buf + 9, &a.col_min, 4);
    std::memcpy(buf + 13, &a.row_max, 4);
    std::memcpy(buf + 17, &a.col_max, 4);
    std::string cache_key(buf, sizeof buf);
    std::shared_ptr<const LookupIndex> found;
    auto it = memo.lookup_indexes.indexes.find(cache_key);
    if (it != memo.lookup_indexes.indexes.end()) {
        found = it->second;
    } else {
        found = find_range_formulas(ctx, a);
        memo.lookup_indexes.indexes[cache_key] = found;
    }
    const Sheet& s = ctx.sheets->at(a.sheet);
    for (CellKey k : found->formula_cells)
        eval_cell_reference(ctx, a.sheet, k.row + s.origin_row, k.col + s.origin_col, memo, stack);
}

// The 1-based row and column INDEX picks, or "#REF!".
struct IndexPick {
    int64_t row = 1, col = 1;
    ErrorCode error = ErrorCode::None;
};

IndexPick index_pick(const EvalContext& ctx, const std::vector<EvalArg>& args, uint64_t rows, uint64_t cols,
                     EvalMemo& memo, EvalStack& stack) {
    IndexPick p;
    I32Result first = arg_to_i32(ctx, args[1], memo, stack);
    if (!first.ok()) return {1, 1, first.error};
    p.row = first.number;
    if (args.size() == 2) {
        if (rows == 1) p.row = 1, p.col = first.number;
    } else {
        I32Result second = arg_to_i32(ctx, args[2], memo, stack);
        if (!second.ok()) return {1, 1, second.error};
        p.col = second.number;
    }
    if (p.row == 0) p.row = 1;
    if (p.col == 0) p.col = 1;
    if (p.row < 1 || p.col < 1 || (uint64_t)p.row > rows || (uint64_t)p.col > cols) p.error = ErrorCode::Ref;
    return p;
}

// A range is read as a whole would be (its formula cells evaluated first), but only the
// chosen cell's value is taken, so whole columns cost no array of values.
Value fn_index(const EvalContext& ctx, BuiltinFunction, const std::vector<EvalArg>& args, EvalMemo& memo,
               EvalStack& stack) {
    const EvalArg& source = args[0];
    if (source.is_range) {
        evaluate_range_formulas(ctx, source, memo, stack);
        IndexPick p = index_pick(ctx, args, arg_rows(source), arg_cols(source), memo, stack);
        if (p.error != ErrorCode::None) return make_error(p.error);
        return eval_cell_reference(ctx, source.sheet, source.row_min + (uint32_t)(p.row - 1),
                                   source.col_min + (uint32_t)(p.col - 1), memo, stack);
    }
    Value array = arg_to_array(ctx, source, memo, stack);
    const ValueArray& a = *array.array;
    IndexPick p = index_pick(ctx, args, a.rows, a.cols, memo, stack);
    if (p.error != ErrorCode::None) return make_error(p.error);
    return a.items[(size_t)(p.row - 1) * a.cols + (size_t)(p.col - 1)];
}

// The range-lookup flag: the texts true and false in any case mean what they say; any
// other value is read as a truth value.
bool range_lookup_flag(const Value& v) {
    if (v.kind == ValueKind::Text && (v.text.size() == 4 || v.text.size() == 5)) {
        std::string t = v.text;
        ascii_lower_in_place(t);
        if (t == "true") return true;
        if (t == "false") return false;
    }
    return value_to_bool(v);
}

Value fn_vlookup(const EvalContext& ctx, BuiltinFunction id, const std::vector<EvalArg>& args, EvalMemo& memo,
                 EvalStack& stack) {
    Value key = lookup_value(ctx, args[0], memo, stack);
    if (key.is_error()) return key;
    const EvalArg& table = args[1];
    if (!table.is_range) return make_error(ErrorCode::Value);
    I32Result index = arg_to_i32(ctx, args[2], memo, stack);
    if (!index.ok()) return make_error(index.error);
    if (index.number < 1) return make_error(ErrorCode::Value);
    bool approximate = true;
    if (args.size() == 4) approximate = range_lookup_flag(eval_arg_scalar(ctx, args[3], memo, stack));
    bool vertical = id == FN_VLOOKUP;
    uint64_t width = vertical ? arg_cols(table) : arg_rows(table);
    if ((uint64_t)index.number > width) return make_error(ErrorCode::Ref);
    LookupVector vec{table.sheet, table.row_min, table.col_min, vertical,
                     clamp_count(vertical ? arg_rows(table) : arg_cols(table))};
    LookupHit hit = approximate ? ordered_scan(ctx, vec, key, false, memo, stack)
                                : lookup_match(ctx, vec, key, true, memo, stack);
    if (!hit.found) return make_error(ErrorCode::NA);
    uint32_t offset = (uint32_t)index.number - 1;
    if (vertical) return eval_cell_reference(ctx, table.sheet, table.row_min + hit.position, table.col_min + offset, memo, stack);
    return eval_cell_reference(ctx, table.sheet, table.row_min + offset, table.col_min + hit.position, memo, stack);
}

// Match mode and search mode of XMATCH and XLOOKUP; only search mode -1 searches backwards.
struct SearchModes {
    int32_t match = 0;
    bool reverse = false;
    ErrorCode error = ErrorCode::None;
};

SearchModes search_modes(const EvalContext& ctx, const std::vector<EvalArg>& args, size_t match_at, EvalMemo& memo,
                         EvalStack& stack) {
    SearchModes m;
    if (args.size() > match_at) {
        I32Result r = arg_to_i32(ctx, args[match_at], memo, stack);
        if (!r.ok()) return {0, false, r.error};
        m.match = r.number;
    }
    if (args.size() > match_at + 1) {
        I32Result r = arg_to_i32(ctx, args[match_at + 1], memo, stack);
        if (!r.ok()) return {0, false, r.error};
        m.reverse = r.number == -1;
    }
    return m;
}

Value fn_xmatch(const EvalContext& ctx, BuiltinFunction, const std::vector<EvalArg>& args, EvalMemo& memo,
                EvalStack& stack) {
    Value key = lookup_value(ctx, args[0], memo, stack);
    if (key.is_error()) return key;
    SearchModes m = search_modes(ctx, args, 2, memo, stack);
    if (m.error != ErrorCode::None) return make_error(m.error);
    if (m.match == 0 && !m.reverse && args[1].is_range)
        return position_result(lookup_match(ctx, range_vector(args[1]), key, false, memo, stack));
    Value array = arg_to_array(ctx, args[1], memo, stack);
    if (array.is_error()) return array;
    return position_result(lookup_scan(array.array->items, key, m.match, m.reverse));
}

Value fn_xlookup(const EvalContext& ctx, BuiltinFunction, const std::vector<EvalArg>& args, EvalMemo& memo,
                 EvalStack& stack) {
    Value key = lookup_value(ctx, args[0], memo, stack);
    if (key.is_error()) return key;
    SearchModes m = search_modes(ctx, args, 4, memo, stack);
    if (m.error != ErrorCode::None) return make_error(m.error);
    const EvalArg& look = args[1];
    const EvalArg& ret = args[2];
    if (look.is_range && ret.is_range) {
        // A one-cell lookup range counts as a column.
        bool column = arg_cols(look) == 1;
        if (column ? arg_rows(ret) != arg_rows(look) : arg_rows(look) != 1 || arg_cols(ret) != arg_cols(look))
            return make_error(ErrorCode::Value);
        LookupHit hit;
        if (m.match == 0 && !m.reverse) {
            LookupVector vec{look.sheet, look.row_min, look.col_min, column,
                             clamp_count(column ? arg_rows(look) : arg_cols(look))};
            hit = lookup_match(ctx, vec, key, false, memo, stack);
        } else {
            Value values = eval_arg_range(ctx, look, memo, stack);
            if (values.is_error()) return values;
            hit = lookup_scan(values.array->items, key, m.match, m.reverse);
        }
        if (hit.found) {
            if (column) return eval_cell_reference(ctx, ret.sheet, ret.row_min + hit.position, ret.col_min, memo, stack);
            return eval_cell_reference(ctx, ret.sheet, ret.row_min, ret.col_min + hit.position, memo, stack);
        }
    } else {
        Value look_values = arg_to_array(ctx, look, memo, stack);
        if (look_values.is_error()) return look_values;
        Value ret_values = arg_to_array(ctx, ret, memo, stack);
        if (ret_values.is_error()) return ret_values;
        const ValueArray& l = *look_values.array;
        const ValueArray& r = *ret_values.array;
        bool column = l.cols == 1;
        if (!column && l.rows != 1) return make_error(ErrorCode::Value);
        if (column ? r.rows != l.rows : r.cols != l.cols) return make_error(ErrorCode::Value);
        LookupHit hit = lookup_scan(l.items, key, m.match, m.reverse);
        size_t at = column ? (size_t)hit.position * r.cols : hit.position;
        if (hit.found) return at < r.items.size() ? r.items[at] : make_error(ErrorCode::Value);
    }
    if (args.size() == 3) return make_error(ErrorCode::NA);
    return eval_arg_scalar(ctx, args[3], memo, stack);
}

const BuiltinEntry LOOKUP_FUNCTIONS[] = {
    {FN_MATCH, 2, 3, fn_match},     {FN_INDEX, 2, 3, fn_index},   {FN_VLOOKUP, 3, 4, fn_vlookup},
    {FN_HLOOKUP, 3, 4, fn_vlookup}, {FN_XMATCH, 2, 4, fn_xmatch}, {FN_XLOOKUP, 3, 6, fn_xlookup},
};

}  // namespace

BuiltinTable lookup_functions() { return {LOOKUP_FUNCTIONS, std::size(LOOKUP_FUNCTIONS)}; }
