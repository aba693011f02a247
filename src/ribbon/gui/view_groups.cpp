// view_groups.cpp: the View tab's groups "Theme", "Canvas", "Grid", the two
// "Performance" groups, "Templates" and "Bloomberg", the memory/speed menu, and
// what they install into the window: the canvas look and the profile's GUI part.
//
// Index:
//   helpers               colours between Rgba, ImU32 and float[4]
//   apply_canvas_style    the visuals from a tab's canvas style
//   theme, canvas, grid   ui_theme_group, canvas_colours_group, grid_lines_group
//   toggles               frame_meter_toggle, templates_tab_toggle, bloomberg_tab_toggle
//   memory menu           draw_level_meter, perf_profile_meters, perf_profile_menu,
//                         memory_mode_menu, apply_perf_profile_to_gui
#include <cmath>
#include <cstdio>
#include <string>

#include "grid/grid_colours.h"
#include "platform/gui/ui_kit.h"
#include "platform/gui/ui_layout.h"
#include "ribbon/gui/perf_profile_gui.h"
#include "ribbon/gui/ribbon_groups.h"
#include "ribbon/gui/view_groups.h"
#include "ribbon/view_settings.h"

// ---- Helpers ------------------------------------------------------------------------

static ImU32 col(uint32_t rgb) { return IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, 255); }

// Bytes 0 to 255 become ImGui's 0 to 1 floats: 51 gives 0.2.
static ImVec4 vec_of(const Rgba& c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f); }

// The way back from a float to a byte, rounding to the nearest: 0.5 gives 127.5 and so 128. The
// first test is written as "not above zero" because each comparison with NaN is false, which sends
// NaN to 0. Out-of-range values are settled before the cast, which could not hold them.
static uint8_t channel_of(float v) {
    // The picker may hand back anything, NaN included.
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    return (uint8_t)std::lround(v * 255.0f);
}

// ---- Canvas look ----------------------------------------------------------------------

void apply_canvas_style(GuiHost&, Workbook& wb) {
    // Compares with the copy stored at the end of this function, so calls with an unchanged style
    // return here.
    if (!canvas_style_needs_install(wb.applied_canvas_style, wb.canvas_style)) return;
    const CanvasStyle& cs = wb.canvas_style;
    ImGuiStyle& style = ImGui::GetStyle();
    // The stock palette goes in first because it rewrites the whole colour table; the workbook's
    // own colours set before it would be lost.
    if (ui_theme_info(cs.theme).dark_base)
        ImGui::StyleColorsDark(&style);
    else
        ImGui::StyleColorsLight(&style);
    style.Colors[ImGuiCol_WindowBg] = vec_of(cs.background);
    style.Colors[ImGuiCol_TableRowBgAlt] = vec_of(canvas_stripe_colour(cs));
    // On a dark base weak texts readable on the bars.
    const UiThemeInfo& theme = ui_theme_info(cs.theme);
    // A light base keeps the stock weak text. Since the palette was just reset, nothing of an
    // earlier dark theme stays behind.
    if (theme.dark_base) style.Colors[ImGuiCol_TextDisabled] = vec_of(theme.weak_text);
    // Stored after the install, so that the next call finds the two styles equal.
    wb.applied_canvas_style = cs;
}

// ---- Theme, canvas, grid ----------------------------------------------------------------

void ui_theme_group(GuiHost& host, Workbook& wb, RibbonFrameRequests&) {
    // A reference into the workbook: a choice here changes the stored style, and
    // apply_canvas_style finds the difference the next time it compares.
    CanvasStyle& cs = wb.canvas_style;
    ImGui::SetNextItemWidth(104);
    if (ui_begin_combo(host, "##ui_theme", ui_theme_info(cs.theme).name)) {
        // The loop value is both the stored theme and the index into UI_THEMES, so the table's
        // order must follow the theme numbers.
        for (UiTheme t = 0; t < 4; t++)
            if (ui_selectable(host, UI_THEMES[t].name, cs.theme == t, true, nullptr, 0)) choose_ui_theme(cs, t);
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    if (ui_button(host, "Reset")) reset_canvas_style(cs);
}

// The picker edits a float copy. The bytes are written back when it reports a change, so an
// untouched colour is not converted at all.
static void colour_button(GuiHost& host, const char* id, const char* label, Rgba& colour) {
    float v[4] = {colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, colour.a / 255.0f};
    // Opacity is edited too; zero opacity keeps its colour (an additive colour).
    ImGuiColorEditFlags flags = ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel |
                                ImGuiColorEditFlags_AlphaBar | ImGuiColorEditFlags_AlphaPreviewHalf;
    if (ImGui::ColorEdit4(id, v, flags)) colour = Rgba{channel_of(v[0]), channel_of(v[1]), channel_of(v[2]), channel_of(v[3])};
    // The colour button comes straight from ImGui and not from a ui_ helper, so it is recorded
    // here by hand, under the same id.
    ui_record_item(host, GuiWidgetKind::Button, id, false);
    ImGui::SameLine();
    ui_label(host, label);
}

void canvas_colours_group(GuiHost& host, Workbook& wb, RibbonFrameRequests&) {
    colour_button(host, "##canvas_background", "Background", wb.canvas_style.background);
    ImGui::SameLine(0, 8);
    colour_button(host, "##canvas_grid", "Grid", wb.canvas_style.grid);
}

void grid_lines_group(GuiHost& host, Workbook& wb, RibbonFrameRequests&) {
    CanvasStyle& cs = wb.canvas_style;
    ImGui::SetNextItemWidth(92);
    if (ui_begin_combo(host, "##grid_lines", grid_line_style_name(cs.grid_line_style))) {
        // The index is what gets stored, so reordering GRID_LINE_STYLE_NAMES would change what a
        // stored number means.
        for (uint8_t s = 0; s < GRID_LINE_STYLE_COUNT; s++)
            if (ui_selectable(host, GRID_LINE_STYLE_NAMES[s], cs.grid_line_style == s, true, nullptr, 0))
                cs.grid_line_style = s;
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    ui_checkbox(host, "Striped", &cs.striped_rows);
}

// ---- Toggles --------------------------------------------------------------------------

void frame_meter_toggle(GuiHost& host, Workbook& wb, RibbonFrameRequests&) {
    ui_checkbox(host, "Meter", &wb.frame_timing.meter_on, true,
                "Show frame timing and force continuous repaint while visible.");
}

// The workbook stores "hidden" while the checkbox shows "shown", so the checkbox works on an
// inverted local. The change goes through set_ribbon_tab_shown, which also receives the current
// tab, and not straight into `hidden`.
static void tab_toggle(GuiHost& host, Workbook& wb, const char* label, const char* hover, bool& hidden,
                       RibbonTab which) {
    bool shown = !hidden;
    if (ui_checkbox(host, label, &shown, true, hover)) set_ribbon_tab_shown(hidden, wb.ribbon_tab, which, shown);
}

void templates_tab_toggle(GuiHost& host, Workbook& wb, RibbonFrameRequests&) {
    tab_toggle(host, wb, "Templates ribbon", "Show or hide the Templates tab", wb.templates_tab_hidden,
               RIBBON_TAB_TEMPLATES);
}

void bloomberg_tab_toggle(GuiHost& host, Workbook& wb, RibbonFrameRequests&) {
    tab_toggle(host, wb, "Bloomberg ribbon", "Show or hide the Bloomberg tab", wb.bloomberg_tab_hidden,
               RIBBON_TAB_BLOOMBERG);
}

// ---- Memory menu ------------------------------------------------------------------------

static constexpr float MENU_WIDTH = 340;
static constexpr uint32_t METER_UNLIT = 0xE4E7EC;  // the stock light look's resting widget fill

void draw_level_meter(GuiHost& host, const char* label, int level, uint32_t colour) {
    gui_push_text_style(host, GuiTextStyle::Small);
    ui_label(host, label);
    gui_pop_text_style(host);
    ImGui::SameLine();
    ImVec2 at = ImGui::GetCursorScreenPos();
    // SameLine submits no item, so this is still the label's height.
    float label_h = ImGui::GetItemRectSize().y;
    // Centres the 9 pixel segments on the label: a 15 pixel label moves them down 3. A label lower
    // than 9 leaves them where they are, not above the line.
    at.y += std::fmax((label_h - 9) * 0.5f, 0.0f);
    ImGui::SetCursorScreenPos(at);
    // Painting does not move the layout cursor, so this reserves the meter's area for what
    // follows.
    ImGui::Dummy(ImVec2(55, 9));
    GuiPainter p = ui_window_painter(host);
    for (int i = 0; i < 5; i++) {
        // Segments start 11 apart and are 9 wide, leaving gaps of 2: the last runs from 44 to 53,
        // inside the 55 reserved.
        GuiRect seg{at.x + 11.0f * i, at.y, at.x + 11.0f * i + 9, at.y + 9};
        ui_paint_filled_rect(p, seg, col(level_meter_segment_lit(level, i) ? colour : METER_UNLIT), 2);
    }
}

void perf_profile_meters(GuiHost& host, PerfProfile profile) {
    PerfMeterLevels levels = perf_profile_meter_levels(profile);
    draw_level_meter(host, "Speed", levels.speed, PERF_SPEED_COLOUR);
    ImGui::SameLine(0, 12);
    draw_level_meter(host, "RAM saved", levels.ram_saved, PERF_RAM_COLOUR);
}

// The order on screen, spelled out so that it does not rest on the enum's values. The loop and the
// separator test in perf_profile_menu count on four entries.
static const PerfProfile MENU_ORDER[4] = {PerfProfile::MaxSpeed, PerfProfile::Balanced, PerfProfile::LowMemory,
                                          PerfProfile::MinMemory};

// Draws the blocks and reports a click through `chosen`, which is left untouched otherwise.
// Nothing is applied here; memory_mode_menu does that once the popup has ended.
void perf_profile_menu(GuiHost& host, PerfProfile current, std::optional<PerfProfile>& chosen) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + MENU_WIDTH);
    ImU32 weak = ImGui::GetColorU32(ImGuiCol_TextDisabled);
    for (int i = 0; i < 4; i++) {
        PerfProfile p = MENU_ORDER[i];
        ImGui::PushID(i);
        ImGui::BeginGroup();
        std::string_view name = perf_profile_name(p);
        char label[64];
        std::snprintf(label, sizeof label, "%.*s", (int)name.size(), name.data());
        if (ui_selectable(host, label, p == current, true, nullptr, MENU_WIDTH)) {
            chosen = p;
            // This marks the popup for closing but does not leave the function: the remaining
            // blocks are still drawn, and the group, ID and wrap position are still popped.
            ImGui::CloseCurrentPopup();
        }
        perf_profile_meters(host, p);
        ui_label(host, perf_profile_description(p), weak);
        ImGui::EndGroup();
        ImGui::PopID();
        if (i < 3) {
            // The spacer and the item spacing after it add up to 6 pixels: with a spacing of 4 it
            // is 2 high.
            ImGui::Dummy(ImVec2(0, 6 - ImGui::GetStyle().ItemSpacing.y));
            ImGui::Separator();
            ImGui::Dummy(ImVec2(0, 6 - ImGui::GetStyle().ItemSpacing.y));
        }
    }
    ImGui::Dummy(ImVec2(0, 4));
    ui_label(host,
             "Open mode applies to the next file you open; cache trimming applies whenever a tab goes to the "
             "background.",
             weak);
    ImGui::PopTextWrapPos();
}

void memory_mode_menu(GuiHost& host, Workbook& wb, RibbonFrameRequests&) {
    std::string_view name = perf_profile_name(wb.perf_profile);
    char label[80];
    std::snprintf(label, sizeof label, "⚡ %.*s##memory_mode", (int)name.size(), name.data());
    // A closed menu returns without EndPopup, which may be called after a successful begin and not
    // otherwise.
    if (!ui_begin_menu_button(host, label, "Choose how Tessarolune trades memory for speed.")) return;
    // Filled while the popup is drawn and acted on after EndPopup, so the style does not change
    // halfway through the menu.
    std::optional<PerfProfile> chosen;
    perf_profile_menu(host, wb.perf_profile, chosen);
    ImGui::EndPopup();
    if (!chosen) return;
    // The current one too: its GUI part is applied again.
    wb.perf_profile = *chosen;
    apply_perf_profile_to_gui(*chosen, host);
}

// MaxSpeed and Balanced keep texture data, animations and smooth edges. LowMemory drops the
// texture data and sets the animation time to 0; MinMemory also turns anti-aliasing off. Each
// setting is written on every call, so going back to a faster profile restores them. The palette
// calls in apply_canvas_style touch colours alone, so the two functions can run in either order.
void apply_perf_profile_to_gui(PerfProfile profile, GuiHost& host) {
    bool low = profile == PerfProfile::LowMemory || profile == PerfProfile::MinMemory;
    host.drop_texture_data = low;
    gui_set_animation_time(host, low ? 0.0f : GUI_STANDARD_ANIMATION_TIME);
    ImGuiStyle& style = ImGui::GetStyle();
    bool smooth = profile != PerfProfile::MinMemory;
    style.AntiAliasedLines = smooth;
    style.AntiAliasedLinesUseTex = smooth;
    style.AntiAliasedFill = smooth;
}
