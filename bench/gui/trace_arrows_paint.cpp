// Painting 2,000 trace arrows over a 1,000,000-row sheet (a stored height on every
// thousandth row, a few hidden rows) into a headless ImGui frame: once with every
// arrow inside the view and once spread down the whole sheet, where the bounding
// box cull drops nearly all. Reports the paint call alone as p50 and p99.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "grid/gui/sheet_grid.h"
#include "model/state/grid_state.h"
#include "platform/clock.h"
#include "support/gui/gui_rig.h"

#include <imgui.h>

static double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

static Sheet million_rows() {
    Sheet s = new_sheet("Rows", 1000000, 4);
    auto heights = std::make_shared<std::vector<float>>(1000000, 0.0f);
    for (size_t r = 0; r < heights->size(); r += 1000) (*heights)[r] = 30;
    s.row_heights = heights;
    s.hidden_rows.assign(200, 0);
    for (int r = 100; r < 200; r += 9) s.hidden_rows[r] = 1;
    return s;
}

// `spread`: arrow i from row 500 i to row 500 i + 250; else all within rows 0..39.
static TraceArrowState arrows(bool spread) {
    TraceArrowState st;
    for (uint32_t i = 0; i < TRACE_ARROW_CAP; ++i) {
        TraceArrow a;
        uint64_t r = spread ? uint64_t(i) * 500 : i % 40;
        a.from = CellKey{r, i % 4};
        a.to = CellKey{spread ? r + 250 : (i * 7) % 40, (i + 1) % 4};
        if (i % 5 == 0) a.range = TraceRect{uint32_t(r), 0, uint32_t(r + 2), 1};
        st.arrows.push_back(a);
    }
    return st;
}

static void run_paint(benchmark::State& state, bool spread) {
    Sheet sheet = million_rows();
    TraceArrowState st = arrows(spread);
    std::vector<double> times;
    GuiRig rig([&](GuiHost& h) {
        gui_begin_central_panel(h, GuiPanelFrame{});
        uint64_t start = monotonic_ns();
        paint_trace_arrows(h, sheet, st, ImVec2(56, 24), GuiRect{56, 24, 1280, 800}, 0);
        times.push_back(double(monotonic_ns() - start) / 1e6);
        gui_end_panel(h);
    });
    rig.host.recorder = nullptr;  // measure the painting, not the test recorder
    // As the window's OpenGL renderer: a draw list past 65,536 vertices is split.
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    rig.frame(5);
    times.clear();
    for (auto _ : state) rig.frame();
    state.counters["paint_p50_ms"] = percentile(times, 0.50);
    state.counters["paint_p99_ms"] = percentile(times, 0.99);
}

static void BM_PaintArrowsInView(benchmark::State& state) { run_paint(state, false); }
static void BM_PaintArrowsSpreadOverAMillionRows(benchmark::State& state) { run_paint(state, true); }
BENCHMARK(BM_PaintArrowsInView)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_PaintArrowsSpreadOverAMillionRows)->Unit(benchmark::kMillisecond)->Iterations(200);

BENCHMARK_MAIN();
