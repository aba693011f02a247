// freeze_panes.h: what the View tab's "Freeze Panes ▾" menu shows and does, as
// plain values: the status line, the entries' states and hover texts, and the
// request applied after the menu (two counts on the active sheet, no undo entry).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "model/workbook.h"

struct FreezeMenuState {
    bool has_sheet = false;
    uint64_t frozen_rows = 0, frozen_cols = 0;
    bool something_frozen = false;
    bool can_freeze_at_cursor = false;
    uint64_t cursor_row = 0, cursor_col = 0;
    std::string status;             // "Frozen: 1 row × 0 cols" or "Nothing frozen"
    std::string freeze_at_hover;    // the enabled or the disabled text
    bool top_row_marked = false, first_column_marked = false;
};

FreezeMenuState freeze_menu_state(const Workbook& wb);

// (rows, columns) to freeze on the active sheet.
using FreezeRequest = std::optional<std::pair<uint64_t, uint64_t>>;
void apply_freeze_request(Workbook& wb, const FreezeRequest& request);
