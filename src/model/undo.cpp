// undo.cpp: undo and redo history.
//
// Index:
//   ranges and equality
//   size estimate, the sheet-deletion mark, push, trim
//   reading states for history (the spill rule)
//   range and workbook snapshots and diffs
//   the undoable-edit pattern
//   entries following their sheet
#include "model/undo.h"

#include <algorithm>

#include "model/perf_limits.h"
#include "model/undo_mark.h"
#include "model/workbook.h"

// ---------------------------------------------------------------------------
// Ranges and equality

CellRange selection_range(const Selection& sel) {
    // The anchor may lie on any side of the cursor, so each axis is sorted on its own: anchor (5,
    // 2) with cursor (3, 4) gives rows 3 to 5 and columns 2 to 4.
    return CellRange{std::min(sel.anchor_row, sel.cursor_row), std::min(sel.anchor_col, sel.cursor_col),
                     std::max(sel.anchor_row, sel.cursor_row), std::max(sel.anchor_col, sel.cursor_col)};
}

// An inverted range counts 0 cells. None means the count does not fit in 64 bits, which
// run_undoable_edit treats as over the limit and snapshot_range as nothing to read.
std::optional<uint64_t> range_cell_count(const CellRange& r) {
    if (r.row_min > r.row_max || r.col_min > r.col_max) return 0;
    uint64_t rows = r.row_max - r.row_min, cols = r.col_max - r.col_min, count = 0;
    // These are differences, one less than the counts, so adding 1 to the largest value would wrap
    // to 0 before the multiplication could notice.
    if (rows == UINT64_MAX || cols == UINT64_MAX) return std::nullopt;
    if (__builtin_mul_overflow(rows + 1, cols + 1, &count)) return std::nullopt;
    return count;
}

// Kinds are compared first, so a Number and a DateTime holding the same number still differ.
static bool cell_values_equal(const Cell& a, const Cell& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case CellKind::Number:
    case CellKind::DateTime: return a.number == b.number;
    case CellKind::Text: return a.text() == b.text();
    case CellKind::Bool: return a.boolean == b.boolean;
    case CellKind::Empty: return true;
    }
    return true;
}

bool cell_styles_equal(const CellStyle& a, const CellStyle& b) {
    if (a.bold != b.bold || a.italic != b.italic) return false;
    if (a.text_colour != b.text_colour || a.fill_colour != b.fill_colour || a.align != b.align) return false;
    if (a.font_size.has_value() != b.font_size.has_value()) return false;
    if (a.font_size && !(*a.font_size == *b.font_size)) return false;
    if (a.font_id != b.font_id) return false;
    // A format on one side only is a difference; the formats themselves are compared only when
    // both are present.
    if (!a.number_format && !b.number_format) return true;
    if (!a.number_format || !b.number_format) return false;
    return number_formats_equal(*a.number_format, *b.number_format);
}

bool cell_states_equal(const CellState& a, const CellState& b) {
    if (!cell_values_equal(a.cell, b.cell)) return false;
    if (bool(a.formula) != bool(b.formula)) return false;
    // Two states that share one formula text are settled by the handle; the characters are
    // compared only when the handles differ.
    if (a.formula && a.formula != b.formula && *a.formula != *b.formula) return false;
    if (!a.style && !b.style) return true;
    if (!a.style || !b.style) return false;
    return cell_styles_equal(*a.style, *b.style);
}

// ---------------------------------------------------------------------------
// Size estimate, push, trim

static uint64_t state_text_bytes(const CellState& s) {
    uint64_t n = s.cell.kind == CellKind::Text ? s.cell.text().size() : 0;
    if (s.formula) n += s.formula->size();
    return n;
}

// An estimate for the byte limit, not an exact size: 176 per change plus its cell and formula
// texts. A change from an empty cell to the text "abc" with a five-byte formula counts 176 + 3 + 5
// = 184.
uint64_t undo_entry_size(const UndoEntry& e) {
    uint64_t n = 0;
    for (const CellChange& c : e.changes) n += 176 + state_text_bytes(c.before) + state_text_bytes(c.after);
    // The two width lists are set together, so testing the first is enough to read both.
    if (e.widths_before) n += 4 * (e.widths_before->size() + e.widths_after->size());
    for (const Chart& c : e.charts_undone) {
        n += sizeof(Chart);
        for (const ChartSeries& s : c.series) n += 8 * (s.values.size() + s.x_values.size() + s.bubble_sizes.size());
    }
    return n;
}

static uint64_t stack_bytes(const std::vector<UndoEntry>& stack) {
    uint64_t n = 0;
    for (const UndoEntry& e : stack) n += e.size_bytes;
    return n;
}

// End of the group that begins at `j`, not past `limit`.
static size_t group_end(const std::vector<UndoEntry>& stack, size_t j, size_t limit) {
    // Group 0 means ungrouped, so such an entry is a group of its own even beside other zeros.
    size_t k = j + 1;
    if (stack[j].group != 0)
        while (k < limit && stack[k].group == stack[j].group) ++k;
    return k;
}

// Drops the oldest entries, whole groups at a time, until both limits hold or only the newest
// group is left. The running total is lowered by what goes, so a caller can carry it on to another
// stack.
void trim_undo_stack(std::vector<UndoEntry>& stack, uint64_t entry_limit, uint64_t byte_limit, uint64_t& running_total) {
    size_t n = stack.size();
    if (n == 0) return;
    // The newest group never goes.
    size_t p = n - 1;
    if (uint32_t g = stack[p].group; g != 0)
        while (p > 0 && stack[p - 1].group == g) --p;
    size_t j = 0;
    // With groups 0, 7, 7, 0, 0 and a limit of 3 entries, the first goes, then both 7s together,
    // which leaves 2: a group is never cut to land exactly on the limit.
    while (j < p) {
        if (n - j <= entry_limit && running_total <= byte_limit) break;
        size_t k = group_end(stack, j, p);
        // The subtraction is clamped so that a total smaller than the entry's size stops at 0
        // instead of wrapping to a huge number.
        for (size_t i = j; i < k; ++i) running_total -= std::min(running_total, stack[i].size_bytes);
        j = k;
    }
    // Erasing once at the end moves the surviving entries a single time.
    if (j > 0) stack.erase(stack.begin(), stack.begin() + (ptrdiff_t)j);
}

static void trim_both_stacks(Workbook& wb) {
    PerfLimits lim = perf_limits(wb.perf_profile);
    // The byte limit covers both stacks together, while the step limit holds for each. Undo is
    // trimmed first, so redo loses entries for bytes only if the total is still too high after
    // that.
    uint64_t total = stack_bytes(wb.undo_stack) + stack_bytes(wb.redo_stack);
    trim_undo_stack(wb.undo_stack, lim.undo_steps, lim.undo_bytes, total);
    trim_undo_stack(wb.redo_stack, lim.undo_steps, lim.undo_bytes, total);
}

bool is_sheet_deletion_mark(const UndoEntry& e) { return e.sheet == UNDO_MARK_SHEET && e.changes.empty(); }

void push_sheet_deletion_mark(Workbook& wb) {
    // Deletions in a row share one mark, as a second on top of the first is not added.
    if (!wb.undo_stack.empty() && is_sheet_deletion_mark(wb.undo_stack.back())) return;
    UndoEntry mark;
    mark.sheet = UNDO_MARK_SHEET;
    mark.size_bytes = undo_entry_size(mark);
    wb.undo_stack.push_back(std::move(mark));
}

// A recorded edit takes the mark of a deletion before it away.
static void drop_sheet_deletion_mark(Workbook& wb) {
    if (!wb.undo_stack.empty() && is_sheet_deletion_mark(wb.undo_stack.back())) wb.undo_stack.pop_back();
}

void push_undo_entry(Workbook& wb, UndoEntry entry) {
    // The size must be stored before trimming, which adds up the stored sizes and does not measure
    // the entries again.
    entry.size_bytes = undo_entry_size(entry);
    drop_sheet_deletion_mark(wb);
    wb.undo_stack.push_back(std::move(entry));
    // Redo is emptied before the trim, so its bytes no longer push undo entries out.
    wb.redo_stack.clear();
    wb.edit_counter += 1;
    trim_both_stacks(wb);
}

void count_edit_without_history(Workbook& wb) { wb.edit_counter += 1; }

void push_undo_group(Workbook& wb, std::vector<UndoEntry> entries) {
    if (entries.empty()) return;
    if (entries.size() == 1) {
        // A single entry needs no group id and takes the ordinary path.
        push_undo_entry(wb, std::move(entries[0]));
        return;
    }
    // The counter wraps to 1, not 0, because 0 marks an ungrouped entry.
    uint32_t id = wb.undo_group_counter == UINT32_MAX ? 1 : wb.undo_group_counter + 1;
    wb.undo_group_counter = id;
    wb.redo_stack.clear();
    drop_sheet_deletion_mark(wb);
    // The whole group counts as one edit, however many entries it holds.
    wb.edit_counter += 1;
    for (UndoEntry& e : entries) {
        e.size_bytes = undo_entry_size(e);
        e.group = id;
        wb.undo_stack.push_back(std::move(e));
    }
    trim_both_stacks(wb);
}

// Applies the current profile's limits without a new edit, then gives the spare capacity of both
// stacks back.
void trim_undo_history(Workbook& wb) {
    trim_both_stacks(wb);
    wb.undo_stack.shrink_to_fit();
    wb.redo_stack.shrink_to_fit();
}

// ---------------------------------------------------------------------------
// Reading states for history
//
// A spilled value belongs to its anchor's formula, not to the cell: history
// records it as Empty so that writing a state back never turns it into a
// typed value that would then block the spill.

static CellState read_history_state(const Sheet& s, uint64_t row, uint64_t col, bool spilled) {
    CellState st;
    // A spilled cell keeps the default Empty value, but its formula and style, if any, are still
    // read below.
    if (!spilled) st.cell = cell_at(s, row, col);
    // Formulas and styles are keyed by 32-bit indexes. A larger index would be cut down by the
    // casts below and find some other cell's entry.
    if ((s.formulas.empty() && s.styles.empty()) || row > UINT32_MAX || col > UINT32_MAX) return st;
    CellKey key{(uint32_t)row, (uint32_t)col};
    if (!s.formulas.empty())
        if (auto it = s.formulas.find(key); it != s.formulas.end()) st.formula = it->second;
    if (!s.styles.empty())
        if (auto it = s.styles.find(key); it != s.styles.end()) st.style = it->second;
    return st;
}

// One flag per cell of a non-empty range, set on the non-anchor cells of
// current spill areas; empty when no spill area reaches into the range.
static std::vector<uint8_t> spill_mask(const Sheet& s, const CellRange& r) {
    std::vector<uint8_t> mask;
    if (s.spills.empty() || r.row_min > r.row_max || r.col_min > r.col_max) return mask;
    uint64_t width = r.col_max - r.col_min + 1, height = r.row_max - r.row_min + 1;
    for (const auto& [key, area] : s.spills) {
        // An area without rows or columns would make the "- 1" below give a wrong last index.
        if (area.rows == 0 || area.cols == 0) continue;
        // The area is clipped to the range, and one that misses it leaves the first index above
        // the last.
        uint64_t r0 = std::max<uint64_t>(key.row, r.row_min), c0 = std::max<uint64_t>(key.col, r.col_min);
        uint64_t r1 = std::min<uint64_t>((uint64_t)key.row + area.rows - 1, r.row_max);
        uint64_t c1 = std::min<uint64_t>((uint64_t)key.col + area.cols - 1, r.col_max);
        if (r0 > r1 || c0 > c1) continue;
        // Allocated at the first overlap only, so the usual range without spills costs no memory
        // and callers can test for an empty mask.
        if (mask.empty()) mask.assign(width * height, 0);
        // For an anchor at (2, 1) spilling 3 rows by 1 column and a range of rows 3 to 5 in column
        // 1, rows 3 and 4 are flagged and the mask is 1, 1, 0. The anchor is left unflagged, as
        // its value is kept with its formula.
        for (uint64_t row = r0; row <= r1; ++row)
            for (uint64_t col = c0; col <= c1; ++col)
                if (row != key.row || col != key.col) mask[(row - r.row_min) * width + (col - r.col_min)] = 1;
    }
    return mask;
}

// ---------------------------------------------------------------------------
// Range and workbook snapshots and diffs

RangeSnapshot snapshot_range(const Sheet& sheet, uint64_t row_min, uint64_t col_min, uint64_t row_max, uint64_t col_max) {
    RangeSnapshot snap;
    snap.range = CellRange{row_min, col_min, row_max, col_max};
    auto count = range_cell_count(snap.range);
    // An empty or uncountable range returns with its bounds set but no cells, so a later diff
    // finds nothing.
    if (!count || *count == 0) return snap;
    std::vector<uint8_t> mask = spill_mask(sheet, snap.range);
    snap.cells.reserve(*count);
    size_t i = 0;
    // The end is tested after each step rather than in the loop head: with a last index of
    // UINT64_MAX, "r <= row_max" would hold forever.
    for (uint64_t r = row_min;; ++r) {
        for (uint64_t c = col_min;; ++c) {
            // The mask is laid out row by row like this walk, so a running index follows it.
            bool spilled = !mask.empty() && mask[i++];
            snap.cells.push_back(RangeSnapshotCell{r, c, read_history_state(sheet, r, c, spilled)});
            if (c == col_max) break;
        }
        if (r == row_max) break;
    }
    return snap;
}

// Takes the snapshot by value so that the old states can be moved into the changes. Only cells in
// the snapshot are looked at.
std::vector<CellChange> diff_range_snapshot(RangeSnapshot snap, const Sheet& sheet) {
    std::vector<CellChange> changes;
    changes.reserve(snap.cells.size());  // one allocation instead of doubling copies
    // The mask is built again from the sheet as it is now, since the edit may have added, moved or
    // removed spills.
    std::vector<uint8_t> mask = spill_mask(sheet, snap.range);
    uint64_t width = snap.range.col_max - snap.range.col_min + 1;
    for (RangeSnapshotCell& rec : snap.cells) {
        bool spilled = !mask.empty() && mask[(rec.row - snap.range.row_min) * width + (rec.col - snap.range.col_min)];
        CellState now = read_history_state(sheet, rec.row, rec.col, spilled);
        if (cell_states_equal(rec.state, now)) continue;
        changes.push_back(CellChange{std::move(rec.state), rec.row, rec.col, std::move(now)});
    }
    // Reserved for the worst case (untouched pages cost nothing); an entry
    // that lives on the stack keeps only what it uses.
    if (changes.size() < changes.capacity() / 2) changes.shrink_to_fit();
    return changes;
}

WorkbookSnapshot snapshot_workbook_cells(const std::vector<Sheet>& sheets) {
    WorkbookSnapshot snap;
    snap.sheets.reserve(sheets.size());
    for (const Sheet& s : sheets) {
        SheetSnapshot ss;
        ss.name = s.name;
        ss.rows = sheet_row_count(s);
        ss.cols = sheet_column_count(s);
        ss.column_widths = s.column_widths;
        // Besides skipping empty sheets, this keeps "rows - 1" and "cols - 1" from wrapping.
        if (ss.rows && ss.cols) {
            std::vector<uint8_t> mask = spill_mask(s, CellRange{0, 0, ss.rows - 1, ss.cols - 1});
            ss.states.reserve(ss.rows * ss.cols);
            for (uint64_t r = 0, i = 0; r < ss.rows; ++r)
                for (uint64_t c = 0; c < ss.cols; ++c, ++i)
                    ss.states.push_back(read_history_state(s, r, c, !mask.empty() && mask[i]));
        }
        snap.sheets.push_back(std::move(ss));
    }
    return snap;
}

// Sheets added at the end are accepted; a removed, moved or renamed sheet is not, since the names
// must match position by position.
bool sheet_list_kept(const Workbook& wb, const WorkbookSnapshot& snap) {
    if (wb.sheets.size() < snap.sheets.size()) return false;
    for (size_t i = 0; i < snap.sheets.size(); ++i)
        if (wb.sheets[i].name != snap.sheets[i].name) return false;
    return true;
}

// Gives at most one entry per sheet of the snapshot, without size or group: push_undo_group fills
// those in. Sheets added since the snapshot get no entry.
std::vector<UndoEntry> diff_workbook_snapshot(const Workbook& wb, const WorkbookSnapshot& snap,
                                              std::optional<Selection> selection) {
    std::vector<UndoEntry> entries;
    // Entries are paired with sheets by index: after a delete or reorder
    // they would write one sheet's cells into another.
    if (!sheet_list_kept(wb, snap)) return entries;
    static const CellState k_empty_state;
    for (size_t i = 0; i < snap.sheets.size() && i < wb.sheets.size(); ++i) {
        const SheetSnapshot& ss = snap.sheets[i];
        const Sheet& s = wb.sheets[i];
        // The larger of the old and new extents is walked, so cells gained or lost by a resize are
        // compared with Empty. If a 2 x 2 grid grew to 3 x 2, row 2 has an empty state before.
        uint64_t rows = std::max<uint64_t>(sheet_row_count(s), ss.rows);
        uint64_t cols = std::max<uint64_t>(sheet_column_count(s), ss.cols);
        UndoEntry e;
        if (ss.column_widths != s.column_widths) {
            e.widths_before = ss.column_widths;
            e.widths_after = s.column_widths;
        }
        if (rows && cols) {
            std::vector<uint8_t> mask = spill_mask(s, CellRange{0, 0, rows - 1, cols - 1});
            for (uint64_t r = 0, i_cell = 0; r < rows; ++r) {
                for (uint64_t c = 0; c < cols; ++c, ++i_cell) {
                    // The saved states are indexed by the old column count, the mask by the larger
                    // one; mixing them up would read the wrong cells after a resize.
                    const CellState& before = (r < ss.rows && c < ss.cols) ? ss.states[r * ss.cols + c] : k_empty_state;
                    CellState after = read_history_state(s, r, c, !mask.empty() && mask[i_cell]);
                    if (!cell_states_equal(before, after)) e.changes.push_back(CellChange{before, r, c, std::move(after)});
                }
            }
        }
        // A sheet with changed widths alone still gets an entry.
        if (e.changes.empty() && !e.widths_before) continue;
        e.selection_before = e.selection_after = selection;
        e.sheet = i;
        entries.push_back(std::move(e));
    }
    return entries;
}

// ---------------------------------------------------------------------------
// The undoable-edit pattern

void run_undoable_edit(Workbook& wb, const CellRange& range, std::optional<Selection> selection_before,
                       std::optional<Selection> selection_after,
                       const std::function<void(Workbook&, const CellRange&)>& apply) {
    if (wb.active_sheet >= wb.sheets.size()) return;
    auto count = range_cell_count(range);
    // Too large to record: the edit is still applied, but without a snapshot or an undo entry.
    // Redo is cleared all the same, because its entries were recorded against the cells as they
    // were before this edit.
    if (!count || *count > perf_limits(wb.perf_profile).edit_cells) {
        // Set before the edit runs, so a message written by the edit itself replaces it.
        wb.status_line = k_edit_too_large_status;
        apply(wb, range);
        wb.redo_stack.clear();
        count_edit_without_history(wb);
        return;
    }
    // The index is kept because the edit may switch the active sheet, and the diff must read the
    // sheet the snapshot came from.
    uint64_t sheet = wb.active_sheet;
    RangeSnapshot snap = snapshot_range(wb.sheets[sheet], range.row_min, range.col_min, range.row_max, range.col_max);
    // Changes the edit makes outside the range are applied but not recorded.
    apply(wb, range);
    if (sheet >= wb.sheets.size()) return;
    std::vector<CellChange> changes = diff_range_snapshot(std::move(snap), wb.sheets[sheet]);
    // An edit that changed nothing leaves the redo stack and the edit counter alone.
    if (changes.empty()) return;
    UndoEntry e;
    e.selection_before = selection_before;
    e.selection_after = selection_after;
    e.changes = std::move(changes);
    e.sheet = sheet;
    push_undo_entry(wb, std::move(e));
}

void run_undoable_selection_edit(Workbook& wb, const std::function<void(Workbook&, const CellRange&)>& apply) {
    if (!wb.selection) return;
    // Copied first, so the recorded selection stays the same even if the edit moves the workbook's
    // own.
    Selection sel = *wb.selection;
    run_undoable_edit(wb, selection_range(sel), sel, sel, apply);
}

// ---------------------------------------------------------------------------
// Entries following their sheet

static void follow_on_stack(std::vector<UndoEntry>& stack, SheetListChange change, uint64_t index) {
    // The sheet formerly at the index and those after it move up by one. The mark is skipped
    // because its sheet number is a marker, not a position.
    if (change == SheetListChange::Inserted) {
        for (UndoEntry& e : stack)
            if (e.sheet >= index && !is_sheet_deletion_mark(e)) e.sheet += 1;
        return;
    }
    // Groups are one action: a group that touched the deleted sheet goes whole.
    std::vector<UndoEntry> kept;
    kept.reserve(stack.size());
    for (size_t j = 0; j < stack.size();) {
        size_t k = group_end(stack, j, stack.size());
        bool drop = false;
        // After sheet 2 is deleted, an entry for sheet 1 stays, one for sheet 3 becomes 2, and one
        // for sheet 2 goes together with its group.
        for (size_t i = j; i < k; ++i) drop = drop || stack[i].sheet == index;
        for (size_t i = j; i < k && !drop; ++i) {
            if (stack[i].sheet > index && !is_sheet_deletion_mark(stack[i])) stack[i].sheet -= 1;
            kept.push_back(std::move(stack[i]));
        }
        j = k;
    }
    stack = std::move(kept);
}

// Entries name their sheet by index only, so both stacks must be shifted with each change of the
// list, or undo would write into the wrong sheet.
void undo_follow_sheet_list_change(Workbook& wb, SheetListChange change, uint64_t index) {
    follow_on_stack(wb.undo_stack, change, index);
    follow_on_stack(wb.redo_stack, change, index);
}
