// Opening books of many small sheets: what a sheet costs an open, in each format.
//
// Index:
//   the books: N sheets of A1 = a number and B1 = =A1+1, as .xlsx, .xlsb and .xls
//   BM_OpenManySheets   open_file over 5,000, 10,000 and 20,000 sheets of each format
//
// The .xlsx lists every sheet over one shared worksheet part (as a hostile book may, to
// stay small); the .xlsb and .xls hold a part or a substream per sheet. An open should
// cost about the same per sheet at 5,000 and at 20,000 sheets (linear in the sheets): the
// "cpu_us_per_sheet" counter (all threads' time) should stay flat from one size to the next,
// and twice the sheets should take about twice the time ("us_per_sheet" is the wall clock's).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <time.h>
#include <unistd.h>

#include "files/biff/xls_fixture.h"
#include "files/biff/xlsb_fixture.h"
#include "files/load/open_file.h"
#include "files/package/zip_archive.h"
#include "model/workbook.h"

// ---------------------------------------------------------------------------
// the books

enum BookFormat : int64_t { FORMAT_XLSX = 0, FORMAT_XLSB = 1, FORMAT_XLS = 2 };

static std::string xlsx_bytes(uint32_t sheets) {
    const std::string rt = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    std::string wb = "<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                     "xmlns:r=\"" + rt.substr(0, rt.size() - 1) + "\"><sheets>";
    std::string rels = "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (uint32_t i = 1; i <= sheets; ++i) {
        const std::string n = std::to_string(i);
        wb += "<sheet name=\"S" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + rt + "worksheet\" Target=\"worksheets/sheet1.xml\"/>";
    }
    wb += "</sheets></workbook>";
    rels += "</Relationships>";
    ZipWriter w;
    zip_writer_add(w, "[Content_Types].xml",
                   "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                   "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                   "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                   "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                   "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
                   "</Types>");
    zip_writer_add(w, "_rels/.rels",
                   "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                   "<Relationship Id=\"rId1\" Type=\"" + rt + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    zip_writer_add(w, "xl/workbook.xml", wb);
    zip_writer_add(w, "xl/_rels/workbook.xml.rels", rels);
    zip_writer_add(w, "xl/worksheets/sheet1.xml",
                   "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
                   "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><f>A1+1</f><v>2</v></c></row></sheetData></worksheet>");
    std::string out, error;
    if (!zip_writer_finish(w, out, &error)) std::fprintf(stderr, "xlsx: %s\n", error.c_str());
    return out;
}

static std::string xlsb_bytes(uint32_t sheets) {
    XlsbBook b;
    for (uint32_t i = 1; i <= sheets; ++i) {
        XlsbSheet& s = xlsb_sheet(b, "S" + std::to_string(i));
        xlsb_real(s, 0, 0, i);
        xlsb_formula_num(s, 0, 1, i + 1, ptg_ref(0, 0) + ptg_int(1) + ptg_op(PTG_ADD));
    }
    return xlsb_book_bytes(b);
}

static std::string xls_bytes(uint32_t sheets) {
    XlsBook b;
    for (uint32_t i = 1; i <= sheets; ++i) {
        XlsBookSheet& s = xls_sheet(b, "S" + std::to_string(i));
        s.records = xls_number(0, 0, i) +
                    xls_formula(0, 1, xls_number_value(i + 1), ptg8_ref(0, 0) + std::string{char(0x1E), 1, 0, char(0x03)});
    }
    return compound_file_bytes(xls_stream(b));
}

// Written once per format and size, in a folder of this run's own.
static std::filesystem::path book_path(BookFormat format, uint32_t sheets) {
    static std::map<std::pair<int64_t, uint32_t>, std::filesystem::path> made;
    auto [it, fresh] = made.try_emplace({format, sheets});
    if (!fresh) return it->second;
    static const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                             ("qx_bench_many_sheets_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const char* ext[] = {"xlsx", "xlsb", "xls"};
    it->second = dir / ("book_" + std::to_string(sheets) + "." + ext[format]);
    const std::string bytes = format == FORMAT_XLSX ? xlsx_bytes(sheets) : format == FORMAT_XLSB ? xlsb_bytes(sheets) : xls_bytes(sheets);
    std::ofstream(it->second, std::ios::binary) << bytes;
    return it->second;
}

// ---------------------------------------------------------------------------
// BM_OpenManySheets

// Every thread's time, which a busy machine does not stretch as it does the wall clock.
static double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

static void BM_OpenManySheets(benchmark::State& state) {
    const BookFormat format = BookFormat(state.range(0));
    const uint32_t sheets = uint32_t(state.range(1));
    const std::filesystem::path path = book_path(format, sheets);
    // The .xlsx sheets all read the one part: B1 is 2 on each.
    const double last_b1 = format == FORMAT_XLSX ? 2 : double(sheets) + 1;
    double seconds = 0, cpu_seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = process_cpu_seconds();
        Workbook wb = new_workbook_record();
        open_file(wb, path);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu_seconds += process_cpu_seconds() - cpu_start;
        if (wb.error_notice) {
            state.SkipWithError(wb.error_notice->c_str());
            break;
        }
        if (wb.sheets.size() != sheets || wb.sheets.back().grid[0][1].number != last_b1) {
            state.SkipWithError("sheets or results missing");
            break;
        }
    }
    if (state.iterations() > 0) {
        state.counters["us_per_sheet"] = seconds * 1e6 / double(state.iterations() * sheets);
        state.counters["cpu_us_per_sheet"] = cpu_seconds * 1e6 / double(state.iterations() * sheets);
    }
    state.SetLabel(path.extension().string());
}
BENCHMARK(BM_OpenManySheets)
    ->ArgsProduct({{FORMAT_XLSX, FORMAT_XLSB, FORMAT_XLS}, {5000, 10000, 20000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

BENCHMARK_MAIN();
