// The financial model of bench/peers/financial_model.py (40 sheets, about 98,000 formulas) as
// a user meets it, for the peer run of bench/peers/model_vs_hyperformula.sh: open and
// calculate it, recalculate it whole (F9), change one assumption as typing it does.
//
//     bench_financial_model [--threads=N] MODEL.xlsx [runs] [sheet row col value...]
//
// --threads=N evaluates on at most N threads (the workbook's `eval_threads`; default: the
// processors, at most eight).
//
// Index:
//   formula cells and their values     what a change must bring up to date
//   the runs                           open, whole recalculation, change, change then F9
//   main
//
// After each change every formula cell is compared with what a whole recalculation then
// gives: the cells that differ were left stale by the change, and are printed. The change
// alternates the given values (default Assumptions!B2: 0.021, 0.02). Times are medians.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/load/open_file.h"
#include "formula/calc/recalc.h"
#include "formula/eval/eval.h"
#include "model/workbook.h"
#include "platform/clock.h"

// ---------------------------------------------------------------------------
// formula cells and their values

struct Change {
    std::string sheet = "Assumptions";
    uint32_t row = 1, col = 1;  // grid position, 0-based
    std::vector<std::string> values{"0.021", "0.02"};
};

struct Job {
    const char* path = nullptr;
    int runs = 5;
    unsigned threads = 0;  // EngineOptions::eval_threads
    Change change;
    bool failed = false;
};

static std::vector<Cell> formula_values(const Workbook& wb) {
    std::vector<Cell> out;
    for (const Sheet& s : wb.sheets)
        for (const auto& [key, text] : s.formulas) out.push_back(cell_at(s, key.row, key.col));
    return out;
}

// Formula cells whose value a whole recalculation changes.
static size_t stale_cells(Workbook& wb) {
    std::vector<Cell> before = formula_values(wb);
    recalc_all_sheets(wb);
    std::vector<Cell> after = formula_values(wb);
    size_t stale = 0;
    for (size_t i = 0; i < before.size(); ++i) stale += !cells_equal(before[i], after[i]);
    return stale;
}

static double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

static double ms_since(uint64_t start) { return (double)(monotonic_ns() - start) / 1e6; }

// ---------------------------------------------------------------------------
// the runs

static void run(void* p) {
    Job& job = *static_cast<Job*>(p);
    uint64_t start = monotonic_ns();
    Workbook wb = new_workbook_record();
    open_file(wb, job.path);
    if (wb.error_notice) {
        std::fprintf(stderr, "cannot open %s: %s\n", job.path, wb.error_notice->c_str());
        job.failed = true;
        return;
    }
    double load = ms_since(start);
    wb.engine.eval_threads = job.threads;
    recalc_all_sheets(wb);  // the file stores no results
    double open = ms_since(start);
    uint64_t formulas = 0;
    for (const Sheet& s : wb.sheets) formulas += s.formulas.size();
    std::printf("sheets: %zu, formulas: %llu\n", wb.sheets.size(), (unsigned long long)formulas);
    std::printf("open: %.1f ms (load %.1f, first calculation %.1f)\n", open, load, open - load);

    std::vector<double> full;
    for (int i = 0; i < job.runs; ++i) {
        uint64_t t = monotonic_ns();
        recalc_all_sheets(wb);
        full.push_back(ms_since(t));
    }
    std::printf("full recalculation: median %.2f ms\n", median(full));

    uint64_t sheet = UINT64_MAX;
    for (uint64_t i = 0; i < wb.sheets.size(); ++i)
        if (wb.sheets[i].name == job.change.sheet) sheet = i;
    if (sheet == UINT64_MAX) {
        std::fprintf(stderr, "no sheet %s\n", job.change.sheet.c_str());
        job.failed = true;
        return;
    }
    const Change& c = job.change;
    std::vector<double> change, change_then_full;
    size_t stale = 0;
    for (int i = 0; i < job.runs; ++i) {
        uint64_t t = monotonic_ns();
        set_cell_from_input(wb.sheets[sheet], c.row, c.col, c.values[(size_t)i % c.values.size()]);
        recalc_edited_range(wb, sheet, c.row, c.col, c.row, c.col);
        change.push_back(ms_since(t));
        stale = std::max(stale, stale_cells(wb));
    }
    std::printf("change: median %.3f ms, stale after it: %zu of %llu formula cells\n", median(change), stale,
                (unsigned long long)formulas);
    // The same change followed by the whole recalculation that brings every cell up to date
    // when the change alone did not.
    for (int i = 0; i < job.runs; ++i) {
        uint64_t t = monotonic_ns();
        set_cell_from_input(wb.sheets[sheet], c.row, c.col, c.values[(size_t)i % c.values.size()]);
        recalc_edited_range(wb, sheet, c.row, c.col, c.row, c.col);
        recalc_all_sheets(wb);
        change_then_full.push_back(ms_since(t));
    }
    std::printf("change then full recalculation: median %.2f ms\n", median(change_then_full));
    for (const Sheet& s : wb.sheets) {
        if (s.name != "Summary") continue;
        for (uint32_t r = 1; r < s.grid.size(); ++r) {
            const Cell& label = cell_at(s, r, 0);
            const Cell& v = cell_at(s, r, 1);
            if (v.kind == CellKind::Number) std::printf("check %s: %.6f\n", std::string(label.text()).c_str(), v.number);
            else if (v.kind == CellKind::Text) std::printf("check %s: %s\n", std::string(label.text()).c_str(), std::string(v.text()).c_str());
        }
    }
}

// ---------------------------------------------------------------------------
// main

int main(int argc, char** argv) {
    Job job;
    if (argc > 1 && std::strncmp(argv[1], "--threads=", 10) == 0) {
        job.threads = (unsigned)std::max(0, std::atoi(argv[1] + 10));
        argv[1] = argv[0];
        argv += 1;
        argc -= 1;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s [--threads=N] MODEL.xlsx [runs] [sheet row col value...]\n", argv[0]);
        return 2;
    }
    job.path = argv[1];
    if (argc > 2) job.runs = std::max(1, std::atoi(argv[2]));
    if (argc > 6) {
        job.change.sheet = argv[3];
        job.change.row = (uint32_t)std::atoi(argv[4]);
        job.change.col = (uint32_t)std::atoi(argv[5]);
        job.change.values.assign(argv + 6, argv + argc);
    }
    run_with_eval_stack(run, &job);
    return job.failed ? 1 : 0;
}
