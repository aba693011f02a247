// Chart layout and painting into the recording painter (the shapes a chart is
// made of, without tessellation; bench/gui/chart_draw_list.cpp adds ImGui's).
//
//   BM_ColumnChart50x8      one layout and paint of 50 categories x 8 series
//   BM_LineMillionPoints    a 1,000,000-point line in a 500 px plot (thinned)
//   BM_ColumnHundredThousand  100,000 columns (no thinning)
//   BM_ScatterMillionPoints a 1,000,000-point scatter (strided)
// Counters: shapes recorded; points of the longest recorded path.
#include <benchmark/benchmark.h>

#include <cmath>

#include "charts/chart_layout.h"
#include "charts/chart_ops.h"
#include "charts/chart_painter.h"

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
    ChartRecorder rec;
    size_t longest = 0;
    for (auto _ : state) {
        rec.shapes.clear();
        ChartLayout lay = compute_chart_layout(chart, rec, rect);
        paint_chart(chart, rec, rect, lay);
        benchmark::DoNotOptimize(rec.shapes.data());
    }
    for (const ChartShape& s : rec.shapes) longest = std::max(longest, s.points.size());
    state.counters["shapes"] = double(rec.shapes.size());
    state.counters["longest_path"] = double(longest);
}

static void BM_ColumnChart50x8(benchmark::State& state) {
    run(state, make_chart(ChartKind::Column, 8, 50), ChartRect{0, 0, 800, 450});
}
BENCHMARK(BM_ColumnChart50x8)->Unit(benchmark::kMicrosecond);

static void BM_LineMillionPoints(benchmark::State& state) {
    static const Chart chart = make_chart(ChartKind::Line, 1, 1000000);
    run(state, chart, ChartRect{0, 0, 658, 400});  // 500 px of inner plot beside the legend
}
BENCHMARK(BM_LineMillionPoints)->Unit(benchmark::kMillisecond);

static void BM_ColumnHundredThousand(benchmark::State& state) {
    static const Chart chart = make_chart(ChartKind::Column, 1, 100000);
    run(state, chart, ChartRect{0, 0, 800, 450});
}
BENCHMARK(BM_ColumnHundredThousand)->Unit(benchmark::kMillisecond);

static void BM_ScatterMillionPoints(benchmark::State& state) {
    static const Chart chart = make_chart(ChartKind::Scatter, 1, 1000000);
    run(state, chart, ChartRect{0, 0, 800, 450});
}
BENCHMARK(BM_ScatterMillionPoints)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
