// Period headers and row labels: the detector runs both for every text cell of a sheet.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "analysis/period_header.h"
#include "analysis/row_labels.h"

// A million texts of the kinds a model holds: headers, labels, numbers, long notes.
static std::vector<std::string> mixed_texts() {
    const char* const kinds[] = {"FY2024", "Q3 23", "1H24", "Dec-24", "2023/24", "2025E", "2024-06-30",
                                 "Revenue", "EBITDA margin", "Net income attributable to owners", "1,234.5",
                                 "USD m", "Total operating expenses before depreciation and amortisation"};
    std::vector<std::string> texts;
    texts.reserve(1000000);
    for (size_t i = 0; i < 1000000; ++i) {
        std::string t = kinds[i % std::size(kinds)];
        if (i % 7 == 0) t += " ";
        texts.push_back(std::move(t));
    }
    return texts;
}

static void BM_ParsePeriodHeaderMillion(benchmark::State& state) {
    std::vector<std::string> texts = mixed_texts();
    for (auto _ : state)
        for (const std::string& t : texts) benchmark::DoNotOptimize(parse_period_header(t));
    state.SetItemsProcessed(state.iterations() * (int64_t)texts.size());
}
BENCHMARK(BM_ParsePeriodHeaderMillion)->Unit(benchmark::kMillisecond);

// Rows of 40 cells: a label, a unit caption and numbers, as in a model's body.
static void BM_CollectLabelCandidatesRow40(benchmark::State& state) {
    std::vector<std::vector<Cell>> rows(1000);
    for (size_t r = 0; r < rows.size(); ++r) {
        rows[r].push_back(Cell::make_text("Revenue line " + std::to_string(r)));
        rows[r].push_back(Cell::make_text("USD m"));
        for (int c = 2; c < 40; ++c) rows[r].push_back(Cell::make_number(r * 40.0 + c));
        if (r % 5 == 0) rows[r][20] = Cell::make_text("note");
    }
    for (auto _ : state)
        for (const std::vector<Cell>& row : rows) {
            std::vector<LabelCandidate> c = collect_label_candidates(row);
            benchmark::DoNotOptimize(pick_row_label(c, 30));
        }
    state.SetItemsProcessed(state.iterations() * (int64_t)rows.size());
}
BENCHMARK(BM_CollectLabelCandidatesRow40);

BENCHMARK_MAIN();
