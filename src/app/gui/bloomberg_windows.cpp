// bloomberg_windows.cpp: frame steps 19 and 20, the "Find Fields" and "Function
// Builder" windows: look-ups, the window and its content, then the reports.
#include "app/bloomberg_window_requests.h"
#include "app/gui/frame_steps.h"
#include "bloomberg/gui/bloomberg_panels.h"
#include "platform/gui/ui_kit.h"

// First shown side by side below the ribbon, so neither hides the other or the tab.
static void place_first_time(float x) {
    // The offset counts from the left of the main viewport's work area. ImGuiCond_FirstUseEver
    // applies it only while ImGui has no stored position for the window, so one the user has moved
    // stays put.
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->WorkPos.x + x, vp->WorkPos.y + 170), ImGuiCond_FirstUseEver);
}

void field_search_window(Workbook& wb, GuiHost& host) {
    if (!wb.field_search.open) return;
    FieldSearchLookups look = prepare_field_search(wb);
    if (look.repaint) request_repaint(*host.repaint);
    // The window clears this local copy when it is closed. It is written back last, so a request
    // reported in the closing frame is still carried out.
    bool open = true;
    FieldSearchPanelReport report;
    place_first_time(40);
    if (gui_begin_window("Find Fields  ·  FLDS", &open, ImVec2(580, 460)))
        bbg_field_search_panel(host, wb.field_search, look.fields, look.previews, report);
    // ImGui wants End after every Begin, even when the content was skipped. The report then keeps
    // its initial values.
    ImGui::End();
    std::optional<std::string> copy = carry_out_field_search(wb, report.submit, report.insert, std::move(report.copy));
    if (copy) host.clipboard_out = std::move(*copy);
    wb.field_search.open = open;
}

void function_builder_window(Workbook& wb, GuiHost& host) {
    if (!wb.builder.open) return;
    BuilderLookups look = prepare_function_builder(wb);
    if (look.repaint) request_repaint(*host.repaint);
    bool open = true;
    BuilderPanelReport report;
    // The other window starts at 40 and asks for a width of 580, so it ends at 620 and this one
    // begins 20 further right.
    place_first_time(640);
    if (gui_begin_window("Function Builder  ·  BDP / BDH", &open, ImVec2(560, 420)))
        bbg_function_builder(host, wb.builder, look.preview_allowed, look.preview, look.search, !wb.sheets.empty(),
                             look.target, report);
    ImGui::End();
    std::optional<std::pair<uint64_t, uint64_t>> go_to;
    if (report.go_to) go_to = std::make_pair<uint64_t, uint64_t>(report.go_to->row, report.go_to->col);
    carry_out_function_builder(wb, report.insert, report.fill, report.scan, go_to);
    // Written after the requests, so this value replaces any change they made to the flag.
    wb.builder.open = open;
}
