// The layout pass over one worksheet part held in memory (what the layout thread runs
// beside the values reader): 30,000 rows of the peer workload's shape, read with no
// cell styles or rich strings to look for, with visible styles, and with rich strings;
// each as parse_sheet_visuals reads it and with every tokenizer event looked at.
#include <benchmark/benchmark.h>

#include <string>

#include "files/xlsx/read/sheet_layout_reader.h"

namespace {

const std::string& workload_part() {
    static const std::string xml = [] {
        std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<worksheet "
                        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                        "<dimension ref=\"A1:G30000\"/><sheetData>";
        for (int r = 1; r <= 30000; ++r) {
            const std::string n = std::to_string(r);
            s += "<row r=\"" + n + "\">";
            s += "<c r=\"A" + n + "\"><v>" + std::to_string(r * 7 % 100) + "</v></c>";
            s += "<c r=\"B" + n + "\" s=\"" + std::to_string(r % 3) + "\"><v>" + std::to_string(r % 10) + "</v></c>";
            s += "<c r=\"C" + n + "\" t=\"s\"><v>" + std::to_string(r % 50) + "</v></c>";
            s += "<c r=\"D" + n + "\"><f>A" + n + "*2+B" + n + "</f></c>";
            s += "<c r=\"E" + n + "\"><f>SUM(A" + n + ":C" + n + ")</f></c>";
            s += "<c r=\"F" + n + "\"><f>IF(D" + n + ">E" + n + ",D" + n + "-E" + n + ",0)</f></c>";
            s += "<c r=\"G" + n + "\"><f>ROUND(F" + n + "/3,2)</f></c></row>";
        }
        return s + "</sheetData><mergeCells count=\"1\"><mergeCell ref=\"A1:B2\"/></mergeCells></worksheet>";
    }();
    return xml;
}

enum Kind { PLAIN, STYLED, RICH };

void run(benchmark::State& state, bool every_event) {
    const std::string& xml = workload_part();
    const Kind kind = Kind(state.range(0));
    std::vector<CellFormat> formats(3);
    if (kind == STYLED) formats[2].bold = true;
    RichStrings rich;
    if (kind == RICH) rich[7] = std::make_shared<const std::vector<RichTextRun>>(1);
    const ThemeColours theme = default_theme_colours();
    for (auto _ : state) {
        XmlReader r;
        xml_reader_init_buffer(r, xml);
        SheetLayoutResult got = every_event ? parse_sheet_visuals_every_event(r, formats, kind == STYLED, theme, rich)
                                            : parse_sheet_visuals(r, formats, kind == STYLED, theme, rich);
        if (got.layout.merged_ranges.size() != 1) state.SkipWithError("the part was not read to its end");
        benchmark::DoNotOptimize(got);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(xml.size()));
}

void BM_SheetLayout(benchmark::State& state) { run(state, false); }
void BM_SheetLayoutEveryEvent(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_SheetLayout)->Arg(PLAIN)->Arg(STYLED)->Arg(RICH)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SheetLayoutEveryEvent)->Arg(PLAIN)->Arg(STYLED)->Arg(RICH)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
