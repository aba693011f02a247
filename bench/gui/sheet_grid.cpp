// The grid in the real window at 1400 x 900 with scripted scrolling: paging down
// through a 1,000,000-row sheet (also frozen at B2), moving across a sheet of
// 16,384 columns of 32 px, paging down through narrow cells half of which carry an
// imported format with a fill and borders, and through rows of long spilling,
// wrapped and rich-text cells. Reports the frame's processing time (the application's frame, from the
// start of the per-workbook frame until the draw lists are complete; ImGui::Render
// and the GL work are not counted) as p50 and p99, with the wall time of a
// whole frame beside them. The target is p99 <= 8 ms against the 16.7 ms budget.
//
// Needs a display: without DISPLAY it starts a private Xvfb.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>

#include "app/gui/app_frame.h"
#include "text_sheet.h"
#include "platform/clock.h"
#include "platform/gui/gui_window.h"
#include "support/gui/xvfb_kit.h"

static bool have_display() {
    static XvfbServer server;
    static bool ok = getenv("DISPLAY") || (server.start(1400, 900) && setenv("DISPLAY", server.display.c_str(), 1) == 0);
    return ok;
}

static double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

// `make` fills the workbook; `step` moves the cursor before every measured frame.
static void run_grid(benchmark::State& state, void (*make)(Workbook&), void (*step)(Workbook&)) {
    if (!have_display()) {
        state.SkipWithError("no display and no Xvfb");
        return;
    }
    std::unique_ptr<App> app;
    std::vector<double> processing, wall;
    GuiWindowApp callbacks;
    callbacks.start = [&](GuiHost& host) {
        StartupOptions o;
        app = create_app(host, std::move(o));
        make(*app->workbooks[app->active_tab]);
        return true;
    };
    callbacks.frame = [&](GuiHost& host) {
        uint64_t start = monotonic_ns();
        update_app_frame(*app, host);
        processing.push_back(double(monotonic_ns() - start) / 1e6);
    };
    callbacks.stop = [&](GuiHost&) { app.reset(); };
    GuiWindowOptions options;
    options.title = "Tessarolune";
    options.app_name = "Tessarolune";
    options.width = 1400;
    options.height = 900;
    GuiWindow* window = nullptr;
    if (std::optional<std::string> failure = gui_open_window(options, callbacks, window)) {
        state.SkipWithError(failure->c_str());
        return;
    }
    for (int i = 0; i < 30; i++) gui_window_frame(*window);  // warm-up
    processing.clear();
    for (auto _ : state) {
        step(*app->workbooks[app->active_tab]);
        uint64_t start = monotonic_ns();
        gui_window_frame(*window);
        wall.push_back(double(monotonic_ns() - start) / 1e6);
    }
    gui_close_window(window);
    state.counters["processing_p50_ms"] = percentile(processing, 0.50);
    state.counters["processing_p99_ms"] = percentile(processing, 0.99);
    state.counters["wall_p50_ms"] = percentile(wall, 0.50);
    state.counters["wall_p99_ms"] = percentile(wall, 0.99);
}

static void million_rows(Workbook& wb) {
    if (wb.sheets.empty()) new_workbook(wb);
    wb.sheets[0] = new_sheet("Rows", 1000000, 4);
    for (uint64_t r = 0; r < 1000000; r += 7) set_cell_from_input(wb.sheets[0], r, 0, std::to_string(r));
    wb.selection = Selection{0, 0, 0, 0};
}

static void page_down(Workbook& wb) {
    Selection& s = *wb.selection;
    s.cursor_row = s.anchor_row = (s.cursor_row + wb.rows_per_page) % 1000000;
    wb.request_scroll_to_cursor = true;
}

static void page_down_painted(Workbook& wb) {
    Selection& s = *wb.selection;
    s.cursor_row = s.anchor_row = (s.cursor_row + wb.rows_per_page) % 20000;
    wb.request_scroll_to_cursor = true;
}

static void wide_columns(Workbook& wb) {
    if (wb.sheets.empty()) new_workbook(wb);
    wb.sheets[0] = new_sheet("Wide", 60, 16384);
    wb.sheets[0].default_column_width = 32;
    for (uint64_t c = 0; c < 16384; c += 3) set_cell_from_input(wb.sheets[0], 1, c, std::to_string(c));
    wb.selection = Selection{0, 0, 0, 0};
}

static void step_right(Workbook& wb) {
    Selection& s = *wb.selection;
    s.cursor_col = s.anchor_col = (s.cursor_col + 40) % 16384;
    wb.request_scroll_to_cursor = true;
}

// Narrow columns and rows so that about 1,700 cells show, the left half of each row
// with an imported format (fill and borders), every cell a number.
static void painted_cells(Workbook& wb) {
    if (wb.sheets.empty()) new_workbook(wb);
    Sheet& s = wb.sheets[0];
    s = new_sheet("Painted", 20000, 60);
    s.default_column_width = 32;
    s.default_row_height = 21;
    std::vector<CellFormat> table(2);
    table[1].fill_colour = Rgba{255, 242, 204, 255};
    for (BorderSide& b : table[1].borders) b.style = BORDER_SOLID;
    table[1].bold = true;
    s.cell_formats = std::make_shared<const std::vector<CellFormat>>(table);
    for (uint32_t r = 0; r < 20000; ++r) {
        s.format_runs.row_index.push_back(FormatRowIndex{r, uint32_t(s.format_runs.runs.size())});
        s.format_runs.runs.push_back(FormatRun{r, 0, 29, 1});
        for (uint64_t c = 0; c < 60; ++c) s.grid[r][c] = Cell::make_number(double(r * 60 + c) / 7.0);
    }
    s.generation++;
    wb.selection = Selection{0, 0, 0, 0};
}

// The million rows frozen at B2: the frozen-pane road instead of the table.
static void million_rows_frozen(Workbook& wb) {
    million_rows(wb);
    wb.sheets[0].frozen_rows = 1;
    wb.sheets[0].frozen_cols = 1;
}

static void BM_GridPaintedCells(benchmark::State& state) { run_grid(state, painted_cells, page_down_painted); }
static void BM_GridTextCells(benchmark::State& state) { run_grid(state, text_cells, page_down_painted); }
static void BM_GridPageDownMillionRowsFrozenB2(benchmark::State& state) {
    run_grid(state, million_rows_frozen, page_down);
}

static void BM_GridPageDownMillionRows(benchmark::State& state) { run_grid(state, million_rows, page_down); }
static void BM_GridAcross16384Columns(benchmark::State& state) { run_grid(state, wide_columns, step_right); }
BENCHMARK(BM_GridPageDownMillionRows)->Unit(benchmark::kMillisecond)->Iterations(400);
BENCHMARK(BM_GridAcross16384Columns)->Unit(benchmark::kMillisecond)->Iterations(400);
BENCHMARK(BM_GridPaintedCells)->Unit(benchmark::kMillisecond)->Iterations(400);
BENCHMARK(BM_GridTextCells)->Unit(benchmark::kMillisecond)->Iterations(400);
BENCHMARK(BM_GridPageDownMillionRowsFrozenB2)->Unit(benchmark::kMillisecond)->Iterations(400);

BENCHMARK_MAIN();
