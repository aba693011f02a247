// bench_report.cpp: the --bench report.
//
// Index:
//   text helpers     fmt, mb, padding
//   comparisons      error_match_key, is_volatile_formula, values_match
//   evaluation       every sheet's results, readers of unsupported formulas
//   report sections  header/load, sheets, memory model, colours, samples, full check, warm pass
//   output           run_bench_report
#include "app/bench_report.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unordered_set>
#include <vector>

#include "app/perf_profile.h"
#include "files/load/layout_reader.h"
#include "files/load/open_file.h"
#include "formula/eval/eval.h"
#include "formula/graph/dependency_graph.h"
#include "formula/calc/eval_batch.h"
#include "formula/graph/workbook_graph.h"
#include "model/format/date_serial.h"
#include "model/format/display_text.h"
#include "model/workbook.h"
#include "platform/clock.h"
#include "platform/process_memory.h"

// The attribute has the compiler check each call's arguments against its format string. It sits on
// a separate declaration because GCC does not take it in this position on a definition.
static void appendf(std::string& out, const char* f, ...) __attribute__((format(printf, 2, 3)));
// Formats into a stack buffer first and goes to the heap only for text that does not fit. A
// formatting error (negative n) appends nothing.
static void appendf(std::string& out, const char* f, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, f);
    int n = std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    if (n < 0) return;
    // n is the full length without the terminator, even when the output was cut. 1023 characters
    // fit the 1024-byte buffer; at 1024 the last one was lost to the terminator, so the text is
    // formatted again below.
    if ((size_t)n < sizeof buf) {
        out.append(buf, (size_t)n);
        return;
    }
    std::string big((size_t)n + 1, '\0');
    // The first vsnprintf used up the argument list, so it has to be started afresh for the
    // second.
    va_start(ap, f);
    std::vsnprintf(big.data(), big.size(), f, ap);
    va_end(ap);
    big.resize((size_t)n);
    out += big;
}

static double mb(double bytes) { return bytes / 1048576.0; }

// Whole milliseconds, rounded down: 2,900,000 ns gives 2. A clock reading not past the start gives
// 0, since the unsigned subtraction would wrap to a huge number.
static uint64_t elapsed_ms(uint64_t start_ns) {
    uint64_t now = monotonic_ns();
    return now > start_ns ? (now - start_ns) / 1000000 : 0;
}

// Lets error texts that differ only in case or punctuation compare equal: "#N/A" and "n/a" both
// become "na". Bytes outside ASCII are dropped too.
std::string error_match_key(std::string_view text) {
    std::string k;
    for (char c : text) {
        if (c >= 'A' && c <= 'Z') k.push_back((char)(c - 'A' + 'a'));
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) k.push_back(c);
    }
    return k;
}

// A plain substring search on an upper-cased copy, without parsing. The opening parenthesis is
// part of each pattern, so "=Today!A1" does not count while "=today()+1" does.
bool is_volatile_formula(std::string_view text) {
    std::string up(text);
    for (char& c : up)
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    static const char* const names[] = {"BDP(", "BDH(", "BQL(", "RTD(", "TODAY(", "NOW(",
                                        "RANDBETWEEN(", "RAND(", "WEBSERVICE("};
    for (const char* n : names)
        if (up.find(n) != std::string::npos) return true;
    return false;
}

static bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = (char)(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = (char)(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Chooses the comparison by the kind of our result, not of the stored cell. A null cell stands for
// one the grid does not hold and is read as empty text or zero.
bool values_match(const Value& ours, const Cell* stored) {
    std::string stored_text = stored ? cell_display_text(*stored) : std::string();
    switch (ours.kind) {
    case ValueKind::Number: {
        double s = 0;
        if (stored) {
            if (stored->kind == CellKind::Number || stored->kind == CellKind::DateTime) s = stored->number;
            else if (stored->kind == CellKind::Bool) s = stored->boolean ? 1 : 0;
        }
        double x = ours.number;
        // The tolerance is one millionth of our value but never below 0.000001: 2,000,000 accepts
        // a stored value up to 2 away, 0.5 accepts 0.000001.
        return std::fabs(x - s) <= std::max(std::fabs(x), 1.0) * 0.000001;
    }
    case ValueKind::Text:
    case ValueKind::Bool: return equal_ignoring_ascii_case(value_display_text(ours), stored_text);
    case ValueKind::Error: return error_match_key(value_display_text(ours)) == error_match_key(stored_text);
    case ValueKind::Empty:
        // An empty result agrees with a missing cell, a stored 0 and a stored FALSE.
        if (!stored) return true;
        if (stored->kind == CellKind::Number || stored->kind == CellKind::DateTime) return stored->number == 0;
        if (stored->kind == CellKind::Bool) return !stored->boolean;
        return true;
    case ValueKind::Array:
        // An array is judged by its first item alone, through the same rules; one without items is
        // compared as a #VALUE! error.
        if (!ours.array || ours.array->items.empty()) return values_match(make_error(ErrorCode::Value), stored);
        return values_match(ours.array->items[0], stored);
    case ValueKind::Lambda: return false;
    }
    return false;
}

// A1 reference of a grid cell: letters of the worksheet column, then the worksheet row.
static std::string cell_reference(const Sheet& sheet, uint32_t row, uint32_t col) {
    // Grid indexes start at 0 at the sheet's origin: with origin_row 4, grid row 0 is printed as
    // row 5. Widening to 64 bits before adding keeps large indexes from wrapping.
    return column_label((uint64_t)col + sheet.origin_col) + std::to_string((uint64_t)row + sheet.origin_row + 1);
}

static std::string pad_right(const std::string& s, size_t width) {
    return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}


static void tally_error_kind(FormulaCheck& fc, const std::string& kind) {
    for (auto& e : fc.error_kinds)
        if (e.first == kind) { e.second += 1; return; }
    fc.error_kinds.emplace_back(kind, 1);
}

static std::optional<Value> eval_one(const EvalContext& ctx, uint32_t sheet, CellKey key, const SharedText& text,
                                     EvalMemo& memo) {
    EvalStack stack;
    eval_stack_start(stack, EvalCell{sheet, key.row, key.col});
    return eval_formula(ctx, text, memo, stack);
}

// Rows may have different lengths, so the column is checked against its own row. The pointer leads
// into the grid and lasts only while the grid is unchanged.
static const Cell* stored_cell(const Sheet& s, CellKey key) {
    if (key.row >= s.grid.size() || key.col >= s.grid[key.row].size()) return nullptr;
    return &s.grid[key.row][key.col];
}

// Carries both arguments through the single void* that run_with_eval_stack passes on. It owns
// neither; both belong to build_bench_report.
struct ReportJob {
    Workbook* wb;
    std::string* out;
};

// The first six formula cells, by row then column, of the first sheet with formulas.
static void formula_samples(Workbook& wb, std::string& out) {
    for (uint32_t si = 0; si < wb.sheets.size(); ++si) {
        const Sheet& s = wb.sheets[si];
        if (s.formulas.empty()) continue;
        EvalContext ctx = build_eval_context(wb.sheets, si, wb.ast_cache);
        std::vector<std::pair<CellKey, SharedText>> cells(s.formulas.begin(), s.formulas.end());
        std::sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) {
            return a.first.row != b.first.row ? a.first.row < b.first.row : a.first.col < b.first.col;
        });
        if (cells.size() > 6) cells.resize(6);
        for (auto& [key, text] : cells) {
            EvalMemo memo;
            std::optional<Value> v = eval_one(ctx, si, key, text, memo);
            std::string ours = v ? value_display_text(*v) : "<unsupported>";
            const Cell* c = stored_cell(s, key);
            std::string cached = c ? cell_display_text(*c) : std::string();
            out += "    " + cell_reference(s, key.row, key.col) + " " + *text + "  => ours '" + ours + "' / cached '" +
                   cached + "'\n";
        }
        break;
    }
}

// Evaluates every formula cell through the path a recalculation takes (stack machine,
// workers), without writing results back; visits each sheet with its formula cells, their
// texts and their values (none where the formula gives no value).
template <class Visit>
static void for_each_sheet_results(Workbook& wb, Visit visit) {
    for (uint32_t si = 0; si < wb.sheets.size(); ++si) {
        if (wb.sheets[si].formulas.empty()) continue;
        // keys, texts and values are parallel: index i means the same formula cell in all three,
        // and visitors rely on it.
        std::vector<CellKey> keys;
        std::vector<const SharedText*> texts;  // the formula map is not changed by evaluation
        keys.reserve(wb.sheets[si].formulas.size());
        texts.reserve(wb.sheets[si].formulas.size());
        for (const auto& [key, text] : wb.sheets[si].formulas) {
            keys.push_back(key);
            texts.push_back(&text);
        }
        std::vector<CellResult> results = evaluate_cells(wb, si, keys, nullptr);
        std::vector<std::optional<Value>> values(keys.size());
        size_t next = 0;  // results keep the request order, skipping cells without a value
        // Merges the shorter result list back. For keys A1, B1, C1 and results A1, C1, the key B1
        // does not match results[1], so values[1] stays empty and next waits at 1 until C1 comes
        // up.
        for (size_t i = 0; i < keys.size(); ++i)
            if (next < results.size() && results[next].row == keys[i].row && results[next].col == keys[i].col)
                values[i] = std::move(results[next++].value);
        visit(si, keys, texts, values);
    }
}

// The formula cells of the sheet that read one of `sources`, directly or through others,
// by the sheet's dependency graph.
static CellKeySet same_sheet_readers(Workbook& wb, uint32_t sheet, const std::vector<CellKey>& sources) {
    CellKeySet found;
    if (sources.empty()) return found;
    WorkbookLinks& links = workbook_links(wb);
    const DependencyGraph& graph = sheet_graph(wb, links, sheet);
    // A work list, seeded with the sources. A cell is queued only on its first insertion into
    // found, so shared readers are expanded once and circular references end. A source itself
    // lands in the result only if it is read by a source or a reader.
    std::vector<CellKey> pending = sources, next;
    while (!pending.empty()) {
        CellKey at = pending.back();
        pending.pop_back();
        next.clear();
        append_direct_dependents(graph, at, next);
        for (CellKey d : next)
            if (found.insert(d).second) pending.push_back(d);
    }
    return found;
}

// Files one formula under the counters. Each computable formula is either matching or differing,
// and each differing one is exactly one of live, suspect or value against value, so the totals add
// up.
static void check_formula(FormulaCheck& fc, const Sheet& s, CellKey key, const SharedText& text,
                          std::optional<Value> v) {
    if (!v) { fc.unsupported += 1; return; }
    fc.computable += 1;
    const Cell* c = stored_cell(s, key);
    if (values_match(*v, c)) { fc.matching += 1; return; }
    fc.differing += 1;
    std::string cached = c ? cell_display_text(*c) : std::string();
    bool is_volatile = is_volatile_formula(*text);
    FormulaDifference::Kind kind;
    // Volatile comes first: such a formula is Live even when the file stored nothing. Otherwise an
    // empty stored text, a stored error, or a result of ours that is no error is ValueVsValue.
    // What remains is our error against a real stored value: ours #REF! with 12.5 stored is
    // Suspect, ours 3 with 4 stored is ValueVsValue.
    if (cached.empty() || is_volatile) {
        kind = is_volatile ? FormulaDifference::Live : FormulaDifference::ValueVsValue;
        if (is_volatile) fc.live += 1;
        else fc.value_vs_value += 1;
    } else if (cached[0] == '#' || !v->is_error()) {
        kind = FormulaDifference::ValueVsValue;
        fc.value_vs_value += 1;
    } else {
        kind = FormulaDifference::Suspect;
        fc.suspects += 1;
        std::string ours = value_display_text(*v);
        tally_error_kind(fc, ours);
        if (fc.samples.size() < 15)
            fc.samples.push_back("    [" + s.name + "!" + cell_reference(s, key.row, key.col) + "] " + *text +
                                 "  => ours '" + ours + "' / cached '" + cached + "'");
    }
    fc.differences.push_back(
        FormulaDifference{kind, s.name, cell_reference(s, key.row, key.col), *text, value_display_text(*v), cached});
}

// Works sheet by sheet in two passes: the first gathers the formulas without a value, the second
// compares the rest except those that read from them. A formula ends up in exactly one of
// computable, unsupported and reading_unsupported.
FormulaCheck check_workbook_formulas(Workbook& wb) {
    FormulaCheck fc;
    for_each_sheet_results(wb, [&](uint32_t si, const std::vector<CellKey>& keys,
                                   const std::vector<const SharedText*>& texts, std::vector<std::optional<Value>>& values) {
        // Readers of a formula without a value see "#NAME?"; where the file stored that too,
        // they saw what the file's program saw and are compared.
        const Sheet& s = wb.sheets[si];
        std::vector<CellKey> unsupported;
        for (size_t i = 0; i < keys.size(); ++i) {
            if (values[i]) continue;
            const Cell* stored = stored_cell(s, keys[i]);
            if (!stored || !values_match(make_error(ErrorCode::Name), stored)) unsupported.push_back(keys[i]);
        }
        CellKeySet readers = same_sheet_readers(wb, si, unsupported);
        for (size_t i = 0; i < keys.size(); ++i) {
            // A reader that has no value itself goes on to check_formula and counts as
            // unsupported, not here.
            if (values[i] && readers.count(keys[i])) {
                fc.reading_unsupported += 1;
                if (fc.reading_unsupported_cells.size() < 15)
                    fc.reading_unsupported_cells.push_back(s.name + "!" + cell_reference(s, keys[i].row, keys[i].col));
                continue;
            }
            // The value can be moved out because the list was built for this visit and each index
            // is used once.
            check_formula(fc, s, keys[i], *texts[i], std::move(values[i]));
        }
    });
    return fc;
}

// Samples, the full check and the warm pass; runs on a thread with the evaluator's stack.
static void formula_sections(void* arg) {
    ReportJob& job = *(ReportJob*)arg;
    Workbook& wb = *job.wb;
    std::string& out = *job.out;

    uint64_t formula_cells = 0;
    for (const Sheet& s : wb.sheets) formula_cells += s.formulas.size();
    out += "  --- formulas ---\n";
    appendf(out, "  %llu formula cells\n", (unsigned long long)formula_cells);
    formula_samples(wb, out);

    // The clock starts after the samples and is read only at the recompute line below, so the time
    // covers the comparisons and summary lines as well as the evaluation.
    uint64_t start = monotonic_ns();
    FormulaCheck fc = check_workbook_formulas(wb);
    appendf(out,
            "  engine: %llu computable (%llu match Excel, %llu differ), %llu unsupported, %llu reading unsupported\n",
            (unsigned long long)fc.computable, (unsigned long long)fc.matching, (unsigned long long)fc.differing,
            (unsigned long long)fc.unsupported, (unsigned long long)fc.reading_unsupported);
    appendf(out,
            "  differ split: %llu live/volatile (TODAY/NOW/RAND/BDP\xE2\x80\xA6), %llu we-error-vs-real (bug "
            "suspects), %llu value-vs-value (stale cache / transitive live)\n",
            (unsigned long long)fc.live, (unsigned long long)fc.suspects, (unsigned long long)fc.value_vs_value);
    if (!fc.reading_unsupported_cells.empty()) {
        std::string cells;
        for (const std::string& c : fc.reading_unsupported_cells) cells += (cells.empty() ? "" : ", ") + c;
        if (fc.reading_unsupported > fc.reading_unsupported_cells.size()) cells += ", \xE2\x80\xA6";
        out += "  reading unsupported (not compared): " + cells + "\n";
    }
    if (!fc.error_kinds.empty()) {
        // Largest count first; equal counts keep the order of first sight. #REF! seen 2 times,
        // then #N/A 5 times, prints as "#N/A=5, #REF!=2".
        std::stable_sort(fc.error_kinds.begin(), fc.error_kinds.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        std::string kinds;
        for (auto& [k, n] : fc.error_kinds) {
            if (!kinds.empty()) kinds += ", ";
            kinds += k + "=" + std::to_string(n);
        }
        out += "  bug-suspect error kinds: " + kinds + "\n";
    }
    if (!fc.samples.empty()) {
        out += "  bug-suspect samples (we returned an error where Excel had a value):\n";
        for (auto& line : fc.samples) out += line + "\n";
    }
    appendf(out, "  full-workbook recompute: %llu ms\n", (unsigned long long)elapsed_ms(start));

    // Evaluates the whole workbook again with a visitor that does nothing, so unlike the first
    // time this one holds no comparison work. It has to follow the full check to find the ASTs
    // already cached.
    start = monotonic_ns();
    for_each_sheet_results(wb, [](uint32_t, const std::vector<CellKey>&, const std::vector<const SharedText*>&,
                                  std::vector<std::optional<Value>>&) {});
    appendf(out, "  warm recompute (cached ASTs): %llu ms\n", (unsigned long long)elapsed_ms(start));
}

// An estimate from counts, not a measurement: each cell and each row header is taken as 24 bytes,
// each heap text as 16 bytes of overhead. The same grid is costed twice, once as typed cells and
// once with each non-empty cell kept as a string.
static void memory_model_section(const Workbook& wb, std::string& out) {
    uint64_t numeric = 0, text = 0, boolean = 0, empty = 0, non_empty = 0;
    uint64_t text_bytes = 0, old_bytes = 0, row_header = 0, row_backing = 0;
    std::unordered_set<std::string_view> distinct;
    for (const Sheet& s : wb.sheets) {
        row_header += 24 * (uint64_t)s.grid.size();
        for (const auto& row : s.grid) {
            // Capacity, not size: a row with room for 10 cells counts 240 bytes even if it uses 8.
            row_backing += 24 * (uint64_t)row.capacity();
            for (const Cell& c : row) {
                switch (c.kind) {
                case CellKind::Empty: empty += 1; break;
                case CellKind::Number:
                    numeric += 1; non_empty += 1;
                    old_bytes += general_number_text(c.number).size();
                    break;
                case CellKind::DateTime:
                    numeric += 1; non_empty += 1;
                    old_bytes += date_serial_text(c.number).size();
                    break;
                case CellKind::Text:
                    text += 1; non_empty += 1;
                    distinct.insert(c.text());
                    text_bytes += c.text().size();
                    old_bytes += c.text().size();
                    break;
                case CellKind::Bool:
                    boolean += 1; non_empty += 1;
                    old_bytes += 5;
                    break;
                }
            }
        }
    }
    // Only text cells pay the 16 bytes here, while the string model pays them for each non-empty
    // cell. With 100 numbers and 10 texts that is 160 bytes against 1760, and 100 fewer
    // allocations.
    double typed = (double)(row_backing + text_bytes + row_header + 16 * text);
    double old = (double)(row_header + row_backing + old_bytes + 16 * non_empty);
    out += "  --- memory model (approx) ---\n";
    appendf(out, "  cells: %llu numeric, %llu text (%llu unique), %llu bool, %llu empty\n",
            (unsigned long long)numeric, (unsigned long long)text, (unsigned long long)distinct.size(),
            (unsigned long long)boolean, (unsigned long long)empty);
    appendf(out, "  TYPED Vec<Vec<Cell>> (Cell=%dB): %.1f MB  (backing %.1f + text %.1f + rows %.1f + alloc %.1f)\n", 24,
            mb(typed), mb((double)row_backing), mb((double)text_bytes), mb((double)row_header), mb(16.0 * (double)text));
    // A workbook without rows has a typed size of 0; the ratio is then printed as 0.0 instead of
    // being divided.
    appendf(out, "  OLD Vec<Vec<String>>:  %.1f MB  (%.1fx bigger; %llu fewer heap allocs now)\n", mb(old),
            typed == 0 ? 0.0 : old / typed, (unsigned long long)(non_empty > text ? non_empty - text : 0));
    if (auto pm = process_memory())
        appendf(out, "  process working set: %.1f MB current, %.1f MB peak\n", mb((double)pm->current_bytes),
                mb((double)pm->peak_bytes));
}

static void colours_section(const Workbook& wb, const std::string& path, std::string& out) {
    uint64_t palette = wb.sheets.empty() ? 0 : wb.sheets[0].cell_formats->size();
    uint64_t coloured = 0, style_grid = 0;
    for (const Sheet& s : wb.sheets) {
        // Runs include both ends: columns 2 to 5 are 4 cells. Widening last_col first keeps the
        // sum in 64 bits.
        for (const FormatRun& r : s.format_runs.runs) coloured += (uint64_t)r.last_col - r.first_col + 1;
        style_grid += 16 * (uint64_t)s.format_runs.runs.capacity() + 8 * (uint64_t)s.format_runs.row_index.capacity();
    }
    out += "  --- colours ---\n";
    appendf(out, "  palette %llu formats, %llu coloured cells, +%.2f MB style grid\n", (unsigned long long)palette,
            (unsigned long long)coloured, mb((double)style_grid));
    std::optional<std::string> ext = file_extension_lower(path);
    if (ext && (*ext == "xlsx" || *ext == "xlsm")) {
        // The file is read a second time only to time this scan; its result is thrown away.
        uint64_t start = monotonic_ns();
        (void)load_workbook_visuals_streaming(path, nullptr);
        appendf(out, "  visuals scan (sizes + colours, one pass): %llu ms\n", (unsigned long long)elapsed_ms(start));
    }
}

// Loads the file, then appends the sections in order. The formula sections come last and run on
// the evaluator's stack; a failed load ends the report early with its notice.
std::string build_bench_report(const std::string& path) {
    std::string out;
    out += "Benchmark: " + path + "\n";
    std::error_code ec;
    // With the error code overload a missing file does not throw; the size line is left out and
    // the load gets to report the problem.
    uint64_t size = std::filesystem::file_size(path, ec);
    if (!ec) appendf(out, "  file size:        %.2f MB\n", mb((double)size));

    Workbook wb = new_workbook_record();
    wb.perf_profile = detect_perf_profile();
    uint64_t start = monotonic_ns();
    open_file(wb, path, OpenOptions{.keep_stored_results = true});  // compared with what the file stored
    uint64_t load_ns = monotonic_ns() - start;
    if (wb.error_notice) {
        out += "  LOAD FAILED: " + *wb.error_notice + "\n";
        return out;
    }

    appendf(out, "  sheets:           %zu\n", wb.sheets.size());
    uint64_t total = 0;
    for (const Sheet& s : wb.sheets) {
        out += "    - " + pad_right(s.name, 28);
        appendf(out, " %8llu rows x %4llu cols\n", (unsigned long long)s.grid.size(),
                (unsigned long long)s.column_labels.size());
        // Rows times column labels, the full rectangle, so rows shorter than the header still
        // count in full: 3 rows by 4 columns is 12.
        total += (uint64_t)s.grid.size() * s.column_labels.size();
    }
    appendf(out, "  total cells:      %llu\n", (unsigned long long)total);
    appendf(out, "  TOTAL load time:  %.3f s  (%llu ms)\n", (double)load_ns / 1e9,
            (unsigned long long)(load_ns / 1000000));

    memory_model_section(wb, out);
    colours_section(wb, path, out);
    ReportJob job{&wb, &out};
    // job points at locals, and out is returned right after, so the run has to be finished when
    // this call comes back.
    run_with_eval_stack(formula_sections, &job);
    return out;
}

// A bench_out.txt that cannot be opened is passed over without a message; the report still goes to
// standard output.
void run_bench_report(const std::string& path) {
    std::string report = build_bench_report(path);
    {
        std::ofstream f("bench_out.txt", std::ios::binary | std::ios::trunc);
        if (f) f << report;
    }
    std::fwrite(report.data(), 1, report.size(), stdout);
    std::fflush(stdout);
}
