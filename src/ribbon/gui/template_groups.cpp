// template_groups.cpp: the Templates tab's groups.
//
// Index:
//   template_style_preset_row   swatch and selectable name of one preset
//   template_style_presets      "My style": the five presets in a column
//   model_template_buttons      "Models": one button per Lua model
//   python_tool_buttons         "Tools (Python)": one button per Python tool
//
// A click only fills the frame's TemplateRequest; the tab runs it after the groups.
#include <cstdio>

#include "macros/macro_templates.h"
#include "platform/gui/ui_kit.h"
#include "ribbon/gui/ribbon_groups.h"

static constexpr float SWATCH_W = 18, SWATCH_H = 12, SWATCH_ROUNDING = 2;
static constexpr ImU32 SWATCH_OUTLINE = IM_COL32(0x66, 0x70, 0x85, 0xFF);

// Leaves the colour's own alpha out, so both halves of a swatch paint fully opaque.
static ImU32 to_imu32(Rgba c) { return IM_COL32(c.r, c.g, c.b, 255); }

// Strips each leading '#', so "#1F4E79" and "1F4E79" reach the colour parser as the same digits.
// `text` must not be null, and the view returned points into the caller's characters.
static std::string_view without_hashes(const char* text) {
    std::string_view s(text);
    while (!s.empty() && s.front() == '#') s.remove_prefix(1);
    return s;
}

// The row is as tall as the larger of the text line and the swatch, and each is centred in that
// height: with an 18 pixel line the swatch starts 3 pixels down and the text at the top. A click
// stores `row` in `template_style`.
void template_style_preset_row(GuiHost& host, const char* accent, const char* fill, uint32_t& template_style,
                               uint32_t row, const TemplateStylePreset& preset) {
    float line = ImGui::GetTextLineHeight();
    float height = line > SWATCH_H ? line : SWATCH_H;
    ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + (height - SWATCH_H) * 0.5f));
    ImGui::Dummy(ImVec2(SWATCH_W, SWATCH_H));  // hovers, never clicks
    // Read before another item is submitted: the rectangle ImGui reports is the last item's.
    GuiRect swatch{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
                   ImGui::GetItemRectMax().y};
    GuiPainter painter = ui_window_painter(host);
    std::optional<Rgba> a = parse_hex_colour(without_hashes(accent));
    std::optional<Rgba> f = parse_hex_colour(without_hashes(fill));
    // Both colours must parse. If either fails, the swatch is an empty outline instead of being
    // half painted.
    if (a && f) {
        float mid = swatch.x0 + SWATCH_W * 0.5f;
        ui_paint_filled_rect(painter, GuiRect{swatch.x0, swatch.y0, mid, swatch.y1}, to_imu32(*a), SWATCH_ROUNDING);
        ui_paint_filled_rect(painter, GuiRect{mid, swatch.y0, swatch.x1, swatch.y1}, to_imu32(*f), SWATCH_ROUNDING);
    } else {
        ui_paint_rect(painter, swatch, SWATCH_OUTLINE, SWATCH_ROUNDING, 1);
    }
    ImGui::SameLine();
    // SameLine returns to the swatch's height, which may lie below the row's top, so the text's
    // height is worked out again from `at.y`.
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, at.y + (height - line) * 0.5f));
    if (ui_selectable(host, preset.name, template_style == row)) template_style = row;
}

// The choice needs no request: a click writes the preset's index straight into the workbook, and
// the row with that index is drawn as selected.
void template_style_presets(GuiHost& host, Workbook& wb, RibbonFrameRequests&) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(5, 4));
    ImGui::BeginGroup();
    for (uint32_t i = 0; i < (uint32_t)TEMPLATE_STYLE_PRESET_COUNT; ++i) {
        const TemplateStylePreset& preset = TEMPLATE_STYLE_PRESETS[i];
        // The index goes on ImGui's ID stack, so the rows do not depend on their names being
        // different.
        ImGui::PushID((int)i);
        template_style_preset_row(host, preset.accent, preset.fill, wb.template_style_preset, i, preset);
        ImGui::PopID();
    }
    ImGui::EndGroup();
    ImGui::PopStyleVar();
}

// Both groups walk the same template list and keep the entries whose `is_python` matches. `first`
// is cleared by a drawn button, not by a skipped entry, so the first button never gets a stray
// SameLine.
static void template_buttons(GuiHost& host, RibbonFrameRequests& requests, bool python, const char* hover) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(5, 4));
    bool first = true;
    for (const MacroTemplate& t : macro_templates()) {
        if (t.is_python != python) continue;
        if (!first) ImGui::SameLine();
        first = false;
        // Names are plain texts; "##" never appears in them.
        char label[96];
        // The name is printed by its length, so it needs no terminating zero. The label holds at
        // most 95 bytes; the request below still takes the full name.
        snprintf(label, sizeof label, "%.*s", (int)t.name.size(), t.name.data());
        if (ui_button(host, label, hover))
            requests.template_request = TemplateRequest{std::string(t.name), python, std::string(t.source)};
    }
    ImGui::PopStyleVar();
}

void model_template_buttons(GuiHost& host, Workbook&, RibbonFrameRequests& requests) {
    template_buttons(host, requests, false,
                     "Build this model into the active sheet as live Excel formulas (one undo step; saves to xlsx)");
}

void python_tool_buttons(GuiHost& host, Workbook&, RibbonFrameRequests& requests) {
    template_buttons(host, requests, true,
                     "Runs as an un-sandboxed Python macro via uv (dependencies are provisioned on first run) and "
                     "writes results back as values");
}
