// formula_auditing_group.cpp: the Formulas tab's "Formula Auditing" group: one more
// level of precedent or dependent arrows per click, and "Remove Arrows".
#include "grid/trace_arrows.h"
#include "platform/gui/ui_kit.h"
#include "ribbon/gui/ribbon_groups.h"

void trace_arrows_group(GuiHost& host, Workbook& wb, RibbonFrameRequests&) {
    bool has_selection = wb.selection.has_value();
    if (ui_button(host, "Trace Precedents",
                  "Draw arrows from the cells this formula reads.\nClick again for the next level. Same-sheet "
                  "references only.",
                  has_selection))
        trace_precedents_level(wb);
    ImGui::SameLine();
    if (ui_button(host, "Trace Dependents",
                  "Draw arrows to the formulas that read this cell.\nClick again for the next level. Same-sheet "
                  "references only.",
                  has_selection))
        trace_dependents_level(wb);
    ImGui::SameLine();
    if (ui_button(host, "Remove Arrows", "Clear all trace arrows", wb.trace_arrows != nullptr)) wb.trace_arrows.reset();
}
