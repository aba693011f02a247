// ui_kit.cpp: controls over ImGui that report into the recorder, and the painter.
#include "platform/gui/ui_kit.h"

#include <cstring>

void gui_recorder_clear(GuiRecorder& recorder) {
    recorder.widgets.clear();
    recorder.paints.clear();
}

// ---- Controls --------------------------------------------------------------------

static std::string_view visible_label(const char* label) {
    const char* hidden = std::strstr(label, "##");
    return hidden ? std::string_view(label, (size_t)(hidden - label)) : std::string_view(label);
}

static void show_hover_text(const char* hover_text) {
    if (hover_text && *hover_text && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", hover_text);
}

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

void ui_record_item(GuiHost& host, GuiWidgetKind kind, std::string_view label, bool clicked) {
    record(host, kind, label, true, false, clicked, nullptr);
}

bool ui_button(GuiHost& host, const char* label, const char* hover_text, bool enabled) {
    ImGui::BeginDisabled(!enabled);
    bool clicked = ImGui::Button(label) && enabled;
    ImGui::EndDisabled();
    show_hover_text(hover_text);
    record(host, GuiWidgetKind::Button, visible_label(label), enabled, false, clicked, hover_text);
    return clicked;
}

bool ui_selectable(GuiHost& host, const char* label, bool selected, bool enabled, const char* hover_text,
                   float width) {
    if (width <= 0) width = ImGui::CalcTextSize(label, nullptr, true).x;
    ImGui::BeginDisabled(!enabled);
    bool clicked = ImGui::Selectable(label, selected, 0, ImVec2(width, 0)) && enabled;
    ImGui::EndDisabled();
    show_hover_text(hover_text);
    record(host, GuiWidgetKind::Selectable, visible_label(label), enabled, selected, clicked, hover_text);
    return clicked;
}

bool ui_checkbox(GuiHost& host, const char* label, bool* value, bool enabled, const char* hover_text) {
    ImGui::BeginDisabled(!enabled);
    bool clicked = ImGui::Checkbox(label, value) && enabled;
    ImGui::EndDisabled();
    show_hover_text(hover_text);
    record(host, GuiWidgetKind::Checkbox, visible_label(label), enabled, *value, clicked, hover_text);
    return clicked;
}

bool ui_begin_menu(GuiHost& host, const char* label, bool enabled) {
    bool open = ImGui::BeginMenu(label, enabled);
    record(host, GuiWidgetKind::Menu, visible_label(label), enabled, open, open, nullptr);
    return open;
}

bool ui_menu_item(GuiHost& host, const char* label, bool selected, bool enabled, const char* hover_text) {
    bool clicked = ImGui::MenuItem(label, nullptr, selected, enabled);
    show_hover_text(hover_text);
    record(host, GuiWidgetKind::MenuItem, visible_label(label), enabled, selected, clicked, hover_text);
    return clicked;
}

void ui_label(GuiHost& host, std::string_view text, ImU32 colour) {
    if (colour) ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (colour) ImGui::PopStyleColor();
    if (!host.recorder) return;
    record(host, GuiWidgetKind::Label, text, true, false, false, nullptr);
    GuiRecordedPaint p;
    p.kind = GuiPaintKind::Text;
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    p.rect = GuiRect{a.x, a.y, b.x, b.y};
    p.colour = colour ? colour : ImGui::GetColorU32(ImGuiCol_Text);
    p.text = std::string(text);
    host.recorder->paints.push_back(std::move(p));
}

// ---- Painter ---------------------------------------------------------------------

GuiPainter ui_window_painter(GuiHost& host) { return GuiPainter{ImGui::GetWindowDrawList(), host.recorder}; }

GuiPainter ui_foreground_painter(GuiHost& host) {
    return GuiPainter{ImGui::GetForegroundDrawList(), host.recorder};
}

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
    p.list->AddText(font, size, pos, colour, text.data(), text.data() + text.size());
    if (GuiRecordedPaint* r = new_paint(p, GuiPaintKind::Text, colour, 0)) {
        ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
        r->rect = GuiRect{pos.x, pos.y, pos.x + extent.x, pos.y + extent.y};
        r->text = std::string(text);
    }
}

void ui_paint_text_clipped(GuiPainter& p, ImVec2 pos, ImU32 colour, std::string_view text, float size,
                           const GuiRect& clip, float wrap_width) {
    ImFont* font = ImGui::GetFont();
    if (size <= 0) size = ImGui::GetFontSize();
    ImVec4 fine(clip.x0, clip.y0, clip.x1, clip.y1);
    p.list->AddText(font, size, pos, colour, text.data(), text.data() + text.size(), wrap_width, &fine);
    if (GuiRecordedPaint* r = new_paint(p, GuiPaintKind::Text, colour, 0)) {
        ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, wrap_width, text.data(), text.data() + text.size());
        r->rect = GuiRect{pos.x, pos.y, pos.x + extent.x, pos.y + extent.y};
        r->text = std::string(text);
    }
}

ImVec2 ui_text_extent(std::string_view text, float size, float wrap_width) {
    ImFont* font = ImGui::GetFont();
    if (size <= 0) size = ImGui::GetFontSize();
    return font->CalcTextSizeA(size, FLT_MAX, wrap_width, text.data(), text.data() + text.size());
}
