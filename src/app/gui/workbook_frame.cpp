// workbook_frame.cpp: everything one frame does for the active workbook, in the
// order of its 34 steps (and, while a file is read on a thread, the loading frame
// instead). Decisions are the plain functions of app/ (frame_edits,
// frame_meter, frame_fonts) and of the subsystems; this file orders, gates and draws.
#include "app/gui/workbook_frame.h"

#include "app/background_results.h"
#include "app/central_panel.h"
#include "app/welcome_actions.h"
#include "app/frame_edits.h"
#include "app/frame_fonts.h"
#include "app/frame_meter.h"
#include "app/frame_view.h"
#include "app/gui/frame_steps.h"
#include "app/open_path.h"
#include "bloomberg/bloomberg.h"
#include "files/load/background_open.h"
#include "formula/calc/recalc.h"
#include "grid/grid_colours.h"
#include "grid/gui/cell_editor_keys.h"
#include "grid/gui/fonts.h"
#include "grid/gui/formula_bar.h"
#include "macros/lua_macro_run.h"
#include "model/range_edit.h"
#include "model/undo.h"
#include "platform/clock.h"
#include "platform/gui/ui_kit.h"
#include "ribbon/colour_pick.h"
#include "ribbon/format_cells.h"
#include "ribbon/gui/ribbon_frame.h"
#include "ribbon/gui/view_groups.h"
#include "ribbon/ribbon_tabs.h"

static ImU32 rgb(uint32_t c) { return IM_COL32((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, 255); }

// Step 3: the fonts this tab needs, installed between frames when the set changed.
static void install_needed_fonts(Workbook& wb, GuiHost& host) {
    static thread_local std::vector<uint16_t> used;
    frame_used_font_ids(wb, used);
    if (!take_font_change(used)) return;
    gui_at_next_frame(host, [ids = used](GuiHost& h) { register_fonts(h, ids); });
}

// Step 11: the Format Cells window while its open flag is set.
static void format_cells_window(Workbook& wb, GuiHost& host) {
    bool open = true;
    if (gui_begin_window("Format Cells", &open, ImVec2(440, 420), ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize)) {
        DialogReport report = format_cells_dialog(wb, host);
        if (report == DialogReport::Ok) apply_format_cells(wb);
        if (report != DialogReport::None) open = false;
    }
    ImGui::End();
    if (!open) wb.format_cells.open = false;
}

// Step 12: the keyboard colour popup while a target is set.
static void colour_popup_window(Workbook& wb, GuiHost& host) {
    ColourTarget target = *wb.colour_popup_target;
    bool open = true;
    ColourPopupReport report;
    // Not collapsible: folded, it would read no keys while the grid's stay switched off.
    if (gui_begin_window(target == ColourTarget::Fill ? "Fill Color" : "Font Color", &open, ImVec2(0, 0),
                         ImGuiWindowFlags_NoCollapse))
        report = keyboard_colour_popup(wb, target, host);
    ImGui::End();
    switch (report.kind) {
        case ColourPopupReport::Kind::Apply:
            pick_colour(wb, target, Rgba{report.rgb.r, report.rgb.g, report.rgb.b, 255});
            open = false;
            break;
        case ColourPopupReport::Kind::Remove:
            wb.armed_colour_target = target;
            remove_selection_colour_undoable(wb);
            open = false;
            break;
        case ColourPopupReport::Kind::Closed:
            open = false;
            break;
        case ColourPopupReport::Kind::None:
            break;
    }
    if (!open) wb.colour_popup_target.reset();
}

// The status bar's height as the last frame laid it out: the meter stands on it.
static float g_status_bar_height = 0;

// Step 14: the meter in the bottom-right corner, above the status bar (its zoom buttons).
static void frame_meter_overlay(Workbook& wb, GuiHost& host) {
    request_repaint(*host.repaint);
    FrameTiming& t = wb.frame_timing;
    float fps = frame_meter_wall(t, host.input.dt);
    char wall[64], cpu[64];
    frame_meter_labels(t, fps, wall, cpu);
    gui_begin_corner_overlay("##frame_meter", ImVec2(10, 10 + g_status_bar_height));
    ui_label(host, wall);
    if (t.processing_avg_ms > 0) {
        ui_label(host, cpu, rgb(FRAME_METER_COLOUR));
        ImVec2 origin = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(FRAME_GRAPH_WIDTH, FRAME_GRAPH_HEIGHT));
        static FrameMeterGraph graph;
        frame_meter_graph(t, FRAME_GRAPH_WIDTH, FRAME_GRAPH_HEIGHT, graph);
        GuiPainter p = ui_window_painter(host);
        ui_paint_line(p, ImVec2(origin.x, origin.y + graph.budget_y),
                      ImVec2(origin.x + FRAME_GRAPH_WIDTH, origin.y + graph.budget_y), rgb(FRAME_BUDGET_COLOUR), 1.0f);
        if (graph.point_count >= 2) {
            static ImVec2 points[FRAME_RING_CAPACITY];
            for (uint32_t i = 0; i < graph.point_count; i++)
                points[i] = ImVec2(origin.x + graph.x[i], origin.y + graph.y[i]);
            ui_paint_polyline(p, points, (int)graph.point_count, rgb(FRAME_METER_COLOUR), 1.5f);
        }
    }
    ImGui::End();
}

static const GuiEvent* first_drop(const GuiHost& host) {
    for (const GuiEvent& e : host.input.events)
        if (e.kind == GuiEventKind::Drop) return &e;
    return nullptr;
}

// The ribbon and the bars in the interface theme's colours.
static GuiPanelFrame ribbon_panel_frame(const Workbook& wb) {
    const RibbonColours& c = ribbon_colours(wb.canvas_style.theme);
    auto rgb = [](uint32_t v) { return IM_COL32((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF, 255); };
    GuiPanelFrame f;
    f.fill = rgb(c.panel_fill);
    f.stroke = rgb(c.border);
    f.stroke_width = 1;
    f.margin = ImVec2(8, 5);
    return f;
}

static GuiPanelFrame bar_panel_frame(const Workbook& wb) {
    GuiPanelFrame f;
    const Rgba& bar = ui_theme_info(wb.canvas_style.theme).panel;
    f.fill = IM_COL32(bar.r, bar.g, bar.b, 255);
    return f;
}

static GuiPanelFrame central_panel_frame(const Workbook& wb) {
    GuiPanelFrame f;
    const Rgba& canvas = wb.canvas_style.background;
    f.fill = IM_COL32(canvas.r, canvas.g, canvas.b, canvas.a);
    return f;
}

// While a file is read on a thread (files/load/background_open.h): the ribbon shown but not
// working, the status bar with the load's progress, the central panel empty. Nothing
// here acts on the workbook, so no edit reaches it before its sheets do. A frame is
// asked for when the progress is due and then every tenth of a second; the thread asks
// for one when it is done.
static void loading_frame(Workbook& wb, GuiHost& host) {
    apply_canvas_style(host, wb);
    gui_begin_top_panel(host, "##ribbon", ribbon_panel_frame(wb));
    ImGui::BeginDisabled();
    ribbon_host(wb, host);
    ImGui::EndDisabled();
    gui_end_panel(host);
    gui_begin_bottom_panel(host, "##status_bar", bar_panel_frame(wb));
    status_bar(wb, host);
    gui_end_panel(host);
    g_status_bar_height = gui_panel_rect(host, "##status_bar").height();
    gui_begin_central_panel(host, central_panel_frame(wb));
    gui_end_panel(host);
    const uint64_t ran = monotonic_ns() - wb.background_open->started_ns;
    const uint64_t due = BACKGROUND_OPEN_PROGRESS_AFTER_NS;
    request_repaint_after(*host.repaint, ran < due ? (double)(due - ran) / 1e9 : 0.1);
}

void update_workbook_frame(Workbook& wb, GuiHost& host) {
    if (wb.background_open && !take_background_open(wb)) {            // 0: a file still being read
        loading_frame(wb, host);
        return;
    }
    uint64_t start = monotonic_ns();                                   // 1
    if (env_fps_overlay()) wb.frame_timing.meter_on = true;            // 2
    install_needed_fonts(wb, host);                                    // 3
    if (wb.hot_reload)                                                 // 4
        poll_macro_hot_reload(wb, [&host](double seconds) { request_repaint_after(*host.repaint, seconds); });
    if (wb.python_run && poll_python_run(wb)) request_repaint_after(*host.repaint, 0.12);  // 5
    gui_set_temp_bool(host, CELL_EDITOR_NO_SUGGESTIONS, !wb.suggest_functions);           // 6
    gui_set_temp_bool(host, CELL_EDITOR_NO_REFERENCE_CLICKS, !wb.click_cells_insert_refs);
    // The repaint handle is made only for a missing client: making it allocates.
    if (!wb.bloomberg_client) bbg_ensure_client(wb, gui_repaint_handle(host));  // 7
    bbg_take_answers(wb);

    file_shortcuts(wb, host);                                          // 8, whatever has focus
    bool has_sheets = !wb.sheets.empty();
    bool editing = wb.open_edit.has_value() || wb.formula_bar_editing;
    bool focused = gui_widget_has_focus(host);
    bool chart_keys_handled = false;
    if (wb.grid_ui.selected_chart && !editing && !focused)             // 9
        chart_keys_handled = selected_chart_keys(wb, host);
    if (!editing && has_sheets && !wb.colour_popup_target && !sheet_delete_question_open(wb) && !focused &&  // 10
        !chart_keys_handled)
        editing_shortcuts(wb, host);
    if (wb.format_cells.open) format_cells_window(wb, host);          // 11
    if (wb.colour_popup_target) colour_popup_window(wb, host);        // 12
    apply_canvas_style(host, wb);                                      // 13
    if (wb.frame_timing.meter_on) frame_meter_overlay(wb, host);       // 14
    sync_gui_zoom(wb, host);                                           // 15
    read_start_ribbon_tab(wb);                                         // 16
    ribbon_collapse_key(wb, host);                                     // 17, whatever has focus

    const GuiPanelFrame bar_frame = bar_panel_frame(wb);
    gui_begin_top_panel(host, "##ribbon", ribbon_panel_frame(wb));     // 18
    ribbon_host(wb, host);
    gui_end_panel(host);
    field_search_window(wb, host);                                     // 19
    function_builder_window(wb, host);                                 // 20
    if (has_sheets) {                                                  // 21
        gui_begin_top_panel(host, "##formula_bar", bar_frame);
        formula_bar(wb, host);
        gui_end_panel(host);
    }
    gui_begin_bottom_panel(host, "##status_bar", bar_frame);           // 22
    status_bar(wb, host);
    gui_end_panel(host);
    g_status_bar_height = gui_panel_rect(host, "##status_bar").height();
    if (has_sheets) {                                                  // 23
        gui_begin_bottom_panel(host, "##sheet_tabs", bar_frame);
        sheet_tab_step(wb, host);
        gui_end_panel(host);
    }
    if (wb.unkept_save_prompt) unkept_save_window(wb, host);
    assistant_step(wb, host);                                          // 24
    gui_begin_central_panel(host, central_panel_frame(wb));           // 25
    CentralPanelReport report = central_panel(wb, host);
    gui_end_panel(host);
    drop_stale_central_reports(wb, report);

    if (!wb.open_edit) wb.edit_buffer.clear();                         // 26
    if (wb.selection) wb.last_selection = wb.selection;               // for "Use selection"
    if (wb.grid_ui.selected_chart) chart_editor_window(wb, host);
    apply_welcome_actions(wb, report.welcome);                         // 27
    show_quick_open(wb, host);                                         // 28
    if (report.edited_cell) commit_frame_edit(wb, *report.edited_cell);  // 29
    if (run_auto_calc_frame(wb)) request_repaint(*host.repaint);       // 30
    if (gui_key_pressed(host, GuiKey::F9)) recalc_all_traced(wb);      // 31, whatever has focus
    if (report.pending_undo) push_undo_entry(wb, std::move(*report.pending_undo));  // 32
    if (const GuiEvent* drop = first_drop(host); drop && !drop->text.empty())  // 33
        open_path(wb, drop->text);
    frame_meter_account(wb.frame_timing, (float)((double)(monotonic_ns() - start) / 1e6));  // 34
}
