// The per-workbook frame in the headless rig: the order of its steps (the
// stand-ins note their calls), the gates of the shortcuts, fonts per tab, the
// market-data client, F9, auto-calc frames with their trace, and the meter.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "app/gui/app_frame.h"
#include "app/frame_meter.h"
#include "app/gui/workbook_frame.h"
#include "bloomberg/bloomberg_client.h"
#include "charts/chart_ops.h"
#include "files/load/background_open.h"
#include "files/load/open_file.h"
#include "formula/calc/recalc.h"
#include "imgui_internal.h"
#include "macros/lua_macro_run.h"
#include "macros/python_macro_file.h"
#include "platform/clock.h"
#include "platform/private_files.h"
#include "bloomberg/bloomberg_client.h"
#include "charts/chart_ops.h"
#include "platform/stand_in_log.h"
#include "grid/gui/fonts.h"
#include "platform/gui/ui_layout.h"
#include "support/gui/gui_rig.h"
#include "support/test_support.h"

using Calls = std::vector<std::string>;

namespace {

struct LogScope {
    StandInLog log;
    LogScope() { g_stand_in_log = &log; }
    ~LogScope() { g_stand_in_log = nullptr; }
    int count(const std::string& name) const { return (int)std::count(log.calls.begin(), log.calls.end(), name); }
    bool has(const std::string& name) const { return count(name) > 0; }
};

Workbook workbook_with_sheet() {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    return wb;
}

}  // namespace

TEST(WorkbookFrame, StepsRunInOrder) {
    LogScope scope;
    Workbook wb = workbook_with_sheet();
    GuiRig rig([&](GuiHost& h) { update_workbook_frame(wb, h); });
    rig.frame();
    EXPECT_EQ(scope.log.calls, Calls{}) << "no stand-ins left in the frame";
    // Panels: the ribbon above the formula bar, the status bar below the sheet tabs.
    GuiRect ribbon = gui_panel_rect(rig.host, "##ribbon"), bar = gui_panel_rect(rig.host, "##formula_bar");
    GuiRect status = gui_panel_rect(rig.host, "##status_bar"), tabs = gui_panel_rect(rig.host, "##sheet_tabs");
    GuiRect central = gui_panel_rect(rig.host, "##central_panel");
    EXPECT_EQ(ribbon.y0, 0);
    EXPECT_EQ(bar.y0, ribbon.y1);
    EXPECT_EQ(status.y1, 800);
    EXPECT_EQ(tabs.y1, status.y0);
    EXPECT_EQ(central.y0, bar.y1);
    EXPECT_EQ(central.y1, tabs.y0);
    // The market-data client is started once, on the first frame.
    ASSERT_TRUE(wb.bloomberg_client);
    std::shared_ptr<BloombergClient> client = wb.bloomberg_client;
    rig.frame(3);
    EXPECT_EQ(wb.bloomberg_client, client);
}

TEST(WorkbookFrame, GatesOfTheShortcuts) {
    struct Case {
        const char* what;
        std::function<void(Workbook&)> set;
        bool focus;
    } cases[] = {
        {"cell edit open", [](Workbook& wb) { wb.open_edit = CellEdit{0, 0}; }, false},
        {"formula bar edited", [](Workbook& wb) { wb.formula_bar_editing = true; }, false},
        {"colour popup shown", [](Workbook& wb) { wb.colour_popup_target = ColourTarget::Fill; }, false},
        {"widget focused", [](Workbook&) {}, true},
    };
    for (const Case& c : cases) {
        Workbook wb = workbook_with_sheet();
        set_cell_from_input(wb.sheets[0], 0, 0, "1");
        set_cell_from_input(wb.sheets[0], 0, 1, "=A1+1");
        wb.manual_calculation = true;
        wb.selection = Selection{0, 0, 0, 0};
        c.set(wb);
        GuiRig rig([&](GuiHost& h) { update_workbook_frame(wb, h); });
        if (c.focus) ImGui::GetCurrentContext()->WantTextInputNextFrame = 1;
        rig.key(GuiKey::F9);
        rig.key(GuiKey::A, GUI_CTRL);  // select all: an editing shortcut
        rig.key(GuiKey::F1, GUI_CTRL);  // the ribbon's collapse: whatever has focus
        rig.frame();
        EXPECT_EQ(*wb.selection, (Selection{0, 0, 0, 0})) << c.what << ": no editing shortcut";
        EXPECT_TRUE(wb.ribbon_collapsed) << c.what;
        EXPECT_EQ(wb.sheets[0].grid[0][1].number, 2) << c.what << ": F9 recalculated all the same";
        rig.key(GuiKey::N, GUI_CTRL);
        rig.frame();
        EXPECT_EQ(wb.pending_open_requests.size(), 1u) << c.what << ": the file shortcuts run";
    }
    {
        // A chart's keys run only without edits and focus; a handled key skips step 10.
        LogScope scope;
        Workbook wb = workbook_with_sheet();
        wb.sheets[0].charts.push_back(new_chart(ChartKind::Column));
        wb.grid_ui.selected_chart = 0;
        GuiRig rig([&](GuiHost& h) { update_workbook_frame(wb, h); });
        rig.frame();
        EXPECT_TRUE(rig.find("Delete chart")) << "the chart window is up";
        wb.open_edit = CellEdit{0, 0};
        rig.key(GuiKey::Escape);
        rig.frame();
        EXPECT_TRUE(wb.grid_ui.selected_chart) << "not with a cell edit open";
        wb.open_edit.reset();
        rig.key(GuiKey::Escape);
        rig.frame();
        EXPECT_FALSE(wb.grid_ui.selected_chart);
    }
}

TEST(WorkbookFrame, WithoutSheets) {
    LogScope scope;
    Workbook wb = new_workbook_record();
    GuiRig rig([&](GuiHost& h) { update_workbook_frame(wb, h); });
    rig.key(GuiKey::F9);
    rig.frame();
    EXPECT_FALSE(scope.has("formula_bar"));
    EXPECT_EQ(gui_panel_rect(rig.host, "##sheet_tabs").height(), 0) << "no sheet tabs";
    EXPECT_TRUE(rig.find("Ready")) << "the status bar without sheets";
    EXPECT_TRUE(rig.find("\xF0\x9F\x93\x84  New file")) << "the welcome screen";
    EXPECT_EQ(gui_panel_rect(rig.host, "##formula_bar").height(), 0);
}

// Two tabs with equal font sets install fonts once; different sets on every switch.
TEST(WorkbookFrame, FontsFollowTheTabsSet) {
    for (bool same : {true, false}) {
        LogScope scope;
        App app;
        for (int i = 0; i < 2; i++) {
            auto wb = std::make_unique<Workbook>(workbook_with_sheet());
            wb->used_font_ids = same ? std::vector<uint16_t>{3} : std::vector<uint16_t>{(uint16_t)(3 + i)};
            app.workbooks.push_back(std::move(wb));
        }
        GuiRig rig([&](GuiHost& h) { update_app_frame(app, h); });
        rig.frame(2);
        int before = (int)font_registration_count();
        for (int n = 0; n < 4; n++) {
            activate_tab(app, (app.active_tab + 1) % 2);
            rig.frame(2);
        }
        // The other tab's ids are applied, so both tabs ask for the same fonts, but in
        // another order when the sets differ: the lists differ and are installed again.
        int rebuilds = (int)font_registration_count() - before;
        EXPECT_EQ(rebuilds, same ? 0 : 4) << (same ? "same fonts" : "different fonts");
    }
}

TEST(WorkbookFrame, FontsInstallAgainWhenTheSetChanges) {
    LogScope scope;
    Workbook wb = workbook_with_sheet();
    GuiRig rig([&](GuiHost& h) { update_workbook_frame(wb, h); });
    rig.frame(2);
    int before = (int)font_registration_count();
    rig.frame(3);
    EXPECT_EQ((int)font_registration_count(), before) << "never every frame";
    wb.used_font_ids = {7};
    rig.frame(2);
    EXPECT_EQ((int)font_registration_count(), before + 1) << "once, between frames";
    wb.used_font_ids = {7, 20};  // 20 draws as Calibri: nothing new
    rig.frame(2);
    EXPECT_EQ((int)font_registration_count(), before + 1);
}

// The results flag of a background tab waits until the tab is active again.
TEST(WorkbookFrame, MarketDataResultsApplyWhenTheTabReturns) {
    LogScope scope;
    App app;
    for (int i = 0; i < 2; i++) {
        auto wb = std::make_unique<Workbook>(workbook_with_sheet());
        set_cell_from_input(wb->sheets[0], 0, 0, "=1+1");
        app.workbooks.push_back(std::move(wb));
    }
    app.active_tab = 0;
    GuiRig rig([&](GuiHost& h) { update_app_frame(app, h); });
    rig.frame();
    activate_tab(app, 1);
    rig.frame();
    EXPECT_TRUE(app.workbooks[0]->bloomberg_client && app.workbooks[1]->bloomberg_client)
        << "each workbook on its first frame";
    Workbook& first = *app.workbooks[0];
    std::shared_ptr<BloombergClient> client = first.bloomberg_client;
    first.bloomberg_client->changed->store(true);
    EXPECT_NE(first.sheets[0].grid[0][0].kind, CellKind::Number);
    rig.frame(3);
    EXPECT_TRUE(first.bloomberg_client->changed->load()) << "untouched while in the background";
    activate_tab(app, 0);
    rig.frame();
    EXPECT_FALSE(first.bloomberg_client->changed->load());
    EXPECT_EQ(first.sheets[0].grid[0][0].number, 2) << "the active sheet recalculated in full";
    EXPECT_EQ(first.bloomberg_client, client);
}

// QX_AUTO_CALC=3 with QX_CALC_TRACE: one "[calc]" line on each of the first three
// frames after the load and none after.
TEST(WorkbookFrame, AutoCalcFramesAfterALoad) {
    std::vector<std::filesystem::path> books = corpus_files();
    ASSERT_FALSE(books.empty());
    setenv("QX_AUTO_CALC", "3", 1);
    setenv("QX_CALC_TRACE", "1", 1);
    Workbook wb = new_workbook_record();
    open_file(wb, books[0]);
    unsetenv("QX_AUTO_CALC");
    ASSERT_FALSE(wb.error_notice) << *wb.error_notice;
    ASSERT_EQ(wb.auto_calc_frames, 3u);
    GuiRig rig([&](GuiHost& h) { update_workbook_frame(wb, h); });
    std::vector<int> lines;
    // The fonts this workbook uses are installed on the first frames and move the
    // ribbon's accent bar: without animations only the calculations ask for frames.
    gui_set_animation_time(rig.host, 0);
    for (int f = 0; f < 5; f++) {
        rig.host.repaint->deadline_ns = REPAINT_NONE;
        testing::internal::CaptureStderr();
        rig.frame();
        std::string err = testing::internal::GetCapturedStderr();
        int n = 0;
        for (size_t p = err.find("[calc]"); p != std::string::npos; p = err.find("[calc]", p + 1)) n++;
        lines.push_back(n);
        EXPECT_EQ(rig.host.repaint->deadline_ns.load() != REPAINT_NONE, f < 3) << "frame " << f;
    }
    unsetenv("QX_CALC_TRACE");
    EXPECT_EQ(lines, (std::vector<int>{1, 1, 1, 0, 0}));
}

TEST(WorkbookFrame, DroppedFileOpensTheFirst) {
    TempDir dir;
    write_file_text(dir.path / "a.csv", "1\n");
    Workbook wb = new_workbook_record();  // the welcome screen: loads in place
    GuiRig rig([&](GuiHost& h) { update_workbook_frame(wb, h); });
    rig.drop((dir.path / "a.csv").string());
    rig.drop((dir.path / "b.csv").string());
    rig.frame();
    EXPECT_EQ(wb.path, dir.path / "a.csv");
    EXPECT_FALSE(wb.error_notice) << "b.csv was not looked at";
}

// The meter overlay: labels, the graph's budget line and polyline, repaints.
// The meter sits above the status bar: it never covers the zoom buttons at its right end.
TEST(WorkbookFrame, MeterLeavesTheZoomButtonsFree) {
    Workbook wb = workbook_with_sheet();
    wb.frame_timing.meter_on = true;
    GuiRig rig([&](GuiHost& h) { update_workbook_frame(wb, h); });
    rig.frame(4);
    ImGuiWindow* meter = ImGui::FindWindowByName("##frame_meter");
    ASSERT_TRUE(meter);
    GuiRect status = gui_panel_rect(rig.host, "##status_bar");
    ASSERT_GT(status.height(), 0);
    EXPECT_LE(meter->Pos.y + meter->Size.y, status.y0) << "above the status bar";
    const GuiRecordedWidget* plus = rig.find("+");
    ASSERT_TRUE(plus);
    EXPECT_LE(meter->Pos.y + meter->Size.y, plus->rect.y0);
}

TEST(WorkbookFrame, MeterOverlay) {
    Workbook wb = workbook_with_sheet();
    GuiRig rig([&](GuiHost& h) { update_workbook_frame(wb, h); });
    rig.frame();
    EXPECT_EQ(rig.count("##frame_meter"), 0);
    if (env_fps_overlay()) GTEST_SKIP() << "QX_FPS is set for this run";
    wb.frame_timing.meter_on = true;
    rig.host.repaint->deadline_ns = REPAINT_NONE;
    rig.frame();
    EXPECT_NE(rig.host.repaint->deadline_ns.load(), REPAINT_NONE) << "the meter keeps frames coming";
    auto wall_label = [&]() -> const GuiRecordedWidget* {
        for (const GuiRecordedWidget& w : rig.recorder.widgets)
            if (w.kind == GuiWidgetKind::Label && w.label.find(" fps \xC2\xB7 ") != std::string::npos) return &w;
        return nullptr;
    };
    ASSERT_NE(wall_label(), nullptr);
    rig.frame(3);
    const GuiRecordedPaint* cpu = nullptr;
    const GuiRecordedPaint* budget = nullptr;
    const GuiRecordedPaint* poly = nullptr;
    for (const GuiRecordedPaint& p : rig.recorder.paints) {
        if (p.kind == GuiPaintKind::Text && p.text.find(" ms cpu \xC2\xB7 max ") != std::string::npos) cpu = &p;
        // The budget line follows the cpu label (the grid's lines come later).
        if (p.kind == GuiPaintKind::Line && cpu && !budget) budget = &p;
        if (p.kind == GuiPaintKind::Polyline) poly = &p;
    }
    ASSERT_TRUE(cpu && budget && poly);
    EXPECT_EQ(cpu->colour, IM_COL32(0x6E, 0x56, 0xCF, 255));
    EXPECT_EQ(budget->colour, IM_COL32(0x6E, 0x6E, 0x6E, 255));
    EXPECT_EQ(budget->width, 1.0f);
    EXPECT_EQ(poly->colour, IM_COL32(0x6E, 0x56, 0xCF, 255));
    EXPECT_EQ(poly->width, 1.5f);
    EXPECT_EQ(poly->points.size(), wb.frame_timing.ring.count - 1) << "the ring before this frame's accounting";
    EXPECT_NEAR(budget->points[1].x - budget->points[0].x, 168, 1e-3);
    // Bottom-right corner, 10 points in.
    const GuiRecordedWidget* wall = wall_label();
    EXPECT_LE(wall->rect.x1, 1280 - 10);
    EXPECT_LE(poly->points.back().y, 800 - 10);
    EXPECT_GT(wall->rect.x0, 1280 - 300);
    // Switched off: nothing drawn, the ring emptied.
    wb.frame_timing.meter_on = false;
    rig.frame();
    EXPECT_EQ(wall_label(), nullptr);
    EXPECT_EQ(wb.frame_timing.ring.count, 0u);
}

namespace {

// The runner's child scripted for the frame tests: one cell written at once.
struct ScriptedPythonChild {
    PythonRunnerCalls saved = python_runner_calls();
    ScriptedPythonChild() {
        python_runner_calls().run_process = [](const PythonRunRequest& request, const std::atomic<bool>&) {
            PythonMacroOutcome outcome;
            outcome.results.writes = R"([{"r":1,"c":1,"v":42}])";
            outcome.results.output_lines = {"done"};
            remove_tree(request.run_dir);
            return outcome;
        };
    }
    ~ScriptedPythonChild() { python_runner_calls() = saved; }
};

// Waits until the runner has sent its outcome, without taking it.
bool outcome_waiting(Workbook& wb) {
    for (int i = 0; i < 2000; i++) {
        {
            std::lock_guard<std::mutex> lock(wb.python_run->outcome.state->mutex);
            if (!wb.python_run->outcome.state->queue.empty()) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

uint64_t repaint_due_in_ns(GuiRig& rig) {
    uint64_t deadline = rig.host.repaint->deadline_ns.load();
    uint64_t now = monotonic_ns();
    return deadline == REPAINT_NONE ? REPAINT_NONE : (deadline > now ? deadline - now : 0);
}

}  // namespace

// A run started in one tab lands only once that tab is the active one again;
// while it runs the frame shows the elapsed time and asks for a frame in 120 ms.
TEST(WorkbookFrame, PythonRunLandsInItsOwnTab) {
    ScriptedPythonChild child;
    App app;
    for (int i = 0; i < 2; i++) app.workbooks.push_back(std::make_unique<Workbook>(workbook_with_sheet()));
    app.active_tab = 0;
    GuiRig rig([&](GuiHost& h) { update_app_frame(app, h); });
    rig.frame();
    Workbook& first = *app.workbooks[0];
    start_python_macro(first, "m.py", "pass");
    ASSERT_TRUE(first.python_run);
    EXPECT_EQ(first.status_line, "Running Python m.py");
    activate_tab(app, 1);
    ASSERT_TRUE(outcome_waiting(first));
    rig.frame(3);
    EXPECT_TRUE(first.python_run) << "untouched while in the background";
    EXPECT_EQ(first.status_line, "Running Python m.py");
    EXPECT_TRUE(first.sheets[0].grid[0][0].is_empty());
    activate_tab(app, 0);
    rig.frame();
    EXPECT_FALSE(first.python_run);
    EXPECT_EQ(first.status_line, "Python m.py: 1 cell(s) changed \xE2\x80\x94 done  (Ctrl+Z to undo)");
    EXPECT_EQ(first.sheets[0].grid[0][0].number, 42);
    EXPECT_EQ(first.undo_stack.size(), 1u);
    EXPECT_FALSE(app.workbooks[1]->status_line);
}

TEST(WorkbookFrame, RunningPythonAsksForAFrameIn120ms) {
    Workbook wb = workbook_with_sheet();
    auto [tx, rx] = make_channel<PythonMacroOutcome>();
    auto run = std::make_shared<PythonRunState>();
    run->outcome = std::move(rx);
    run->macro_name = "m";
    run->started_ns = monotonic_ns() - 2'000'000'000ull;
    wb.python_run = run;
    GuiRig rig([&](GuiHost& h) { update_workbook_frame(wb, h); });
    rig.frame(3);  // the ribbon's wrapped rows settle in the third frame
    rig.host.repaint->deadline_ns = REPAINT_NONE;
    rig.frame();
    EXPECT_EQ(wb.status_line, "Running Python m\xE2\x80\xA6 (2s)");
    uint64_t due = repaint_due_in_ns(rig);
    EXPECT_LE(due, 120'000'000ull);
    EXPECT_GT(due, 60'000'000ull);
    { auto gone = std::move(tx); }
    rig.host.repaint->deadline_ns = REPAINT_NONE;
    rig.frame();
    EXPECT_EQ(wb.error_notice, "Python macro error: the worker thread died");
    EXPECT_FALSE(wb.python_run);
}

// Hot reload through the frame: a frame asked for in 500 ms, the changed file
// run once, the first sighting only recorded.
TEST(WorkbookFrame, HotReloadRerunsTheChangedMacro) {
    TempDir dir;
    const std::filesystem::path macro = dir.path / "m.zzz";
    write_file_text(macro, "set(1, 1, (get(1, 1) or 0) + 1)");
    Workbook wb = workbook_with_sheet();
    wb.last_macro_path = macro;
    GuiRig rig([&](GuiHost& h) { update_workbook_frame(wb, h); });
    rig.frame(3);  // the ribbon's wrapped rows settle in the third frame
    rig.host.repaint->deadline_ns = REPAINT_NONE;
    rig.frame();
    EXPECT_EQ(repaint_due_in_ns(rig), REPAINT_NONE) << "off: nothing asked for";
    set_macro_hot_reload(wb, true);
    rig.frame(2);
    EXPECT_TRUE(wb.sheets[0].grid[0][0].is_empty()) << "switching on never runs it";
    uint64_t due = repaint_due_in_ns(rig);
    EXPECT_LE(due, 500'000'000ull);
    EXPECT_GT(due, 400'000'000ull);
    std::filesystem::last_write_time(macro, std::filesystem::last_write_time(macro) + std::chrono::seconds(2));
    rig.frame(2);
    EXPECT_EQ(wb.sheets[0].grid[0][0].number, 1) << "saved once, run once";
}

// While a file is read on a thread the frame draws the loading frame: nothing that acts
// on the workbook (no welcome screen, no formula bar), the ribbon shown but not working;
// the status line shows the bar with the step and percentage only once the load has run
// half a second; when the thread is done the next frame takes the content and draws it.
// The record is filled by hand here, without a thread, so the frames see each stage.
TEST(WorkbookFrame, LoadingFrameUntilTheThreadIsDone) {
    Workbook wb = new_workbook_record();
    auto open = std::make_shared<BackgroundOpen>();
    open->path = "/data/big.xlsx";
    open->started_ns = monotonic_ns();
    open->read = std::make_unique<Workbook>(new_workbook_record());
    wb.background_open = open;
    GuiRig rig([&](GuiHost& h) { update_workbook_frame(wb, h); });
    rig.frame();
    EXPECT_FALSE(rig.find("\xF0\x9F\x93\x84  New file")) << "no welcome screen while loading";
    for (const GuiRecordedWidget& w : rig.recorder.widgets) EXPECT_EQ(w.label.find("Opening"), std::string::npos);
    EXPECT_GT(gui_panel_rect(rig.host, "##ribbon").height(), 0);
    EXPECT_EQ(gui_panel_rect(rig.host, "##formula_bar").height(), 0);

    open->started_ns = monotonic_ns() - BACKGROUND_OPEN_PROGRESS_AFTER_NS;
    load_progress_enter(&open->progress, LOAD_STEP_CELLS, 4);
    load_progress_part_done(&open->progress);
    load_progress_part_done(&open->progress);
    rig.frame();
    EXPECT_TRUE(rig.find("Opening big.xlsx: reading cells 42%"));
    EXPECT_TRUE(wb.sheets.empty());

    // Done: the thread's record holds one sheet, which the next frame moves in.
    new_workbook(*open->read);
    open->read->path = "/data/big.xlsx";
    open->done = true;
    rig.frame(2);
    EXPECT_FALSE(wb.background_open);
    ASSERT_EQ(wb.sheets.size(), 1u);
    EXPECT_EQ(wb.path, std::filesystem::path("/data/big.xlsx"));
    EXPECT_GT(gui_panel_rect(rig.host, "##formula_bar").height(), 0);
    EXPECT_FALSE(rig.find("Opening big.xlsx: reading cells 42%"));
}
