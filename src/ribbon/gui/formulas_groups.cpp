// formulas_groups.cpp: the Formulas tab's AutoSum, AutoComplete and Calculation groups.
#include "platform/gui/ui_kit.h"
#include "ribbon/autosum.h"
#include "ribbon/gui/ribbon_groups.h"

// Draws three rows of controls from the workbook's current state, and a click acts on the workbook
// at once: AutoSum inserts a function, the checkboxes edit their flags in place through pointers,
// and the calculation row sets the mode or recalculates. The requests parameter stays unused. Each
// row opens with a GroupSpacing, which has to outlive the widgets it spaces.
static const char* const SUGGEST_HOVER =
    "Pop up matching function names while typing a =formula.\n"
    "\xE2\x86\x91/\xE2\x86\x93 to choose, Tab or Enter to accept, Esc to dismiss.";
static const char* const CLICK_REFS_HOVER =
    "While typing a =formula, click or drag cells to insert their\n"
    "reference (e.g. =A1+B2). Only kicks in right after =, an\n"
    "operator, '(' or ',' so it won't grab stray clicks. Turn off\n"
    "to always move the selection instead.";

// Ties the pop to the end of the scope, so ImGui's style stack stays balanced. It has to be a
// named local: an unnamed temporary would pop before the first widget.
struct GroupSpacing {
    GroupSpacing() { ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(5, 4)); }
    ~GroupSpacing() { ImGui::PopStyleVar(); }
};

void autosum_menu(GuiHost& host, Workbook& wb, RibbonFrameRequests&) {
    GroupSpacing spacing;
    bool has_selection = wb.selection.has_value();
    bool first = true;
    for (const AutosumEntry& e : AUTOSUM_ENTRIES) {
        if (!first) ImGui::SameLine();
        first = false;
        if (ui_button(host, e.label, e.hover, has_selection)) insert_autosum(wb, e.function);
    }
}

void formula_entry_options(GuiHost& host, Workbook& wb, RibbonFrameRequests&) {
    GroupSpacing spacing;
    ui_checkbox(host, "Suggest functions", &wb.suggest_functions, true, SUGGEST_HOVER);
    ImGui::SameLine();
    ui_checkbox(host, "Click cells to insert refs", &wb.click_cells_insert_refs, true, CLICK_REFS_HOVER);
}

void calculation_mode_menu(GuiHost& host, Workbook& wb, RibbonFrameRequests&) {
    GroupSpacing spacing;
    ImGui::AlignTextToFramePadding();  // the labels on the buttons' text line
    if (ui_selectable(host, "Automatic", !wb.manual_calculation, true, "Recompute automatically after every edit"))
        set_calculation_mode(wb, false);
    ImGui::SameLine();
    if (ui_selectable(host, "Manual", wb.manual_calculation, true, "Defer recomputation until you calculate (F9)"))
        set_calculation_mode(wb, true);
    ImGui::SameLine();
    // ImGui takes the ID from ### onwards, so the button stays the same widget while the dot comes
    // and goes, even in the middle of a press.
    const char* label = wb.recalculation_pending ? "Calculate \xE2\x97\x8F###calculate" : "Calculate###calculate";
    if (ui_button(host, label, "Recalculate the whole workbook now (F9)")) recalculate_workbook(wb);
}
