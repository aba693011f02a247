// Charts painted into an ImGui draw list (tessellation included), headless: an
// ImGui context with its font atlas built and no renderer.
//
//   BM_DrawListColumn50x8     one layout and paint of 50 categories x 8 series
//   BM_DrawListLineMillion    a 1,000,000-point line, thinned to the plot's width
// Counters: vertices and indices the chart emitted.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cmath>

#include "charts/chart_layout.h"
#include "charts/chart_ops.h"
#include "charts/gui/chart_draw_list_painter.h"
#include "support/gui/gui_rig.h"

static Chart make_chart(ChartKind kind, size_t series, size_t points) {
    Chart c = new_chart(kind);
    c.title = "Revenue by region";
    for (size_t s = 0; s < series; ++s) {
        ChartSeries ser;
        ser.name = "Series " + std::to_string(s + 1);
        ser.values.resize(points);
        for (size_t i = 0; i < points; ++i) ser.values[i] = 100 + 50 * std::sin(double(i) * 0.01 + double(s)) + double(i % 7);
        c.series.push_back(std::move(ser));
    }
    if (points <= 1000)
        for (size_t i = 0; i < points; ++i) c.category_labels.push_back("C" + std::to_string(i + 1));
    return c;
}

static void run(benchmark::State& state, const Chart& chart, ChartRect rect) {
    int vertices = 0, indices = 0;
    GuiRig rig([&](GuiHost&) {
        ImDrawList list(ImGui::GetDrawListSharedData());
        for (auto _ : state) {
            list._ResetForNewFrame();
            list.PushClipRectFullScreen();
            list.PushTextureID(ImGui::GetIO().Fonts->TexID);
            ChartDrawListPainter p(&list, ImGui::GetFont());
            ChartLayout lay = compute_chart_layout(chart, p, rect);
            paint_chart(chart, p, rect, lay);
            vertices = list.VtxBuffer.Size;
            indices = list.IdxBuffer.Size;
        }
    });
    rig.frame();
    state.counters["vertices"] = vertices;
    state.counters["indices"] = indices;
}

static void BM_DrawListColumn50x8(benchmark::State& state) {
    run(state, make_chart(ChartKind::Column, 8, 50), ChartRect{0, 0, 800, 450});
}
BENCHMARK(BM_DrawListColumn50x8)->Unit(benchmark::kMicrosecond);

static void BM_DrawListLineMillion(benchmark::State& state) {
    static const Chart chart = make_chart(ChartKind::Line, 1, 1000000);
    run(state, chart, ChartRect{0, 0, 658, 400});
}
BENCHMARK(BM_DrawListLineMillion)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
