// colours_apply_group.cpp: the Colours tab's "Apply" group with its Fill and Text
// target buttons and its "Options" switches, and the Home tab's compact "Colours"
// group, which has the same switches.
//
// Index:
//   colour_target_picker        one 66 x 28 target button and its "▾" menu
//   target_picker_menu          arms the target, then the full picker
//   ribbon_colours_apply_group  Fill, Text, "Clear"
//   colour_options_group        "File colours", "Classic picker"
//   home_colours_group          "Cell", "Text", "Clear", "Palette", "Classic", "File colours", standard row
#include <imgui.h>

#include "model/range_edit.h"
#include "platform/gui/ui_kit.h"
#include "ribbon/colour_pick.h"
#include "ribbon/colour_target_button.h"
#include "ribbon/gui/colour_pickers.h"
#include "ribbon/gui/colour_swatches.h"
#include "ribbon/gui/ribbon_groups.h"

// Draws the controls that choose what a colour applies to, fill or text, and the switches for how
// colours are shown and picked. The workbook holds the shared state: armed_colour_target says
// which of the two the pickers, the standard row and the clear buttons work on, and classic_picker
// says which dropdown opens. The target buttons apply the colour on their face directly, while
// their menus arm the target first and then draw a picker. The Home group changes the same fields
// as the Colours tab, so the two tabs stay in step without any copying.
static ImU32 col(uint32_t rgb, uint8_t alpha = 255) {
    return IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, alpha);
}
static ImU32 col(Rgba c) { return IM_COL32(c.r, c.g, c.b, 255); }

static constexpr float TARGET_W = 66, TARGET_H = 28;
static constexpr float GLYPH_SIZE = 14, TARGET_LABEL_SIZE = 12.5f;
static constexpr uint8_t TARGET_REST_ALPHA = 140;

static const char* const FILE_COLOURS_HOVER =
    "Show the workbook's imported font and fill colours. Untick for a plain grid (layout, sizes and bold stay).";

// ---- Target buttons ---------------------------------------------------------------------

static void target_picker_menu(GuiHost& host, Workbook& wb, ColourTarget target) {
    // The pickers take no target and work on the armed one, so it must be set before either is
    // drawn. This runs in each frame the menu is open, which keeps the target armed for as long as
    // it shows.
    wb.armed_colour_target = target;
    if (wb.classic_picker) classic_colour_picker(host, wb);
    else colour_picker_popup(host, wb);
}

static void colour_target_picker(GuiHost& host, Workbook& wb, ColourTarget target) {
    bool text = target == ColourTarget::Text;
    // Both targets use "##target" and the same arrow label, so this ID keeps their buttons and
    // menus apart. It has to stay pushed until the menu is done.
    ImGui::PushID(text ? "##text_target" : "##fill_target");
    Rgba shown = target_button_colour(wb, target);
    // Read before the click and the menu below are handled, so a target armed there is painted as
    // armed from the next frame on.
    bool armed = wb.armed_colour_target == target;
    bool clicked = ImGui::InvisibleButton("##target", ImVec2(TARGET_W, TARGET_H));
    bool hovered = ImGui::IsItemHovered();
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    char hover[160];
    target_button_hover(target, shown, hover, sizeof hover);
    const char* label = text ? "Text" : "Fill";
    ui_record_item(host, GuiWidgetKind::Button, label, clicked, armed, hover);

    GuiPainter p = ui_window_painter(host);
    const RibbonColours& rc = ribbon_colours(wb.canvas_style.theme);
    GuiRect area{a.x, a.y, b.x, b.y};
    // The armed look takes no notice of hover; the hover fill appears on the unarmed target alone.
    if (armed) {
        ui_paint_filled_rect(p, area, col(rc.pressed_fill), 4);
        ui_paint_rect(p, area, col(rc.accent), 4, 1.5f);
    } else {
        if (hovered) ui_paint_filled_rect(p, area, col(rc.hover_fill), 4);
        ui_paint_rect(p, area, col(rc.border, TARGET_REST_ALPHA), 4, 1.0f);
    }
    if (text) {
        ImVec2 glyph = ui_text_extent("A", GLYPH_SIZE);
        // Centres the letter on x + 14, the middle of the bar that runs from 6 to 22, and ends it
        // 9 px above the bottom edge, 2 px clear of the bar.
        ui_paint_text(p, ImVec2(a.x + 14 - glyph.x * 0.5f, b.y - 9 - glyph.y), col(rc.text), "A", GLYPH_SIZE);
    } else {
        GuiRect square{a.x + 6, a.y + 3, a.x + 22, b.y - 9};
        ui_paint_filled_rect(p, square, col(shown), 2);
        ui_paint_rect(p, square, col(rc.border), 2, 1.0f);
    }
    // The bar shows the target's colour under both glyphs. In a 28 px button it covers y 21 to 25,
    // below the fill square, which ends at 19.
    GuiRect bar{a.x + 6, b.y - 7, a.x + 22, b.y - 3};
    ui_paint_filled_rect(p, bar, col(shown), 1);
    ui_paint_rect(p, bar, col(rc.border), 1, 0.5f);
    ImVec2 extent = ui_text_extent(label, TARGET_LABEL_SIZE);
    ui_paint_text(p, ImVec2(a.x + 29, (a.y + b.y) * 0.5f - extent.y * 0.5f),
                  col(armed ? rc.accent_text : rc.text), label, TARGET_LABEL_SIZE);
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SetTooltip("%s", hover);
    }
    // Names its own target, so the click works on this button's side whichever target was armed
    // before. The colour is the one painted above, read once at the top.
    if (clicked) pick_colour(wb, target, shown);

    ImGui::SameLine(0, 2);
    // True while the popup is open, not just on the click; EndPopup belongs inside this branch and
    // must not run when it is closed.
    if (ui_begin_menu_button(host, "\xE2\x96\xBE", "Full colour picker for this target")) {
        target_picker_menu(host, wb, target);
        ImGui::EndPopup();
    }
    ImGui::PopID();
}

void ribbon_colours_apply_group(GuiHost& host, Workbook& wb, RibbonFrameRequests&) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(5, 4));
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3, 4));
    colour_target_picker(host, wb, ColourTarget::Fill);
    colour_target_picker(host, wb, ColourTarget::Text);
    // Takes no target of its own: what is removed depends on which of the two buttons is armed.
    if (ui_button(host, "Clear", "Remove the armed target's colour from the selection"))
        remove_selection_colour_undoable(wb);
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    ImGui::PopStyleVar();
}

// ---- Switches --------------------------------------------------------------------------

void colour_options_group(GuiHost& host, Workbook& wb, RibbonFrameRequests&) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(5, 4));
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 6));
    // The check boxes write straight into the workbook's fields, so there is no result to handle
    // here.
    ui_checkbox(host, "File colours", &wb.canvas_style.file_colours, true, FILE_COLOURS_HOVER);
    // target_picker_menu reads this field each time it draws, so the next menu frame already has
    // the other picker.
    ui_checkbox(host, "Classic picker", &wb.classic_picker, true,
                "Use the classic Tessarolune picker in the Fill/Text dropdowns instead of the Excel-style palette");
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    ImGui::PopStyleVar();
}

// ---- Home "Colours" ---------------------------------------------------------------------

void home_colours_group(GuiHost& host, Workbook& wb, RibbonFrameRequests&) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(5, 4));
    ImGui::BeginGroup();
    // "Cell" and "Text" only arm; the swatches and pickers apply.
    if (ui_selectable(host, "Cell", wb.armed_colour_target == ColourTarget::Fill, true, "Apply colour to cell fill"))
        wb.armed_colour_target = ColourTarget::Fill;
    ImGui::SameLine();
    // Handled before the standard row at the end, so the row's mark and picks use a newly armed
    // target within the same frame.
    if (ui_selectable(host, "Text", wb.armed_colour_target == ColourTarget::Text, true, "Apply colour to text"))
        wb.armed_colour_target = ColourTarget::Text;
    ImGui::SameLine();
    if (ui_button(host, "Clear", "Clear colour for the active target")) remove_selection_colour_undoable(wb);
    ImGui::SameLine();
    // Unlike the target buttons' menus, this one keeps the armed target.
    if (ui_begin_menu_button(host, "Palette")) {
        palette_picker_menu(host, wb);
        ImGui::EndPopup();
    }
    ImGui::SameLine();
    ui_checkbox(host, "Classic", &wb.classic_picker, true,
                "Toggle between the Excel-style palette and the classic Tessarolune palette");
    ImGui::SameLine();
    ui_checkbox(host, "File colours", &wb.canvas_style.file_colours, true, FILE_COLOURS_HOVER);
    // No SameLine comes before it, so the swatches start a second line under the buttons, inside
    // the same group.
    standard_colour_row(wb, host, 16);
    ImGui::EndGroup();
    ImGui::PopStyleVar();
}
