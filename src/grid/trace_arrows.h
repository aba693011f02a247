// trace_arrows.h: the precedent and dependent arrows of the Formula Auditing group,
// one breadth-first level per click, at most TRACE_ARROW_CAP arrows per sheet.
//
// Index:
//   is_sheet_at_index         a reference of a formula lies on the formula's own sheet
//   take_trace_state          the workbook's state for the active sheet, or a fresh one
//   trace_precedents_level, trace_dependents_level
//   drop_stale_trace_state    the central panel's per-frame check
//
// Cells are grid indexes; a formula's A1 references are turned into grid indexes
// (A1 − origin) as the dependency graph turns them, and references above or left of
// the origin are dropped.
#pragma once
#include <cstdint>
#include <optional>

#include "model/cell.h"

struct FormulaRef;
struct TraceArrowState;
struct Workbook;

bool is_sheet_at_index(const FormulaRef& ref, uint64_t sheet_index, const Workbook& wb);

// Moves the workbook's state out (leaving none) with the Selection's cursor cell. A
// fresh empty state for the active sheet when it held none, or one of another sheet
// or an older formula revision. None without a Selection or an active sheet.
std::optional<CellKey> take_trace_state(Workbook& wb, TraceArrowState& out);

// One more level from the cursor cell (the first click) or from the cells the last
// level reached; the state is kept only when it holds an arrow.
void trace_precedents_level(Workbook& wb);
void trace_dependents_level(Workbook& wb);

// Drops the state when its sheet is not the active one or its formulas changed.
void drop_stale_trace_state(Workbook& wb);
