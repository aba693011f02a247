// sheet_tab_bar.cpp: the sheet tabs, the "+" button, a tab's right-click menu with
// the tab colour grid, and the rename dialog's content. Colours come from the
// interface theme by role, read from the toolkit's style.
//
// Index:
//   TabColours          the roles: text, active text, hovered, faint and extreme fills, border
//   tab_colour_menu, sheet_tab_context_menu
//   sheet_tab_bar
//   rename_sheet_dialog
#include "ribbon/gui/sheet_tab_bar.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "grid/grid_colours.h"
#include "model/sheet.h"
#include "platform/gui/ui_kit.h"
#include "ribbon/colour_tables.h"
#include "ribbon/gui/colour_swatch.h"

// plus_button writes its 26-pixel square as a literal, so a new tab height has to be carried over
// there to keep the row even.
static constexpr float TAB_TEXT_SIZE = 13.5f, TAB_HEIGHT = 26, PLUS_TEXT_SIZE = 18;

static ImU32 im(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }
// Reads red from the lowest byte, the toolkit's default packing, and replaces alpha with 255:
// 0x80332211 becomes red 0x11, green 0x22, blue 0x33, fully opaque.
static Rgba opaque(ImU32 c) {
    return Rgba{(uint8_t)(c & 0xFF), (uint8_t)((c >> 8) & 0xFF), (uint8_t)((c >> 16) & 0xFF), 255};
}

namespace {
struct TabColours {
    Rgba text, active_text, hovered, faint, extreme, accent;
    ImU32 border;  // as the theme gives it, translucent in the light look
};
}  // namespace

// The theme's bar colours: the active tab in the field colour, the others in the tab
// colour, hovered ones (and "+") in the hover colour, "+" hovered in the accent text.
static TabColours tab_colours(const Workbook& wb) {
    const UiThemeInfo& theme = ui_theme_info(wb.canvas_style.theme);
    TabColours c;
    c.text = opaque(ImGui::GetColorU32(ImGuiCol_Text));
    c.active_text = opaque(ImGui::GetColorU32(ImGuiCol_Text));
    c.hovered = theme.hover;
    c.faint = theme.tab;
    c.extreme = theme.field;
    c.accent = theme.accent_text;
    c.border = ImGui::GetColorU32(ImGuiCol_Border);
    return c;
}

// ---- menus --------------------------------------------------------------------------------

static void tab_colour_menu(GuiHost& host, uint64_t i, SheetTabRequests& requests) {
    // Draws ten rows of ten swatches: six of palette shades, one of standard colours and three of
    // extras. A click only fills in the request for sheet i; the workbook is not touched here.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, 2));
    // Reads exactly ten entries from the pointer. The IDs 0 to 9 repeat in every row, so each call
    // needs its own ID pushed around it.
    auto row = [&](const Rgba* colours) {
        for (int k = 0; k < 10; k++) {
            if (k) ImGui::SameLine();
            ImGui::PushID(k);
            if (colour_swatch_button(host, colours[k], 18, false)) {
                requests.tab_colour = {i, colours[k]};
                ImGui::CloseCurrentPopup();
            }
            ImGui::PopID();
        }
    };
    Rgba shades[10];
    for (int r = 0; r < 6; r++) {
        for (int k = 0; k < 10; k++) shades[k] = classic_palette_shade(r, k);
        ImGui::PushID(r);
        row(shades);
        ImGui::PopID();
    }
    ImGui::PushID("standard");
    row(STANDARD_COLOURS);
    ImGui::PopID();
    for (int r = 0; r < 3; r++) {
        // Offset by 10 to stay clear of the palette rows' IDs 0 to 5.
        ImGui::PushID(10 + r);
        row(TAB_EXTRA_COLOURS + r * 10);
        ImGui::PopID();
    }
    ImGui::PopStyleVar();
    ImGui::Separator();
    if (ui_button(host, "No Color")) {
        // The request is present but holds no colour, which tells "remove the colour" apart from
        // "nothing was chosen".
        requests.tab_colour = {i, std::nullopt};
        ImGui::CloseCurrentPopup();
    }
}

static void sheet_tab_context_menu(GuiHost& host, const Workbook& wb, uint64_t i, uint64_t visible,
                                   SheetTabRequests& requests) {
    // An empty item that sets the least menu width: with window padding of 8 on each side it is
    // 152 wide, making 168 in all.
    ImGui::Dummy(ImVec2(168 - ImGui::GetStyle().WindowPadding.x * 2, 0));
    if (ui_menu_item(host, "Insert…")) requests.insert = i;
    // Delete, like Hide below, is disabled on the last visible sheet, so this menu cannot leave
    // the workbook without a visible one.
    if (ui_menu_item(host, "Delete", false, visible > 1)) requests.remove = i;
    if (ui_menu_item(host, "Rename")) requests.rename = i;
    if (ui_menu_item(host, "Move or Copy…")) requests.copy = i;
    ImGui::Separator();
    if (ui_begin_menu(host, "Tab Color")) {
        tab_colour_menu(host, i, requests);
        ImGui::EndMenu();
    }
    ImGui::Separator();
    if (ui_menu_item(host, "Hide", false, visible > 1)) requests.hide = i;
    // `visible` counts the sheets that are not hidden, so 3 visible out of 5 means there is
    // something to list.
    bool any_hidden = visible < wb.sheets.size();
    if (ui_begin_menu(host, "Unhide…", any_hidden)) {
        for (uint64_t j = 0; j < wb.sheets.size(); j++) {
            if (!wb.sheets[j].hidden) continue;
            ImGui::PushID((int)j);
            // The request carries j, the hidden sheet's own index, not that of the tab whose menu
            // is open.
            if (ui_menu_item(host, wb.sheets[j].name.c_str())) requests.unhide = j;
            ImGui::PopID();
        }
        ImGui::EndMenu();
    }
    if (gui_key_pressed(host, GuiKey::Escape)) ImGui::CloseCurrentPopup();
}

// ---- the bar ---------------------------------------------------------------------------------

static float tab_width(const Sheet& s) { return std::max(ui_text_extent(s.name, TAB_TEXT_SIZE).x + 28, 34.0f); }

// The style the menus open in: the tab row's own padding and spacing are tight.
namespace {
struct MenuStyle {
    ImVec2 padding, spacing;
};
}  // namespace

// i is the index in wb.sheets with hidden sheets counted, so requests can use it as it stands. The
// workbook is const: the tab only reports what was asked.
static void sheet_tab(GuiHost& host, const Workbook& wb, uint64_t i, uint64_t visible, const TabColours& c,
                      const MenuStyle& menu, SheetTabRequests& requests) {
    const Sheet& sheet = wb.sheets[i];
    bool active = i == wb.active_sheet;
    ImVec2 text = ui_text_extent(sheet.name, TAB_TEXT_SIZE);
    float w = tab_width(sheet);
    ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::PushID((int)i);
    bool clicked = ImGui::InvisibleButton("##sheet_tab", ImVec2(w, TAB_HEIGHT));
    bool hovered = ImGui::IsItemHovered();
    ui_record_item(host, GuiWidgetKind::Selectable, sheet.name, clicked);
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (clicked && !active) requests.activate = i;

    Rgba fill = active ? c.extreme : hovered ? c.hovered : c.faint;
    // An inactive tab blends its colour into the fill of its current state, so hovering still
    // shows. The active tab keeps the plain field fill and carries its colour as a strip along the
    // bottom edge.
    if (!active && sheet.tab_colour) fill = mix_tab_colour(*sheet.tab_colour, fill);
    GuiRect r{at.x, at.y, at.x + w, at.y + TAB_HEIGHT};
    GuiPainter p = ui_window_painter(host);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Drawn straight on the draw list to round the top corners only, which is why the fill is
    // recorded by hand below.
    dl->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), im(fill), 5, ImDrawFlags_RoundCornersTop);
    dl->AddRect(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), c.border, 5, ImDrawFlags_RoundCornersTop, 1);
    if (p.recorder) {  // the shape's fill, for tests
        GuiRecordedPaint paint;
        paint.kind = GuiPaintKind::FilledRect;
        paint.rect = r;
        paint.colour = im(fill);
        p.recorder->paints.push_back(paint);
    }
    if (active && sheet.tab_colour)
        ui_paint_filled_rect(p, GuiRect{r.x0 + 1, r.y1 - 3, r.x1 - 1, r.y1}, im(*sheet.tab_colour), 0);
    ui_paint_text(p, ImVec2(r.x0 + (w - text.x) * 0.5f, r.y0 + (TAB_HEIGHT - text.y) * 0.5f - 1),
                  im(active ? c.active_text : c.text), sheet.name, TAB_TEXT_SIZE);

    // Window padding is read when the popup begins, so the menu's values must be pushed first;
    // otherwise it would open with the row's zero padding. The popup attaches to the last item, so
    // no other item may come between the invisible button and it.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, menu.padding);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, menu.spacing);
    if (ImGui::BeginPopupContextItem("##sheet_tab_menu")) {
        sheet_tab_context_menu(host, wb, i, visible, requests);
        ImGui::EndPopup();
    }
    ImGui::PopStyleVar(2);
    ImGui::PopID();
}

static void plus_button(GuiHost& host, const TabColours& c, SheetTabRequests& requests) {
    ImVec2 at = ImGui::GetCursorScreenPos();
    bool clicked = ImGui::InvisibleButton("##new_sheet", ImVec2(26, 26));
    bool hovered = ImGui::IsItemHovered();
    ui_record_item(host, GuiWidgetKind::Button, "+", clicked);
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SetTooltip("New sheet");
    }
    GuiPainter p = ui_window_painter(host);
    ui_paint_filled_rect(p, GuiRect{at.x, at.y, at.x + 26, at.y + 26}, im(hovered ? c.hovered : c.faint), 5);
    ImVec2 text = ui_text_extent("+", PLUS_TEXT_SIZE);
    ui_paint_text(p, ImVec2(at.x + (26 - text.x) * 0.5f, at.y + (26 - text.y) * 0.5f), im(hovered ? c.accent : c.text),
                  "+", PLUS_TEXT_SIZE);
    if (clicked) requests.add = true;
}

// Goes over the sheets twice: first to count and measure the visible ones, because the child's
// height must be known before it begins, then to draw them.
void sheet_tab_bar(GuiHost& host, const Workbook& wb, SheetTabRequests& requests) {
    TabColours c = tab_colours(wb);
    uint64_t visible = 0;
    float row_width = 4;
    for (const Sheet& s : wb.sheets) {
        if (s.hidden) continue;
        visible++;
        // The 3 is the row's item spacing. Tabs of 80 and 60 give 4 + 83 + 63, and the "+" button
        // brings the total to 176.
        row_width += tab_width(s) + 3;
    }
    row_width += 26;
    ImGui::Dummy(ImVec2(0, 3));
    // Taken before the row's tight padding and spacing are pushed, so the menus get the
    // surrounding window's values.
    const MenuStyle menu{ImGui::GetStyle().WindowPadding, ImGui::GetStyle().ItemSpacing};
    float width = ImGui::GetContentRegionAvail().x;
    // Extra height only when the row overflows, so the scrollbar does not cover the tabs.
    float height = TAB_HEIGHT + (row_width > width ? ImGui::GetStyle().ScrollbarSize : 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::BeginChild("##sheet_tab_row", ImVec2(width, height), false, ImGuiWindowFlags_HorizontalScrollbar);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3, 0));
    // One pixel plus the spacing of 3 that SameLine adds makes the left margin of 4 counted in
    // row_width. It also gives the first SameLine an item to follow.
    ImGui::Dummy(ImVec2(4 - 3, TAB_HEIGHT));
    for (uint64_t i = 0; i < wb.sheets.size(); i++) {
        if (wb.sheets[i].hidden) continue;
        ImGui::SameLine();
        sheet_tab(host, wb, i, visible, c, menu, requests);
    }
    ImGui::SameLine();
    plus_button(host, c, requests);
    // Spacing was pushed inside the child and padding outside it, so they are popped on either
    // side of EndChild.
    ImGui::PopStyleVar();
    ImGui::EndChild();
    ImGui::PopStyleVar();
    ImGui::Dummy(ImVec2(0, 3));
}

// ---- rename dialog --------------------------------------------------------------------------

RenameDialogReport rename_sheet_dialog(GuiHost& host, std::string& buffer, const std::vector<Sheet>& sheets,
                                       uint64_t index) {
    RenameDialogReport report;
    ImGui::Dummy(ImVec2(0, 2));
    ImGui::SetNextItemWidth(220);
    // Sends the keyboard to the name field whenever nothing is active, so typing works at once. A
    // button being pressed counts as active, so focus is not taken from it mid-click.
    if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
    bool enter = ImGui::InputTextWithHint("##sheet_name", "Sheet name", &buffer, ImGuiInputTextFlags_EnterReturnsTrue);
    ui_record_item(host, GuiWidgetKind::Label, "Sheet name", false);
    // Checked after the field has run, so the message and the OK button reflect what was typed
    // this frame.
    SheetNameCheck check = check_sheet_name(sheets, index, buffer);
    if (check.message) ui_label(host, check.message, IM_COL32(0xC0, 0x39, 0x2B, 255));
    // Enter on an invalid name does nothing, matching the disabled OK button. The dialog only
    // reports; the caller renames and closes.
    if (enter && check.valid) report.commit = true;
    ImGui::Dummy(ImVec2(0, 6));
    if (ui_button(host, "OK", nullptr, check.valid)) report.commit = true;
    ImGui::SameLine();
    if (ui_button(host, "Cancel")) report.cancel = true;
    return report;
}
