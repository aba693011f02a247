// eval_memory.h: the memory budget of one recalculation.
//
// Usage:
//   EvalMemoryScope scope;                // at the start of a recalculation; a scope inside
//                                         // another shares the outer one's budget
//   eval_memory_charge(v);                // a formula's value: "#NUM!" once the budget is spent
//
// What is counted: the texts and arrays formulas give as their values, each time a formula
// is evaluated (a text its length, an array sizeof(Value) per element and its texts), over
// every sheet and every evaluation thread of the recalculation. Numbers, truth values and
// errors cost nothing. A formula whose value would take the recalculation's total past the
// limit gives "#NUM!" instead, as a formula past its work budget gives "#CALC!": its text is
// kept, and the next recalculation, with a budget of its own, evaluates it again.
// Evaluation threads run a job under the budget of the thread that handed it over
// (eval_memory_swap, eval_threads.cpp).
//
// Index:
//   limit, EvalMemoryBudget, EvalMemoryScope
//   eval_memory_current, eval_memory_swap
//   value_memory_bytes, eval_memory_charge
#pragma once
#include <atomic>
#include <cstdint>
#include <optional>

#include "formula/eval/value.h"

// About 512 MiB of formula texts and arrays a recalculation: a million formulas giving texts
// of 500 bytes each.
constexpr uint64_t EVAL_MEMORY_LIMIT = uint64_t(512) << 20;

struct EvalMemoryBudget {
    uint64_t limit = EVAL_MEMORY_LIMIT;
    std::atomic<uint64_t> used{0};
};

// The budget of this thread's recalculation while it lives: its own, or the one of a scope
// already open on the thread (then `limit` is not used).
struct EvalMemoryScope {
    EvalMemoryBudget own;
    EvalMemoryBudget* previous = nullptr;
    explicit EvalMemoryScope(uint64_t limit = EVAL_MEMORY_LIMIT);
    ~EvalMemoryScope();
    EvalMemoryScope(const EvalMemoryScope&) = delete;
    EvalMemoryScope& operator=(const EvalMemoryScope&) = delete;
};

// The budget this thread evaluates under, or none outside every scope (nothing is counted).
EvalMemoryBudget* eval_memory_current();
// Sets this thread's budget and returns the one it had.
EvalMemoryBudget* eval_memory_swap(EvalMemoryBudget* budget);

// Bytes a value takes as counted above; stops counting once past `limit`.
uint64_t value_memory_bytes(const Value& v, uint64_t limit);

void eval_memory_charge_value(Value& v);
// Replaces a formula's text or array value with "#NUM!" when the budget cannot take it.
inline void eval_memory_charge(std::optional<Value>& v) {
    if (v && (v->kind == ValueKind::Text || v->kind == ValueKind::Array)) eval_memory_charge_value(*v);
}
