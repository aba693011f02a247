// Frames of the ribbon's Insert tab over a 200,000 x 5 selection (labels in the
// first column, four series), headless (an ImGui context with its font atlas):
//   BM_InsertTabRemembered   the detection remembered in the sheet: the key compared
//   BM_InsertTabEveryFrame   the memo dropped before each frame: detected afresh
//   BM_InsertTabAfterEdit    one cell edited every frame: detected afresh (the worst case)
#include <benchmark/benchmark.h>
#include <imgui.h>

#include "model/sheet.h"
#include "model/workbook.h"
#include "ribbon/gui/ribbon_frame.h"
#include "ribbon/ribbon_tabs.h"
#include "support/gui/gui_rig.h"

static constexpr uint64_t k_rows = 200000, k_cols = 5;

static Workbook big_selection() {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    wb.ribbon_tab = RIBBON_TAB_INSERT;
    Sheet s = new_sheet("Data", k_rows, k_cols);
    for (uint64_t r = 0; r < k_rows; ++r) {
        s.grid[r][0] = Cell::make_text("Item " + std::to_string(r + 1));
        for (uint64_t c = 1; c < k_cols; ++c) s.grid[r][c] = Cell::make_number(double((r * 7 + c * 13) % 1000));
    }
    s.generation = 1;
    wb.sheets[0] = std::move(s);
    wb.selection = Selection{0, 0, k_rows - 1, k_cols - 1};
    return wb;
}

enum class Mode { Remembered, EveryFrame, AfterEdit };

static void run(benchmark::State& state, Mode mode) {
    Workbook wb = big_selection();
    GuiRig rig([&](GuiHost& h) {
        GuiPanelFrame frame;
        gui_begin_top_panel(h, "##ribbon", frame);
        ribbon_host(wb, h);
        gui_end_panel(h);
    });
    rig.frame(2);
    if (!rig.find("Recommended \xE2\x96\xBE") || !rig.find("Recommended \xE2\x96\xBE")->enabled) {
        state.SkipWithError("the Insert tab found no series");
        return;
    }
    Sheet& sheet = wb.sheets[0];
    int64_t frames = 0;
    for (auto _ : state) {
        if (mode == Mode::EveryFrame) sheet.chart_detection = ChartDetectionMemo{};
        if (mode == Mode::AfterEdit) {
            sheet.grid[5][1] = Cell::make_number(double(frames));
            sheet.generation++;
        }
        rig.frame();
        ++frames;
    }
}

static void BM_InsertTabRemembered(benchmark::State& state) { run(state, Mode::Remembered); }
BENCHMARK(BM_InsertTabRemembered)->Unit(benchmark::kMillisecond);
static void BM_InsertTabEveryFrame(benchmark::State& state) { run(state, Mode::EveryFrame); }
BENCHMARK(BM_InsertTabEveryFrame)->Unit(benchmark::kMillisecond);
static void BM_InsertTabAfterEdit(benchmark::State& state) { run(state, Mode::AfterEdit); }
BENCHMARK(BM_InsertTabAfterEdit)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
