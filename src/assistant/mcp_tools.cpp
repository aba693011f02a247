// mcp_tools.cpp: "tools/call" of the tool server. Every call checks its arguments, opens
// its workbook afresh (the tag tools work on the file itself), runs one analysis service
// and answers its text; argument and file problems are tool results with isError true.
//
// Index:
//   argument readers: string_arg, count_arg
//   JSON texts: sheet_names, sheets_to_json, cell_tags_to_json
//   tools: export_kpis, get_statements, trace_builds, trace_cell, tag_cells, read_tags, list_sheets
//   mcp_call_tool
#include "assistant/mcp_tools.h"

#include <filesystem>

#include "analysis/build_trace.h"
#include "analysis/driver_tree.h"
#include "analysis/kpi.h"
#include "analysis/kpi_export.h"
#include "analysis/statements.h"
#include "analysis/tags.h"
#include "analysis/text_match.h"
#include "files/load/open_file.h"
#include "model/workbook.h"

using Json = nlohmann::json;

// ---------------------------------------------------------------------------
// argument readers

namespace {

// The pointer refers into `args`, so it is usable only while that JSON lives and stays unchanged.
// A value of another type gives null just like a missing one, so callers cannot tell the two
// apart.
const std::string* string_arg(const Json& args, const char* name) {
    auto it = args.find(name);
    return it != args.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// Only JSON integers of zero or more count; anything else gives the default.
uint64_t count_arg(const Json& args, const char* name, uint64_t fallback) {
    auto it = args.find(name);
    if (it == args.end()) return fallback;
    // Unsigned has to be tested first, because is_number_integer is also true for unsigned values:
    // 2^63 read as int64_t would turn negative and fall back to the default.
    if (it->is_number_unsigned()) return it->get<uint64_t>();
    // Reached by signed integers only: -1 gives the fallback, and so does 3.0, which is a float to
    // the parser.
    if (it->is_number_integer() && it->get<int64_t>() >= 0) return (uint64_t)it->get<int64_t>();
    return fallback;
}

// Both wrap text as a tool result, which the client receives as a successful reply; only isError
// tells them apart. Protocol errors take the other route, through McpCallOutcome.
JsonValue text_result(std::string_view text) { return mcp_tool_result(text, false); }
JsonValue error_result(std::string_view text) { return mcp_tool_result(text, true); }

// An absent value is written as null rather than left out, so each tag object has the same
// members.
JsonValue optional_json(const std::optional<std::string>& s) { return s ? json_string(*s) : json_null(); }

}  // namespace

// ---------------------------------------------------------------------------
// JSON texts

static JsonValue sheets_to_json(const std::vector<Sheet>& sheets) {
    JsonValue list = json_array();
    for (const Sheet& s : sheets) {
        JsonValue o = json_object();
        json_set(o, "name", json_string(s.name));
        json_set(o, "rows", json_integer((int64_t)sheet_row_count(s)));
        json_set(o, "cols", json_integer((int64_t)sheet_column_count(s)));
        json_set(o, "hidden", json_bool(s.hidden));
        json_push(list, std::move(o));
    }
    return list;
}

static JsonValue cell_tags_to_json(const std::vector<CellTag>& tags) {
    JsonValue list = json_array();
    for (const CellTag& t : tags) {
        JsonValue o = json_object();
        json_set(o, "sheet", json_string(t.sheet));
        json_set(o, "cell", json_string(t.cell));
        json_set(o, "tag", json_string(t.tag));
        json_set(o, "note", optional_json(t.note));
        json_set(o, "author", optional_json(t.author));
        json_set(o, "created", optional_json(t.created));
        json_push(list, std::move(o));
    }
    return list;
}

// ---------------------------------------------------------------------------
// tools

static JsonValue export_kpis(const Workbook& wb, const std::string& path, const Json& args) {
    std::vector<CellTag> tags;
    std::string tag_error;
    // A failed tag read does not fail the export: tag_error is not reported, and the records
    // simply go out without tags.
    bool have_tags = read_cell_tags(path, tags, tag_error);
    std::vector<KpiRecord> records;
    if (const std::string* sheet = string_arg(args, "sheet")) {
        // With a sheet named, detection runs on that sheet alone; a name that is not found ends
        // the call with the list of sheets to choose from.
        std::optional<size_t> index = find_sheet_index(wb.sheets, *sheet);
        if (!index) return error_result("no sheet named " + *sheet + "; workbook has " + quoted_sheet_list(wb.sheets));
        records = detect_sheet_kpis(wb.sheets[*index]);
    } else {
        records = detect_workbook_kpis(wb.sheets);
    }
    // A min_confidence that is not a number is ignored, not refused.
    auto floor = args.find("min_confidence");
    if (floor != args.end() && floor->is_number()) {
        double min = floor->get<double>();
        std::vector<KpiRecord> kept;
        // The floor is inclusive: with 0.5, a record at exactly 0.5 stays and one at 0.49 goes.
        // Kept records are moved out, so `records` must be replaced before it is used again.
        for (KpiRecord& r : records)
            if (r.confidence >= min) kept.push_back(std::move(r));
        records = std::move(kept);
    }
    // Runs after the filter, so tags are attached only to records that will be written.
    if (have_tags) attach_kpi_tags(records, tags);
    // JSON is the default, and an unknown format name also ends up there instead of giving an
    // error.
    const std::string* format = string_arg(args, "format");
    if (format && *format == "csv") return text_result(kpi_records_csv(records));
    if (format && *format == "ndjson") return text_result(kpi_records_ndjson(records));
    return text_result(kpi_records_json(records));
}

static JsonValue get_statements(const Workbook& wb, const std::string& path, const Json& args) {
    FinancialStatements fs = extract_statements(wb.sheets);
    // Here plain text is the default and JSON must be asked for, the reverse of export_kpis. The
    // path is used only in the JSON form.
    const std::string* format = string_arg(args, "format");
    if (format && *format == "json") return text_result(json_write_pretty(statements_to_json(fs, path)));
    return text_result(statements_to_text(fs));
}

static JsonValue trace_builds_tool(const Workbook& wb, const Json& args) {
    // Stays empty when no period string is given, and is passed on that way. A string that does
    // not parse is an error, so a mistyped period is not silently dropped.
    std::optional<PeriodTarget> target;
    if (const std::string* period = string_arg(args, "period")) {
        target = parse_period_target(*period);
        if (!target) return error_result("couldn't parse period " + *period + " (try \"Q2 27\", \"FY27\", \"+3q\")");
    }
    return text_result(trace_builds(wb.sheets, count_arg(args, "max_depth", 4), target));
}

// A missing sheet or a bad reference is the service's error text, reported as an error.
static JsonValue trace_cell_tool(const Workbook& wb, const Json& args) {
    const std::string* sheet = string_arg(args, "sheet");
    const std::string* cell = string_arg(args, "cell");
    // A sheet or cell of the wrong type, such as a number, gets this same message, since
    // string_arg returns null for it.
    if (!sheet || !cell) return error_result("trace_cell needs sheet and cell arguments");
    TraceResult r = trace_cell(wb.sheets, *sheet, *cell, count_arg(args, "max_depth", 6), count_arg(args, "max_nodes", 200));
    return mcp_tool_result(r.text, !r.ok);
}

// Every element is checked before the file is touched; the store rewrites the archive
// through a temporary file, so a failure leaves the workbook as it was.
static JsonValue tag_cells(const std::string& path, const Json& args) {
    auto list = args.find("tags");
    if (list == args.end() || !list->is_array()) return error_result("missing required argument: tags (array)");
    // One author for the whole call, read from the top-level arguments; an "author" inside a tag
    // element is not looked at.
    const std::string* author = string_arg(args, "author");
    std::vector<CellTag> tags;
    for (const Json& e : *list) {
        // Reset for each element, so one that is not an object leaves all three null and is
        // refused below.
        const std::string *sheet = nullptr, *cell = nullptr, *tag = nullptr;
        if (e.is_object()) {
            sheet = string_arg(e, "sheet");
            cell = string_arg(e, "cell");
            tag = string_arg(e, "tag");
        }
        // The first bad element ends the call before add_cell_tag runs, so a list with nine good
        // tags and one bad one writes none.
        if (!sheet || !cell || !tag) return error_result("each tag needs sheet, cell and tag fields");
        CellTag t;
        t.sheet = *sheet;
        t.cell = *cell;
        t.tag = *tag;
        if (const std::string* note = string_arg(e, "note")) t.note = *note;
        if (author) t.author = *author;
        tags.push_back(std::move(t));
    }
    uint64_t total = 0;
    std::string error;
    if (!add_cell_tag(path, tags, total, error)) return error_result(error);
    // The first number counts the entries in the request, so two entries for the same cell count
    // as 2; the second is the total add_cell_tag filled in.
    return text_result("tagged " + std::to_string(tags.size()) + " cell(s); workbook now has " + std::to_string(total) +
                       " tag(s)");
}

static JsonValue read_tags(const std::string& path) {
    std::vector<CellTag> tags;
    std::string error;
    // Unlike in export_kpis, a failed read is the answer here, because the tags are all that was
    // asked for.
    if (!read_cell_tags(path, tags, error)) return error_result(error);
    return text_result(json_write_pretty(cell_tags_to_json(tags)));
}

// ---------------------------------------------------------------------------
// mcp_call_tool

McpCallOutcome mcp_call_tool(const Json* params, PerfProfile (*profile_now)()) {
    McpCallOutcome out;
    // Fills the shared `out` and returns a copy, so a caller can write `return
    // protocol_error(...)`. Used for a call that cannot be matched to a tool; problems with
    // arguments or files go into out.result instead.
    auto protocol_error = [&](std::string message) {
        out.protocol_error = true;
        out.message = std::move(message);
        return out;
    };
    if (!params) return protocol_error("missing params");
    // Params that are not an object, such as an array, count as having no tool name.
    const std::string* name = params->is_object() ? string_arg(*params, "name") : nullptr;
    if (!name) return protocol_error("missing tool name");
    // Static so that `args` can refer to it without a copy. A call without arguments then gets the
    // missing-workbook result below, as does one whose arguments are not an object.
    static const Json no_arguments = Json::object();
    auto a = params->find("arguments");
    const Json& args = a != params->end() ? *a : no_arguments;
    const std::string* path = args.is_object() ? string_arg(args, "workbook") : nullptr;
    if (!path) {
        out.result = error_result("missing required argument: workbook");
        return out;
    }
    // Only regular spreadsheet files: never the system's own files, a device or a pipe.
    if (std::optional<std::string> refusal = headless_file_refusal(*path)) {
        out.result = error_result("couldn't load " + *path + ": " + *refusal);
        return out;
    }
    // The two tag tools return before the workbook is opened, as they need only its path. They
    // also skip the existence check, so file problems come back in the tag functions' own words.
    if (*name == "tag_cells") {
        out.result = tag_cells(*path, args);
        return out;
    }
    if (*name == "read_tags") {
        out.result = read_tags(*path);
        return out;
    }
    std::error_code ec;
    // The error_code overload does not throw; a path whose status cannot be read counts as not
    // existing.
    if (!std::filesystem::exists(*path, ec)) {
        out.result = error_result("no such workbook: " + *path);
        return out;
    }
    // Local to this call, so no workbook state carries over and a file changed between two calls
    // is read anew.
    Workbook wb = new_workbook_record();
    // A null profile_now is allowed and means Balanced. The profile has to be set before the file
    // is opened to apply to the load.
    wb.perf_profile = profile_now ? profile_now() : PerfProfile::Balanced;
    open_headless_file(wb, *path);
    // A failed load shows up only in error_notice, so this test must come before any tool reads
    // wb.sheets.
    if (wb.error_notice) {
        out.result = error_result("couldn't load " + *path + ": " + *wb.error_notice);
        return out;
    }
    // The name is compared only now, so an unknown tool with a missing workbook is answered "no
    // such workbook"; the unknown-tool protocol error needs a file that opened. A new tool that
    // reads the loaded workbook belongs in this chain.
    if (*name == "export_kpis") out.result = export_kpis(wb, *path, args);
    else if (*name == "get_statements") out.result = get_statements(wb, *path, args);
    else if (*name == "trace_builds") out.result = trace_builds_tool(wb, args);
    else if (*name == "trace_cell") out.result = trace_cell_tool(wb, args);
    else if (*name == "list_sheets") out.result = text_result(json_write_pretty(sheets_to_json(wb.sheets)));
    else return protocol_error("unknown tool: " + *name);
    return out;
}
