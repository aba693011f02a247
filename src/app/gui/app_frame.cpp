// app_frame.cpp: create_app and update_app_frame, in the order of their steps.
// The decisions are the plain functions of app/app.h; this file draws and glues.
#include "app/gui/app_frame.h"

#include "app/frame_fonts.h"
#include "app/gui/tab_strip.h"
#include "app/open_path.h"
#include "app/gui/workbook_frame.h"
#include "grid/grid_colours.h"
#include "grid/gui/fonts.h"
#include "ribbon/file_commands.h"
#include "ribbon/gui/perf_profile_gui.h"

std::unique_ptr<App> create_app(GuiHost& host, StartupOptions&& opts, FontsAhead* fonts_ahead) {
    // Steps 1 to 3 in the order 2, 3, 1: the fonts are baked at the text size step 3 sets,
    // or the first frame would bake them a second time.
    ImGui::StyleColorsLight();                  // 2. light visuals
    gui_scale_text_styles(host, APP_TEXT_SCALE);  // 3. every text style 5 % larger
    if (!fonts_ahead || !install_fonts_ahead(host, *fonts_ahead))  // 1. the program's fonts
        register_fonts(host, {});
    take_font_change({});  // what a workbook without fonts of its own needs is installed
                                             // 4. title-bar colours: none outside Windows
    auto app = std::make_unique<App>();      // 5. no inbox, no workbooks, tab 0
    app->perf_profile = startup_perf_profile(opts);  // 6.
    apply_perf_profile_to_gui(app->perf_profile, host);
    if (opts.open_files_on_thread) {
        app->open_on_thread = gui_repaint_handle(host);
        app->first_file_read = std::move(opts.first_file_read);
    }
    open_startup_tabs(*app, opts.file_args, opts.open_new_workbook);  // 7.
    start_instance_inbox(*app, opts.listener, gui_repaint_handle(host));        // 8.
    file_tab_calls().open_dialog = open_file_dialog;  // the File tab sits below the shell
    return app;
}

void update_app_frame(App& app, GuiHost& host) {
    // 1. Paths handed over by a second start; the window comes to the front.
    if (take_inbox_paths(app)) host.focus_requested = true;
    // 2. No tab left: the window closes.
    if (app.workbooks.empty()) {
        host.close_requested = true;
        return;
    }
    // 3.
    if (app.active_tab >= app.workbooks.size()) app.active_tab = app.workbooks.size() - 1;
    // 4. The tab strip, with two or more tabs.
    std::optional<uint64_t> closed;
    if (app.workbooks.size() == 1) {
        app.workbooks[0]->installed_font_ids.clear();
    } else {
        app.tab_labels.resize(app.workbooks.size());
        for (size_t i = 0; i < app.workbooks.size(); i++) workbook_tab_label_into(*app.workbooks[i], app.tab_labels[i]);
        TabStripReport report;
        GuiPanelFrame bar_frame;
        const Rgba& bar = ui_theme_info(app.workbooks[app.active_tab]->canvas_style.theme).panel;
        bar_frame.fill = IM_COL32(bar.r, bar.g, bar.b, 255);
        gui_begin_top_panel(host, "##workbook_tabs", bar_frame);
        report = workbook_tab_strip(host, app.tab_labels, app.active_tab);
        gui_end_panel(host);
        if (report.clicked) activate_tab(app, *report.clicked);
        closed = report.closed;
        collect_applied_font_ids(app);
    }
    // 5.
    update_workbook_frame(*app.workbooks[app.active_tab], host);
    // 6.
    spread_perf_profile(app);
    // 7.
    carry_out_open_requests(app);
    // 8. The tab is gone at once; with none left the next frame closes the window.
    if (closed) close_tab(app, *closed);
    // 9. Loads of closed tabs that have stopped.
    if (!app.stopping_opens.empty()) drop_ended_opens(app);
    // 10. A text the first screen's fonts lack: the fonts of every range, between frames.
    register_every_range_when_needed(host);
}
