// field_search_panel.cpp: the content of the "Find Fields  ·  FLDS" window: the
// keyword and security rows, the option, and the found fields with their live values.
//
// Index:
//   colours and sizes
//   rows           search, security, option
//   results        the message of each search state
//   field grid     mnemonic (insert, copy), value, type, description
//   bbg_field_search_panel
#include <imgui.h>
#include <imgui_stdlib.h>

#include <cstdio>

#include "bloomberg/gui/bloomberg_panels.h"
#include "platform/gui/ui_kit.h"
#include "platform/utf8.h"

// ---- Colours and sizes ------------------------------------------------------------------

static constexpr ImU32 MUTED = IM_COL32(0x66, 0x70, 0x85, 0xFF);
static constexpr ImU32 FAILED = IM_COL32(0xC0, 0x39, 0x2B, 0xFF);
static constexpr ImU32 MNEMONIC = IM_COL32(0x6E, 0x56, 0xCF, 0xFF);
static constexpr float SMALL = 11, DESCRIPTION = 12, FIELD_WIDTH = 300;

// ---- Rows -------------------------------------------------------------------------------

// A label, then a text field of the given width on the same row; true when Enter left it.
static bool labelled_field(GuiHost& host, const char* label, const char* id, const char* hint, std::string* text) {
    // This lowers the label's baseline to that of the framed input field beside it.
    ImGui::AlignTextToFramePadding();
    ui_label(host, label);
    // The fixed offset makes the fields of both rows start at the same x position, whatever the
    // width of their labels.
    ImGui::SameLine(72);
    ImGui::SetNextItemWidth(FIELD_WIDTH);
    // The flag limits the return value to the Enter key; without it every edit would return true
    // and a search would be submitted per keystroke.
    bool enter = ImGui::InputTextWithHint(id, hint, text, ImGuiInputTextFlags_EnterReturnsTrue);
    ui_record_item(host, GuiWidgetKind::Label, id, false);
    return enter;
}

static void rows(GuiHost& host, FieldSearchState& st, FieldSearchPanelReport& report) {
    bool enter = labelled_field(host, "Search", "##flds_search", "last price, dividend, market cap", &st.search_text);
    ImGui::SameLine();
    // The button stands before `|| enter` on purpose: with the operands swapped, pressing Enter
    // would short-circuit the call and the button would not be drawn in that frame.
    if (ui_button(host, "Search") || enter) report.submit = true;
    // The result is ignored because Enter has nothing to submit here: the previews follow the
    // security text itself once it has settled.
    labelled_field(host, "Security", "##flds_security", BBG_EXAMPLE_SECURITY, &st.security);
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ui_sized_label(host, "live value + inserted =BDP", SMALL, MUTED);
    ui_checkbox(host, "Hide fields with no data", &st.hide_empty, true,
                "Hide fields that return no value for this security");
}

// ---- Field grid ---------------------------------------------------------------------------

static void value_cell(GuiHost& host, const BloombergResult* preview) {
    // Null covers both an empty preview list and a mnemonic missing from it. The list is also
    // empty in the frame in which the security changes, so the dash can appear briefly between two
    // securities.
    if (!preview) {
        ui_sized_label(host, "\xE2\x80\x94", 0, MUTED, "Enter a security to preview values");
        return;
    }
    BloombergPreviewStatus status = bbg_preview_status(*preview);
    switch (status.kind) {
        case BloombergPreviewKind::Pending:
            ui_sized_label(host, "\xE2\x80\xA6", 0, MUTED, "Requesting\xE2\x80\xA6");
            break;
        case BloombergPreviewKind::NoData:
            ui_sized_label(host, "no data", SMALL, MUTED);
            break;
        case BloombergPreviewKind::Value:
            // The cell shows a shortened text to keep the column narrow; the tooltip carries the
            // full one.
            ui_sized_label(host, truncate_with_ellipsis(status.text, 28), gui_text_size(host, GuiTextStyle::Monospace),
                           0, status.text.c_str());
            break;
        case BloombergPreviewKind::Error:
            ui_sized_label(host, truncate_with_ellipsis(status.text, 24), SMALL, FAILED, status.text.c_str());
            break;
    }
}

static void field_grid(GuiHost& host, const FieldSearchState& st, const BloombergResult& fields,
                       const BloombergPreviews& previews, FieldSearchPanelReport& report) {
    // The pointers refer to entries of `fields`, which stays unchanged while the grid is drawn.
    std::vector<const BloombergFieldInfo*> shown = bbg_hide_empty_fields_filter(st.hide_empty, fields.fields, previews);
    char line[128];
    // Two counts of up to 20 digits and 48 bytes of fixed text make 88 bytes plus the terminator,
    // which fits into the 128 of `line`.
    snprintf(line, sizeof line, "%zu of %zu field(s) \xC2\xB7 click a mnemonic to insert =BDP", shown.size(),
             fields.fields.size());
    ui_sized_label(host, line, SMALL, MUTED);
    ImGui::Dummy(ImVec2(0, 4));
    // A size of 0, 0 takes the remaining space of the window. The rows scroll inside this child,
    // so the count line above stays in view. EndChild is due whatever BeginChild returns.
    ImGui::BeginChild("##flds_results", ImVec2(0, 0), false);
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(7, 3));  // 14 x 6 between cells
    // EndTable may be called only when BeginTable returned true, so it sits inside this block,
    // while the style pop and EndChild come after it and run in either case.
    if (ImGui::BeginTable("##flds_grid", 4, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableNextRow();
        for (const char* head : {"Field", "Value", "Type", "Description"}) {
            ImGui::TableNextColumn();
            ui_sized_label(host, head, SMALL, MUTED);
        }
        float mono = gui_text_size(host, GuiTextStyle::Monospace);
        for (const BloombergFieldInfo* f : shown) {
            // The rows use the same widget names, "##mnemonic" and "Copy". The mnemonic on the ID
            // stack tells them apart; without it a click could not be assigned to its row.
            ImGui::PushID(f->mnemonic.c_str());
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            // The position is taken before the button is placed, because the button moves the
            // cursor on. The text is painted at this position afterwards.
            ImVec2 at = ImGui::GetCursorScreenPos();
            ImVec2 size = ui_text_extent(f->mnemonic, mono);
            // The button draws nothing itself; it takes the extent of the text so that the
            // clickable area matches the painted mnemonic. Its height is never below 1.
            bool insert = ImGui::InvisibleButton("##mnemonic", ImVec2(size.x, size.y > 1 ? size.y : 1.0f));
            if (ImGui::IsItemHovered()) {
                ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
                ImGui::SetTooltip("Insert =BDP into the selected cell");
            }
            ui_record_item(host, GuiWidgetKind::Selectable, f->mnemonic, insert, false,
                           "Insert =BDP into the selected cell");
            GuiPainter p = ui_window_painter(host);
            ui_paint_text(p, at, MNEMONIC, f->mnemonic, mono);
            // The click is just noted here and the caller inserts the formula after drawing, so
            // the sheet does not change halfway through the grid. Without a click the report keeps
            // what it held.
            if (insert) report.insert = f->mnemonic;
            ImGui::SameLine();
            // The smaller padding keeps the button from making the row taller. It is popped right
            // after the button, so the other cells are not affected.
            ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, 1));
            if (ui_button(host, "Copy", "Copy mnemonic")) report.copy = f->mnemonic;
            ImGui::PopStyleVar();
            ImGui::TableNextColumn();
            // Each row searches the preview list from its start, so 100 rows cost up to 100 × 100
            // comparisons per frame. An empty list skips the search.
            value_cell(host, previews.empty() ? nullptr : bbg_find_preview(previews, f->mnemonic));
            ImGui::TableNextColumn();
            ui_sized_label(host, f->datatype, SMALL, MUTED);
            ImGui::TableNextColumn();
            ui_sized_label(host, truncate_with_ellipsis(f->description, 72), DESCRIPTION, 0, f->description.c_str());
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    ImGui::EndChild();
}

// ---- Results ------------------------------------------------------------------------------

static void results(GuiHost& host, const FieldSearchState& st, const std::optional<BloombergResult>& fields,
                    const BloombergPreviews& previews, FieldSearchPanelReport& report) {
    // No result means that nothing has been submitted or that there is no client; both show the
    // same hint.
    if (!fields) {
        ui_label(host, "Type a keyword and press Enter to search the Bloomberg field dictionary.", MUTED);
        return;
    }
    switch (fields->kind) {
        case BloombergResultKind::Pending:
            ui_spinner(host);
            ImGui::SameLine();
            ui_label(host, "Searching the Terminal\xE2\x80\xA6");
            break;
        case BloombergResultKind::Error:
            ui_label(host, "Error: " + fields->message, FAILED);
            ui_sized_label(host, "Is the Bloomberg Terminal running and logged in?", SMALL, MUTED);
            break;
        case BloombergResultKind::Fields:
            if (fields->fields.empty()) ui_label(host, "No matching fields.", MUTED);
            else field_grid(host, st, *fields, previews, report);
            break;
        // Values and tables are not answers to a field search, so nothing is drawn for them.
        default:
            break;
    }
}

// ---- bbg_field_search_panel -----------------------------------------------------------------

void bbg_field_search_panel(GuiHost& host, FieldSearchState& state, const std::optional<BloombergResult>& fields,
                            const BloombergPreviews& previews, FieldSearchPanelReport& report) {
    // The rows come first because they edit the state that the results read: ticking the hide
    // option filters the grid in the same frame. A newly typed security takes effect later, since
    // the previews passed in were prepared before drawing.
    rows(host, state, report);
    ImGui::Separator();
    results(host, state, fields, previews, report);
}
