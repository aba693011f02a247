// unkept_save_window.cpp: the question asked before Save writes over a file whose
// comments, tables and the like a save cannot keep: "Save a copy…", "Overwrite", "Cancel".
#include "app/gui/frame_steps.h"
#include "files/save/save_commands.h"
#include "platform/gui/ui_kit.h"

void unkept_save_window(Workbook& wb, GuiHost& host) {
    bool open = true;
    std::optional<UnkeptSaveAnswer> answer;
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(420, 0), ImGuiCond_Always);
    if (ImGui::Begin("Save", &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::Dummy(ImVec2(0, 2));
        ImGui::PushTextWrapPos(0.0f);
        ui_label(host, unkept_save_question(wb));
        ImGui::PopTextWrapPos();
        ImGui::Dummy(ImVec2(0, 6));
        if (ui_button(host, "Save a copy\xE2\x80\xA6")) answer = UnkeptSaveAnswer::SaveCopy;
        ImGui::SameLine();
        if (ui_button(host, "Overwrite")) answer = UnkeptSaveAnswer::Overwrite;
        ImGui::SameLine();
        if (ui_button(host, "Cancel")) answer = UnkeptSaveAnswer::Cancel;
    }
    ImGui::End();
    if (!answer && !open) answer = UnkeptSaveAnswer::Cancel;
    if (answer) answer_unkept_save(wb, *answer);
}
