/*
 * Turns the argument list into one ModeRequest and then runs it. find_mode walks CLI_MODES, picks
 * one entry and copies the arguments that follow its word into the request, with every bounds
 * check done there. run_mode relies on that work: it either prints the usage line of a request
 * marked as missing an argument, or hands the fields to the handler of the mode. Tagging and tag
 * listing are carried out here. Status and error messages of these modes go to stderr, which
 * leaves stdout to the tag lines alone.
 */
#include "app/command_line.h"

#include <cstdio>

#include "analysis/driver_tree.h"
#include "analysis/text_match.h"
#include "app/bench_report.h"
#include "app/cli_handlers.h"
#include "app/perf_profile.h"
#include "files/load/open_file.h"
#include "files/load/spreadsheet_reader.h"
#include "model/sheet.h"
#include "assistant/mcp.h"
#include "bloomberg/bloomberg_cli.h"
#include "bloomberg/bloomberg_lua.h"
#include "macros/lua_cli.h"
#include "model/unsigned_text.h"

// ---- Options -------------------------------------------------------------

bool has_option(const ArgList& args, std::string_view word) { return option_index(args, word).has_value(); }

// Compares whole arguments, so "--tag" doesn't match "--tags". The first occurrence wins, even
// when it stands where another option expects its value.
std::optional<size_t> option_index(const ArgList& args, std::string_view word) {
    for (size_t i = 0; i < args.size(); i++)
        if (args[i] == word) return i;
    return std::nullopt;
}

std::optional<std::string> option_value(const ArgList& args, std::string_view word) {
    std::optional<size_t> i = option_index(args, word);
    // An option word that ends the list has nothing after it and counts as having no value.
    if (!i || *i + 1 >= args.size()) return std::nullopt;
    return args[*i + 1];
}

// compare clamps its length to the string, so an empty argument or a single "-" is handled without
// a length check and gives false.
static bool begins_with_dashes(const std::string& a) { return a.compare(0, 2, "--") == 0; }

// With {"--run", "a.lua", "--save", "o.xlsx", "b.xlsx"} and mode_index 0, index 1 is the script
// and index 3 the save target, which leaves index 4 as the workbook.
bool is_positional_arg(const ArgList& args, size_t k, size_t mode_index) {
    if (k >= args.size() || begins_with_dashes(args[k])) return false;
    if (k == mode_index + 1) return false;
    std::optional<size_t> save = option_index(args, "--save");
    if (save && k == *save + 1) return false;
    return true;
}

std::optional<std::string> positional_workbook(const ArgList& args, size_t mode_index) {
    // The scan starts at 0 and not after the mode word, so {"b.xlsx", "--run", "a.lua"} also
    // yields b.xlsx. The mode word itself drops out through its dashes.
    for (size_t k = 0; k < args.size(); k++)
        if (is_positional_arg(args, k, mode_index)) return args[k];
    return std::nullopt;
}

std::optional<uint64_t> parse_depth(std::string_view s) {
    return parse_unsigned_decimal(s);
}

// ---- Mode table and search ----------------------------------------------

const CliModeInfo CLI_MODES[CLI_MODE_COUNT] = {
    {CliMode::Bench, "--bench", 1, 0, "usage: tessarolune --bench <file>"},
    {CliMode::Run, "--run", 1, 1, "usage: tessarolune --run <script.lua> [workbook] [--save <out.xlsx>]"},
    {CliMode::RunPy, "--run-py", 1, 1, "usage: tessarolune --run-py <script.py> [workbook] [--save <out.xlsx>]"},
    {CliMode::CheckBbg, "--check-bbg", 1, 2, "usage: tessarolune --check-bbg <workbook>"},
    {CliMode::Flds, "--flds", 1, 1, "usage: tessarolune --flds <query> [security]"},
    {CliMode::ExportKpis, "--export-kpis", 1, 2,
     "usage: tessarolune --export-kpis <workbook> [--out <file.json|.ndjson|.csv>] [--sheet <name>] "
     "[--min-confidence <0..1>]"},
    {CliMode::ExportBuilds, "--export-builds", 1, 2, "usage: tessarolune --export-builds <workbook>"},
    {CliMode::ExportStatements, "--export-statements", 1, 2,
     "usage: tessarolune --export-statements <workbook> [--json]"},
    {CliMode::ExportTraces, "--export-traces", 1, 2,
     "usage: tessarolune --export-traces <workbook> [max_depth] [--period <Q2 27|FY27|+3q>]"},
    {CliMode::Trace, "--trace", 3, 2, "usage: tessarolune --trace <workbook> <sheet> <cell> [max_depth]"},
    {CliMode::Tag, "--tag", 4, 2, "usage: tessarolune --tag <workbook> <sheet> <cell> <text> [note]"},
    {CliMode::Tags, "--tags", 1, 2, "usage: tessarolune --tags <workbook>"},
    {CliMode::Mcp, "--mcp", 0, 0, ""},
};

const CliModeInfo& cli_mode_info(CliMode mode) {
    for (const CliModeInfo& m : CLI_MODES)
        if (m.mode == mode) return m;
    // Static, because the caller receives a reference; like the table entries, it stays valid
    // until the process ends.
    static const CliModeInfo none = {CliMode::None, "", 0, 0, ""};
    return none;
}

static std::optional<std::string> arg_at(const ArgList& args, size_t k) {
    if (k >= args.size()) return std::nullopt;
    return args[k];
}

ModeRequest find_mode(const ArgList& args) {
    ModeRequest req;
    const CliModeInfo* found = nullptr;
    // The table is the outer loop, so its order decides and not the order of the arguments: with
    // both "--trace" and "--bench" present, Bench is chosen wherever the words stand.
    for (const CliModeInfo& m : CLI_MODES) {
        std::optional<size_t> i = option_index(args, m.word);
        if (i) {
            found = &m;
            req.index = *i;
            break;
        }
    }
    if (!found) return req;
    req.mode = found->mode;
    size_t i = req.index;
    // i is a valid index here, so i + 1 is at most args.size() and the unsigned subtraction can't
    // wrap. For "--trace" at 0 in a list of three, 3 - 1 = 2 is below the 3 required. All fixed
    // reads of args further down depend on this check.
    if (args.size() - (i + 1) < found->required_args) {
        req.missing_argument = true;
        return req;
    }
    // Mcp requires no arguments, so args[i + 1] may not exist for it and target stays empty.
    if (found->required_args > 0) req.target = args[i + 1];
    switch (req.mode) {
    case CliMode::Run:
    case CliMode::RunPy:
        req.workbook = positional_workbook(args, i);
        req.save = option_value(args, "--save");
        break;
    case CliMode::Flds: req.security = arg_at(args, i + 2); break;
    case CliMode::ExportStatements: req.json = has_option(args, "--json"); break;
    case CliMode::ExportTraces: {
        req.max_depth = DEFAULT_TRACES_DEPTH;
        // The depth is optional, and an option may stand in its place: in "--export-traces m.xlsx
        // --period FY27" the word at i + 2 is "--period", so the depth stays 4. A word that
        // parse_depth rejects also leaves the default.
        std::optional<std::string> d = arg_at(args, i + 2);
        if (d && !begins_with_dashes(*d))
            if (std::optional<uint64_t> v = parse_depth(*d)) req.max_depth = *v;
        req.period = option_value(args, "--period");
        break;
    }
    case CliMode::Trace: {
        // Direct indexing is within bounds because the table requires three arguments for this
        // mode; only the depth at i + 4 needs arg_at.
        req.sheet = args[i + 2];
        req.cell = args[i + 3];
        req.max_depth = DEFAULT_TRACE_DEPTH;
        if (std::optional<std::string> d = arg_at(args, i + 4))
            if (std::optional<uint64_t> v = parse_depth(*d)) req.max_depth = *v;
        break;
    }
    case CliMode::Tag:
        // The four required arguments cover indexes up to i + 4, while the note at i + 5 may be
        // absent.
        req.sheet = args[i + 2];
        req.cell = args[i + 3];
        req.text = args[i + 4];
        req.note = arg_at(args, i + 5);
        break;
    default: break;
    }
    return req;
}

// ---- Running a mode -----------------------------------------------------

// A field of a tag line: backslash, tab, line feed and carriage return written as
// \\, \t, \n and \r, so that every tag stays one line of six fields.
static void append_tag_field(std::string& out, std::string_view field) {
    for (char c : field) {
        switch (c) {
        // Escaping the backslash as well keeps the output reversible: a tab becomes \t, whereas a
        // literal backslash followed by t becomes \\t.
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
}

std::string cell_tag_lines(const std::vector<CellTag>& tags) {
    std::string out;
    for (const CellTag& t : tags) {
        // The views point into t, which outlives them within one pass. An absent optional becomes
        // an empty field, so the column count holds: sheet "S", cell "B4" and tag "rev" alone give
        // those three followed by three tabs.
        const std::string_view fields[] = {t.sheet, t.cell, t.tag, t.note ? *t.note : std::string_view(),
                                           t.author ? *t.author : std::string_view(),
                                           t.created ? *t.created : std::string_view()};
        for (size_t k = 0; k < 6; ++k) {
            if (k) out += '\t';
            append_tag_field(out, fields[k]);
        }
        out += '\n';
    }
    return out;
}

// --tag names a sheet of the workbook (letter case aside, as tags match their records)
// and one cell in A1 style; the message says which is wrong before the file is touched.
static std::optional<std::string> tag_target_problem(const ModeRequest& req) {
    SpreadsheetReaderOpen opened = open_spreadsheet_reader(req.target);
    if (!opened.reader) return std::nullopt;  // add_cell_tag reports the file itself
    std::vector<Sheet> named;
    bool found = false;
    for (const XlsxSheetMetadata& m : spreadsheet_sheets(*opened.reader)) {
        // The sheet that stores the tags is skipped, so it can neither be tagged nor appear in the
        // list of the error message.
        if (m.name == TAG_SHEET_NAME) continue;
        // The loop goes on after a match and collects each remaining name, because the message
        // below prints the whole list.
        found |= match_text(m.name) == match_text(req.sheet);
        named.emplace_back().name = m.name;
    }
    // The sheet is checked before the cell, so when both are wrong only the sheet is reported.
    if (!found) return "no sheet named " + quoted_text(req.sheet) + "; workbook has " + quoted_sheet_list(named);
    if (!parse_a1_cell_ref(req.cell)) return "bad cell reference " + req.cell + " (expected A1 style)";
    return std::nullopt;
}

// Checks the target first, then the file refusal, and calls add_cell_tag last, so a rejected
// request ends with exit code 1 before that call. The author and created fields are left as
// CellTag initialises them.
static int run_tag_mode(const ModeRequest& req) {
    if (std::optional<std::string> problem = tag_target_problem(req)) {
        std::fprintf(stderr, "error: %s\n", problem->c_str());
        return 1;
    }
    CellTag tag;
    tag.sheet = req.sheet;
    tag.cell = req.cell;
    tag.tag = req.text;
    tag.note = req.note;
    if (std::optional<std::string> refusal = headless_file_refusal(req.target)) {
        std::fprintf(stderr, "error: couldn't load %s: %s\n", req.target.c_str(), refusal->c_str());
        return 1;
    }
    uint64_t total = 0;
    std::string error;
    if (!add_cell_tag(req.target, {tag}, total, error)) {
        std::fprintf(stderr, "error: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "ok: tagged %s!%s (%llu tag(s) total)\n", req.sheet.c_str(), req.cell.c_str(),
                 (unsigned long long)total);
    return 0;
}

static int run_tags_mode(const ModeRequest& req) {
    if (std::optional<std::string> refusal = headless_file_refusal(req.target)) {
        std::fprintf(stderr, "error: couldn't load %s: %s\n", req.target.c_str(), refusal->c_str());
        return 1;
    }
    std::vector<CellTag> tags;
    std::string error;
    if (!read_cell_tags(req.target, tags, error)) {
        std::fprintf(stderr, "error: %s\n", error.c_str());
        return 1;
    }
    std::string lines = cell_tag_lines(tags);
    // Written by length, so the tag text is never interpreted as a format string. The flush puts
    // the lines out before the count goes to stderr, which keeps them in order when both streams
    // share a terminal.
    std::fwrite(lines.data(), 1, lines.size(), stdout);
    std::fflush(stdout);
    std::fprintf(stderr, "ok: %zu tag(s)\n", tags.size());
    return 0;
}

int run_mode(const ModeRequest& req, const ArgList& args) {
    const CliModeInfo& info = cli_mode_info(req.mode);
    if (req.missing_argument) {
        // A string_view carries no promise of a terminating null, hence the explicit length.
        std::fprintf(stderr, "%.*s\n", (int)info.usage.size(), info.usage.data());
        // The code comes from the table and differs by mode: a bare "--bench" ends with 0, a bare
        // "--run" with 1 and a bare "--trace" with 2.
        return info.missing_exit_code;
    }
    switch (req.mode) {
    case CliMode::Bench:
        if (std::optional<std::string> refusal = headless_file_refusal(req.target)) {
            std::fprintf(stderr, "error: couldn't load %s: %s\n", req.target.c_str(), refusal->c_str());
            return 1;
        }
        run_bench_report(req.target);
        return 0;
    case CliMode::Run:
        // The Bloomberg worker is started inside the lambda, so nothing starts unless cli_run_lua
        // calls it.
        return cli_run_lua(req.target, req.workbook, req.save, detect_perf_profile(),
                           [] { return bbg_lua_providers(start_bbg_worker(RepaintHandle{})); });
    case CliMode::RunPy: return cli_run_python(req.target, req.workbook, req.save);
    case CliMode::CheckBbg: return cli_check_bbg(req.target, detect_perf_profile());
    case CliMode::Flds: return cli_flds(req.target, req.security);
    // Gets the whole list because find_mode doesn't extract the options of this mode.
    case CliMode::ExportKpis: return cli_export_kpis(req.target, args);
    case CliMode::ExportBuilds: return cli_export_builds(req.target);
    case CliMode::ExportStatements: return cli_export_statements(req.target, req.json);
    case CliMode::ExportTraces: return cli_export_traces(req.target, req.max_depth, req.period);
    case CliMode::Trace: return cli_trace(req.target, req.sheet, req.cell, req.max_depth);
    case CliMode::Tag: return run_tag_mode(req);
    case CliMode::Tags: return run_tags_mode(req);
    // The profile function is passed uncalled, unlike in the Run case, which passes its result.
    case CliMode::Mcp: mcp_serve_stdio(detect_perf_profile); return 0;
    case CliMode::None: break;
    }
    return 1;
}
