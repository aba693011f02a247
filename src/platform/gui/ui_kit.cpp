// ui_kit.cpp: controls over ImGui that report into the recorder, and the painter.
#include "platform/gui/ui_kit.h"

#include <cstring>

#include "imgui_internal.h"
#include "platform/gui/gui_glyphs.h"

// Puts ImGui controls and painted shapes on screen and, when a recorder is present, logs a
// matching entry for them. A control issues its ImGui item first and then calls record(), which
// reads the rectangle of ImGui's last item, so no other item may come between the two. The painter
// functions draw straight into a draw list and get their log entry from new_paint. Drawn text
// passes through gui_glyph_text, while the log keeps the caller's own text. Entries pile up in
// call order until both lists are emptied here.
void gui_recorder_clear(GuiRecorder& recorder) {
    recorder.widgets.clear();
    recorder.paints.clear();
}

// ---- Controls --------------------------------------------------------------------

static std::string_view visible_label(const char* label) {
    // ImGui shows nothing from "##" on, so "Save##file" is logged as "Save" and "##file" as an
    // empty label. The view points into the caller's string.
    const char* hidden = std::strstr(label, "##");
    return hidden ? std::string_view(label, (size_t)(hidden - label)) : std::string_view(label);
}

// Only an enabled control explains itself on hover (a disabled one is not hovered).
static void show_hover_text(const char* hover_text) {
    if (hover_text && *hover_text && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover_text);
}

// Relies on the control being ImGui's last item when it is called. Without a recorder it returns
// before building any strings.
static void record(GuiHost& host, GuiWidgetKind kind, std::string_view label, bool enabled, bool selected,
                   bool clicked, const char* hover_text) {
    if (!host.recorder) return;
    GuiRecordedWidget w;
    w.kind = kind;
    w.label = std::string(label);
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    w.rect = GuiRect{a.x, a.y, b.x, b.y};
    w.enabled = enabled;
    w.selected = selected;
    w.clicked = clicked;
    if (hover_text) w.hover_text = hover_text;
    host.recorder->widgets.push_back(std::move(w));
}

// Lets code that draws its own ImGui item log it like the controls here; call it right after that
// item. The entry is marked as enabled in every case.
void ui_record_item(GuiHost& host, GuiWidgetKind kind, std::string_view label, bool clicked, bool selected,
                    const char* hover_text) {
    record(host, kind, label, true, selected, clicked, hover_text);
}

// ---- Looks ---------------------------------------------------------------------------

static const ImGuiID LOOK_KEY = ImHashStr("##ui_widget_look");

// Keeps the pointer, not a copy, so the look must outlive the buttons drawn with it. The look set
// before is returned for the caller to put back, which lets looks nest; null brings back ImGui's
// own buttons.
const GuiWidgetLook* ui_set_look(GuiHost& host, const GuiWidgetLook* look) {
    const GuiWidgetLook* before = ui_look(host);
    host.temp.SetVoidPtr(LOOK_KEY, (void*)look);
    return before;
}

const GuiWidgetLook* ui_look(const GuiHost& host) { return (const GuiWidgetLook*)host.temp.GetVoidPtr(LOOK_KEY); }

// A button in the look: ImGui's behaviour, our frame and text per state. `open`
// draws it pressed (a menu button whose popup is open).
static bool look_button(const GuiWidgetLook& look, const char* label, bool frameless, bool open) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    const ImGuiStyle& style = ImGui::GetStyle();
    // The id hashes the label with its "##" part, while the text size leaves that part out, so
    // "OK##a" and "OK##b" look alike yet stay separate buttons.
    ImGuiID id = window->GetID(label);
    ImVec2 text = ImGui::CalcTextSize(label, nullptr, true);
    // Padding counts towards the minimum: text 40 wide with padding 8 needs 56, so a minimum of 80
    // gives 80 and a minimum of 50 leaves 56.
    ImVec2 size(ImMax(text.x + style.FramePadding.x * 2, look.min_size.x),
                ImMax(text.y + style.FramePadding.y * 2, look.min_size.y));
    ImVec2 pos = window->DC.CursorPos;
    ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    // The layout moves on before the clipping test, so a button scrolled out of view still takes
    // up its space and its neighbours don't shift.
    ImGui::ItemSize(size, style.FramePadding.y);
    if (!ImGui::ItemAdd(bb, id)) return false;
    bool hovered = false, held = false;
    bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held);
    bool disabled = (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) != 0;
    ImU32 fill = look.rest_fill, border = look.rest_border, colour = look.rest_text;
    float border_width = look.border_width;
    // Pressed wins over hovered. Holding the mouse but dragging off the button drops the pressed
    // colours, unless the popup is open. A disabled button skips both states.
    if (!disabled && ((held && hovered) || open)) {
        fill = look.pressed_fill, border = look.pressed_border, colour = look.pressed_text;
        // A state's width of zero means it has none of its own and the resting width stays.
        if (look.pressed_border_width > 0) border_width = look.pressed_border_width;
    } else if (!disabled && hovered) {
        fill = look.hover_fill, border = look.hover_border, colour = look.hover_text;
        if (look.hover_border_width > 0) border_width = look.hover_border_width;
    } else if (frameless) {
        // Reached only at rest or when disabled, so a frameless button still gets its frame on
        // hover and press. Zero makes the drawing below skip both fill and border.
        fill = 0, border = 0;
    }
    ImDrawList* dl = window->DrawList;
    if (fill) dl->AddRectFilled(bb.Min, bb.Max, fill, look.rounding);
    if (border && border_width > 0) dl->AddRect(bb.Min, bb.Max, border, look.rounding, 0, border_width);
    if (!colour) colour = ImGui::GetColorU32(ImGuiCol_Text);
    if (disabled) colour = (colour & ~IM_COL32_A_MASK) | ((ImU32)(((colour >> IM_COL32_A_SHIFT) & 0xFF) * style.DisabledAlpha) << IM_COL32_A_SHIFT);
    // RenderTextClipped takes no colour argument and reads the style's text colour, hence the push
    // around it.
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::RenderTextClipped(ImVec2(bb.Min.x + style.FramePadding.x, bb.Min.y + style.FramePadding.y),
                             ImVec2(bb.Max.x - style.FramePadding.x, bb.Max.y - style.FramePadding.y), label,
                             nullptr, &text, style.ButtonTextAlign, &bb);
    ImGui::PopStyleColor();
    return pressed;
}

// Common path of the plain, frameless and menu buttons. The current look decides between
// look_button and ImGui::Button, and `open` ends up in the log as the selected state.
static bool any_button(GuiHost& host, const char* label, const char* hover_text, bool enabled, bool frameless,
                       bool open, GuiWidgetKind kind) {
    ImGui::BeginDisabled(!enabled);
    const GuiWidgetLook* look = ui_look(host);
    bool clicked = false;
    if (look) {
        clicked = look_button(*look, gui_glyph_text(label), frameless, open);
    } else {
        // Only the resting colour is made transparent; ImGui's hovered and active button colours
        // still apply.
        if (frameless) ImGui::PushStyleColor(ImGuiCol_Button, 0);
        clicked = ImGui::Button(gui_glyph_text(label));
        if (frameless) ImGui::PopStyleColor();
    }
    clicked = clicked && enabled;
    ImGui::EndDisabled();
    show_hover_text(hover_text);
    record(host, kind, visible_label(label), enabled, open, clicked, hover_text);
    return clicked;
}

bool ui_button(GuiHost& host, const char* label, const char* hover_text, bool enabled) {
    return any_button(host, label, hover_text, enabled, false, false, GuiWidgetKind::Button);
}

bool ui_frameless_button(GuiHost& host, const char* label, const char* hover_text, bool enabled) {
    return any_button(host, label, hover_text, enabled, true, false, GuiWidgetKind::Button);
}

// When this returns true the popup has begun and the caller must end it with ImGui::EndPopup. The
// one id, taken from the label in the current window, serves for the query, the opening and the
// begin, so all three mean the same popup.
bool ui_begin_menu_button(GuiHost& host, const char* label, const char* hover_text, bool enabled) {
    ImGuiID popup = ImGui::GetID(label);
    bool open = ImGui::IsPopupOpen(popup, 0);
    if (any_button(host, label, hover_text, enabled, false, open, GuiWidgetKind::Menu)) {
        ImGui::OpenPopupEx(popup);
        // `open` was read before the click, so it is set here to let the popup begin in this same
        // frame.
        open = true;
    }
    if (!open) return false;
    // The button is still the last item here. One spanning (10, 20) to (90, 44) puts the popup's
    // corner at (10, 44), and only when it appears.
    ImVec2 below(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y);
    ImGui::SetNextWindowPos(below, ImGuiCond_Appearing);
    return ImGui::BeginPopupEx(popup, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                          ImGuiWindowFlags_NoSavedSettings);
}

bool ui_begin_combo(GuiHost& host, const char* label, const char* preview, const char* hover_text, bool enabled) {
    // Once open, the current window is the popup and the last item its own, so
    // the frame is measured and asked for hover first.
    ImVec2 at = ImGui::GetCursorScreenPos();
    float width = ImGui::CalcItemWidth(), height = ImGui::GetFrameHeight();
    if (!enabled) ImGui::BeginDisabled();
    bool open = ImGui::BeginCombo(gui_glyph_text(label), gui_glyph_text(preview));
    // A combo disabled while its popup was open still has that popup begun, so it is ended here,
    // inside the disabled block, and the caller is told it is closed.
    if (!enabled) {
        if (open) ImGui::EndCombo();
        ImGui::EndDisabled();
        open = false;
    }
    GuiRect frame{at.x, at.y, at.x + width, at.y + height};
    if (enabled && hover_text && *hover_text &&
        ImGui::IsMouseHoveringRect(ImVec2(frame.x0, frame.y0), ImVec2(frame.x1, frame.y1)) && !open)
        ImGui::SetTooltip("%s", hover_text);
    std::string_view shown = visible_label(label);
    // A combo with no visible label is logged under its preview: "##zoom" showing "100%" becomes
    // "100%". Clicked is set in each frame the list is open, not just the first.
    record(host, GuiWidgetKind::Menu, shown.empty() && preview ? std::string_view(preview) : shown, enabled, open, open,
           hover_text);
    // record() took the last item's rectangle, so the entry it just added gets the measured frame
    // instead.
    if (host.recorder) host.recorder->widgets.back().rect = frame;
    return open;
}

bool ui_selectable(GuiHost& host, const char* label, bool selected, bool enabled, const char* hover_text,
                   float width) {
    const char* shown = gui_glyph_text(label);
    // ImGui stretches a selectable of width zero across the available space; measuring the text
    // keeps it as wide as its label.
    if (width <= 0) width = ImGui::CalcTextSize(shown, nullptr, true).x;
    ImGui::BeginDisabled(!enabled);
    bool clicked = ImGui::Selectable(shown, selected, 0, ImVec2(width, 0)) && enabled;
    ImGui::EndDisabled();
    show_hover_text(hover_text);
    record(host, GuiWidgetKind::Selectable, visible_label(label), enabled, selected, clicked, hover_text);
    return clicked;
}

// ImGui flips *value itself, so the log holds the state after the click. The result tells whether
// it changed in this frame.
bool ui_checkbox(GuiHost& host, const char* label, bool* value, bool enabled, const char* hover_text) {
    ImGui::BeginDisabled(!enabled);
    bool clicked = ImGui::Checkbox(gui_glyph_text(label), value) && enabled;
    ImGui::EndDisabled();
    show_hover_text(hover_text);
    record(host, GuiWidgetKind::Checkbox, visible_label(label), enabled, *value, clicked, hover_text);
    return clicked;
}

// The choice belongs to the caller: on a click the log still shows the `active` passed in, and the
// caller switches it.
bool ui_radio(GuiHost& host, const char* label, bool active, bool enabled, const char* hover_text) {
    ImGui::BeginDisabled(!enabled);
    bool clicked = ImGui::RadioButton(gui_glyph_text(label), active) && enabled;
    ImGui::EndDisabled();
    show_hover_text(hover_text);
    record(host, GuiWidgetKind::Radio, visible_label(label), enabled, active, clicked, hover_text);
    return clicked;
}

// A true result means the caller must call ImGui::EndMenu. Open is logged as clicked too, in each
// frame the menu stays open.
bool ui_begin_menu(GuiHost& host, const char* label, bool enabled) {
    bool open = ImGui::BeginMenu(gui_glyph_text(label), enabled);
    record(host, GuiWidgetKind::Menu, visible_label(label), enabled, open, open, nullptr);
    return open;
}

// `selected` only draws the check mark; the caller flips its own state when this returns true.
bool ui_menu_item(GuiHost& host, const char* label, bool selected, bool enabled, const char* hover_text) {
    bool clicked = ImGui::MenuItem(gui_glyph_text(label), nullptr, selected, enabled);
    show_hover_text(hover_text);
    record(host, GuiWidgetKind::MenuItem, visible_label(label), enabled, selected, clicked, hover_text);
    return clicked;
}

// Text goes out unformatted, so a "%" prints as it is. Colour 0 means the style's text colour.
void ui_label(GuiHost& host, std::string_view text, ImU32 colour) {
    if (colour) ImGui::PushStyleColor(ImGuiCol_Text, colour);
    std::string_view shown = gui_glyph_text(text);
    ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
    if (colour) ImGui::PopStyleColor();
    if (!host.recorder) return;
    record(host, GuiWidgetKind::Label, text, true, false, false, nullptr);
    // ImGui drew this text without the painter, so the paint entry is built by hand, next to the
    // widget entry.
    GuiRecordedPaint p;
    p.kind = GuiPaintKind::Text;
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    p.rect = GuiRect{a.x, a.y, b.x, b.y};
    p.colour = colour ? colour : ImGui::GetColorU32(ImGuiCol_Text);
    p.text = std::string(text);
    host.recorder->paints.push_back(std::move(p));
}

// The position is read before Dummy reserves the space and moves the cursor. Painting adds no
// ImGui item, so Dummy is still the last item for record().
void ui_sized_label(GuiHost& host, std::string_view text, float size, ImU32 colour, const char* hover_text) {
    if (!colour) colour = ImGui::GetColorU32(ImGuiCol_Text);
    ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ui_text_extent(text, size));
    bool hovered = hover_text && ImGui::IsItemHovered();
    if (hovered) ImGui::SetTooltip("%s", hover_text);
    GuiPainter p = ui_window_painter(host);
    ui_paint_text(p, pos, colour, text, size);
    record(host, GuiWidgetKind::Label, text, true, false, false, hover_text);
}

void ui_spinner(GuiHost& host, ImU32 colour) {
    if (!colour) colour = ImGui::GetColorU32(ImGuiCol_Text);
    float h = ImGui::GetTextLineHeight();
    ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(h, h));
    ImVec2 centre(at.x + h * 0.5f, at.y + h * 0.5f);
    // The angle grows by 6 radians a second, about one turn a second. With a line height of 20 the
    // radius is 7.6 and the stroke 2.4; at height 10 the stroke stays at its floor of 1.5.
    float r = h * 0.38f, start = (float)ImGui::GetTime() * 6.0f;
    ImVec2 points[16];
    for (int i = 0; i < 16; i++) {
        // Dividing by 15 rather than 16 makes the last point land on the full 4.7 radians.
        float a = start + (float)i / 15.0f * 4.7f;  // three quarters of a turn
        points[i] = ImVec2(centre.x + ImCos(a) * r, centre.y + ImSin(a) * r);
    }
    GuiPainter p = ui_window_painter(host);
    ui_paint_polyline(p, points, 16, colour, ImMax(1.5f, h * 0.12f));
    record(host, GuiWidgetKind::Label, "(spinner)", true, false, false, nullptr);
    // Asks for another frame in a thirtieth of a second. The request is renewed only while the
    // spinner is drawn, so it ends with it.
    request_repaint_after(*host.repaint, 1.0 / 30.0);
}

// ---- Painter ---------------------------------------------------------------------

GuiPainter ui_window_painter(GuiHost& host) { return GuiPainter{ImGui::GetWindowDrawList(), host.recorder}; }

// This draw list lies over all the windows, for marks that must not be covered or cut off by the
// current one.
GuiPainter ui_foreground_painter(GuiHost& host) {
    return GuiPainter{ImGui::GetForegroundDrawList(), host.recorder};
}

// Null when nothing records. The pointer leads into the growing paints vector, so fill the entry
// in before adding another.
static GuiRecordedPaint* new_paint(GuiPainter& p, GuiPaintKind kind, ImU32 colour, float width) {
    if (!p.recorder) return nullptr;
    p.recorder->paints.emplace_back();
    GuiRecordedPaint& r = p.recorder->paints.back();
    r.kind = kind;
    r.colour = colour;
    r.width = width;
    return &r;
}

void ui_paint_line(GuiPainter& p, ImVec2 a, ImVec2 b, ImU32 colour, float width) {
    p.list->AddLine(a, b, colour, width);
    if (GuiRecordedPaint* r = new_paint(p, GuiPaintKind::Line, colour, width)) r->points = {a, b};
}

// Fewer than two points draw and log nothing. The line stays open, and the points are copied into
// the log, so a local array will do.
void ui_paint_polyline(GuiPainter& p, const ImVec2* points, int count, ImU32 colour, float width) {
    if (count < 2) return;
    p.list->AddPolyline(points, count, colour, ImDrawFlags_None, width);
    if (GuiRecordedPaint* r = new_paint(p, GuiPaintKind::Polyline, colour, width))
        r->points.assign(points, points + count);
}

void ui_paint_rect(GuiPainter& p, const GuiRect& rect, ImU32 colour, float rounding, float width) {
    p.list->AddRect(ImVec2(rect.x0, rect.y0), ImVec2(rect.x1, rect.y1), colour, rounding, 0, width);
    if (GuiRecordedPaint* r = new_paint(p, GuiPaintKind::Rect, colour, width)) r->rect = rect;
}

void ui_paint_filled_rect(GuiPainter& p, const GuiRect& rect, ImU32 colour, float rounding) {
    p.list->AddRectFilled(ImVec2(rect.x0, rect.y0), ImVec2(rect.x1, rect.y1), colour, rounding);
    if (GuiRecordedPaint* r = new_paint(p, GuiPaintKind::FilledRect, colour, 0)) r->rect = rect;
}

void ui_paint_text(GuiPainter& p, ImVec2 pos, ImU32 colour, std::string_view text, float size) {
    ImFont* font = ImGui::GetFont();
    if (size <= 0) size = ImGui::GetFontSize();
    std::string_view shown = gui_glyph_text(text);
    p.list->AddText(font, size, pos, colour, shown.data(), shown.data() + shown.size());
    // The extent is measured only for the log: text 50 by 16 at (10, 20) gives (10, 20) to (60,
    // 36).
    if (GuiRecordedPaint* r = new_paint(p, GuiPaintKind::Text, colour, 0)) {
        ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, shown.data(), shown.data() + shown.size());
        r->rect = GuiRect{pos.x, pos.y, pos.x + extent.x, pos.y + extent.y};
        r->text = std::string(text);
    }
}

// A wrap width of 0 keeps the text on its own lines.
void ui_paint_text_clipped(GuiPainter& p, ImVec2 pos, ImU32 colour, std::string_view text, float size,
                           const GuiRect& clip, float wrap_width) {
    ImFont* font = ImGui::GetFont();
    if (size <= 0) size = ImGui::GetFontSize();
    ImVec4 fine(clip.x0, clip.y0, clip.x1, clip.y1);
    std::string_view shown = gui_glyph_text(text);
    p.list->AddText(font, size, pos, colour, shown.data(), shown.data() + shown.size(), wrap_width, &fine);
    if (GuiRecordedPaint* r = new_paint(p, GuiPaintKind::Text, colour, 0)) {
        ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, wrap_width, shown.data(), shown.data() + shown.size());
        // The logged rectangle is the whole text, not the part inside `clip`: text 200 wide in a
        // clip of 80 is logged as 200.
        r->rect = GuiRect{pos.x, pos.y, pos.x + extent.x, pos.y + extent.y};
        r->text = std::string(text);
    }
}

// Measures the text as the painters draw it, after gui_glyph_text and with the same fallback for a
// size of 0 or less, so pass the size and wrap width that will be painted.
ImVec2 ui_text_extent(std::string_view text, float size, float wrap_width) {
    ImFont* font = ImGui::GetFont();
    if (size <= 0) size = ImGui::GetFontSize();
    std::string_view shown = gui_glyph_text(text);
    return font->CalcTextSizeA(size, FLT_MAX, wrap_width, shown.data(), shown.data() + shown.size());
}
