// colour_swatch.cpp: one colour swatch.
#include "ribbon/gui/colour_swatch.h"

#include <cstdio>

#include "platform/gui/ui_kit.h"

// Draws one square colour swatch and reports its click. The button runs first, so the tooltip and
// the outline use this frame's hover state; the colour's own hex text serves as the ImGui ID, the
// recorded name and the tooltip.
bool colour_swatch_button(GuiHost& host, Rgba colour, float size, bool selected) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02X%02X%02X", colour.r, colour.g, colour.b);
    // Read before the button, which moves the cursor on: the painting below is placed from this
    // corner.
    ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::PushID(hex);
    bool clicked = ImGui::InvisibleButton("##swatch", ImVec2(size, size));
    ImGui::PopID();
    bool hovered = ImGui::IsItemHovered();
    ui_record_item(host, GuiWidgetKind::Button, hex, clicked);
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SetTooltip("%s", hex);
    }
    GuiRect r{at.x + 1, at.y + 1, at.x + size - 1, at.y + size - 1};
    GuiPainter p = ui_window_painter(host);
    ui_paint_filled_rect(p, r, IM_COL32(colour.r, colour.g, colour.b, 255), 2);
    ImU32 accent = IM_COL32(0x11, 0x5E, 0x59, 255);
    if (selected)
        ui_paint_rect(p, r, accent, 2, 2.0f);
    else if (hovered)
        ui_paint_rect(p, r, accent, 2, 1.5f);
    else
        ui_paint_rect(p, r, IM_COL32(0xD9, 0xDE, 0xE7, 255), 2, 1.0f);
    return clicked;
}
