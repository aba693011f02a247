// Frames of the chart overlay over a sheet with 20 charts of 10,000 points each,
// headless (an ImGui context with its font atlas, no renderer):
//   BM_OverlayIdleFrame     nothing changed: hashes only
//   BM_OverlayScrollFrame   the origin moves every frame: meshes shifted, never rebuilt
//   BM_OverlayEditFrame     one linked cell edited every frame: refresh and rebuild all
//   BM_ContentHashMillion   chart_content_hash of one chart of 1,000,000 points
// Counters: rebuilds per frame; ImGui allocations per idle frame after warm-up.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cmath>

#include "charts/chart_ops.h"
#include "charts/chart_overlay_rules.h"
#include "charts/gui/chart_overlay.h"
#include "model/sheet.h"
#include "support/gui/gui_rig.h"

// Grows for the whole process, across benchmarks, so run() takes a starting value and reports the
// difference.
static uint64_t g_imgui_allocs = 0;
static void* counting_alloc(size_t n, void*) {
    g_imgui_allocs++;
    return malloc(n);
}
static void counting_free(void* p, void*) { free(p); }

static constexpr int k_points = 10000, k_charts = 20;

// Chart k plots all rows of column k + 1; column 0 stays empty. The charts stand four to a row: k
// = 5 gets the rectangle 310, 150, 610, 290. The last one ends at 1230, 740, so at scroll 0, with
// the origin 40 down, all 20 fit the 1280 by 800 window.
static Sheet chart_sheet() {
    Sheet s = new_sheet("Data", k_points, 21);
    for (int r = 0; r < k_points; ++r)
        for (int c = 1; c <= k_charts; ++c) s.grid[size_t(r)][size_t(c)] = Cell::make_number(std::sin(r * 0.01 + c) * 100);
    for (int k = 0; k < k_charts; ++k) {
        Chart ch = new_chart(ChartKind::Line);
        ch.title = "Chart " + std::to_string(k + 1);
        ChartSeries ser;
        ser.name = "S";
        ser.values_range = ChartRange{0, uint32_t(k + 1), k_points - 1, uint32_t(k + 1)};
        ch.series.push_back(ser);
        ch.rect = ChartRect{float((k % 4) * 310), float((k / 4) * 150), float((k % 4) * 310 + 300), float((k / 4) * 150 + 140)};
        s.charts.push_back(std::move(ch));
    }
    s.generation = 1;
    return s;
}

enum class Mode { Idle, Scroll, Edit };

// The frame callback captures the sheet and scroll by reference, so what the loop changes is seen
// by the next rig.frame(). Both are declared before the rig and therefore outlive it.
static void run(benchmark::State& state, Mode mode) {
    Sheet sheet = chart_sheet();
    std::optional<size_t> selected;
    uint8_t part = CHART_PART_WHOLE;
    float scroll = 0;
    GuiRig rig([&](GuiHost& h) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1280, 800));
        ImGui::Begin("grid", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBringToFrontOnFocus);
        chart_overlay_ui(h, sheet, ImVec2(0, 40 - scroll), GuiRect{0, 40, 1280, 800}, 0, selected, part);
        ImGui::End();
    });
    rig.frame(3);  // warm-up: caches built, windows created
    // Swapped in only after the warm-up, so the allocations that build windows and caches are not
    // counted. Blocks allocated earlier may be freed by counting_free, which works because ImGui's
    // default allocator uses malloc and free as well.
    ImGui::SetAllocatorFunctions(counting_alloc, counting_free);
    uint64_t rebuilds = chart_overlay_rebuilds, allocs = g_imgui_allocs;
    int64_t frames = 0;
    for (auto _ : state) {
        // The offset runs 0, 3, 6 up to 147 and then jumps back to 0, so it differs from one timed
        // frame to the next and stays bounded however many frames are run.
        if (mode == Mode::Scroll) scroll = float((frames % 50) * 3);
        if (mode == Mode::Edit) {
            sheet.grid[5][1] = Cell::make_number(double(frames));
            // The cell is written straight into the grid, so the generation has to be raised by
            // hand. Only the first chart reads column 1, but the generation belongs to the whole
            // sheet.
            sheet.generation++;
        }
        rig.frame();
        ++frames;
    }
    state.counters["rebuilds_per_frame"] = double(chart_overlay_rebuilds - rebuilds) / double(frames);
    state.counters["imgui_allocs_per_frame"] = double(g_imgui_allocs - allocs) / double(frames);
    // Plain functions go back in before the rig is destroyed, so neither its teardown nor the next
    // benchmark's warm-up adds to the count.
    ImGui::SetAllocatorFunctions([](size_t n, void*) { return malloc(n); }, [](void* p, void*) { free(p); });
}

static void BM_OverlayIdleFrame(benchmark::State& state) { run(state, Mode::Idle); }
BENCHMARK(BM_OverlayIdleFrame)->Unit(benchmark::kMicrosecond);
static void BM_OverlayScrollFrame(benchmark::State& state) { run(state, Mode::Scroll); }
BENCHMARK(BM_OverlayScrollFrame)->Unit(benchmark::kMicrosecond);
static void BM_OverlayEditFrame(benchmark::State& state) { run(state, Mode::Edit); }
BENCHMARK(BM_OverlayEditFrame)->Unit(benchmark::kMillisecond);

// The values sit in the series itself, with no linked range, so no sheet is needed. Nothing
// changes between iterations: each one hashes the same million numbers.
static void BM_ContentHashMillion(benchmark::State& state) {
    Chart c = new_chart(ChartKind::Line);
    ChartSeries s;
    s.values.resize(1000000);
    for (size_t i = 0; i < s.values.size(); ++i) s.values[i] = double(i) * 0.5;
    c.series.push_back(s);
    ChartPaintSettings ps;
    for (auto _ : state) benchmark::DoNotOptimize(chart_content_hash(c, ps));
}
BENCHMARK(BM_ContentHashMillion)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
