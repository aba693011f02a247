// formula_bar.cpp: the name box, the "fx" mark and the single-line editor of the
// cursor cell, with the function suggestions the in-cell editor offers.
//
// Like the in-cell editor, the suggestions are worked out from the text and the cursor
// the field reported last frame; the keys they take are consumed before the field sees
// them, and the text and cursor are set through the field's callback (in bytes, counted
// in characters in between).
//
// Sections: the field's memory, the name box and the mark, formula_bar.
#include "grid/gui/formula_bar.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

#include "grid/cell_editing.h"
#include "grid/formula_bar_edit.h"
#include "grid/formula_suggest.h"
#include "grid/grid_colours.h"
#include "grid/gui/fonts.h"
#include "grid/gui/cell_editor_keys.h"
#include "grid/gui/text_field_sync.h"
#include "platform/gui/ui_kit.h"

static const char* const HINT = "Select a cell \xE2\x80\x94 type = to start a formula";

// ---- the field's memory -------------------------------------------------------------------

namespace {

struct BarMemory : TextFieldSync {
    bool refocus = false;       // give the field the focus back next frame
    bool list_hovered = false;  // the pointer was over the suggestion list
    SuggestionMemory suggestions;
};

BarMemory& bar_memory() {
    static BarMemory m;
    return m;
}


}  // namespace

// ---- the name box and the mark --------------------------------------------------------------

// The address in the monospace face on the theme's field colour.
static void name_box(GuiHost& host, const Workbook& wb, const std::string& address) {
    const UiThemeInfo& theme = ui_theme_info(wb.canvas_style.theme);
    ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(72, 20));
    GuiPainter p = ui_window_painter(host);
    GuiRect box{at.x, at.y, at.x + 72, at.y + 20};
    Rgba edge = theme.dark_base ? theme.hover : Rgba{0xD9, 0xDE, 0xE7, 255};
    ui_paint_filled_rect(p, box, IM_COL32(theme.field.r, theme.field.g, theme.field.b, 255), 3);
    ui_paint_rect(p, box, IM_COL32(edge.r, edge.g, edge.b, 255), 3, 1);
    float size = gui_text_size(host, GuiTextStyle::Monospace);
    ImFont* font = monospace_font();
    ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0, address.data(), address.data() + address.size());
    ImVec2 pos(box.x0 + 6, std::round(box.y0 + (20 - extent.y) * 0.5f));
    ImVec4 clip(box.x0 + 1, box.y0, box.x1 - 1, box.y1);
    ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
    p.list->AddText(font, size, pos, colour, address.data(), address.data() + address.size(), 0, &clip);
    if (p.recorder) {
        GuiRecordedPaint r;
        r.kind = GuiPaintKind::Text;
        r.colour = colour;
        r.rect = GuiRect{pos.x, pos.y, pos.x + extent.x, pos.y + extent.y};
        r.text = address;
        p.recorder->paints.push_back(std::move(r));
    }
    ui_record_item(host, GuiWidgetKind::Label, address, false);
}

// "fx" in the weak text colour, slanted: the vertices the text added lean right with height.
static void fx_mark(GuiHost& host, float row_height) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 extent = ImGui::CalcTextSize("fx");
    ImVec2 at = ImGui::GetCursorScreenPos();
    at.y += (row_height - extent.y) * 0.5f;
    int first = dl->VtxBuffer.Size;
    dl->AddText(at, ImGui::GetColorU32(ImGuiCol_TextDisabled), "fx");
    float base = at.y + extent.y;
    for (int i = first; i < dl->VtxBuffer.Size; i++) dl->VtxBuffer[i].pos.x += (base - dl->VtxBuffer[i].pos.y) * 0.2f;
    ImGui::Dummy(ImVec2(extent.x + 2, row_height));
    ui_record_item(host, GuiWidgetKind::Label, "fx", false);
}

// ---- formula_bar --------------------------------------------------------------------------

void formula_bar(Workbook& wb, GuiHost& host) {
    BarMemory& m = bar_memory();
    bool has_selection = wb.selection.has_value();
    float row_height = ImGui::GetFrameHeight();
    ImGui::Dummy(ImVec2(0, 3));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 0));
    // 1-3: name box, separator, mark.
    float top = ImGui::GetCursorPosY();
    ImGui::SetCursorPosY(top + (row_height - 20) * 0.5f);
    name_box(host, wb, cursor_address(wb));
    ImGui::SameLine();
    ImGui::SetCursorPosY(top);
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
    ImGui::SetCursorPosY(top);
    fx_mark(host, row_height);
    ImGui::SameLine();
    ImGui::SetCursorPosY(top);
    // 4. Not editing: the buffer follows the cursor cell.
    formula_bar_refresh(wb);
    ImGuiID id = ImGui::GetID("##formula_bar_field");
    bool active = ImGui::GetActiveID() == id;
    // 7, before the field: the suggestions and the keys they take.
    bool enabled = !gui_temp_bool(host, CELL_EDITOR_NO_SUGGESTIONS, false);
    static Suggestions sug;
    size_t cursor = m.cursor == SIZE_MAX ? wb.formula_bar_text.size() : std::min(m.cursor, wb.formula_bar_text.size());
    bool listed = active && find_suggestions(wb.formula_bar_text, cursor, enabled, m.suggestions, sug);
    SuggestionOutcome outcome;
    // Kept between frames: an idle frame copies the text without allocating.
    static std::string before, desired;
    before = wb.formula_bar_text;
    if (listed) {
        SuggestionKeys keys;
        keys.up = gui_consume_key(host, GUI_NO_MODS, GuiKey::Up);
        keys.down = gui_consume_key(host, GUI_NO_MODS, GuiKey::Down);
        keys.tab = gui_consume_key(host, GUI_NO_MODS, GuiKey::Tab);
        keys.enter = gui_consume_key(host, GUI_NO_MODS, GuiKey::Enter) ||
                     gui_consume_key(host, GUI_NO_MODS, GuiKey::KeypadEnter);
        keys.escape = gui_consume_key(host, GUI_NO_MODS, GuiKey::Escape);
        outcome = step_suggestions(sug, m.suggestions, keys, std::nullopt);
        if (outcome.accepted) {
            size_t c = accept_suggestion(wb.formula_bar_text, sug, *outcome.accepted);
            m.pending_cursor = utf8_char_index(wb.formula_bar_text, c);
            m.cursor = c;
        }
        listed = !keys.escape && !outcome.accepted;
    }
    bool enter = gui_key_pressed(host, GuiKey::Enter) || gui_key_pressed(host, GuiKey::KeypadEnter);
    // 5. The field.
    if (wb.formula_bar_text != before) m.replace = true;
    desired = wb.formula_bar_text;
    m.desired = &desired;
    if (m.refocus && has_selection) ImGui::SetKeyboardFocusHere();
    m.refocus = false;
    ImGui::SetNextItemWidth(-1);
    if (!has_selection) ImGui::BeginDisabled();
    bool changed = ImGui::InputTextWithHint("##formula_bar_field", HINT, &wb.formula_bar_text,
                                            ImGuiInputTextFlags_CallbackAlways, text_field_sync_callback, (TextFieldSync*)&m);
    if (!has_selection) ImGui::EndDisabled();
    bool now_active = ImGui::IsItemActive();
    bool deactivated = ImGui::IsItemDeactivated();
    GuiRect field{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
                  ImGui::GetItemRectMax().y};
    m.desired = nullptr;
    ImGui::PopStyleVar();
    ImGui::Dummy(ImVec2(0, 3));
    // 6. Focus or a change starts editing.
    if (now_active || changed) {
        wb.formula_bar_editing = true;
        wb.formula_bar_dirty = wb.formula_bar_dirty || changed;
    }
    // The list under the field; a click on a line accepts it.
    bool list_hovered = false;
    if (listed && sug.count > 0 && (now_active || m.list_hovered)) {
        if (std::optional<uint32_t> i = suggestion_list_window(host, "##formula_bar_suggestions", field, sug,
                                                               m.suggestions.highlighted, &list_hovered)) {
            size_t c = accept_suggestion(wb.formula_bar_text, sug, *i);
            m.pending_cursor = utf8_char_index(wb.formula_bar_text, c);
            m.cursor = c;
            m.replace = true;
            m.suggestions.highlighted = 0;
            outcome.handled = true;
        }
    }
    bool list_took_click = deactivated && m.list_hovered;
    m.list_hovered = list_hovered;
    // 7. A key or click the list took keeps the edit and the focus.
    if (outcome.handled || list_took_click) {
        wb.formula_bar_editing = true;
        m.refocus = true;
        if (m.pending_cursor) m.replace = true;
        return;
    }
    // 8, 9. Focus lost: Enter commits; any other way discards the typed text.
    if (deactivated) {
        if (enter && has_selection) commit_formula_bar(wb);
        wb.formula_bar_editing = false;
        wb.formula_bar_dirty = false;
        m.cursor = SIZE_MAX;
    }
}
