// ui_layout.h: what ImGui 1.86 lacks for laying out and animating: values that
// move towards a target over a time, and a row that wraps its items onto new
// rows by the widths they had in the previous frame.
//
// Index:
//   gui_animation_time, gui_set_animation_time   the one global time (0: no animations)
//   ui_animate_value, ui_animate_bool            animated values by identifier
//   ui_remembered_width, ui_remember_width       a width per identifier between frames
//   GuiWrapRow, ui_wrap_row_*                    the wrapping row
//
// All state sits in the host's per-context storage, never in the caller.
#pragma once
#include <optional>

#include "platform/gui/gui_host.h"

// The time a fade takes unless a caller names its own; 0 turns every animation off.
inline constexpr float GUI_STANDARD_ANIMATION_TIME = 1.0f / 12.0f;
float gui_animation_time(const GuiHost& host);
void gui_set_animation_time(GuiHost& host, float seconds);

// Moves linearly from where it stood when the target last changed to the target
// over `seconds` (instantly when animations are off). The first call starts at
// the target. Asks for frames while it moves.
float ui_animate_value(GuiHost& host, ImGuiID id, float target, float seconds);
// 0 to 1 over the global animation time.
float ui_animate_bool(GuiHost& host, ImGuiID id, bool on);

std::optional<float> ui_remembered_width(const GuiHost& host, ImGuiID id);
void ui_remember_width(GuiHost& host, ImGuiID id, float width);

// Items placed left to right from the cursor, top-aligned, within `width`.
struct GuiWrapRow {
    float x0 = 0, x1 = 0;    // the row's extent
    float x = 0, y = 0;      // where the next item goes
    float line_bottom = 0;   // lowest edge of the current row's items
    float bottom = 0;        // lowest edge of every item so far
    bool line_empty = true;  // nothing stands in the current row yet
    float spacing_y = 0;     // between rows
};
GuiWrapRow ui_wrap_row_begin(float width);
float ui_wrap_row_width(const GuiWrapRow& row);
float ui_wrap_row_space_left(const GuiWrapRow& row);
// The next item goes to the start of a new row (nothing happens on an empty row).
void ui_wrap_row_break(GuiWrapRow& row);
// Moves ImGui's cursor to where the next item goes.
void ui_wrap_row_place(GuiWrapRow& row);
// After an item of `size` drawn at the place: the next one goes `gap` to its right.
void ui_wrap_row_advance(GuiWrapRow& row, ImVec2 size, float gap);
// Leaves the cursor under the rows, their extent counted as one item.
void ui_wrap_row_end(GuiWrapRow& row);
