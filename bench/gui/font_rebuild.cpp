// A font rebuild, as a tab switch between workbooks with other fonts costs it:
// the definitions of five used ids assembled from the machine's files, the ImGui
// fonts of their chains built on the FreeType builder and the atlas finished
// (headless: no texture upload); and the definitions alone.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include "grid/font_definitions.h"
#include "grid/gui/fonts.h"
#include "support/gui/gui_rig.h"

static void BM_FontRebuildFiveIds(benchmark::State& state) {
    GuiRig rig([](GuiHost&) {});
    std::vector<uint16_t> ids{0, 4, 5, 7, 9};
    for (auto _ : state) {
        register_fonts(rig.host, ids);
        benchmark::DoNotOptimize(ImGui::GetIO().Fonts->TexWidth);
    }
    state.counters["atlas_px"] = double(ImGui::GetIO().Fonts->TexWidth) * ImGui::GetIO().Fonts->TexHeight;
}
BENCHMARK(BM_FontRebuildFiveIds)->Unit(benchmark::kMillisecond);

// The files alone: fontconfig's answers and the reads, without the atlas.
static void BM_FontDefinitionsFiveIds(benchmark::State& state) {
    std::vector<uint16_t> ids{0, 4, 5, 7, 9};
    for (auto _ : state) benchmark::DoNotOptimize(assemble_font_definitions(ids, system_font_source()).data.size());
}
BENCHMARK(BM_FontDefinitionsFiveIds)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
