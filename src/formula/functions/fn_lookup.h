// fn_lookup.h: the searches behind MATCH, VLOOKUP, HLOOKUP, XMATCH and XLOOKUP.
//
// Index:
//   LookupVector, LookupHit
//   LookupIndex (the per-batch exact-lookup hash index)
//   lookup_match, lookup_match_linear, ordered_scan, lookup_scan
#pragma once
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "formula/eval/eval.h"

// Cells (row + i, col) when vertical, else (row, col + i), for i below count; A1 indexes.
struct LookupVector {
    uint32_t sheet = 0, row = 0, col = 0;
    bool vertical = true;
    uint32_t count = 0;
};

struct LookupHit {
    bool found = false;
    uint32_t position = 0;  // from 0
};

// Vectors of at least this many cells are searched exactly through a per-batch index.
constexpr uint32_t LOOKUP_INDEX_MIN_CELLS = 16;

// Each lookup key with the first position holding it; shared and immutable once built.
// The same per-batch cache also keeps, for INDEX over a range of the sheet being
// recalculated, the range's formula cells (grid coordinates, row-major): formulas do not
// change within a batch, so a column of INDEX formulas finds them once.
struct LookupIndex {
    std::unordered_map<LookupKey, uint32_t, LookupKeyHash> first_position;
    std::vector<CellKey> formula_cells;
};

// Exact search. With `wildcard` and a Text key holding "*", "?" or "~", the key is a
// pattern matched against the Text cells (A-Z folded). Otherwise numbers match by value,
// texts without regard to A-Z case, booleans by value; Error, Empty and Lambda cells never
// match. Vectors of LOOKUP_INDEX_MIN_CELLS or more go through the memo's index cache.
LookupHit lookup_match(const EvalContext& ctx, const LookupVector& vec, const Value& key, bool wildcard, EvalMemo& memo,
                       EvalStack& stack);
// The same answers by reading the cells in order at any length, without the index.
LookupHit lookup_match_linear(const EvalContext& ctx, const LookupVector& vec, const Value& key, EvalMemo& memo,
                              EvalStack& stack);

// The approximate search of MATCH, VLOOKUP and HLOOKUP: a linear scan that stops at the
// first cell past the key (Greater when ascending, Less when descending); the last cell
// before it that compares is the result. Incomparable cells are passed over.
LookupHit ordered_scan(const EvalContext& ctx, const LookupVector& vec, const Value& key, bool descending,
                       EvalMemo& memo, EvalStack& stack);

// The match modes of XMATCH and XLOOKUP over a list of values: 0 exact, -1 exact or the
// next smaller, 1 exact or the next larger, 2 wildcard (Text keys). `reverse` searches
// from the last value; positions always count from the first.
LookupHit lookup_scan(const std::vector<Value>& values, const Value& key, int32_t mode, bool reverse);
