// Writing a million KPI records as a JSON array, JSON lines and CSV: time and the peak
// resident memory of the process (records plus the text).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "analysis/kpi_export.h"
#include "platform/process_memory.h"

// Built once, on the first call, and handed out by reference afterwards, so the three writers get
// identical input and the setup stays outside their timed loops.
static const std::vector<KpiRecord>& million_records() {
    static const std::vector<KpiRecord> records = [] {
        std::vector<KpiRecord> v;
        // Growing step by step would hold an old and a new buffer at once and lift the peak memory
        // reported below.
        v.reserve(1000000);
        for (size_t i = 0; i < 1000000; ++i) {
            KpiRecord r;
            r.sheet = i % 2 ? "P&L" : "Balance sheet";
            r.cell = "C" + std::to_string(i % 1000 + 2);
            r.kpi = "Line item " + std::to_string(i % 5000);
            r.label_cell = "A" + std::to_string(i % 1000 + 2);
            // Sections fall on every third record and formulas on every fourth, so the writers
            // meet filled and empty fields: record 12 has both, record 1 neither.
            if (i % 3 == 0) r.section = "Segment " + std::to_string(i % 17);
            r.date = "2024-12-31";
            r.period = "FY2024E";
            r.period_type = PERIOD_ESTIMATE;
            r.granularity = GRANULARITY_YEAR;
            r.period_marker = 'E';
            r.header_cell = "C1";
            r.value = (double)i * 1.25 + 0.1;
            if (i % 4 == 0) r.formula = "=C3*0.4";
            r.confidence = 0.964;
            v.push_back(std::move(r));
        }
        return v;
    }();
    return records;
}

template <std::string (*Write)(const std::vector<KpiRecord>&)>
static void BM_WriteMillion(benchmark::State& state) {
    const std::vector<KpiRecord>& records = million_records();
    size_t bytes = 0;
    for (auto _ : state) {
        std::string text = Write(records);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["MB_out"] = (double)bytes / 1048576.0;
    // The peak belongs to the whole process and never falls, so a later benchmark reports at least
    // what an earlier one reached. Run one writer alone, with a filter, to get its own figure.
    if (std::optional<ProcessMemory> m = process_memory())
        state.counters["peak_RSS_MB"] = (double)m->peak_bytes / 1048576.0;
    state.SetItemsProcessed(state.iterations() * (int64_t)records.size());
}
BENCHMARK_TEMPLATE(BM_WriteMillion, kpi_records_csv)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_TEMPLATE(BM_WriteMillion, kpi_records_ndjson)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_TEMPLATE(BM_WriteMillion, kpi_records_json)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
