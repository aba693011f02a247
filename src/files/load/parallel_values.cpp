// parallel_values.cpp: values and formulas of every worksheet on several threads.
//
// Index:
//   partition_parts_by_size
//   read_sheet_share
//   part weights
//   list_workbook_sheets, xlsx_listed_sheet_count
//   load_xlsx_values_parallel
//
// The file is read into memory once; every thread opens its own archive reader and
// reader clone over those bytes, so nothing is shared but read-only data. The values
// and the formulas of a sheet are separate jobs, so one big sheet can use two threads.
#include "files/load/parallel_values.h"

#include <pthread.h>

#include <algorithm>
#include <thread>

#include "files/load/load_stages.h"
#include "files/load/load_progress.h"
#include "files/load/load_trace.h"
#include "files/package/ooxml_helpers.h"
#include "files/package/package_parts.h"
#include "files/load/sheet_from_range.h"
#include "files/load/xlsx_reader_threads.h"
#include "files/xlsx/read/xlsx_sheet_list.h"
#include "formula/parse/tokens.h"
#include "platform/clock.h"
#include "platform/processor_count.h"
#include "platform/whole_file.h"

// ---------------------------------------------------------------- partition_parts_by_size

std::vector<std::vector<size_t>> partition_parts_by_size(const std::vector<uint64_t>& weights, size_t k) {
    // The result has exactly k shares, some of them possibly empty, so a caller may index shares 0
    // to k - 1 without checking. Only k == 0 gives none.
    std::vector<std::vector<size_t>> shares(k);
    if (weights.empty() || k == 0) return shares;
    std::vector<size_t> order(weights.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Placing the largest first leaves the small ones to even out the totals. Weights {5, 9, 5, 2}
    // with k = 2 are taken in the order 1, 0, 2, 3: share 0 gets 9, share 1 gets both fives (10),
    // and the 2 goes to share 0, giving {1, 3} and {0, 2}.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return weights[a] > weights[b]; });
    std::vector<uint64_t> totals(k, 0);
    for (size_t index : order) {
        size_t best = 0;
        for (size_t s = 1; s < k; ++s)
            if (totals[s] < totals[best]) best = s;
        shares[best].push_back(index);
        // Without the floor of 1, indexes of weight 0 would never raise a total and would all pile
        // onto the same share.
        uint64_t w = weights[index] ? weights[index] : 1;
        // The sum saturates: a total that wrapped round would make the fullest share look like the
        // emptiest.
        totals[best] = totals[best] > UINT64_MAX - w ? UINT64_MAX : totals[best] + w;
    }
    return shares;
}

// ---------------------------------------------------------------- read_sheet_share

void attach_formula_cells(Sheet& sheet, std::vector<PreparedFormula>&& cells) {
    // The sheet must already be built from its values, because the worksheet coordinates are
    // mapped by its origin.
    sheet.formulas = prepared_formulas_to_map(std::move(cells), sheet.origin_row, sheet.origin_col);
}

// Runs the jobs in order on one reader. The three outcomes mean different things to
// load_xlsx_values_parallel: none abandons the parallel load, a result with a refusal ends it with
// that message, and any other result is merged by sheet index.
std::optional<SheetShareResult> read_sheet_share(XlsxReaderState& reader, const std::vector<std::string>& names,
                                                 const std::vector<SheetReadJob>& jobs, bool first_row_is_header,
                                                 CellBudget& budget, LoadProgress* progress) {
    SheetShareResult result;
    for (const SheetReadJob& job : jobs) {
        if (job.sheet >= names.size() || load_progress_stop_requested(progress)) return std::nullopt;
        // The destructor counts the job on every way out of the iteration, the `continue`s, early
        // returns and exceptions included, so a failed job is counted as well.
        struct PartDone {
            LoadProgress* progress;
            ~PartDone() { load_progress_part_done(progress); }
        } part_done{progress};
        const std::string& name = names[job.sheet];
        FormulaRange formulas;
        if (job.kind == SheetJobKind::Values || job.kind == SheetJobKind::Both) {
            ValueRange values;
            XlsxReadStatus st = job.kind == SheetJobKind::Both ? read_xlsx_values_and_formulas(reader, name, values, formulas)
                                                               : read_xlsx_values(reader, name, values);
            // An entry that is not a worksheet still goes on to become a Sheet, because the final
            // assembly needs one for every listed name.
            if (st.error != XlsxReadError::None && st.error != XlsxReadError::NotAWorksheet) return std::nullopt;
            result.missing_strings += values.missing_shared_strings;
            // The budget is shared by all the shares, so the limit applies to the workbook's grids
            // together and not to each thread's part.
            result.refusal = take_cells(budget, range_grid_cells(values, first_row_is_header));
            if (result.refusal) return result;
            result.sheets.emplace_back(job.sheet, range_to_sheet(name, values, nullptr, first_row_is_header));
            // A Values job leaves the formulas to the Formulas job of the same sheet, and a Both
            // job that met something other than a worksheet has none to attach.
            if (job.kind == SheetJobKind::Values || st.error != XlsxReadError::None) continue;
        } else if (read_xlsx_formulas(reader, name, formulas).error != XlsxReadError::None) {
            continue;
        }
        StageScope stage(LOAD_STAGE_STORAGE);
        // The texts are made here, on the worker, whichever thread puts them in the map.
        std::vector<PreparedFormula> cells;
        cells.reserve(formulas.cells.size());
        for (FormulaCell& f : formulas.cells)
            if (!f.text.empty()) cells.push_back({f.row, f.col, prepare_formula_text(std::move(f.text))});
        if (cells.empty()) continue;
        // A Both job's sheet is the last one built: its formulas go in on this thread.
        if (job.kind == SheetJobKind::Both) attach_formula_cells(result.sheets.back().second, std::move(cells));
        else result.formulas.emplace_back(job.sheet, std::move(cells));
    }
    return result;
}

// ---------------------------------------------------------------- part weights

static uint64_t sheet_part_weight(const ZipReader& z, const PackageParts& parts, const std::string& id) {
    // A sheet whose part can't be found weighs 0: it is never split, and partition_parts_by_size
    // counts it as 1. The compressed size stands in for the reading work, as it is known without
    // unpacking anything.
    auto it = parts.rels.find(id);
    if (it == parts.rels.end()) return 0;
    int64_t index = zip_find(z, package_part_path(parts, it->second));
    return index < 0 ? 0 : zip_compressed_size(z, index);
}

// ---------------------------------------------------------------- list_workbook_sheets

static bool list_workbook_sheets(const std::filesystem::path& path, std::vector<std::string>& names,
                                 std::vector<uint64_t>* part_weights) {
    std::string error;
    std::unique_ptr<ZipReader> base = zip_open_file(path, &error);
    if (!base) return false;
    const PackageParts parts = find_package_parts(*base);
    std::optional<std::string> workbook_xml = read_zip_part_string(*base, parts.workbook);
    if (!workbook_xml) return false;
    std::vector<WorkbookSheetEntry> entries = parse_workbook_sheets(*workbook_xml);
    names.reserve(entries.size());
    for (const WorkbookSheetEntry& e : entries) {
        names.push_back(e.name);
        // One weight is pushed per name, in the same order, so both vectors are indexed by the
        // sheet's position in the workbook.
        if (part_weights) part_weights->push_back(sheet_part_weight(*base, parts, e.relationship_id));
    }
    return true;
}

std::optional<size_t> xlsx_listed_sheet_count(const std::filesystem::path& path) {
    std::vector<std::string> names;
    if (!list_workbook_sheets(path, names, nullptr)) return std::nullopt;
    return names.size();
}

// ---------------------------------------------------------------- load_xlsx_values_parallel

struct ShareContext {
    // The pointers, `progress` aside, lead to locals of load_xlsx_values_parallel. They stay valid
    // because that function joins every thread before it returns.
    const std::vector<SheetReadJob>* jobs;
    std::shared_ptr<const std::string> bytes;
    const XlsxReaderState* opened;
    const std::vector<std::string>* names;
    bool first_row_is_header;
    CellBudget* budget;
    LoadProgress* progress;
};

// `share` holds indexes into the job list, not sheet numbers; they are turned into jobs here. The
// reader clone belongs to this share alone.
static std::optional<SheetShareResult> load_values_share_thread(const std::vector<size_t>& share, const ShareContext& ctx) {
    StageScope stage(STAGE_PATH_VALUES, LOAD_STAGE_CELLS);
    std::vector<SheetReadJob> jobs;
    jobs.reserve(share.size());
    for (size_t j : share) jobs.push_back((*ctx.jobs)[j]);
    std::optional<XlsxReaderState> reader = clone_xlsx_reader(*ctx.opened, ctx.bytes);
    if (!reader) return std::nullopt;
    return read_sheet_share(*reader, *ctx.names, jobs, ctx.first_row_is_header, *ctx.budget, ctx.progress);
}

struct ShareWorker {
    std::optional<SheetShareResult> result;
    // Set only after the result is stored, so it stays false when the share threw. The starting
    // thread reads it after the join, which is why it needs no lock.
    bool delivered = false;
    std::thread thread;
};

// Works in phases: list the sheets, open the bytes in memory, plan the jobs, run k shares with
// this thread taking share 0, join, then assemble in workbook order. Each check that fails gives
// up the whole attempt; no partial list of sheets is returned.
std::optional<std::vector<Sheet>> load_xlsx_values_parallel(const std::filesystem::path& path, bool first_row_is_header,
                                                            uint64_t cell_limit, std::string* refusal,
                                                            uint64_t* missing_strings, LoadProgress* progress) {
    const bool tracing = load_trace_enabled();
    const uint64_t t0 = monotonic_ns();
    StageScope stage(STAGE_PATH_VALUES, LOAD_STAGE_OTHER);

    // The sheet list and part sizes come from the archive on disk: a one-sheet book, which
    // the general road reads, is left to it before the whole file is read into memory.
    std::string error;
    std::vector<std::string> names;
    std::vector<uint64_t> part_weights;
    if (!list_workbook_sheets(path, names, &part_weights)) return std::nullopt;
    const size_t n = names.size();
    size_t p = std::max(1u, processor_count());
    size_t w = std::min(p, n);
    if (w < 2) return std::nullopt;
    // Shares are bounded by processors, sheets and 8: 16 processors and 3 sheets give 3 shares, 16
    // processors and 20 sheets give 8.
    const size_t k = std::min<size_t>(w, 8);

    // A file too large to hold is left to the general road, which streams it.
    std::shared_ptr<const std::string> bytes = read_whole_file(path);
    if (!bytes) return std::nullopt;
    std::unique_ptr<ZipReader> reader_zip = zip_open_bytes(bytes, &error);
    std::unique_ptr<ZipReader> sst_zip = zip_open_bytes(bytes, &error);
    if (!reader_zip || !sst_zip) return std::nullopt;
    std::optional<XlsxReaderState> opened =
        open_xlsx_reader_parallel_sst(std::move(reader_zip), std::move(sst_zip), load_trace_enabled());
    if (!opened) return std::nullopt;
    opened->stop = load_progress_stop_token(progress);  // each share's clone checks it inside a sheet's read
    // The general road lists the sheets the reader found; a sheet this list lacks
    // (written with another prefix for its id) would make the two paths differ.
    if (opened->sheets.size() != n) return std::nullopt;
    // Jobs carry only a sheet's position, so the names must agree in order as well as in number.
    for (size_t i = 0; i < n; ++i)
        if (opened->sheets[i].name != names[i]) return std::nullopt;
    if (tracing) write_trace_line("[load] read+base open: ", t0);

    std::vector<SheetReadJob> jobs;
    std::vector<uint64_t> job_weights;
    uint64_t total_weight = 0;
    for (uint64_t pw : part_weights) total_weight += pw;
    for (size_t i = 0; i < n; ++i) {
        // True when the part is larger than total / k. With weights 60, 20, 20 and k = 3, 180 >
        // 100 splits the first sheet while 60 leaves the others whole. Three equal sheets are not
        // split, as the comparison is strict. Both halves carry the full weight, since each reads
        // the same part.
        if (part_weights[i] * k > total_weight) {
            jobs.push_back({SheetJobKind::Values, i});
            jobs.push_back({SheetJobKind::Formulas, i});
            job_weights.push_back(part_weights[i]);
            job_weights.push_back(part_weights[i]);
        } else {
            jobs.push_back({SheetJobKind::Both, i});
            job_weights.push_back(part_weights[i]);
        }
    }
    std::vector<std::vector<size_t>> shares = partition_parts_by_size(job_weights, k);

    CellBudget budget(cell_limit);
    // The count is of jobs, not sheets, to match read_sheet_share, which reports one part per job;
    // a split sheet counts twice.
    load_progress_enter(progress, LOAD_STEP_CELLS, (uint32_t)jobs.size());
    ShareContext ctx{&jobs, bytes, &*opened, &names, first_row_is_header, &budget, progress};
    // Sized once and never grown, because the threads keep references to their elements.
    std::vector<ShareWorker> workers(k);
    bool start_failed = false;
    for (size_t s = 1; s < k; ++s) {
        ShareWorker& worker = workers[s];
        // A failed start is only noted here. Leaving now would destroy threads that are still
        // running, which terminates the process.
        try {
            worker.thread = std::thread([&worker, &share = shares[s], &ctx]() {
                pthread_setname_np(pthread_self(), "qx-values");
                // An exception that escaped a thread's function would also terminate the process;
                // swallowed here, it shows as `delivered` staying false.
                try {
                    worker.result = load_values_share_thread(share, ctx);
                    worker.delivered = true;
                } catch (...) {
                }
            });
        } catch (...) {
            start_failed = true;  // that share has no result
        }
    }
    // Share 0 is guarded for the same reason: unwinding from here would skip the joins below.
    try {
        workers[0].result = load_values_share_thread(shares[0], ctx);
        workers[0].delivered = true;
    } catch (...) {
    }
    {
        StageScope wait(LOAD_STAGE_WAIT);
        for (size_t s = 1; s < k; ++s)
            if (workers[s].thread.joinable()) workers[s].thread.join();
    }
    if (tracing) write_trace_line("[load] all shares joined at ", t0);
    // Checked only after the join, when no thread uses this function's locals any more.
    if (start_failed) return std::nullopt;

    std::vector<std::optional<Sheet>> sheet_slots(n);
    std::vector<std::optional<std::vector<PreparedFormula>>> formula_slots(n);
    uint64_t missing = 0;
    // Refusals are looked for in a pass of their own, before failures. Otherwise a failed share 0
    // would return first and hide the refusal of share 2.
    for (ShareWorker& worker : workers) {
        if (worker.delivered && worker.result && worker.result->refusal) {
            if (refusal) *refusal = *worker.result->refusal;
            return std::nullopt;
        }
    }
    for (ShareWorker& worker : workers) {
        if (!worker.delivered || !worker.result) return std::nullopt;
        // Shares finish with their sheets in order of weight; the slots put them back in workbook
        // order.
        for (auto& [i, sheet] : worker.result->sheets) sheet_slots[i] = std::move(sheet);
        missing += worker.result->missing_strings;
        for (auto& [i, cells] : worker.result->formulas) formula_slots[i] = std::move(cells);
    }
    StageScope storage(LOAD_STAGE_STORAGE);
    std::vector<Sheet> sheets;
    sheets.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        // Each sheet has exactly one Values or Both job, so every slot should be filled by now. An
        // empty formula slot is normal: the sheet was read whole, has no formulas, or its Formulas
        // job failed.
        if (!sheet_slots[i]) return std::nullopt;
        Sheet& sheet = *sheet_slots[i];
        // Formulas of a split sheet can be attached only here, where its grid and its formula
        // cells, possibly from two threads, are first together.
        if (formula_slots[i]) attach_formula_cells(sheet, std::move(*formula_slots[i]));
        sheets.push_back(std::move(sheet));
    }
    if (tracing) write_trace_line("[load] sheets assembled at ", t0);
    if (missing_strings) *missing_strings = missing;
    return sheets;
}
