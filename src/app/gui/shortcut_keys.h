// shortcut_keys.h: the small queries of the frame's key events the shortcuts read.
// A key counts when an unconsumed press (auto-repeats included) of it is in this
// frame's events; modifiers are the state held at the frame.
#pragma once
#include <optional>
#include <string>
#include <utility>

#include "platform/gui/gui_host.h"

bool format_cells_key(const GuiHost& host);                // command + 1
std::pair<bool, bool> bold_italic_keys(const GuiHost& host);   // command + (B, I)
std::pair<bool, bool> sheet_switch_keys(const GuiHost& host);  // command + (PageUp, PageDown)
bool select_all_key(const GuiHost& host);                  // command + A
// (a copy event is present, the text of the last paste event); the events stay.
std::pair<bool, std::optional<std::string>> clipboard_events(const GuiHost& host);
bool shift_held(const GuiHost& host);
// Presses of the key this frame, auto-repeats included.
int key_presses(const GuiHost& host, GuiKey key);
