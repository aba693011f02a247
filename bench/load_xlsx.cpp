// Loading a generated 1,000,000-cell workbook (ten sheets, half shared strings):
// our parallel values road and general road against openpyxl (read-only),
// python-calamine, gnumeric's ssconvert and LibreOffice headless, in one run.
//
// Also an .ods sheet of repeated rows (filled runs of rows between long empty ones, as
// LibreOffice writes them), ours in-process and as a whole process beside python-calamine.
//
// Peers are whole processes, best of two runs; ours is timed in-process and as a
// whole process (this program re-run with --load-once), so the ratios compare alike.
// Also measured: the physical floor of inflating every part once on all cores, and
// of inflating plus tokenizing them.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "files/load/load_workbook.h"
#include "files/package/xml_reader.h"
#include "files/package/zip_archive.h"
#include "platform/processor_count.h"

namespace {

// The workbook is 10 sheets × 10,000 rows × 10 columns = 1,000,000 filled cells, the count that
// load_with checks and the benchmarks report as items. Parts of write_book are written by hand to
// match these sizes: the dimension ends at column J, and the shared string count is 500000 (10 ×
// 10,000 × 5 text columns). Change them together.
constexpr int k_sheets = 10, k_rows = 10000, k_cols = 10;  // 1,000,000 cells
constexpr int k_unique_strings = 50000;

std::filesystem::path book_path() { return std::filesystem::temp_directory_path() / "qx-bench-load" / "million.xlsx"; }

// Turns a zero-based column index into spreadsheet letters, building from the last letter forward.
// Column letters have no zero digit, so each carry takes one off: 25 gives Z, 26 gives AA, and 27
// gives B, then 27 / 26 - 1 = 0 gives A in front, so AB.
std::string column_letters(int c) {
    std::string s;
    for (;;) {
        s.insert(s.begin(), char('A' + c % 26));
        if (c < 26) break;
        c = c / 26 - 1;
    }
    return s;
}

// Columns A-E hold shared strings, F-J numbers.
void write_book(const std::filesystem::path& p) {
    std::filesystem::create_directories(p.parent_path());
    ZipWriter w;
    std::string ct = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                     "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                     "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                     "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                     "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                     "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>";
    std::string wb = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                     "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>";
    std::string rels = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (int s = 1; s <= k_sheets; ++s) {
        std::string n = std::to_string(s);
        wb += "<sheet name=\"Sheet" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
        ct += "<Override PartName=\"/xl/worksheets/sheet" + n + ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
        std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                        "<dimension ref=\"A1:J" + std::to_string(k_rows) + "\"/><sheetData>";
        // Rows count from 1 because the number goes straight into the cell references, while
        // columns count from 0 for column_letters.
        for (int r = 1; r <= k_rows; ++r) {
            std::string rs = std::to_string(r);
            x += "<row r=\"" + rs + "\">";
            for (int c = 0; c < k_cols; ++c) {
                std::string ref = column_letters(c) + rs;
                // The cell stores an index into the shared string list, and the remainder keeps it
                // within 0 to 49,999. Row 1, column A of sheet 1 gives 7 + 0 + 1 = 8, "item 8 of
                // the list"; row 10,000, column E of sheet 10 gives 70,062, which wraps to 20,062.
                if (c < 5) x += "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string((r * 7 + c * 13 + s) % k_unique_strings) + "</v></c>";
                else x += "<c r=\"" + ref + "\"><v>" + std::to_string(r * 0.25 + c * 1000 + s) + "</v></c>";
            }
            x += "</row>";
        }
        x += "</sheetData></worksheet>";
        // The sheet text is several megabytes and is built afresh for the next sheet, so it is
        // moved rather than copied here.
        zip_writer_add(w, "xl/worksheets/sheet" + n + ".xml", std::move(x));
    }
    wb += "</sheets></workbook>";
    // The id rIdS cannot collide with the sheets' rId1 to rId10. The sheet entries in the workbook
    // part must keep matching the numbered ids written in the loop above.
    rels += "<Relationship Id=\"rIdS\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";
    ct += "</Types>";
    std::string sst = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"500000\" uniqueCount=\"" +
                      std::to_string(k_unique_strings) + "\">";
    for (int i = 0; i < k_unique_strings; ++i) sst += "<si><t>item " + std::to_string(i) + " of the list</t></si>";
    sst += "</sst>";
    zip_writer_add(w, "[Content_Types].xml", ct);
    zip_writer_add(w, "_rels/.rels", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                     "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    zip_writer_add(w, "xl/workbook.xml", wb);
    zip_writer_add(w, "xl/_rels/workbook.xml.rels", rels);
    zip_writer_add(w, "xl/sharedStrings.xml", sst);
    std::string bytes, err;
    zip_writer_finish(w, bytes, &err);
    FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Creates the workbook on first use and returns the same path from then on. A file left by an
// earlier run is reused as it is, so after a change to write_book or its constants the old
// million.xlsx must be deleted before the change takes effect.
const std::filesystem::path& book() {
    static std::filesystem::path p = [] {
        std::filesystem::path q = book_path();
        if (!std::filesystem::exists(q)) write_book(q);
        return q;
    }();
    return p;
}

// Counts the filled cells by walking the grids of all sheets, adding 1 for a cell that is not
// empty. The in-process benchmarks use the total to confirm a load was complete, and --load-once
// prints it.
size_t loaded_cells(const Workbook& wb) {
    size_t n = 0;
    for (const Sheet& s : wb.sheets)
        for (const auto& row : s.grid)
            for (const Cell& c : row) n += !c.is_empty();
    return n;
}

// Loads the workbook into a fresh record on each iteration, with the profile set before the load
// starts. The timing also covers the counting walk in loaded_cells and the destruction of the
// workbook at the end of the iteration.
void load_with(benchmark::State& state, PerfProfile profile) {
    for (auto _ : state) {
        Workbook wb = new_workbook_record();
        wb.perf_profile = profile;
        load_workbook(wb, book());
        // A load that reports no error but yields a different number of cells is marked as failed
        // too, so a fast but incomplete load does not pass as a good result.
        if (wb.error_notice || loaded_cells(wb) != (size_t)k_sheets * k_rows * k_cols) state.SkipWithError("load failed");
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)k_sheets * k_rows * k_cols);
}

// 100 blocks of one filled row repeated 100 times (ten cells: numbers, a text, a formula)
// and an empty row repeated 10,000 times: 100,000 cells over 1,010,000 rows.
constexpr int k_ods_blocks = 100, k_ods_repeat = 100, k_ods_gap = 10000, k_ods_cols = 10;

std::filesystem::path ods_book_path() { return std::filesystem::temp_directory_path() / "qx-bench-load" / "repeats.ods"; }

// Writes a single sheet from repeat counts, so the XML stays small while the sheet it describes is
// tall. A block takes 100 + 10,000 rows, and 100 blocks make 1,010,000, which still fits within
// the 1,048,576 rows of a spreadsheet.
void write_ods_book(const std::filesystem::path& p) {
    std::filesystem::create_directories(p.parent_path());
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
                    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
                    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
                    "xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\" office:version=\"1.3\">"
                    "<office:body><office:spreadsheet><table:table table:name=\"Runs\">"
                    "<table:table-column table:number-columns-repeated=\"1024\"/>";
    for (int b = 0; b < k_ods_blocks; ++b) {
        x += "<table:table-row table:number-rows-repeated=\"" + std::to_string(k_ods_repeat) + "\">";
        // The last two of the ten columns are the text and the formula written below, leaving
        // eight numbers. Block 3 holds 300 to 307 in them.
        for (int c = 0; c < k_ods_cols - 2; ++c)
            x += "<table:table-cell office:value-type=\"float\" office:value=\"" + std::to_string(b * 100 + c) + "\"/>";
        x += "<table:table-cell office:value-type=\"string\"><text:p>block " + std::to_string(b) + "</text:p></table:table-cell>";
        x += "<table:table-cell table:formula=\"of:=[.A1]+[.B1]\" office:value-type=\"float\" office:value=\"1\"/>";
        // The 1014 empty cells fill the row up to the 1024 declared columns after the ten filled
        // ones, so this number depends on k_ods_cols.
        x += "<table:table-cell table:number-columns-repeated=\"1014\"/></table:table-row>";
        x += "<table:table-row table:number-rows-repeated=\"" + std::to_string(k_ods_gap) +
             "\"><table:table-cell table:number-columns-repeated=\"1024\"/></table:table-row>";
    }
    x += "</table:table></office:spreadsheet></office:body></office:document-content>";
    ZipWriter w;
    // The OpenDocument package format puts the mimetype entry first in the archive, so keep it
    // ahead of the other parts.
    zip_writer_add(w, "mimetype", "application/vnd.oasis.opendocument.spreadsheet");
    zip_writer_add(w, "content.xml", std::move(x));
    zip_writer_add(w, "META-INF/manifest.xml",  // python-calamine wants the package's manifest
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?><manifest:manifest "
                   "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" manifest:version=\"1.3\">"
                   "<manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.3\" "
                   "manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>"
                   "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/></manifest:manifest>");
    std::string bytes, err;
    zip_writer_finish(w, bytes, &err);
    FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Works like book(): an existing repeats.ods is reused, and must be deleted after a change to
// write_ods_book.
const std::filesystem::path& ods_book() {
    static std::filesystem::path p = [] {
        std::filesystem::path q = ods_book_path();
        if (!std::filesystem::exists(q)) write_ods_book(q);
        return q;
    }();
    return p;
}

// Repeated rows count in full: 100 blocks × 100 rows × 10 cells = 100,000. The empty gap rows and
// the empty cells at the row ends add nothing.
constexpr size_t k_ods_cells = (size_t)k_ods_blocks * k_ods_repeat * k_ods_cols;

// Passes if the loaded grid holds a separate filled cell for each repetition of a row; keeping one
// row per run would give 1,000 cells instead of 100,000 and fail the check.
void BM_LoadOdsRepeatedRows(benchmark::State& state) {
    for (auto _ : state) {
        Workbook wb = new_workbook_record();
        load_workbook(wb, ods_book());
        if (wb.error_notice || loaded_cells(wb) != k_ods_cells) state.SkipWithError("load failed");
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)k_ods_cells);
}
// Wall-clock time is used because the library's default, the CPU time of the main thread, would
// miss work done on other threads.
BENCHMARK(BM_LoadOdsRepeatedRows)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

// This and the next benchmark differ in the profile alone; the file, the check and the item count
// are shared through load_with.
void BM_LoadValuesRoad(benchmark::State& state) { load_with(state, PerfProfile::Balanced); }
void BM_LoadGeneralRoad(benchmark::State& state) { load_with(state, PerfProfile::LowMemory); }
BENCHMARK(BM_LoadValuesRoad)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_LoadGeneralRoad)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

// The floor: every part inflated once (and tokenized) with one thread per core.
void floor_pass(benchmark::State& state, bool tokenize) {
    std::string err;
    // The archive is read into memory once, before the timed loop, so disk reads stay out of the
    // floor. The threads share these constant bytes through the shared pointer.
    auto bytes = std::make_shared<const std::string>([&] {
        FILE* f = std::fopen(book().c_str(), "rb");
        std::string b;
        char buf[1 << 16];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.append(buf, n);
        std::fclose(f);
        return b;
    }());
    // Eleven parts in all, the shared strings and ten sheets, so no more than eleven threads find
    // work at once. The small workbook, relationship and content type parts are left out.
    std::vector<std::string> parts = {"xl/sharedStrings.xml"};
    for (int s = 1; s <= k_sheets; ++s) parts.push_back("xl/worksheets/sheet" + std::to_string(s) + ".xml");
    // At least one thread must run: with a count of zero no part would be inflated and the loop
    // would time nothing.
    unsigned threads = std::max(1u, processor_count());
    for (auto _ : state) {
        // The threads are started and joined within the timed iteration, so their cost is part of
        // the floor. The counter starts again at 0 for each iteration.
        std::vector<std::thread> pool;
        std::atomic<size_t> next{0};
        for (unsigned t = 0; t < threads; ++t)
            pool.emplace_back([&] {
                std::string e;
                // Each thread opens its own archive over the shared bytes, so archive state,
                // stream and error text are not shared between threads.
                auto z = zip_open_bytes(bytes, &e);
                // The atomic increment hands each part to exactly one thread, and a thread that
                // finishes early takes the next one. With four threads, indexes 0 to 10 are work,
                // and 11 to 14 end the four loops.
                for (size_t i; (i = next++) < parts.size();) {
                    ZipStream s;
                    zip_stream_open(*z, zip_find(*z, parts[i]), s, &e);
                    if (!tokenize) {
                        char buf[1 << 16];
                        // The inflated bytes are overwritten by the next read, so this mode
                        // measures inflating without keeping the output.
                        while (zip_stream_read(s, buf, sizeof buf, &e) > 0) {
                        }
                        continue;
                    }
                    XmlReader r;
                    // The reader pulls its input from the zip stream, so inflating and tokenizing
                    // alternate on one thread. The stream must outlive the reader, which the order
                    // of the declarations ensures.
                    xml_reader_init_stream(r, zip_stream_xml_source, &s);
                    size_t events = 0;
                    for (XmlEvent ev; (ev = xml_next(r)) != XmlEvent::Eof && ev != XmlEvent::Error;) ++events;
                    // Keeps the event count observable, so the compiler cannot drop it as an
                    // unused result.
                    benchmark::DoNotOptimize(events);
                }
            });
        // The threads hold references to the counter and the part list, and destroying a joinable
        // std::thread ends the program, so all are joined before the iteration's locals go away.
        for (auto& t : pool) t.join();
    }
    // Reported in cells rather than parts, so the rate can be set directly beside those of the
    // load benchmarks.
    state.SetItemsProcessed(state.iterations() * (int64_t)k_sheets * k_rows * k_cols);
}
void BM_FloorInflateAllCores(benchmark::State& state) { floor_pass(state, false); }
void BM_FloorInflateTokenizeAllCores(benchmark::State& state) { floor_pass(state, true); }
BENCHMARK(BM_FloorInflateAllCores)->Unit(benchmark::kMillisecond)->MinTime(1)->UseRealTime();
BENCHMARK(BM_FloorInflateTokenizeAllCores)->Unit(benchmark::kMillisecond)->MinTime(1)->UseRealTime();

// Absolute path of this program, set in main before any benchmark runs and used to start it again
// with --load-once.
std::string self_path;

// Returns the seconds a shell command took, or -1 if it ended with a nonzero status. The time
// includes starting the shell. The redirection is appended to the text, so cmd should be one
// simple command; in a chain it would apply to the last part only.
double run_seconds(const std::string& cmd) {
    auto t0 = std::chrono::steady_clock::now();
    int rc = std::system((cmd + " >/dev/null 2>&1").c_str());
    auto t1 = std::chrono::steady_clock::now();
    if (rc != 0) return -1;
    return std::chrono::duration<double>(t1 - t0).count();
}

// Whole-process time of a command, best of two; skipped when the peer is missing.
void whole_process(benchmark::State& state, const std::string& probe, const std::string& cmd,
                   int64_t items = (int64_t)k_sheets * k_rows * k_cols) {
    // The probe runs before the timed loop and is not counted. Our own benchmarks pass "true",
    // which succeeds at once.
    if (std::system((probe + " >/dev/null 2>&1").c_str()) != 0) {
        state.SkipWithError("peer not installed");
        // Once an error is set the library gives this loop no iterations, so its body stays empty.
        for (auto _ : state) {
        }
        return;
    }
    for (auto _ : state) {
        // -1 means that no run has succeeded yet. Runs of 3.2 s and 2.9 s give 2.9; one failure
        // and 2.9 s still give 2.9; two failures leave -1 and mark the benchmark as failed.
        double best = -1;
        for (int i = 0; i < 2; ++i) {
            double t = run_seconds(cmd);
            if (t >= 0 && (best < 0 || t < best)) best = t;
        }
        if (best < 0) {
            state.SkipWithError("peer failed");
            break;
        }
        // Takes effect because the benchmarks that call this are registered with UseManualTime.
        // The reported figure is the better run, not the sum of both.
        state.SetIterationTime(best);
    }
    state.SetItemsProcessed(state.iterations() * items);
}

// Wraps a path in single quotes so that the shell takes spaces and dollar signs in it literally.
std::string shell_quoted(const std::filesystem::path& p) {
    std::string s(1, '\'');
    s += p.string();
    s += '\'';
    return s;
}

// The arguments must match what main expects: the flag, the path, then the profile word, where
// anything but "low" selects Balanced.
void BM_ProcessOursParallel(benchmark::State& state) {
    whole_process(state, "true", shell_quoted(self_path) + " --load-once " + shell_quoted(book()) + " balanced");
}
void BM_ProcessOursGeneral(benchmark::State& state) {
    whole_process(state, "true", shell_quoted(self_path) + " --load-once " + shell_quoted(book()) + " low");
}
// The script stands in double quotes for the shell, so it must not contain double quotes itself.
// The path follows it and arrives as sys.argv[1]. Read-only mode reads rows as they are asked for,
// so the count is what makes it go through all the cells.
void BM_ProcessOpenpyxlReadOnly(benchmark::State& state) {
    whole_process(state, "python3 -c 'import openpyxl'",
                  "python3 -c \"import openpyxl,sys\nwb=openpyxl.load_workbook(sys.argv[1],read_only=True)\n"
                  "n=sum(1 for ws in wb.worksheets for row in ws.iter_rows(values_only=True) for v in row if v is not None)\nprint(n)\" " +
                      shell_quoted(book()));
}
// Adds up row lengths, which equals the number of filled cells here because the generated rows
// have no gaps.
void BM_ProcessPythonCalamine(benchmark::State& state) {
    whole_process(state, "python3 -c 'import python_calamine'",
                  "python3 -c \"import python_calamine,sys\nwb=python_calamine.CalamineWorkbook.from_path(sys.argv[1])\n"
                  "n=sum(len(r) for name in wb.sheet_names for r in wb.get_sheet_by_name(name).to_python())\nprint(n)\" " +
                      shell_quoted(book()));
}
// The .csv ending of the output name selects the format, and writing that file is part of the
// measured time.
void BM_ProcessSsconvert(benchmark::State& state) {
    std::filesystem::path out = book().parent_path() / "ssconvert.csv";
    whole_process(state, "command -v ssconvert", "ssconvert " + shell_quoted(book()) + " " + shell_quoted(out));
}
// A separate profile directory keeps this run apart from a LibreOffice the user may have open. As
// with ssconvert, the time includes writing CSV.
void BM_ProcessLibreOffice(benchmark::State& state) {
    std::filesystem::path dir = book().parent_path();
    whole_process(state, "command -v soffice",
                  "soffice -env:UserInstallation=file://" + (dir / "lo-profile").string() + " --headless --convert-to csv --outdir " +
                      shell_quoted(dir / "lo-out") + " " + shell_quoted(book()));
}
void BM_ProcessOursOds(benchmark::State& state) {
    whole_process(state, "true", shell_quoted(self_path) + " --load-once " + shell_quoted(ods_book()) + " balanced", (int64_t)k_ods_cells);
}
// Empty cells come back as empty strings, so the script counts the other values rather than row
// lengths, which would include gaps.
void BM_ProcessPythonCalamineOds(benchmark::State& state) {
    whole_process(state, "python3 -c 'import python_calamine'",
                  "python3 -c \"import python_calamine,sys\nwb=python_calamine.CalamineWorkbook.from_path(sys.argv[1])\n"
                  "n=sum(1 for name in wb.sheet_names for r in wb.get_sheet_by_name(name).to_python() for v in r if v != '')\nprint(n)\" " +
                      shell_quoted(ods_book()),
                  (int64_t)k_ods_cells);
}
// One iteration is enough because whole_process already runs the command twice; without the fixed
// count the library could repeat these slow runs to fill its minimum time.
BENCHMARK(BM_ProcessOursParallel)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessOursGeneral)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessOpenpyxlReadOnly)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessPythonCalamine)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessSsconvert)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessLibreOffice)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessOursOds)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessPythonCalamineOds)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // argv[0] may be relative, so it is resolved here, before the child mode or the benchmarks
    // make use of it.
    self_path = std::filesystem::absolute(argv[0]).string();
    // Child mode: loads one file and exits before the benchmark library is initialized or the test
    // files are generated, so the parent times little beyond process start, load and count. The
    // parent discards the printed count and judges by the exit status, which is 1 when the load
    // left an error notice.
    if (argc == 4 && std::strcmp(argv[1], "--load-once") == 0) {
        Workbook wb = new_workbook_record();
        wb.perf_profile = std::strcmp(argv[3], "low") == 0 ? PerfProfile::LowMemory : PerfProfile::Balanced;
        load_workbook(wb, argv[2]);
        std::printf("%zu\n", loaded_cells(wb));
        return wb.error_notice ? 1 : 0;
    }
    // Both files are generated before any benchmark starts; otherwise the first one to ask for a
    // path would include the writing in its time.
    book();
    ods_book();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
