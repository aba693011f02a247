// cli_handlers.cpp: the headless analysis modes of the command line. Each loads the
// named workbook into a fresh Workbook, runs one analysis and prints it: results on
// standard output, summaries and every error on standard error ("error: {}").
// Exit codes: 0 success, 1 failure (load, write, missing sheet, trace error), 2 for a
// period that does not parse.
//
// Index:
//   output: write_stdout, BufferedStdout
//   load_headless, model_name_of
//   cli_trace, cli_export_traces, cli_export_statements, cli_export_builds, cli_export_kpis
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "analysis/build_trace.h"
#include "analysis/driver_tree.h"
#include "analysis/kpi_export.h"
#include "analysis/row_labels.h"
#include "analysis/statements.h"
#include "analysis/tags.h"
#include "analysis/text_match.h"
#include "app/cli_handlers.h"
#include "app/command_line.h"
#include "app/perf_profile.h"
#include "files/load/open_file.h"
#include "model/workbook.h"
#include "platform/atomic_file.h"
#include "platform/utf8.h"

// ---------------------------------------------------------------------------
// output

// SIGPIPE is ignored in headless modes, so a closed pipe shows up here as a write error.
static bool write_stdout(std::string_view text) {
    // fwrite may only fill the stdio buffer, so a closed pipe can go unseen until the flush; both
    // results have to be checked.
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) return false;
    return std::fflush(stdout) == 0;
}

// Returns the exit code, so callers can end with it. When errno was left at 0, EIO gives the
// message a reason.
static int stdout_failed() {
    std::fprintf(stderr, "error: couldn't write standard output: %s\n", std::strerror(errno ? errno : EIO));
    return 1;
}

namespace {
// Lines collected and written in blocks of 8192 bytes.
struct BufferedStdout {
    std::string buffer;
    // Once set it stays set: later flushes write nothing but still empty the buffer, so it cannot
    // keep growing.
    bool failed = false;
    // The size is checked after adding, so a block can exceed 8192: 8190 bytes plus a 100-byte
    // line go out as 8290.
    void append(std::string_view s) {
        buffer += s;
        if (buffer.size() >= 8192) flush();
    }
    // Must be called once more after the last append; nothing else writes the remainder.
    void flush() {
        if (!failed && !write_stdout(buffer)) failed = true;
        buffer.clear();
    }
};
}  // namespace

// ---------------------------------------------------------------------------
// the headless workbook

static bool load_headless(Workbook& wb, const std::string& path) {
    // Replaces whatever wb held. A failed load shows through error_notice, so an unset notice is
    // what counts as loaded.
    wb = new_workbook_record();
    wb.perf_profile = detect_perf_profile();
    open_headless_file(wb, path);
    if (!wb.error_notice) return true;
    std::fprintf(stderr, "error: couldn't load %s: %s\n", path.c_str(), wb.error_notice->c_str());
    return false;
}

// The file name without its last extension, invalid UTF-8 replaced; empty without a name.
static std::string model_name_of(const std::string& path) {
    std::optional<std::string> name = path_file_name(path);
    if (!name) return "";
    return utf8_lossy(std::filesystem::path(*name).stem().string());
}

// Tags are an extra: when they cannot be read, the records stay as they are and the error text is
// dropped, so the export still goes on.
static void attach_tags_if_readable(std::vector<KpiRecord>& records, const std::string& path) {
    std::vector<CellTag> tags;
    std::string error;
    if (read_cell_tags(path, tags, error)) attach_kpi_tags(records, tags);
}

// ---------------------------------------------------------------------------
// the modes

int cli_trace(const std::string& workbook_path, const std::string& sheet, const std::string& cell, uint64_t max_depth) {
    Workbook wb;
    if (!load_headless(wb, workbook_path)) return 1;
    TraceResult r = trace_cell(wb.sheets, sheet, cell, max_depth, 200);
    // r.text holds the trace on success and the error message on failure; ok tells which.
    if (!r.ok) {
        std::fprintf(stderr, "error: %s\n", r.text.c_str());
        return 1;
    }
    return write_stdout(r.text) ? 0 : stdout_failed();
}

int cli_export_traces(const std::string& workbook_path, uint64_t max_depth, const std::optional<std::string>& period) {
    // The period is parsed before the workbook is loaded, so a bad one ends with code 2 without
    // waiting for the load.
    std::optional<PeriodTarget> target;
    if (period) {
        target = parse_period_target(*period);
        if (!target) {
            std::fprintf(stderr, "error: couldn't parse period %s\n", quoted_text(*period).c_str());
            return 2;
        }
    }
    Workbook wb;
    if (!load_headless(wb, workbook_path)) return 1;
    return write_stdout(trace_builds(wb.sheets, max_depth, target)) ? 0 : stdout_failed();
}

int cli_export_statements(const std::string& workbook_path, bool json) {
    Workbook wb;
    if (!load_headless(wb, workbook_path)) return 1;
    FinancialStatements fs = extract_statements(wb.sheets);
    // Only the JSON form carries the model name and gets a newline added here; the text form is
    // printed as it comes.
    std::string text = json ? json_write_pretty(statements_to_json(fs, model_name_of(workbook_path))) + "\n"
                            : statements_to_text(fs);
    return write_stdout(text) ? 0 : stdout_failed();
}

// Writes one record after another as JSON through the block buffer, keeping only KPIs that
// classify_anchor_label gives a theme. The per-theme counts go to standard error, so standard
// output holds records alone.
int cli_export_builds(const std::string& workbook_path) {
    Workbook wb;
    if (!load_headless(wb, workbook_path)) return 1;
    std::vector<KpiRecord> records = detect_workbook_kpis(wb.sheets);
    attach_tags_if_readable(records, workbook_path);
    std::string model = model_name_of(workbook_path);
    uint64_t revenue = 0, cashflow = 0, earnings = 0;
    BufferedStdout out;
    std::string line;
    for (const KpiRecord& r : records) {
        std::optional<std::string_view> theme = classify_anchor_label(r.kpi, r.section);
        if (!theme) continue;
        JsonValue o = kpi_record_json(r);
        json_set(o, "model", json_string(model));
        json_set(o, "theme", json_string(*theme));
        // deps is set even without a formula, as an empty array.
        JsonValue deps = json_array();
        if (r.formula)
            for (const std::string& ref : extract_formula_refs(*r.formula)) json_push(deps, json_string(ref));
        json_set(o, "deps", std::move(deps));
        line.clear();
        append_json(line, o, -1);
        line.push_back('\n');
        out.append(line);
        // A failed block ends the export at once. Records still in the buffer are not yet known to
        // be written, hence the second check after the last flush.
        if (out.failed) return stdout_failed();
        revenue += *theme == "revenue";
        cashflow += *theme == "cashflow";
        earnings += *theme == "earnings";
    }
    out.flush();
    if (out.failed) return stdout_failed();
    std::fprintf(stderr, "ok: revenue=%llu cashflow=%llu earnings=%llu\n", (unsigned long long)revenue,
                 (unsigned long long)cashflow, (unsigned long long)earnings);
    return 0;
}

// Length first: with a shorter s the unsigned subtraction would wrap.
static bool ends_with(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// Narrows the records in steps, by sheet and then by confidence, attaches tags to what is left,
// and picks the output format from the --out name.
int cli_export_kpis(const std::string& workbook_path, const std::vector<std::string>& args) {
    Workbook wb;
    if (!load_headless(wb, workbook_path)) return 1;
    std::vector<KpiRecord> records;
    if (std::optional<std::string> sheet = option_value(args, "--sheet")) {
        const Sheet* found = nullptr;
        for (const Sheet& s : wb.sheets)
            if (equal_ascii_nocase(s.name, *sheet)) {
                found = &s;
                break;
            }
        if (!found) {
            std::fprintf(stderr, "error: no sheet named %s; workbook has %s\n", quoted_text(*sheet).c_str(),
                         quoted_sheet_list(wb.sheets).c_str());
            return 1;
        }
        records = detect_sheet_kpis(*found);
    } else {
        records = detect_workbook_kpis(wb.sheets);
    }
    // A value that is no float literal is ignored and the records stay unfiltered. The floor is
    // inclusive: with 0.8, a record at 0.8 is kept.
    if (std::optional<std::string> min = option_value(args, "--min-confidence"); min && is_float_literal(*min)) {
        double floor = std::strtod(min->c_str(), nullptr);
        std::vector<KpiRecord> kept;
        for (KpiRecord& r : records)
            if (r.confidence >= floor) kept.push_back(std::move(r));
        records = std::move(kept);
    }
    attach_tags_if_readable(records, workbook_path);

    std::optional<std::string> out = option_value(args, "--out");
    // A lower-cased copy used only to choose the format; the file is written under the name as
    // given. Report.CSV gives CSV, and no --out or an unlisted ending gives JSON.
    std::string lower = out.value_or("");
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = (char)(c + 32);
    std::string text = ends_with(lower, ".csv")      ? kpi_records_csv(records)
                       : ends_with(lower, ".ndjson") || ends_with(lower, ".jsonl") ? kpi_records_ndjson(records)
                                                     : kpi_records_json(records);
    // Printed before the write, so it tells how many records were found, not that they were saved.
    std::fprintf(stderr, "ok: %zu KPI record(s)\n", records.size());
    // The newline is for standard output; the file gets the text without it.
    if (!out) return write_stdout(text + "\n") ? 0 : stdout_failed();
    if (FileError e = write_file_atomically(*out, text)) {
        std::fprintf(stderr, "error: couldn't write %s: %s\n", out->c_str(), e->c_str());
        return 1;
    }
    std::fprintf(stderr, "wrote %s\n", out->c_str());
    return 0;
}
