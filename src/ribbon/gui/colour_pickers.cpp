// colour_pickers.cpp: the Excel-style and classic colour dropdowns and the
// keyboard colour popup's content. Their tables and key rules are
// ribbon/picker_colours.h's.
//
// Index:
//   picker_swatch_cell, close_whole_menu
//   high_contrast_toggle, picker_automatic_row, picker rows, more_colours_editor
//   colour_picker_popup
//   classic_more_colours_row, classic_colour_picker, palette_picker_menu
//   keyboard_colour_popup
#include "ribbon/gui/colour_pickers.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <optional>

#include "model/format/cell_style.h"
#include "model/range_edit.h"
#include "platform/gui/ui_kit.h"
#include "platform/gui/ui_layout.h"
#include "ribbon/colour_pick.h"
#include "ribbon/colour_tables.h"
#include "ribbon/gui/colour_swatches.h"
#include "ribbon/gui/ribbon_frame.h"
#include "ribbon/picker_colours.h"

// Splits 0xRRGGBB into bytes: 0xF27E1F becomes 242, 126, 31, with full alpha.
static ImU32 col(uint32_t rgb) { return IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, 255); }
// The colour's own alpha is ignored, so swatches are painted solid.
static ImU32 col(Rgba c) { return IM_COL32(c.r, c.g, c.b, 255); }

static constexpr uint32_t FRAME_GREY = 0xB0B0B0, ORANGE = 0xF27E1F;

// ---- Swatch cell --------------------------------------------------------------------------

bool picker_swatch_cell(GuiHost& host, Rgba colour, float size, bool selected) {
    // Holds the seven characters and the terminating zero. The same text is the tooltip and the
    // recorded item's name.
    char hex[8];
    colour_hex_text(colour, hex);
    // The id is the same for every swatch, so callers that draw several must push an id of their
    // own around each one, or the swatches would collide.
    bool clicked = ImGui::InvisibleButton("##picker_swatch", ImVec2(size, size));
    bool hovered = ImGui::IsItemHovered();
    // These calls refer to the last submitted item, so they must stay ahead of any other widget.
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    GuiRect r{a.x, a.y, b.x, b.y};
    GuiPainter p = ui_window_painter(host);
    ui_paint_filled_rect(p, r, col(colour), 0);
    ui_paint_rect(p, r, col(FRAME_GREY), 0, 1.0f);
    // A selected swatch gets a black line one pixel inside the orange frame. It already has the
    // orange frame that hovering adds, so the hover case is only an else.
    if (selected) {
        ui_paint_rect(p, GuiRect{r.x0 + 1, r.y0 + 1, r.x1 - 1, r.y1 - 1}, col(0x000000), 0, 1.0f);
        ui_paint_rect(p, r, col(ORANGE), 0, 2.0f);
    } else if (hovered) {
        ui_paint_rect(p, r, col(ORANGE), 0, 2.0f);
    }
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SetTooltip("%s", hex);
    }
    ui_record_item(host, GuiWidgetKind::Button, hex, clicked, selected, hex);
    return clicked;
}

// The dropdowns sit in menus and submenus: a pick closes all of them.
static void close_whole_menu() {
    // Level 0 is the outermost popup, so closing to it also ends every submenu above it. The size
    // test skips the call when no popup is open, since there would be no level 0 to close.
    if (GImGui->OpenPopupStack.Size > 0) ImGui::ClosePopupToLevel(0, true);
}

static void strong_label(GuiHost& host, const char* text) {
    gui_push_text_style(host, GuiTextStyle::Strong);
    ui_label(host, text);
    gui_pop_text_style(host);
}

static void section_separator() {
    ImGui::Dummy(ImVec2(0, 2));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 2));
}

static Rgba opaque_of(const float f[4]) {
    // Clamping comes first so the product stays within 0 to 255; lround then rounds to nearest, so
    // 0.5 becomes 127.5 and then 128. The fourth float is not read.
    auto channel = [](float v) { return (uint8_t)std::lround(ImClamp(v, 0.0f, 1.0f) * 255.0f); };
    return Rgba{channel(f[0]), channel(f[1]), channel(f[2]), 255};
}

// ---- Excel-style parts --------------------------------------------------------------------

static void high_contrast_toggle(GuiHost& host, bool& flag) {
    ui_label(host, "High-contrast only");
    ImGui::SameLine();
    // The content region is relative to the window, so the window position is added to get the
    // screen coordinates used below.
    float right = ImGui::GetWindowContentRegionMax().x + ImGui::GetWindowPos().x;
    ImVec2 at = ImGui::GetCursorScreenPos();
    // Places the 32-pixel switch against the right edge. In a narrow window the larger x wins,
    // which keeps it from overlapping the label.
    ImGui::SetCursorScreenPos(ImVec2(ImMax(at.x, right - 32), at.y));
    bool clicked = ImGui::InvisibleButton("##high_contrast", ImVec2(32, 18));
    // Flipped before recording and animating, so both see the new value in the frame of the click.
    if (clicked) flag = !flag;
    ui_record_item(host, GuiWidgetKind::Checkbox, "##high_contrast", clicked, flag);
    float t = ui_animate_bool(host, ImGui::GetItemID(), flag);
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    // Blends one channel between its off value at t = 0 and its on value at t = 1. The track runs
    // from grey 196, 196, 196 to 242, 126, 31, the same orange as the swatch frames.
    auto mix = [t](float off, float on) {
        return (uint8_t)ImClamp(std::round(off * (1 - t) + on * t), 0.0f, 255.0f);
    };
    Rgba track{mix(196, 242), mix(196, 126), mix(196, 31), 255};
    GuiPainter p = ui_window_painter(host);
    ui_paint_filled_rect(p, GuiRect{a.x, a.y, b.x, b.y}, col(track), 9);
    // The knob's centre stays 9 pixels from either end, so on the 32-pixel track it travels from x
    // = 9 to x = 23.
    float cx = (a.x + 9) * (1 - t) + (b.x - 9) * t;
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(cx, (a.y + b.y) * 0.5f), 7, IM_COL32_WHITE);
}

static void picker_automatic_row(GuiHost& host, Workbook& wb, Rgba automatic) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 4));
    bool clicked = picker_swatch_cell(host, automatic, 16, false);
    ImGui::SameLine();
    // The button call must stand on the left of the ||. The other way round, a click on the swatch
    // would short-circuit it and the button would not be drawn in that frame.
    clicked = ui_button(host, "Automatic") || clicked;
    ImGui::PopStyleVar();
    if (clicked) {
        // Automatic removes the colour instead of setting the one shown in the swatch, so this row
        // neither records nor arms a colour.
        remove_selection_colour_undoable(wb);
        close_whole_menu();
    }
}

// Draws one row of ten swatches; colours must point to at least ten entries. picked is written
// only on a click, so several rows can share one variable and an earlier click survives the rows
// drawn after it.
static void picker_row(GuiHost& host, const Rgba* colours, std::optional<Rgba> current, std::optional<Rgba>& picked) {
    for (int i = 0; i < 10; i++) {
        if (i > 0) ImGui::SameLine();
        ImGui::PushID(i);
        if (picker_swatch_cell(host, colours[i], 22, current && *current == colours[i])) picked = colours[i];
        ImGui::PopID();
    }
}

// The toolkit's colour edit on `start`; a change arms it; "Apply" picks.
static void colour_editor_row(GuiHost& host, Workbook& wb, Rgba start, ImGuiColorEditFlags flags) {
    // The floats are rebuilt from start in each frame. An edit lasts only because the change is
    // armed below and the callers prefer the armed colour when they choose the next start.
    float f[4] = {start.r / 255.0f, start.g / 255.0f, start.b / 255.0f, 1.0f};
    bool changed = ImGui::ColorEdit4("##more_colours", f, flags);
    ui_record_item(host, GuiWidgetKind::Button, "##more_colours", changed);
    Rgba edited = opaque_of(f);
    if (changed) set_armed_colour(wb, edited);
    ImGui::SameLine();
    if (ui_button(host, "Apply")) {
        // The change may have been made frames ago, so the armed colour is taken; edited serves
        // when nothing is armed.
        pick_colour(wb, armed_colour(wb).value_or(edited));
        close_whole_menu();
    }
}

static void more_colours_editor(GuiHost& host, Workbook& wb, std::optional<Rgba> current, Rgba automatic) {
    // The armed colour comes first so that an edit in progress is not reset to the cell's colour.
    Rgba start = armed_colour(wb) ? *armed_colour(wb) : current ? *current : automatic;
    colour_editor_row(host, wb, start, ImGuiColorEditFlags_NoInputs);
}

void colour_picker_popup(GuiHost& host, Workbook& wb) {
    // An item without height that sets the dropdown's least content width. Ten 22-pixel swatches
    // with nine gaps of 5 take 265 of the 281 pixels.
    ImGui::Dummy(ImVec2(281, 0));
    high_contrast_toggle(host, wb.high_contrast_only);
    section_separator();
    Rgba automatic = picker_automatic_colour(wb.armed_colour_target);
    picker_automatic_row(host, wb, automatic);
    section_separator();
    std::optional<Rgba> current = cursor_cell_colour(wb, wb.armed_colour_target);
    // Collects a click from the theme rows or the standard row. It is acted on only after
    // everything is drawn, so the pushed styles and ids are balanced before the menus close.
    std::optional<Rgba> picked;
    strong_label(host, "Theme Colors");
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(5, 5));
    // The section, row and column ids together make each swatch unique; without them the theme
    // rows and the standard row would share ids.
    ImGui::PushID("##theme");
    for (int row = 0; row < 6; row++) {
        ImGui::PushID(row);
        picker_row(host, PICKER_THEME_GRID[row], current, picked);
        ImGui::PopID();
        if (row == 0) ImGui::Dummy(ImVec2(0, 2));
    }
    ImGui::PopID();
    ImGui::PopStyleVar();
    section_separator();
    strong_label(host, "Standard Colors");
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(5, 5));
    ImGui::PushID("##standard");
    picker_row(host, PICKER_STANDARD_COLOURS, current, picked);
    ImGui::PopID();
    ImGui::PopStyleVar();
    section_separator();
    if (ui_begin_menu(host, "\xF0\x9F\x8E\xA8  More Colors\xE2\x80\xA6")) {
        // Runs only while the submenu is open, and EndMenu belongs to that case alone.
        more_colours_editor(host, wb, current, automatic);
        ImGui::EndMenu();
    }
    if (picked) {
        pick_colour(wb, *picked);
        close_whole_menu();
    }
}

// ---- Classic ------------------------------------------------------------------------------

static void classic_more_colours_row(GuiHost& host, Workbook& wb) {
    std::optional<Rgba> start = armed_colour(wb);
    // Same order as in more_colours_editor, armed before cell colour, but with this picker's own
    // fallback for each target.
    if (!start) start = cursor_cell_colour(wb, wb.armed_colour_target);
    if (!start) start = wb.armed_colour_target == ColourTarget::Text ? Rgba{0x1F, 0x29, 0x37, 255} : Rgba{255, 255, 255, 255};
    colour_editor_row(host, wb, *start, ImGuiColorEditFlags_NoInputs);
}

void classic_colour_picker(GuiHost& host, Workbook& wb) {
    ImGui::Dummy(ImVec2(286, 0));
    // Only the label depends on the target; both wordings run the same removal.
    if (ui_button(host, wb.armed_colour_target == ColourTarget::Text ? "Automatic" : "No fill")) {
        remove_selection_colour_undoable(wb);
        close_whole_menu();
    }
    section_separator();
    strong_label(host, "Theme Colors");
    // The grid and the standard row are given the workbook and hand nothing back, so unlike
    // colour_picker_popup there is no picked colour to apply here.
    theme_colour_grid(wb, host, 20);
    section_separator();
    strong_label(host, "Standard Colors");
    standard_colour_row(wb, host, 20);
    section_separator();
    strong_label(host, "More Colors");
    classic_more_colours_row(host, wb);
}

void palette_picker_menu(GuiHost& host, Workbook& wb) {
    // The setting is read on each call, so switching it changes the picker the next time the menu
    // is drawn.
    if (wb.classic_picker) classic_colour_picker(host, wb);
    else colour_picker_popup(host, wb);
}

// ---- Keyboard colour popup ----------------------------------------------------------------

static ColourPopupKeys popup_keys(const GuiHost& host) {
    ColourPopupKeys k;
    k.escape = gui_key_pressed(host, GuiKey::Escape);
    // The main and the keypad Enter count as one key, as do Delete and Backspace below.
    k.enter = gui_key_pressed(host, GuiKey::Enter) || gui_key_pressed(host, GuiKey::KeypadEnter);
    k.remove = gui_key_pressed(host, GuiKey::Delete) || gui_key_pressed(host, GuiKey::Backspace);
    k.up = gui_key_pressed(host, GuiKey::Up);
    k.down = gui_key_pressed(host, GuiKey::Down);
    k.left = gui_key_pressed(host, GuiKey::Left);
    k.right = gui_key_pressed(host, GuiKey::Right);
    return k;
}

ColourPopupReport keyboard_colour_popup(Workbook& wb, ColourTarget target, GuiHost& host) {
    ColourPopupReport report;
    // Keys are handled before anything is drawn. Close, Remove and Apply return at once, so the
    // popup has no content in that frame. The outcome is only reported: removing or applying the
    // colour on the selection is left to the caller.
    ColourPopupAction keys = colour_popup_keys(wb, popup_keys(host));
    switch (keys.kind) {
    case ColourPopupAction::Kind::Close: report.kind = ColourPopupReport::Kind::Closed; return report;
    case ColourPopupAction::Kind::Remove: report.kind = ColourPopupReport::Kind::Remove; return report;
    case ColourPopupAction::Kind::Apply:
        report.kind = ColourPopupReport::Kind::Apply;
        report.rgb = keys.colour;
        return report;
    case ColourPopupAction::Kind::None: break;
    }

    gui_push_text_style(host, GuiTextStyle::Small);
    ui_label(host, "Arrows move \xC2\xB7 Enter applies \xC2\xB7 Esc closes", ImGui::GetColorU32(ImGuiCol_TextDisabled));
    gui_pop_text_style(host);
    ImGui::Separator();
    if (ui_button(host, target == ColourTarget::Fill ? "No Fill" : "Automatic"))
        report.kind = ColourPopupReport::Kind::Remove;
    ImGui::Separator();
    std::optional<Rgba> picked;
    // Read after colour_popup_keys has run, so a cursor it moved is highlighted in this same
    // frame.
    uint32_t cursor = wb.colour_popup_cursor;
    strong_label(host, "Theme Colors");
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(5, 5));
    for (uint32_t i = 0; i < COLOUR_POPUP_SWATCHES; i++) {
        // The first 60 swatches are the six theme rows of ten, and the standard colours follow.
        // The spacing is popped so the separator and heading use the normal one, then pushed again
        // to match the pop after the loop.
        if (i == 60) {
            ImGui::PopStyleVar();
            ImGui::Separator();
            strong_label(host, "Standard Colors");
            ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(5, 5));
        }
        // Indexes 0, 10, 20 and so on start a new line; the others continue the current one.
        if (i % 10 != 0) ImGui::SameLine();
        ImGui::PushID((int)i);
        Rgba c = picker_colour_at(i);
        if (picker_swatch_cell(host, c, 22, i == cursor)) picked = c;
        ImGui::PopID();
    }
    ImGui::PopStyleVar();
    ImGui::Separator();
    ui_label(host, "More Colors:");
    ImGui::SameLine();
    // With nothing armed, the editor starts from the swatch under the cursor and follows it as it
    // moves.
    Rgba start = armed_colour(wb).value_or(picker_colour_at(cursor));
    float f[4] = {start.r / 255.0f, start.g / 255.0f, start.b / 255.0f, 1.0f};
    bool changed = ImGui::ColorEdit4("##popup_more", f,
                                     ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_AlphaBar |
                                         ImGuiColorEditFlags_AlphaPreviewHalf);
    ui_record_item(host, GuiWidgetKind::Button, "##popup_more", changed);
    // An edit is armed at once but not reported, so the selection stays as it is until Apply is
    // pressed.
    if (changed) set_armed_colour(wb, opaque_of(f));
    ImGui::SameLine();
    if (ui_button(host, "Apply")) picked = armed_colour(wb).value_or(opaque_of(f));
    // Swatch clicks and the Apply button meet here. If neither happened, the report keeps its
    // default kind or the Remove set by the button at the top.
    if (picked) {
        report.kind = ColourPopupReport::Kind::Apply;
        report.rgb = *picked;
    }
    return report;
}
