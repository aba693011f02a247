// home_commands.h: what the Home tab's Clipboard and Editing buttons do, apart
// from drawing them.
//
// Index:
//   paste_clipboard_text    the Paste button with the clipboard's text (or none)
//   cut_selection           Copy, then clear the selection
//   clear_formatting_command
#pragma once
#include <optional>
#include <string>

struct Workbook;

inline constexpr const char* k_clipboard_unavailable =
    "The clipboard contents were not available in the requested format or the clipboard is empty.";

// None: the error notice "Clipboard paste failed: {}" with the failure's description
// (k_clipboard_unavailable without one) and nothing else changes; an empty text does
// nothing; otherwise paste_from_clipboard.
void paste_clipboard_text(Workbook& wb, const std::optional<std::string>& text,
                          const std::optional<std::string>& failure = std::nullopt);

// The selection into the copy buffer and `clipboard_text`, then cleared as one undoable
// edit. A copy refused (no selection, too large) clears nothing: the cells would be lost.
bool cut_selection(Workbook& wb, std::string& clipboard_text);

// Removes the own style of every selected cell as one undoable edit; imported formats stay.
void clear_formatting_command(Workbook& wb);
