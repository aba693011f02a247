// sheet_tab_step.cpp: frame step 23: the sheet tab bar, the sheet commands it asked
// for, then the "Rename sheet" window while one is open.
#include "app/gui/frame_steps.h"
#include "ribbon/gui/sheet_tab_bar.h"

static void rename_sheet_window(Workbook& wb, GuiHost& host) {
    RenameSheetState state = std::move(*wb.rename_sheet_state);
    wb.rename_sheet_state.reset();
    bool open = true;
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    RenameDialogReport report;
    if (ImGui::Begin("Rename sheet", &open,
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
        report = rename_sheet_dialog(host, state.name, wb.sheets, state.index);
    ImGui::End();
    if (report.commit) {
        commit_sheet_rename(wb, state.index, state.name);
        return;
    }
    if (report.cancel || !open) return;
    wb.rename_sheet_state = std::move(state);  // still open: kept with the text as edited
}

void sheet_tab_step(Workbook& wb, GuiHost& host) {
    SheetTabRequests requests;
    sheet_tab_bar(host, wb, requests);
    apply_sheet_tab_requests(wb, requests);
    if (wb.rename_sheet_state) rename_sheet_window(wb, host);
}
