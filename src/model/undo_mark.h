// undo_mark.h: the mark a sheet deletion leaves on top of the undo stack.
//
// Sheet commands record no undo entries, so the entries below a deletion belong to an
// earlier moment (often another sheet). Undo right after a deletion must not reach them:
// the mark, an entry of no changes on no sheet, stops it until the next recorded edit
// takes the mark away.
#pragma once
#include <cstdint>

#include "model/undo_entry.h"

struct Workbook;

inline constexpr uint64_t UNDO_MARK_SHEET = UINT64_MAX;

bool is_sheet_deletion_mark(const UndoEntry& entry);
// Puts the mark on top of the undo stack (once).
void push_sheet_deletion_mark(Workbook& wb);
