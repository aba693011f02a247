// Loading a styled 1,000,000-cell workbook (ten sheets; 500 cell formats, half the
// cells styled; shared strings, every tenth one rich; 500 merges a sheet) and the
// layout's share of it: the whole load, the values road alone, the layout thread,
// the streamed layout and applying the layout to the Sheets.
//
// The layout runs beside the values, so its share of a load is the load time less
// the values road's time; the counters report it against the thread's own time.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "files/load/apply_layout.h"
#include "files/load/layout_reader.h"
#include "files/load/load_workbook.h"
#include "files/load/parallel_values.h"
#include "files/package/zip_archive.h"
#include "platform/clock.h"

namespace {

// The generator also has literals tied to these sizes: the dimension ends at column J, the merges
// sit in I:J, and 500 merges at 20-row steps reach row 9,982 of 10,000. Change them together.
constexpr int k_sheets = 10, k_rows = 10000, k_cols = 10;  // 1,000,000 cells
// k_formats counts the bare xf at index 0, so usable styles run from 1 to 499. k_unique_strings
// bounds every shared string index the cells write.
constexpr int k_formats = 500, k_unique_strings = 50000;

std::filesystem::path book_path() { return std::filesystem::temp_directory_path() / "qx-bench-layout" / "styled.xlsx"; }

// Takes a zero-based column and builds the letters from the right. There is no zero digit in this
// numbering, hence the extra minus one on each carry: 25 gives Z, and 26 puts down A, becomes 26 /
// 26 - 1 = 0 and puts A before it, giving AA.
std::string column_letters(int c) {
    std::string s;
    for (;;) {
        s.insert(s.begin(), char('A' + c % 26));
        if (c < 26) break;
        c = c / 26 - 1;
    }
    return s;
}

// Cells refer to fonts, fills, borders and formats by position, so each count attribute and each
// modulus below has to match the number of entries written: 20 fonts, 12 fills, 2 borders.
std::string styles_part() {
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                    "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"0.000\"/></numFmts><fonts count=\"20\">";
    const char* names[] = {"Calibri", "Arial", "Cambria", "Times New Roman", "Courier New"};
    for (int f = 0; f < 20; ++f)
        x += std::string("<font>") + (f % 2 ? "<b/>" : "") + (f % 3 == 1 ? "<i/>" : "") + "<sz val=\"" + std::to_string(9 + f % 6) +
             "\"/><color rgb=\"FF" + std::to_string(100000 + f * 37).substr(0, 6) + "\"/><name val=\"" + names[f % 5] + "\"/></font>";
    x += "</fonts><fills count=\"12\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill>";
    // Starts at 2 because the none and gray125 entries above take the first two places, which the
    // file format reserves for them.
    for (int f = 2; f < 12; ++f)
        x += "<fill><patternFill patternType=\"solid\"><fgColor theme=\"" + std::to_string(f % 10) + "\" tint=\"0.4\"/></patternFill></fill>";
    x += "</fills><borders count=\"2\"><border/><border><left style=\"thin\"><color rgb=\"FF000000\"/></left>"
         "<bottom style=\"double\"/></border></borders><cellXfs count=\"" + std::to_string(k_formats) + "\"><xf/>";
    // Starts at 1 after the bare xf. The moduli mix the tables so neighbouring formats differ:
    // entry 20 gets number format 164, font 0, fill 8, border 0 and centred, wrapped text. The
    // pattern repeats every 60 entries, the least common multiple of the moduli.
    for (int i = 1; i < k_formats; ++i)
        x += "<xf numFmtId=\"" + std::string(i % 4 == 0 ? "164" : "0") + "\" fontId=\"" + std::to_string(i % 20) + "\" fillId=\"" +
             std::to_string(i % 12) + "\" borderId=\"" + std::to_string(i % 2) + "\" applyFont=\"1\" applyFill=\"1\">" +
             (i % 5 == 0 ? "<alignment horizontal=\"center\" wrapText=\"1\"/>" : "") + "</xf>";
    return x + "</cellXfs></styleSheet>";
}

// Builds each part as one string in memory and adds it to the archive. The sheets go in first,
// while the workbook and relationship parts grow beside them in the same loop and are added once
// complete.
void write_book(const std::filesystem::path& p) {
    std::filesystem::create_directories(p.parent_path());
    ZipWriter w;
    std::string wb = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                     "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>";
    std::string rels = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (int s = 1; s <= k_sheets; ++s) {
        std::string n = std::to_string(s);
        wb += "<sheet name=\"Sheet" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        // The Id has to equal the r:id in the sheet element, since that pair is what ties a
        // sheet's name to its part. The target is relative to the xl folder.
        rels += "<Relationship Id=\"rId" + n + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
        std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                        "<sheetPr><tabColor theme=\"" + std::to_string(s % 10) + "\"/></sheetPr><dimension ref=\"A1:J" + std::to_string(k_rows) +
                        "\"/><sheetViews><sheetView zoomScale=\"90\"/></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>"
                        "<cols><col min=\"1\" max=\"1\" width=\"20\" customWidth=\"1\"/><col min=\"3\" max=\"5\" width=\"12.5\" customWidth=\"1\"/></cols><sheetData>";
        for (int r = 1; r <= k_rows; ++r) {
            std::string rs = std::to_string(r);
            // Every 50th row is hidden and every 7th has its own height, so row 350 carries both
            // attributes.
            x += "<row r=\"" + rs + "\"" + (r % 50 == 0 ? " hidden=\"1\"" : "") + (r % 7 == 0 ? " ht=\"30\" customHeight=\"1\"" : "") + ">";
            for (int c = 0; c < k_cols; ++c) {
                std::string ref = column_letters(c) + rs;
                // Half the cells styled, in runs of equal neighbours and alone.
                int style = (r + c) % 2 == 0 ? 1 + (r * 3 + (c / 2) + s) % (k_formats - 1) : 0;
                // Style 0 is the default and is left out, as a missing attribute means the same.
                // On sheet 1, cell B1 has r + c = 2, so its style is 1 + (3 + 0 + 1) % 499 = 5,
                // while A1 gets none.
                std::string sa = style ? " s=\"" + std::to_string(style) + "\"" : "";
                // Columns A to E hold indexes into the shared strings and F to J plain numbers.
                // The modulus matters for the late rows: row 10,000 starts from 70,000, past the
                // 50,000 strings there are.
                if (c < 5) x += "<c r=\"" + ref + "\"" + sa + " t=\"s\"><v>" + std::to_string((r * 7 + c * 13 + s) % k_unique_strings) + "</v></c>";
                else x += "<c r=\"" + ref + "\"" + sa + "><v>" + std::to_string(r * 0.25 + c * 1000 + s) + "</v></c>";
            }
            x += "</row>";
        }
        x += "</sheetData><mergeCells count=\"500\">";
        // Blocks of two rows by two columns, 20 rows apart, so no two overlap: I1:J2, I21:J22 and
        // so on to I9981:J9982. The loop's bound must agree with the count attribute above.
        for (int m = 0; m < 500; ++m) {
            std::string a = std::to_string(m * 20 + 1), b = std::to_string(m * 20 + 2);
            x += "<mergeCell ref=\"I" + a + ":J" + b + "\"/>";
        }
        x += "</mergeCells></worksheet>";
        zip_writer_add(w, "xl/worksheets/sheet" + n + ".xml", std::move(x));
    }
    wb += "</sheets></workbook>";
    // These ids end in a letter so that they cannot collide with rId1 to rId10 of the sheets.
    rels += "<Relationship Id=\"rIdS\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" Target=\"sharedStrings.xml\"/>"
            "<Relationship Id=\"rIdY\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/></Relationships>";
    std::string sst = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" uniqueCount=\"" +
                      std::to_string(k_unique_strings) + "\">";
    for (int i = 0; i < k_unique_strings; ++i) {
        std::string t = "text " + std::to_string(i);
        // The rich entries have two runs, and their text is the runs joined: index 20 reads "text
        // 20 tail". Without xml:space the leading space of the second run could be dropped.
        if (i % 10 == 0)
            sst += "<si><r><rPr><b/><sz val=\"12\"/><color rgb=\"FFC00000\"/><rFont val=\"Arial\"/></rPr><t>" + t +
                   "</t></r><r><rPr><i/><rFont val=\"Cambria\"/></rPr><t xml:space=\"preserve\"> tail</t></r></si>";
        else
            sst += "<si><t>" + t + "</t></si>";
    }
    sst += "</sst>";
    zip_writer_add(w, "xl/workbook.xml", wb);
    zip_writer_add(w, "xl/_rels/workbook.xml.rels", rels);
    zip_writer_add(w, "xl/sharedStrings.xml", sst);
    zip_writer_add(w, "xl/styles.xml", styles_part());
    zip_writer_add(w, "[Content_Types].xml",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                   "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                   "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>");
    std::string out, err;
    if (!zip_writer_finish(w, out, &err)) return;
    // Binary mode, because newline translation on some platforms would corrupt the archive.
    FILE* f = std::fopen(p.c_str(), "wb");
    if (!f) return;
    std::fwrite(out.data(), 1, out.size(), f);
    std::fclose(f);
}

const std::filesystem::path& book() {
    // A function-local static, so the generator runs once per process, on the first call, and the
    // benchmarks share one file.
    static const std::filesystem::path p = [] {
        std::filesystem::path q = book_path();
        write_book(q);  // written afresh, so a change to the generator always shows
        return q;
    }();
    return p;
}

void BM_LoadStyledWorkbook(benchmark::State& state) {
    uint64_t values_ns = 0, load_ns = 0;
    for (auto _ : state) {
        uint64_t t0 = monotonic_ns();
        Workbook wb = new_workbook_record();
        load_workbook(wb, book());
        load_ns += monotonic_ns() - t0;
        // The format runs are checked as well as the sheet count, because values without their
        // styles would make the layout look cheaper than it is.
        if (wb.error_notice || wb.sheets.size() != k_sheets || wb.sheets[0].format_runs.runs.empty())
            state.SkipWithError("load failed");
        // The values road runs with the benchmark's clock stopped and is timed by hand, so that it
        // feeds the counters without adding to the reported load time.
        state.PauseTiming();
        uint64_t t1 = monotonic_ns();
        std::optional<std::vector<Sheet>> values = load_xlsx_values_parallel(book(), false);
        values_ns += monotonic_ns() - t1;
        state.ResumeTiming();
    }
    // The layout's share: what the load costs beyond the values road on its own.
    double n = (double)state.iterations();
    state.counters["values_ms"] = values_ns / n / 1e6;
    // Both totals cover the same iterations, so they need no division by n: 900 ms of loading
    // against 600 ms of values gives 0.33. The comparison keeps the unsigned subtraction from
    // wrapping when the values road was the slower one.
    state.counters["layout_share"] = load_ns > values_ns ? double(load_ns - values_ns) / double(load_ns) : 0.0;
    state.SetItemsProcessed(state.iterations() * (int64_t)k_sheets * k_rows * k_cols);
}
// Real time, because the load works on several threads and the main thread's CPU time would miss
// what the others do.
BENCHMARK(BM_LoadStyledWorkbook)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

void BM_LayoutThread(benchmark::State& state) {
    for (auto _ : state) {
        std::optional<WorkbookVisuals> v = load_layout_thread(book(), false);
        if (!v || v->sheet_layouts.size() != k_sheets) state.SkipWithError("layout failed");
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)k_sheets * k_rows * k_cols);
}
BENCHMARK(BM_LayoutThread)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

// The same book, check and item count as BM_LayoutThread, so the two results can be compared
// directly.
void BM_LayoutStreaming(benchmark::State& state) {
    for (auto _ : state) {
        std::optional<WorkbookVisuals> v = load_workbook_visuals_streaming(book(), nullptr);
        if (!v || v->sheet_layouts.size() != k_sheets) state.SkipWithError("layout failed");
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)k_sheets * k_rows * k_cols);
}
BENCHMARK(BM_LayoutStreaming)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

void BM_ApplyVisuals(benchmark::State& state) {
    // Both inputs are loaded once, ahead of the loop, and serve as masters that each iteration
    // copies.
    std::optional<WorkbookVisuals> visuals = load_workbook_visuals_streaming(book(), nullptr);
    std::optional<std::vector<Sheet>> sheets = load_xlsx_values_parallel(book(), false);
    if (!visuals || !sheets) {
        state.SkipWithError("load failed");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        // Applying changes the Sheets and consumes the visuals, so each iteration needs fresh
        // copies, made while the clock is stopped. The Workbook is on the heap so that it can be
        // freed at a chosen point; a local would be destroyed at the end of the body, after timing
        // has resumed.
        auto wb = std::make_unique<Workbook>(new_workbook_record());
        wb->sheets = *sheets;
        WorkbookVisuals copy = *visuals;
        state.ResumeTiming();
        apply_workbook_visuals(*wb, std::move(copy));
        benchmark::DoNotOptimize(wb->sheets[0].format_runs.runs.data());
        state.PauseTiming();
        wb.reset();  // freed outside the timing
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)k_sheets * k_rows * k_cols);
}
BENCHMARK(BM_ApplyVisuals)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
