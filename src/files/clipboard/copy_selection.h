// copy_selection.h: the Copy command: the selection as tab and line-feed text for the
// clipboard, and the program's own record of it (Workbook::copy_buffer).
//
// Index:
//   copy_cell_limit, copy_selection_text
//   copy_selection_to_clipboard   the Copy command of Ctrl+C and the ribbon's button
//
// The text has a tab between cells and a line feed between rows (none after the last),
// every value in general format: Empty nothing, Number general_number_text, DateTime
// date_serial_text, Text as stored (tabs and line breaks unquoted), Bool TRUE/FALSE.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "model/perf_limits.h"

struct Workbook;

// The largest selection a copy takes: ten times the profile's undoable edit, so a
// whole-sheet selection is refused instead of building gigabytes of tabs.
constexpr uint64_t copy_cell_limit(PerfProfile profile) { return perf_limits(profile).edit_cells * 10; }

// Replaces the copy buffer with the selected rectangle of the active sheet and puts its
// text in `clipboard_text` for the caller to hand to the system clipboard. False, with
// nothing changed, without a selection; false with a status line past copy_cell_limit.
bool copy_selection_text(Workbook& wb, std::string& clipboard_text);

// copy_selection_text with the text put in `clipboard_out`, which the window hands
// to the system clipboard after the frame (GuiHost::clipboard_out); left as it was
// when nothing is copied.
bool copy_selection_to_clipboard(Workbook& wb, std::optional<std::string>& clipboard_out);
