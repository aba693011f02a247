// Saving a 1,000,000-cell workbook as .xlsx, beside libxlsxwriter writing the same cells.
//
// The workbook: one sheet of 100,000 rows x 10 columns; columns 0-5 numbers,
// 6-8 texts (about 1 in 10 distinct), column 9 a formula with its cached value.
// Counters: file size in bytes.
//
// Charts: 100 line charts of 10,000 points each over one 10,000-row sheet, every
// chart part carrying its cached categories and values; libxlsxwriter writes the
// same charts (it leaves the caches out).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "charts/chart_ops.h"
#include "files/save/save_workbook.h"
#include "model/workbook.h"

#ifdef QX_HAVE_XLSXWRITER
#include <xlsxwriter.h>
#endif

// Times writing whole workbooks to .xlsx files in the temporary directory, once through save_xlsx
// and, where libxlsxwriter is built in, once through that library. Two workbooks, one of plain
// cells and one of charts, are each built on first use, kept for the life of the process and only
// read afterwards. The library benchmarks take their cell values from the same workbooks, so a
// change to the data reaches both sides. Each benchmark overwrites one file on every pass, reads
// its size after the last and then deletes it.
static constexpr uint64_t k_rows = 100000, k_cols = 10;

// Dividing by 8 gives fractions that a double holds exactly: row 1, column 2 gives (31 + 14) / 8 =
// 5.625.
static double number_at(uint64_t r, uint64_t c) { return (double)(r * 31 + c * 7) / 8.0; }
// The modulus caps the distinct texts at 10,007, so they repeat across rows and columns: row 770,
// column 6 gives 10016 % 10007, which is "item 9".
static std::string text_at(uint64_t r, uint64_t c) { return "item " + std::to_string((r * 13 + c) % 10007); }
// Rows are zero-based here and one-based in the formula, so row 0 gives "=A1*2".
static std::string formula_at(uint64_t r) { return "=A" + std::to_string(r + 1) + "*2"; }

static const Workbook& big_workbook() {
    static Workbook wb = [] {
        Workbook w;
        Sheet s = new_sheet("Data", k_rows, k_cols);
        for (uint64_t r = 0; r < k_rows; ++r) {
            for (uint64_t c = 0; c < 6; ++c) s.grid[r][c] = Cell::make_number(number_at(r, c));
            for (uint64_t c = 6; c < 9; ++c) s.grid[r][c] = Cell::make_text(text_at(r, c));
            // The cell holds the result its formula would give, twice column A, so the workbook is
            // complete without a recalculation.
            s.grid[r][9] = Cell::make_number(number_at(r, 0) * 2);
            s.formulas[CellKey{(uint32_t)r, 9}] = make_shared_text(formula_at(r));
        }
        w.sheets.push_back(std::move(s));
        return w;
    }();
    return wb;
}

static std::filesystem::path out_path(const char* name) { return std::filesystem::temp_directory_path() / name; }

static void BM_SaveXlsx_Tessarolune(benchmark::State& state) {
    const Workbook& wb = big_workbook();
    std::filesystem::path p = out_path("qx_bench_save.xlsx");
    for (auto _ : state) {
        FileError e = save_xlsx(wb, p);
        if (e) state.SkipWithError(e->c_str());
    }
    state.counters["bytes"] = (double)std::filesystem::file_size(p);
    state.SetItemsProcessed(state.iterations() * k_rows * k_cols);
    std::filesystem::remove(p);
}
// Wall-clock time is reported because CPU time of the calling thread would leave out waiting on
// the disk and work done on other threads.
BENCHMARK(BM_SaveXlsx_Tessarolune)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QX_HAVE_XLSXWRITER
static void BM_SaveXlsx_Libxlsxwriter(benchmark::State& state) {
    std::filesystem::path p = out_path("qx_bench_libxlsxwriter.xlsx");
    const Workbook& wb = big_workbook();  // same cells, built outside the timing
    const Sheet& s = wb.sheets[0];
    for (auto _ : state) {
        lxw_workbook* book = workbook_new(p.c_str());
        lxw_worksheet* sheet = workbook_add_worksheet(book, "Data");
        for (uint64_t r = 0; r < k_rows; ++r) {
            for (uint64_t c = 0; c < 6; ++c) worksheet_write_number(sheet, (lxw_row_t)r, (lxw_col_t)c, s.grid[r][c].number, nullptr);
            // The copy into a std::string provides the terminating zero the C interface needs. The
            // temporary lives until the call returns.
            for (uint64_t c = 6; c < 9; ++c)
                worksheet_write_string(sheet, (lxw_row_t)r, (lxw_col_t)c, std::string(s.grid[r][c].text()).c_str(), nullptr);
            const std::string& f = *s.formulas.at(CellKey{(uint32_t)r, 9});
            // The stored formula begins with "=", which + 1 steps over. The cell's number goes
            // along as the cached result.
            worksheet_write_formula_num(sheet, (lxw_row_t)r, 9, f.c_str() + 1, nullptr, s.grid[r][9].number);
        }
        // libxlsxwriter assembles the file and frees the workbook in this call, so it has to stay
        // inside the timed loop. The next pass starts from a new workbook.
        if (workbook_close(book) != LXW_NO_ERROR) state.SkipWithError("libxlsxwriter failed");
    }
    state.counters["bytes"] = (double)std::filesystem::file_size(p);
    state.SetItemsProcessed(state.iterations() * k_rows * k_cols);
    std::filesystem::remove(p);
}
BENCHMARK(BM_SaveXlsx_Libxlsxwriter)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// 100 charts of 10,000 points make 1,000,000 points a save, which is the item count reported
// below.
static constexpr uint64_t k_chart_rows = 10000, k_charts = 100;

static const Workbook& chart_workbook() {
    static Workbook wb = [] {
        Workbook w;
        Sheet s = new_sheet("Data", k_chart_rows, 2);
        for (uint64_t r = 0; r < k_chart_rows; ++r) {
            s.grid[r][0] = Cell::make_text("P" + std::to_string(r + 1));
            s.grid[r][1] = Cell::make_number(number_at(r, 1));
        }
        for (uint64_t k = 0; k < k_charts; ++k) {
            Chart c = new_chart(ChartKind::Line);
            c.title = "Chart " + std::to_string(k + 1);
            // The chart carries its own copy of the labels and values beside the ranges they come
            // from. They must match columns A and B, which the sheet loop above fills with the
            // same expressions.
            for (uint64_t r = 0; r < k_chart_rows; ++r) c.category_labels.push_back("P" + std::to_string(r + 1));
            c.category_range = ChartRange{0, 0, uint32_t(k_chart_rows - 1), 0};
            ChartSeries ser;
            ser.name = "Values";
            for (uint64_t r = 0; r < k_chart_rows; ++r) ser.values.push_back(number_at(r, 1));
            ser.values_range = ChartRange{0, 1, uint32_t(k_chart_rows - 1), 1};
            c.series.push_back(std::move(ser));
            // Charts stand ten to a row, each 480 wide and 300 high with gaps of 20. Chart k = 23
            // falls in column 3 of row 2: left 1800, top 640, right 2280, bottom 940.
            c.rect = ChartRect{float(300 + (k % 10) * 500), float((k / 10) * 320), float(780 + (k % 10) * 500),
                               float(300 + (k / 10) * 320)};
            s.charts.push_back(std::move(c));
        }
        w.sheets.push_back(std::move(s));
        return w;
    }();
    return wb;
}

static void BM_SaveXlsxCharts_Tessarolune(benchmark::State& state) {
    const Workbook& wb = chart_workbook();
    std::filesystem::path p = out_path("qx_bench_save_charts.xlsx");
    for (auto _ : state) {
        FileError e = save_xlsx(wb, p);
        if (e) state.SkipWithError(e->c_str());
    }
    state.counters["bytes"] = (double)std::filesystem::file_size(p);
    state.SetItemsProcessed(state.iterations() * k_charts * k_chart_rows);
    std::filesystem::remove(p);
}
BENCHMARK(BM_SaveXlsxCharts_Tessarolune)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QX_HAVE_XLSXWRITER
static void BM_SaveXlsxCharts_Libxlsxwriter(benchmark::State& state) {
    std::filesystem::path p = out_path("qx_bench_libxlsxwriter_charts.xlsx");
    const Sheet& s = chart_workbook().sheets[0];
    // These one-based references cover the same cells as the zero-based ranges 0 to 9999 in
    // chart_workbook. They are built once, outside the timing.
    const std::string cats = "=Data!$A$1:$A$" + std::to_string(k_chart_rows);
    const std::string vals = "=Data!$B$1:$B$" + std::to_string(k_chart_rows);
    for (auto _ : state) {
        lxw_workbook* book = workbook_new(p.c_str());
        lxw_worksheet* sheet = workbook_add_worksheet(book, "Data");
        for (uint64_t r = 0; r < k_chart_rows; ++r) {
            worksheet_write_string(sheet, (lxw_row_t)r, 0, std::string(s.grid[r][0].text()).c_str(), nullptr);
            worksheet_write_number(sheet, (lxw_row_t)r, 1, s.grid[r][1].number, nullptr);
        }
        for (uint64_t k = 0; k < k_charts; ++k) {
            lxw_chart* chart = workbook_add_chart(book, LXW_CHART_LINE);
            chart_add_series(chart, cats.c_str(), vals.c_str());
            chart_title_set_name(chart, ("Chart " + std::to_string(k + 1)).c_str());
            // The same ten-to-a-row order, placed by cell: k = 23 goes to row 32, column 27.
            worksheet_insert_chart(sheet, (lxw_row_t)((k / 10) * 16), (lxw_col_t)(3 + (k % 10) * 8), chart);
        }
        if (workbook_close(book) != LXW_NO_ERROR) state.SkipWithError("libxlsxwriter failed");
    }
    state.counters["bytes"] = (double)std::filesystem::file_size(p);
    state.SetItemsProcessed(state.iterations() * k_charts * k_chart_rows);
    std::filesystem::remove(p);
}
BENCHMARK(BM_SaveXlsxCharts_Libxlsxwriter)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

BENCHMARK_MAIN();
