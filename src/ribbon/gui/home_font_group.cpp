// home_font_group.cpp: the Home tab's Font and Alignment groups. What they show
// and do is ribbon/font_alignment.h's; this file draws.
//
// Index:
//   glyph painting        faux bold and italic for the one-letter labels
//   font_family_menu, font_size_menu
//   font_group            family, size, "B", "I", "123▾"
//   alignment_buttons     three 26 x 24 buttons with line glyphs
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cstdio>

#include "model/format/cell_style.h"
#include "ribbon/font_alignment.h"
#include "ribbon/gui/ribbon_groups.h"
#include "ribbon/gui/ribbon_host.h"

// Draws the font and alignment controls from the formatting read at the cursor and turns clicks
// into undoable edits. Size, bold, italic and alignment each fill a StyleEdit for
// apply_style_edit_undoable, while the family goes through pick_font_family and "123▾" loads the
// Format Cells dialog. Where ImGui has no fitting widget, an item is submitted first for its
// clicks and its face is then painted over the rectangle it took. Colours held as 0xRRGGBB pass
// through col, which makes them opaque.
static ImU32 col(uint32_t rgb) { return IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, 255); }


// ---- Glyph painting -----------------------------------------------------------------------

// A one-letter selectable whose letter is painted over it: twice, a pixel apart,
// for bold; slanted for italic. The program's fonts carry no bold or italic faces.
static bool letter_toggle(GuiHost& host, const char* id, const char* letter, bool selected, const char* hover,
                          bool bold) {
    ImVec2 text = ImGui::CalcTextSize(letter);
    // The padded text has a floor of 22 x 24: a letter 8 wide and 13 high would give 20 x 21, so
    // both minimums apply.
    ImVec2 size(ImMax(text.x + 12, 22.0f), ImMax(text.y + 8, 24.0f));
    bool clicked = ImGui::Selectable(id, selected, 0, size);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover);
    ui_record_item(host, GuiWidgetKind::Selectable, letter, clicked, selected, hover);
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImVec2 pos((a.x + b.x - text.x) * 0.5f, (a.y + b.y - text.y) * 0.5f);
    ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Marks where the letter's vertices will begin, so that the slant below leaves alone what the
    // window has already drawn.
    int first = dl->VtxBuffer.Size;
    dl->AddText(pos, colour, letter);
    if (bold) {
        dl->AddText(ImVec2(pos.x + 1, pos.y), colour, letter);
    } else {
        // Shears about the letter's middle line: y grows downwards, so a vertex 5 pixels above it
        // moves 1.1 to the right and one 5 below moves 1.1 to the left, which keeps the letter
        // centred.
        float mid = pos.y + text.y * 0.5f;
        for (int i = first; i < dl->VtxBuffer.Size; i++) dl->VtxBuffer[i].pos.x += (mid - dl->VtxBuffer[i].pos.y) * 0.22f;
    }
    return clicked;
}

// ---- Menus --------------------------------------------------------------------------------

static void font_family_menu(GuiHost& host, uint16_t shown, Workbook& wb) {
    for (const FontFamilyEntry& e : FONT_FAMILY_ENTRIES)
        if (ui_selectable(host, e.label, e.font_id == shown, true, nullptr, 150)) {
            pick_font_family(wb, e.font_id);
            ImGui::CloseCurrentPopup();
        }
}

// Sizes are compared in whole points, but the edit carries pixels, so the conversion has to stay
// between the two. A current size outside the list leaves every entry unmarked.
static void font_size_menu(GuiHost& host, int32_t shown, Workbook& wb) {
    char label[16];
    for (float s : FONT_SIZE_POINTS) {
        std::snprintf(label, sizeof label, "%.0f", s);
        if (ui_selectable(host, label, saturating_i32(s) == shown, true, nullptr, 40)) {
            StyleEdit e;
            e.kind = StyleEditKind::Size;
            e.pixels = pixels_of_font_points(s);
            apply_style_edit_undoable(wb, e);
            ImGui::CloseCurrentPopup();
        }
    }
}

// An id outside the table reads "Calibri" in the box, although font_family_menu then marks no
// entry.
static const char* family_name(uint16_t id) {
    for (const FontFamilyEntry& e : FONT_FAMILY_ENTRIES)
        if (e.font_id == id) return e.label;
    return "Calibri";
}

// ---- Font group ---------------------------------------------------------------------------

void font_group(GuiHost& host, Workbook& wb, RibbonFrameRequests&) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(5, 4));
    // A copy taken before any widget: a click below changes the workbook, but the rest of this row
    // still shows the old values until the next call.
    CursorFormatting f = read_cursor_formatting(wb);

    const char* family = family_name(f.font_id);
    ImGui::SetNextItemWidth(112);
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, FLT_MAX));  // every entry in view
    if (ui_begin_combo(host, "##qx_font_family", family)) {
        font_family_menu(host, f.font_id, wb);
        ImGui::EndCombo();
    }
    ImGui::SameLine();

    char points[16];
    std::snprintf(points, sizeof points, "%d", (int)f.font_points);
    ImGui::SetNextItemWidth(52);
    // ImGui applies a size constraint to one window only, so the one set for the family list does
    // not carry over to this list.
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, FLT_MAX));
    if (ui_begin_combo(host, "##qx_font_size", points)) {
        font_size_menu(host, f.font_points, wb);
        ImGui::EndCombo();
    }
    ImGui::SameLine();

    // The edit names a target state, the opposite of the one shown, instead of asking for a flip;
    // the italic toggle does the same.
    if (letter_toggle(host, "##qx_bold", "B", f.bold, "Bold", true)) {
        StyleEdit e;
        e.kind = StyleEditKind::Bold;
        e.on = !f.bold;
        apply_style_edit_undoable(wb, e);
    }
    ImGui::SameLine();
    if (letter_toggle(host, "##qx_italic", "I", f.italic, "Italic", false)) {
        StyleEdit e;
        e.kind = StyleEditKind::Italic;
        e.on = !f.italic;
        apply_style_edit_undoable(wb, e);
    }
    ImGui::SameLine();
    if (ui_button(host, "123\xE2\x96\xBE", "Format Cells \xE2\x80\x94 number, date & custom formats (Ctrl+1)"))
        load_format_cells_dialog(wb);
    ImGui::PopStyleVar();
}

// ---- Alignment group ----------------------------------------------------------------------

void alignment_buttons(GuiHost& host, Workbook& wb, RibbonFrameRequests&) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(5, 4));
    uint8_t current = read_cursor_formatting(wb).align;
    // An alignment of 3 is shown as 0; the workbook's own value is left as it is.
    if (current == 3) current = 0;
    const GuiWidgetLook& look = ribbon_look(wb.canvas_style.theme);
    const RibbonColours& rc = ribbon_colours(wb.canvas_style.theme);
    GuiPainter p = ui_window_painter(host);
    for (int i = 0; i < 3; i++) {
        const AlignmentButton& b = ALIGNMENT_BUTTONS[i];
        if (i > 0) ImGui::SameLine();
        // All three buttons use the same ID string, so the pushed index is what tells them apart
        // for ImGui.
        ImGui::PushID(i);
        // Takes the clicks but draws nothing. The hover, active and rectangle queries below refer
        // to the last item, so they must come before another is submitted.
        bool clicked = ImGui::InvisibleButton("##qx_align", ImVec2(26, 24));
        ImGui::PopID();
        bool hovered = ImGui::IsItemHovered(), held = ImGui::IsItemActive();
        bool selected = b.value == current;
        ImVec2 a = ImGui::GetItemRectMin(), z = ImGui::GetItemRectMax();
        GuiRect r{a.x, a.y, z.x, z.y};
        uint32_t glyph = rc.text;  // the accent text when selected
        // Selection outranks hover: a selected button keeps its pressed fill and only its border
        // reacts, with held before hovered before the plain accent.
        if (selected) {
            ui_paint_filled_rect(p, r, col(rc.pressed_fill), 4);
            ImU32 stroke = held ? look.pressed_border : hovered ? look.hover_border : col(rc.accent);
            ui_paint_rect(p, r, stroke, 4, 1);
            glyph = rc.accent_text;
        } else if (hovered) {
            ui_paint_filled_rect(p, r, look.hover_fill, 4);
            ui_paint_rect(p, r, look.hover_border, 4, 1);
        }
        float cx = (r.x0 + r.x1) * 0.5f, cy = (r.y0 + r.y1) * 0.5f;
        // Start of the two 9-pixel lines within the 14-pixel glyph. With cx at 13 the full lines
        // run from 6 to 20, and the short ones from 6 to 15 for value 0, 8.5 to 17.5 for value 1
        // and 11 to 20 otherwise: flush left, centred or flush right.
        float short_x0 = b.value == 0 ? cx - 7 : b.value == 1 ? cx - 4.5f : cx - 2;
        for (int line = 0; line < 4; line++) {
            // The offsets are -6, -2, 2 and 6, so the four lines sit evenly about the button's
            // centre.
            float y = cy - 6 + 4 * line;
            bool full = line % 2 == 0;
            float x0 = full ? cx - 7 : short_x0, x1 = full ? cx + 7 : short_x0 + 9;
            ui_paint_line(p, ImVec2(x0, y), ImVec2(x1, y), col(glyph), 1.4f);
        }
        if (hovered) ImGui::SetTooltip("%s", b.hover);
        // The button has no text of its own, so its hover text is recorded as the label too.
        ui_record_item(host, GuiWidgetKind::Button, b.hover, clicked, selected, b.hover);
        // Clicking the selected button applies its alignment again; it does not switch it off.
        if (clicked) {
            StyleEdit e;
            e.kind = StyleEditKind::Alignment;
            e.align = b.value;
            apply_style_edit_undoable(wb, e);
        }
    }
    ImGui::PopStyleVar();
}
