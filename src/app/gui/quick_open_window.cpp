// quick_open_window.cpp: the "🔍  Find file" window while the workbook's
// quick-open state is present (frame step 28).
//
// Index:
//   frame_keys         this frame's Up, Down, Enter and Escape presses
//   quick_open_popup   the query field, the separator, the rows
//   show_quick_open    rank, draw, then open or close
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cstdio>

#include "app/gui/frame_steps.h"
#include "app/quick_open.h"
#include "platform/gui/ui_kit.h"

// Presses count whether or not they are marked consumed, unlike in key_presses, and two presses of
// one key in a frame set its flag once.
static QuickOpenKeys frame_keys(const GuiHost& host) {
    QuickOpenKeys keys;
    for (const GuiEvent& e : host.input.events) {
        if (e.kind != GuiEventKind::Key || !e.pressed) continue;
        if (e.key == GuiKey::Up) keys.up = true;
        if (e.key == GuiKey::Down) keys.down = true;
        if (e.key == GuiKey::Enter || e.key == GuiKey::KeypadEnter) keys.enter = true;
        if (e.key == GuiKey::Escape) keys.escape = true;
    }
    return keys;
}

// Needs `frame` already filled by quick_open_frame. A click or Escape is only noted in it, for
// finish_quick_open to act on. The rows were ranked before the field is drawn, so text typed now
// filters them from the next frame.
static void quick_open_popup(GuiHost& host, QuickOpenState& state, QuickOpenFrame& frame) {
    ImGui::SetNextItemWidth(-FLT_MIN);
    // Focus goes to the next item drawn, so this stands before the field, and the flag is dropped
    // so it is asked for once.
    if (state.focus_pending) {
        ImGui::SetKeyboardFocusHere();
        state.focus_pending = false;
    }
    // A new query ranks other rows, so the old index would mark an unrelated one.
    if (ImGui::InputTextWithHint("##quick_open_query", "type to filter spreadsheets\xE2\x80\xA6", &state.query))
        state.selected = 0;
    // Asks about the last item drawn, so it must directly follow the field.
    if (ImGui::IsItemActive() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) frame.close = true;
    ImGui::Dummy(ImVec2(0, 3));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 3));
    if (frame.rows.empty()) {
        ui_label(host, "No matching files.");
        return;
    }
    const ImGuiStyle& style = ImGui::GetStyle();
    // With 20 px lines and 8 px padding, 10 rows take 208 px; 30 rows would take 608, so they get
    // 360 and scroll.
    float rows_height = (float)frame.rows.size() * ImGui::GetTextLineHeightWithSpacing() + style.WindowPadding.y;
    ImGui::BeginChild("##quick_open_rows", ImVec2(0, std::min(360.0f, rows_height)), false);
    float width = ImGui::GetContentRegionAvail().x;
    char label[1024];
    for (size_t i = 0; i < frame.rows.size(); i++) {
        const QuickOpenRow& row = frame.rows[i];
        // The index after "##" is not shown but keeps the ids of equal file names apart.
        std::snprintf(label, sizeof label, "%s##%zu", row.name.c_str(), i);
        if (ui_selectable(host, label, i == state.selected, true, row.folder.c_str(), width))
            frame.open_choice = row.file_index;
    }
    ImGui::EndChild();
}

void show_quick_open(Workbook& wb, GuiHost& host) {
    if (!wb.quick_open) return;
    static thread_local QuickOpenFrame frame;  // rows rebuilt every frame, their storage kept
    quick_open_frame(*wb.quick_open, frame_keys(host), frame);

    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The pivot puts the top centre on this point: in a work area 1200 wide starting at 0, the
    // window spans 310 to 890.
    ImGui::SetNextWindowPos(ImVec2(vp->WorkPos.x + vp->WorkSize.x * 0.5f, vp->WorkPos.y + 90), ImGuiCond_Always,
                            ImVec2(0.5f, 0.0f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(580, 0), ImVec2(580, FLT_MAX));
    if (ImGui::Begin("\xF0\x9F\x94\x8D  Find file", nullptr,
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
        quick_open_popup(host, *wb.quick_open, frame);
    // End is due even when Begin returns false, so it stays outside the if.
    ImGui::End();
    finish_quick_open(wb, frame);
}
