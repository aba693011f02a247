// grid_rules.h: the grid frame's decisions that need no window: point-mode
// arming, merge snapping, header labels and the headers' reveal and re-hide buttons.
//
// Index:
//   point_mode_armed
//   snap_selection_to_merge
//   HeaderLabel, column_header_label, row_header_label
//   OutlineButton, row_outline_button, column_outline_button
//   OutlineRequests, apply_outline_requests
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "model/sheet.h"
#include "model/state/grid_state.h"
#include "model/workbook.h"

// An open formula edit whose text ends in an operator or still is the text the last
// inserted reference left; never with click-to-insert off.
bool point_mode_armed(bool edit_open, std::string_view edit_text, const std::optional<PointModeState>& point_mode,
                      bool click_to_insert);

// A single selected cell covered by a merge becomes the merge's anchor; not while
// an edit is open. True when the selection moved.
bool snap_selection_to_merge(const Sheet& sheet, std::optional<Selection>& selection, bool edit_open);

// A header's text in a fixed buffer, so that drawing a frame allocates nothing.
struct HeaderLabel {
    char text[24] = {};
    uint32_t size = 0;
    std::string_view view() const { return std::string_view(text, size); }
};
// Worksheet letters (origin column + c) while the sheet's labels are plain letters,
// else the stored label (letters of c past the stored ones).
bool sheet_labels_are_letters(const Sheet& sheet);
HeaderLabel column_header_label(const Sheet& sheet, uint64_t col, bool letters);
// Origin row + r + 1.
HeaderLabel row_header_label(const Sheet& sheet, uint64_t row);

// The "+" (reveal the hidden run before) or "−" (hide again the run revealed
// before) of a header; `first`, `last` are the run it acts on.
struct OutlineButton {
    enum Kind : uint8_t { None, Reveal, Rehide } kind = None;
    uint64_t first = 0, last = 0;
};
OutlineButton row_outline_button(const Sheet& sheet, uint64_t row);
OutlineButton column_outline_button(const Sheet& sheet, uint64_t col);

struct OutlineRequests {
    std::optional<IndexRun> reveal_columns, rehide_columns, reveal_rows, rehide_rows;
};
// Reveals clear the run's flags (growing the list) and record the run once;
// re-hides set the flags again. Columns first, then rows.
void apply_outline_requests(Sheet& sheet, const OutlineRequests& requests);
