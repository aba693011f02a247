// eval_memory.cpp: the memory budget of one recalculation (eval_memory.h).
//
// Index:
//   the thread's budget: EvalMemoryScope, eval_memory_current, eval_memory_swap
//   value_memory_bytes, eval_memory_charge_value
#include "formula/eval/eval_memory.h"

// ---------------------------------------------------------------- the thread's budget

static thread_local EvalMemoryBudget* t_budget = nullptr;

// Only the first scope on a thread installs its own budget. One opened inside it, or under a
// budget set by eval_memory_swap, leaves the current budget in place, and its own limit goes
// unused.
EvalMemoryScope::EvalMemoryScope(uint64_t limit) : previous(t_budget) {
    own.limit = limit;
    if (!t_budget) t_budget = &own;
}

EvalMemoryScope::~EvalMemoryScope() {
    if (t_budget == &own) t_budget = previous;
}

EvalMemoryBudget* eval_memory_current() { return t_budget; }

EvalMemoryBudget* eval_memory_swap(EvalMemoryBudget* budget) {
    EvalMemoryBudget* was = t_budget;
    t_budget = budget;
    return was;
}

// ---------------------------------------------------------------- value_memory_bytes, eval_memory_charge_value

uint64_t value_memory_bytes(const Value& v, uint64_t limit) {
    if (v.kind == ValueKind::Text) return v.text.size();
    if (v.kind != ValueKind::Array || !v.array) return 0;
    uint64_t n = 0;
    for (const Value& item : v.array->items) {
        // A nested array gets only the room left, so its count stops early too.
        n += sizeof(Value) + value_memory_bytes(item, limit > n ? limit - n : 0);
        // The result is then a partial count, but already past the limit, which is all the caller
        // tests.
        if (n > limit) break;
    }
    return n;
}

void eval_memory_charge_value(Value& v) {
    EvalMemoryBudget* b = t_budget;
    if (!b) return;
    const uint64_t bytes = value_memory_bytes(v, b->limit);
    // Adding before testing keeps two threads from both claiming the same room. With limit 1000
    // and 900 used, 150 more makes 1050, so the 150 is taken back.
    const uint64_t before = b->used.fetch_add(bytes, std::memory_order_relaxed);
    if (before + bytes <= b->limit) return;
    b->used.fetch_sub(bytes, std::memory_order_relaxed);  // a smaller value may still fit
    v = make_error(ErrorCode::Num);
}
