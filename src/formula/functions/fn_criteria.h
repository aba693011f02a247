// fn_criteria.h: criteria ("<>3", ">=2", "a*") and the routines the conditional
// aggregates rest on.
//
// Index:
//   Criterion, parse_criterion, criterion_holds, match_criteria
//   CriteriaPair, collect_criteria_pairs
//   MatchedOffsets, matching_offsets
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formula/eval/eval.h"

enum class CriterionOp : uint8_t { Eq, Ne, Lt, Gt, Le, Ge };

// A criterion value read once: its operator and operand, with the operand's number and
// lower-cased display text ready for the tests.
struct Criterion {
    bool never = false;  // an Error criterion matches nothing
    CriterionOp op = CriterionOp::Eq;
    Value operand;
    std::optional<double> number;  // value_to_number of the operand
    std::string text;              // display text of the operand, A-Z lower-cased
    bool pattern = false;          // text holds "*" or "?"
};

Criterion parse_criterion(const Value& criterion);
// The test of one value; errors never match.
bool criterion_holds(const Criterion& c, const Value& v);
bool match_criteria(const Value& v, const Value& criterion);

// A criteria range (A1 indexes, inclusive) with its criterion.
struct CriteriaPair {
    uint32_t sheet = 0;
    uint32_t row_min = 0, col_min = 0, row_max = 0, col_max = 0;
    Value criterion;
    Criterion parsed;
};

// The (range, criterion) pairs of args[first..]: an even count of at least 2, each first
// element a range. With `shape` set, every range must have its rows and columns.
// Failure is "#VALUE!".
struct CriteriaPairs {
    std::vector<CriteriaPair> pairs;
    ErrorCode error = ErrorCode::None;
};
struct RangeShape {
    uint64_t rows = 0, cols = 0;
};
CriteriaPairs collect_criteria_pairs(const EvalContext& ctx, const std::vector<EvalArg>& args, size_t first,
                                     EvalMemo& memo, EvalStack& stack, const RangeShape* shape = nullptr);

// Offsets (row, column) from the ranges' top-left corners where every pair holds, in
// row-major order. Positions where every range involved lies outside its sheet's stored
// grid read only Empty cells; they are not listed one by one but counted in
// `blank_matches` when Empty meets every criterion (so whole-column ranges cost only the
// stored part). `also_read` names further top-left corners (sheet, A1 row, A1 column)
// the caller reads at the same offsets, so that those cells are Empty there too.
struct GridOffset {
    uint32_t row = 0, col = 0;
};
struct CornerRef {
    uint32_t sheet = 0, row = 0, col = 0;
};
struct MatchedOffsets {
    std::vector<GridOffset> offsets;
    double blank_matches = 0;
    ErrorCode error = ErrorCode::None;
};
MatchedOffsets matching_offsets(const EvalContext& ctx, const std::vector<CriteriaPair>& pairs, EvalMemo& memo,
                                EvalStack& stack, const std::vector<CornerRef>& also_read = {});
