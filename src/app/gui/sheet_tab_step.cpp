// sheet_tab_step.cpp: frame step 23: the sheet tab bar, the sheet commands it asked
// for, then the "Rename sheet" window while one is open and the question before a
// sheet that holds cells is deleted.
#include "app/gui/frame_steps.h"
#include "platform/gui/ui_kit.h"
#include "ribbon/gui/sheet_tab_bar.h"
#include "ribbon/sheet_commands.h"

// The sheet whose deletion waits for the answer, and the tab it belongs to: one window
// shows one question at a time, and another tab's frame drops it.
namespace {
struct DeleteQuestion {
    const Workbook* wb = nullptr;
    uint64_t index = 0;
};
DeleteQuestion& delete_question() {
    static DeleteQuestion q;
    return q;
}
}  // namespace

bool sheet_delete_question_open(const Workbook& wb) { return delete_question().wb == &wb; }

// "Delete sheet '{}'? This cannot be undone." with Delete and Cancel, in the middle of
// the window; closing it is Cancel.
static void delete_sheet_window(Workbook& wb, GuiHost& host) {
    DeleteQuestion& q = delete_question();
    uint64_t index = q.index;
    if (index >= wb.sheets.size()) {
        q = DeleteQuestion{};
        return;
    }
    bool open = true, remove = false, cancel = false;
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    if (ImGui::Begin("Delete sheet", &open,
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
        ui_label(host, delete_sheet_question_text(wb.sheets[index].name));
        ImGui::Spacing();
        remove = ui_button(host, "Delete");
        ImGui::SameLine();
        cancel = ui_button(host, "Cancel");
    }
    ImGui::End();
    if (!remove && !cancel && open) return;
    q = DeleteQuestion{};
    if (remove) delete_sheet_now(wb, index);
}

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
    DeleteQuestion& q = delete_question();
    if (q.wb && q.wb != &wb) q = DeleteQuestion{};  // asked in another tab
    if (std::optional<uint64_t> ask = apply_sheet_tab_requests(wb, requests)) q = DeleteQuestion{&wb, *ask};
    if (wb.rename_sheet_state) rename_sheet_window(wb, host);
    if (q.wb == &wb) delete_sheet_window(wb, host);
}
