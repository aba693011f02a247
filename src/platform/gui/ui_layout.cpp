// ui_layout.cpp: animations, remembered widths and the wrapping row.
#include "platform/gui/ui_layout.h"

#include <cmath>

#include "imgui_internal.h"

static const ImGuiID ANIMATION_TIME_KEY = ImHashStr("##ui_animation_time");

// Falls back to the standard time until a caller has stored another.
float gui_animation_time(const GuiHost& host) { return host.temp.GetFloat(ANIMATION_TIME_KEY, GUI_STANDARD_ANIMATION_TIME); }

void gui_set_animation_time(GuiHost& host, float seconds) {
    host.temp.SetFloat(ANIMATION_TIME_KEY, seconds < 0 ? 0 : seconds);
}

// ---- Animated values --------------------------------------------------------------------

// Four slots per value: where it started, its target, when it started, and a mark
// that it exists.
static ImGuiID slot(ImGuiID id, int n) { return ImHashData(&n, sizeof n, id); }

// Slot 3 tells a new identifier from one whose stored floats happen to be 0. For a move from 0 to
// 1 over 0.5 s begun at 10.0, the value at 10.125 has t = 0.25 and is 0.25.
float ui_animate_value(GuiHost& host, ImGuiID id, float target, float seconds) {
    ImGuiStorage& s = host.temp;
    float now = (float)ImGui::GetTime();
    if (!s.GetBool(slot(id, 3), false)) {
        s.SetBool(slot(id, 3), true);
        s.SetFloat(slot(id, 0), target);
        s.SetFloat(slot(id, 1), target);
        s.SetFloat(slot(id, 2), now);
        return target;
    }
    float from = s.GetFloat(slot(id, 0)), to = s.GetFloat(slot(id, 1)), start = s.GetFloat(slot(id, 2));
    float t = seconds > 0 && gui_animation_time(host) > 0 ? (now - start) / seconds : 1.0f;
    float current = t >= 1 ? to : from + (to - from) * (t < 0 ? 0 : t);
    // The comparison is exact, so a target that differs slightly on every frame restarts the clock
    // each time.
    if (target != to) {
        // Retargeted mid-way: go on from where it stands.
        s.SetFloat(slot(id, 0), current);
        s.SetFloat(slot(id, 1), target);
        s.SetFloat(slot(id, 2), now);
        // The locals follow the new slots so that this frame returns the point already reached.
        // With animations off, t = 1 lands on the new target at once.
        from = current, to = target, t = seconds > 0 && gui_animation_time(host) > 0 ? 0 : 1;
        current = t >= 1 ? to : from;
    }
    // At t >= 1 the value is exactly the target, so the requests for frames stop by themselves.
    if (current != to) request_repaint(*host.repaint);
    return current;
}

float ui_animate_bool(GuiHost& host, ImGuiID id, bool on) {
    return ui_animate_value(host, id, on ? 1.0f : 0.0f, gui_animation_time(host));
}

// ---- Remembered widths --------------------------------------------------------------------

std::optional<float> ui_remembered_width(const GuiHost& host, ImGuiID id) {
    // NAN stands for "never stored", which leaves 0 usable as a remembered width.
    float w = host.temp.GetFloat(id, NAN);
    if (std::isnan(w)) return std::nullopt;
    return w;
}

void ui_remember_width(GuiHost& host, ImGuiID id, float width) { host.temp.SetFloat(id, width); }

// ---- The wrapping row ---------------------------------------------------------------------

GuiWrapRow ui_wrap_row_begin(float width) {
    GuiWrapRow row;
    ImVec2 at = ImGui::GetCursorScreenPos();
    row.x0 = row.x = at.x;
    row.x1 = at.x + width;
    row.y = row.line_bottom = row.bottom = at.y;
    row.spacing_y = ImGui::GetStyle().ItemSpacing.y;
    return row;
}

float ui_wrap_row_width(const GuiWrapRow& row) { return row.x1 - row.x0; }

float ui_wrap_row_space_left(const GuiWrapRow& row) { return row.x1 - row.x; }

void ui_wrap_row_break(GuiWrapRow& row) {
    // Two breaks in a row therefore leave no blank line.
    if (row.line_empty) return;
    row.x = row.x0;
    // A line at y = 100 whose tallest item is 20 high, with a spacing of 4, puts the next one at
    // 124.
    row.y = row.line_bottom + row.spacing_y;
    row.line_bottom = row.y;
    row.line_empty = true;
}

void ui_wrap_row_place(GuiWrapRow& row) { ImGui::SetCursorScreenPos(ImVec2(row.x, row.y)); }

// Never wraps by itself: the caller compares the next item's width with the space left and breaks
// first. The gap is already taken off that space.
void ui_wrap_row_advance(GuiWrapRow& row, ImVec2 size, float gap) {
    row.x += size.x + gap;
    row.line_bottom = ImMax(row.line_bottom, row.y + size.y);
    row.bottom = ImMax(row.bottom, row.line_bottom);
    row.line_empty = false;
}

void ui_wrap_row_end(GuiWrapRow& row) {
    ImGui::SetCursorScreenPos(ImVec2(row.x0, row.y));
    // The item spans the last line only, from its top to the lowest edge. After a trailing break
    // the top lies below that edge, hence the floor of 0.
    ImGui::Dummy(ImVec2(row.x1 - row.x0, row.bottom - row.y > 0 ? row.bottom - row.y : 0));
}
