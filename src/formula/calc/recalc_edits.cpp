// recalc_edits.cpp: the edits that end in a recalculation.
//
// Index:
//   undo and redo
//   commit_pending_range_edit
//   clear_range_contents, clear_selection_undoable, set_cell_value_undoable
//   run_macro_with_undo
#include "formula/calc/recalc_edits.h"

#include <algorithm>

#include "formula/calc/recalc.h"
#include "model/cell_budget.h"
#include "model/perf_limits.h"
#include "model/undo_mark.h"
#include "model/workbook.h"

// ---------------------------------------------------------------------------
// Undo and redo

// Spilled values in the state left behind (after for undo, before for redo)
// become Empty so that the recalculation that follows spills them again.
// Returns whether any change lies inside a spill area, anchors included.
static bool blank_spilled_states(const Sheet& s, UndoEntry& e, bool undo) {
    if (s.spills.empty() || e.changes.empty()) return false;
    // The bounds start inverted, so the first change sets all four. The rectangle around the
    // changes sorts out distant spill areas once, before the per-cell test below.
    uint64_t r0 = UINT64_MAX, c0 = UINT64_MAX, r1 = 0, c1 = 0;
    for (const CellChange& ch : e.changes) {
        r0 = std::min(r0, ch.row); r1 = std::max(r1, ch.row);
        c0 = std::min(c0, ch.col); c1 = std::max(c1, ch.col);
    }
    struct Box { uint64_t r0, c0, r1, c1; };
    std::vector<Box> boxes;
    for (const auto& [key, area] : s.spills) {
        // An area with no rows or columns would make the subtraction below give an end before its
        // start.
        if (area.rows == 0 || area.cols == 0) continue;
        // Inclusive corners in 64 bits: an anchor at row 4 with 3 rows covers rows 4 to 6.
        Box b{key.row, key.col, (uint64_t)key.row + area.rows - 1, (uint64_t)key.col + area.cols - 1};
        if (b.r0 <= r1 && b.r1 >= r0 && b.c0 <= c1 && b.c1 >= c0) boxes.push_back(b);
    }
    if (boxes.empty()) return false;
    bool touched = false;
    for (CellChange& ch : e.changes) {
        for (const Box& b : boxes) {
            if (ch.row < b.r0 || ch.row > b.r1 || ch.col < b.c0 || ch.col > b.c1) continue;
            touched = true;
            // The anchor keeps its state, as the recalculation spills from it again. On undo the
            // blanked state is the one a later redo writes back.
            if (ch.row != b.r0 || ch.col != b.c0) (undo ? ch.after : ch.before).cell = Cell{};
            break;
        }
    }
    return touched;
}

// The charts an entry added leave the end of the sheet's list on undo and come back on redo.
static void move_added_charts(Sheet& s, UndoEntry& e, bool undo) {
    if (undo) {
        // Capped at the charts present, so the subtractions below cannot wrap. With 5 charts and 2
        // added, those at indexes 3 and 4 move into the entry and 3 stay.
        const uint64_t n = std::min<uint64_t>(e.charts_added, s.charts.size());
        e.charts_undone.clear();
        for (uint64_t i = s.charts.size() - n; i < s.charts.size(); ++i) e.charts_undone.push_back(std::move(s.charts[i]));
        s.charts.resize(s.charts.size() - n);
    } else {
        for (Chart& c : e.charts_undone) s.charts.push_back(std::move(c));
        e.charts_undone.clear();
    }
}

// Puts one entry's charts, column widths and cells back, then recalculates or marks the workbook
// pending. An entry whose sheet index is out of range changes nothing, yet move_top_group still
// passes it to the other stack.
static void write_back_entry(Workbook& wb, UndoEntry& e, bool undo) {
    if (e.sheet >= wb.sheets.size()) return;
    if (e.charts_added) {
        move_added_charts(wb.sheets[e.sheet], e, undo);
        // Charts have just moved into or out of the entry, so its stored size is worked out again.
        e.size_bytes = undo_entry_size(e);
    }
    // Both width lists must be set together: only widths_before is tested, but redo reads
    // widths_after.
    if (e.widths_before) wb.sheets[e.sheet].column_widths = undo ? *e.widths_before : *e.widths_after;
    if (e.changes.empty()) return;
    // Has to run while the sheet still lists its spill areas, since the next step drops them.
    bool spill_touched = blank_spilled_states(wb.sheets[e.sheet], e, undo);
    // Clearing comes before the write-back, because it empties spilled cells and would otherwise
    // wipe restored values.
    if (spill_touched) clear_spill_areas(wb.sheets, e.sheet);
    Sheet& s = wb.sheets[e.sheet];
    for (const CellChange& ch : e.changes) write_cell_state(s, ch.row, ch.col, undo ? ch.before : ch.after);
    if (wb.manual_calculation) {
        wb.recalculation_pending = true;
        return;
    }
    // Clearing dropped every spill area of the sheet, including those far from the changes, so
    // only a full recalculation brings them all back. Without spills, exactly 10,000 changes still
    // go the incremental way.
    if (spill_touched || e.changes.size() > 10000) {
        recalc_sheet_full(wb, e.sheet);
        return;
    }
    std::vector<CellKey> changed;
    changed.reserve(e.changes.size());
    // CellKey holds 32-bit positions; a larger row or column would wrap round and name a different
    // cell.
    for (const CellChange& ch : e.changes)
        if (ch.row <= UINT32_MAX && ch.col <= UINT32_MAX) changed.push_back(CellKey{(uint32_t)ch.row, (uint32_t)ch.col});
    recalc_incremental(wb, e.sheet, changed);
}

// Pops the top entry with its whole group, applies the entries in popping order and pushes them on
// the other stack in that same order. For A, B, C with C on top, undo runs C, B, A and leaves A on
// top of the redo stack, so redo runs A, B, C.
static void move_top_group(Workbook& wb, bool undo) {
    std::vector<UndoEntry>& from = undo ? wb.undo_stack : wb.redo_stack;
    if (from.empty()) return;
    std::vector<UndoEntry> popped;
    popped.push_back(std::move(from.back()));
    from.pop_back();
    // Group 0 means ungrouped: neighbouring entries with 0 are undone one at a time.
    if (uint32_t g = popped[0].group; g != 0) {
        while (!from.empty() && from.back().group == g) {
            popped.push_back(std::move(from.back()));
            from.pop_back();
        }
    }
    for (UndoEntry& e : popped) write_back_entry(wb, e, undo);
    // The newest entry of the group on undo, the oldest on redo; it decides the sheet shown and
    // the selection.
    const UndoEntry& first = popped[0];
    if (first.sheet < wb.sheets.size()) wb.active_sheet = first.sheet;
    wb.selection = undo ? first.selection_before : first.selection_after;
    // Text still being typed is dropped, so it cannot be committed over the restored cells.
    wb.open_edit.reset();
    wb.edit_text.clear();
    wb.request_scroll_to_cursor = true;
    std::vector<UndoEntry>& to = undo ? wb.redo_stack : wb.undo_stack;
    for (UndoEntry& e : popped) to.push_back(std::move(e));
    wb.edit_counter += 1;
}

void undo_last_action(Workbook& wb) {
    // What came before a sheet deletion belongs to another moment: undoing it now would
    // change a sheet the user is not looking at, and the deleted one cannot come back.
    if (!wb.undo_stack.empty() && is_sheet_deletion_mark(wb.undo_stack.back())) {
        // The mark stays on the stack, so each further undo ends here as long as it is on top.
        wb.status_line = "Nothing to undo for the deleted sheet";
        return;
    }
    move_top_group(wb, true);
}
void redo_last_action(Workbook& wb) { move_top_group(wb, false); }

// ---------------------------------------------------------------------------
// Committing the open edit

void commit_pending_range_edit(Workbook& wb) {
    if (!wb.open_edit) return;
    CellEdit edit = *wb.open_edit;
    wb.open_edit.reset();
    std::string text = std::move(wb.edit_text);
    wb.edit_text.clear();
    // The edit is already closed at this point, so a refusal discards the typed text and leaves
    // only the status message.
    if (std::optional<std::string> refusal = check_cell_write_growth(wb, wb.active_sheet, edit.row, edit.col)) {
        wb.status_line = std::move(*refusal);
    } else if (wb.active_sheet < wb.sheets.size()) {
        uint64_t sheet = wb.active_sheet, r = edit.row, c = edit.col;
        RangeSnapshot snap = snapshot_range(wb.sheets[sheet], r, c, r, c);
        set_cell_from_input(wb.sheets[sheet], r, c, std::move(text));
        recalc_edited_range(wb, sheet, r, c, r, c);
        // Compared after the recalculation, so the entry holds the cell with its computed result.
        // Only the edited cell is in the snapshot; dependents are recomputed on undo.
        std::vector<CellChange> changes = diff_range_snapshot(std::move(snap), wb.sheets[sheet]);
        if (!changes.empty()) {
            UndoEntry e;
            e.selection_before = e.selection_after = Selection{r, c, r, c};
            e.changes = std::move(changes);
            e.sheet = sheet;
            push_undo_entry(wb, std::move(e));
        }
    }
    wb.request_start_editor = false;
}

// ---------------------------------------------------------------------------
// Clears and typed values

void clear_range_contents(Workbook& wb, uint64_t row_min, uint64_t col_min, uint64_t row_max, uint64_t col_max) {
    if (wb.active_sheet >= wb.sheets.size()) return;
    uint64_t sheet_index = wb.active_sheet;
    Sheet& s = wb.sheets[sheet_index];
    s.generation += 1;
    bool removed_formula = false;
    if (row_min <= row_max && col_min <= col_max) {
        auto inside = [&](CellKey k) {
            return k.row >= row_min && k.row <= row_max && k.col >= col_min && k.col <= col_max;
        };
        // Takes the shorter way: clearing 26,000 cells on a sheet with 3 formulas visits 3 map
        // entries, while clearing one cell among 500 formulas does one lookup.
        auto count = range_cell_count(CellRange{row_min, col_min, row_max, col_max});
        if (!s.formulas.empty()) {
            if (!count || *count > s.formulas.size()) {
                // A rectangle larger than the formula map: walk the map.
                for (auto it = s.formulas.begin(); it != s.formulas.end();) {
                    if (inside(it->first)) {
                        it = s.formulas.erase(it);
                        removed_formula = true;
                    } else {
                        ++it;
                    }
                }
            } else {
                // The 32-bit limit keeps the casts exact and ends the loops for rectangles
                // reaching past it.
                for (uint64_t r = row_min; r <= row_max && r <= UINT32_MAX; ++r)
                    for (uint64_t c = col_min; c <= col_max && c <= UINT32_MAX; ++c)
                        removed_formula |= s.formulas.erase(CellKey{(uint32_t)r, (uint32_t)c}) > 0;
            }
        }
        uint64_t last_row = std::min<uint64_t>(row_max, s.grid.size() ? s.grid.size() - 1 : 0);
        for (uint64_t r = row_min; r < s.grid.size() && r <= last_row; ++r) {
            auto& row = s.grid[r];
            // Rows differ in length. This also skips empty rows, for which size minus one would
            // wrap.
            if (col_min >= row.size()) continue;
            uint64_t last_col = std::min<uint64_t>(col_max, row.size() - 1);
            for (uint64_t c = col_min; c <= last_col; ++c) row[c] = Cell{};
        }
    }
    // Moves only when a formula went away, unlike the generation, which rises on each clear.
    if (removed_formula) s.formula_revision += 1;
    recalc_edited_range(wb, sheet_index, row_min, col_min, row_max, col_max);
}

void clear_selection_undoable(Workbook& wb) {
    run_undoable_selection_edit(wb, [](Workbook& w, const CellRange& r) {
        clear_range_contents(w, r.row_min, r.col_min, r.row_max, r.col_max);
    });
}

void set_cell_value_undoable(Workbook& wb, const CellRange& range, std::optional<Selection> selection_before,
                             std::optional<Selection> selection_after, std::string text, uint64_t row, uint64_t col) {
    // Checked before the undoable edit starts, so a refused write leaves no history entry.
    if (std::optional<std::string> refusal = check_cell_write_growth(wb, wb.active_sheet, row, col)) {
        wb.status_line = std::move(*refusal);
        return;
    }
    run_undoable_edit(wb, range, selection_before, selection_after, [&](Workbook& w, const CellRange&) {
        uint64_t sheet = w.active_sheet;
        // The text is moved out, so this callback can do its work only once.
        set_cell_from_input(w.sheets[sheet], row, col, std::move(text));
        recalc_edited_range(w, sheet, row, col, row, col);
    });
}


// ---------------------------------------------------------------------------
// The macro run

MacroRunRecord run_macro_with_undo(Workbook& wb, const MacroApply& apply, const MacroFinish& finish) {
    MacroRunRecord record;
    std::optional<WorkbookSnapshot> snapshot;
    // Above the profile's cell limit no copy is made, and the macro runs without undo history.
    if (workbook_rectangle_cells(wb.sheets) <= perf_limits(wb.perf_profile).macro_cells)
        snapshot = snapshot_workbook_cells(wb.sheets);
    std::optional<Selection> selection_before = wb.selection;
    std::vector<CellKeySet> written;
    MacroApplied done = apply(wb, written);
    // A failed run returns the default record and skips the recalculation, the finish callback and
    // the history.
    if (!done.ok) return record;
    record.applied = true;
    record.snapshot_taken = snapshot.has_value();
    bool pairs = snapshot && sheet_list_kept(wb, *snapshot);
    std::vector<UndoEntry> entries;
    // Diffed before the recalculation, so the entries hold what the macro wrote.
    if (pairs) entries = diff_workbook_snapshot(wb, *snapshot, selection_before);
    // Frees the copy before the recalculation; the record and the diff have already taken what
    // they need from it.
    snapshot.reset();
    for (const UndoEntry& e : entries) record.changed_cells += e.changes.size();
    // The macro may have changed the number of sheets; this gives each present sheet one set,
    // empty for those without an entry.
    written.resize(wb.sheets.size());
    recalc_all_sheets_keeping(wb, written);
    wb.recalculation_pending = false;
    if (finish) finish(wb, pairs ? &entries : nullptr, selection_before);
    record.recorded = !entries.empty();
    // An unknown count is taken as 1, so it counts as a write; a reported 0 does not.
    record.without_history = !pairs && done.cells_set.value_or(1) > 0;
    if (record.without_history) count_edit_without_history(wb);
    // Comes last because it moves the entries away, after the callback and the record have read
    // them.
    push_undo_group(wb, std::move(entries));
    return record;
}
