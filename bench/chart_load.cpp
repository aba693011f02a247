// Charts of hostile workbooks: what reading and placing them costs.
//
//   BM_FarAnchors        a sheet whose drawing holds 2,000 charts anchored at row
//                        4,000,000,000, read through the layout loader and placed
//                        (the goal: well under a second, memory bounded)
//   BM_HostileChartPart  a 1 MB chart part whose series each ask for point index
//                        1,048,575 (the goal: peak resident memory under 200 MB)
//   BM_CorpusChartPart   for scale, an ordinary chart part Excel wrote
// Counters: charts read; the process's peak resident memory in MB (VmHWM) after
// the run.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "files/charts/chart_xml_import.h"
#include "files/load/apply_layout.h"
#include "files/load/layout_reader.h"
#include "files/package/ooxml_helpers.h"
#include "files/package/zip_archive.h"
#include "platform/process_memory.h"

namespace {

constexpr int k_far_charts = 2000;

const char* const k_decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// One bar series with a single cached point, so that the time of the far-anchor run goes to the
// package and its anchors, not to chart data.
std::string small_chart_part() {
    return std::string(k_decl) +
           "<c:chartSpace xmlns:c=\"c\"><c:chart><c:plotArea><c:barChart><c:ser><c:val><c:numRef><c:numCache>"
           "<c:pt idx=\"0\"><c:v>1</c:v></c:pt></c:numCache></c:numRef></c:val></c:ser></c:barChart></c:plotArea>"
           "</c:chart></c:chartSpace>";
}

// Builds the package in memory along the chain the loader has to follow: workbook to sheet, sheet
// to drawing, drawing to each chart part. Returns null when the zip writer cannot finish.
std::shared_ptr<const std::string> far_anchor_package() {
    ZipWriter w;
    zip_writer_add(w, "xl/workbook.xml",
                   std::string(k_decl) + "<workbook xmlns:r=\"r\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>"
                                         "</sheets></workbook>");
    zip_writer_add(w, "xl/_rels/workbook.xml.rels",
                   std::string(k_decl) + "<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" "
                                         "Target=\"worksheets/sheet1.xml\"/></Relationships>");
    zip_writer_add(w, "xl/worksheets/sheet1.xml",
                   std::string(k_decl) + "<worksheet><sheetData/><drawing r:id=\"rId1\"/></worksheet>");
    // rId1 can be used again here because a relationship id only has to be unique within its own
    // .rels part.
    zip_writer_add(w, "xl/worksheets/_rels/sheet1.xml.rels",
                   std::string(k_decl) + "<Relationships><Relationship Id=\"rId1\" Type=\"x/drawing\" "
                                         "Target=\"../drawings/drawing1.xml\"/></Relationships>");
    std::string drawing = std::string(k_decl) + "<xdr:wsDr xmlns:xdr=\"x\" xmlns:c=\"c\" xmlns:r=\"r\">";
    std::string rels = std::string(k_decl) + "<Relationships>";
    for (int i = 1; i <= k_far_charts; ++i) {
        const std::string id = "rId" + std::to_string(i), n = std::to_string(i);
        // 4,000,000,000 fits an unsigned 32-bit integer but not a signed one, and lies far beyond
        // Excel's 1,048,576 rows. The anchor also spans from column 3 to column 4,000,000,000, so
        // placing it by stepping over columns would take billions of steps per chart.
        drawing += "<xdr:twoCellAnchor><xdr:from><xdr:col>3</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>4000000000</xdr:row>"
                   "<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>4000000000</xdr:col><xdr:colOff>0</xdr:colOff>"
                   "<xdr:row>4000000001</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to><xdr:graphicFrame><c:chart r:id=\"" +
                   id + "\"/></xdr:graphicFrame></xdr:twoCellAnchor>";
        rels += "<Relationship Id=\"" + id + "\" Type=\"x/chart\" Target=\"../charts/chart" + n + ".xml\"/>";
        zip_writer_add(w, "xl/charts/chart" + n + ".xml", small_chart_part());
    }
    // The drawing and its relationships are written after the loop, since each chart adds an
    // anchor to one and an entry to the other.
    zip_writer_add(w, "xl/drawings/drawing1.xml", drawing + "</xdr:wsDr>");
    zip_writer_add(w, "xl/drawings/_rels/drawing1.xml.rels", rels + "</Relationships>");
    auto bytes = std::make_shared<std::string>();
    std::string error;
    if (!zip_writer_finish(w, *bytes, &error)) return nullptr;
    return bytes;
}

// Each series takes about 157 bytes of XML, so more than 6,000 fit in the part. A reader that
// sized its values to the highest index would need 1,048,576 doubles, or 8 MB, per series for the
// first point alone: over 50 GB in all. The second index is the largest 32-bit value, where adding
// one in 32 bits wraps to zero.
std::string hostile_chart_part() {
    std::string x = std::string(k_decl) + "<c:chartSpace xmlns:c=\"c\"><c:chart><c:plotArea><c:lineChart>";
    const std::string one = "<c:ser><c:val><c:numRef><c:numCache><c:pt idx=\"1048575\"><c:v>1</c:v></c:pt>"
                            "<c:pt idx=\"4294967295\"><c:v>1</c:v></c:pt></c:numCache></c:numRef></c:val></c:ser>";
    while (x.size() + one.size() < (size_t(1) << 20) - 100) x += one;
    return x + "</c:lineChart></c:plotArea></c:chart></c:chartSpace>";
}

void report_peak(benchmark::State& state) {
    // This mark covers the process since its start and never drops, so when both hostile
    // benchmarks run together the second one's figure includes the first one's peak.
    if (std::optional<ProcessMemory> m = process_memory()) state.counters["peak_MB"] = double(m->peak_bytes) / (1 << 20);
}

void BM_FarAnchors(benchmark::State& state) {
    std::shared_ptr<const std::string> bytes = far_anchor_package();
    if (!bytes) {
        state.SkipWithError("package not built");
        return;
    }
    size_t charts = 0;
    for (auto _ : state) {
        std::string error;
        std::optional<WorkbookVisuals> v = load_workbook_visuals(bytes, &error);
        if (!v) {
            // Leaving here matters: the code below dereferences the result, which is empty after a
            // failed load.
            state.SkipWithError(error.c_str());
            return;
        }
        // A fresh workbook each round keeps charts from piling up across iterations. Its one sheet
        // carries the same name as the sheet in the package.
        Workbook wb;
        wb.sheets.push_back(new_sheet("S", 1, 1));
        apply_workbook_visuals(wb, std::move(*v));
        charts = wb.sheets[0].charts.size();
    }
    state.counters["charts"] = double(charts);
    report_peak(state);
}
BENCHMARK(BM_FarAnchors)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HostileChartPart(benchmark::State& state) {
    const std::string part = hostile_chart_part();
    size_t series = 0;
    for (auto _ : state) {
        std::optional<ImportedChart> c = import_chart_part(part);
        // Zero in the counter means the part was refused, which tells a quick rejection from a
        // quick read.
        series = c ? c->chart.series.size() : 0;
        benchmark::DoNotOptimize(c);
    }
    state.counters["series"] = double(series);
    state.counters["part_MB"] = double(part.size()) / (1 << 20);
    report_peak(state);
}
BENCHMARK(BM_HostileChartPart)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CorpusChartPart(benchmark::State& state) {
    // QX_SOURCE_DIR has to be defined by the build as a string, which makes the path independent
    // of the working directory.
    const std::filesystem::path book = std::filesystem::path(QX_SOURCE_DIR) / "tests/corpus/excel/example.xlsx";
    std::string error;
    std::unique_ptr<ZipReader> zip = zip_open_file(book, &error);
    // An archive that does not open and a chart part that is not there both end as an empty
    // optional, so one check covers the two.
    std::optional<std::string> part = zip ? read_zip_part_string(*zip, "xl/charts/chart2.xml") : std::nullopt;
    if (!part) {
        state.SkipWithError("example.xlsx has no chart part");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(import_chart_part(*part));
    // Throughput counts the bytes of the chart part's text; opening the archive and reading the
    // part happen before the timed loop.
    state.SetBytesProcessed(int64_t(state.iterations() * part->size()));
}
BENCHMARK(BM_CorpusChartPart)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
