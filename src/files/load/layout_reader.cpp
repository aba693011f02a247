// layout_reader.cpp: styles, rich strings, sheet layouts, tab colours and hidden sheets
// of a package, in sequence or spread over worker threads.
//
// Index:
//   shared parts        theme, styles, shared strings, workbook and relationships
//   sheet parts         one worksheet part through an 8192-byte stream
//   sequential road     load_workbook_visuals, load_workbook_visuals_streaming
//   threaded road       load_layout_share_thread, load_layout_thread
//
// Both paths parse the same parts in the same order and give equal results; the
// threaded one only spreads the worksheet parts (the large ones) over workers, each
// with its own archive reader over one shared copy of the file's bytes.
#include "files/load/layout_reader.h"

#include <pthread.h>

#include <algorithm>
#include <thread>

#include "files/load/load_stages.h"
#include "files/load/parallel_values.h"
#include "files/package/inflated_parts.h"
#include "files/package/ooxml_helpers.h"
#include "files/package/package_parts.h"
#include "files/xlsx/read/drawing_anchors.h"
#include "files/xlsx/read/styles_reader.h"
#include "files/xlsx/read/theme_colours.h"
#include "files/xlsx/read/xlsx_sheet_list.h"
#include "platform/processor_count.h"
#include "platform/utf8.h"
#include "platform/whole_file.h"

static constexpr size_t SHEET_PART_BUFFER = 8192;
static constexpr size_t MAX_LAYOUT_WORKERS = 8;


// ---------------------------------------------------------------- shared parts

struct SharedParts {
    ThemeColours theme;
    std::vector<CellFormat> cell_formats;
    std::vector<std::string> format_codes;
    RichStrings rich_strings;
    bool any_visible_style = false;
    float digit_width = 7;  // the default font's widest digit, pixels
    std::vector<WorkbookSheetEntry> sheets;
    PackageParts parts;  // the workbook's relationships among them
    std::vector<DefinedName> defined_names;
    uint8_t unkept = 0;  // UNKEPT_* bits of the package's own parts
};

// What the package holds in parts of its own that a save does not write.
static uint8_t unkept_package_parts(const ZipReader& zip) {
    uint8_t bits = 0;
    auto starts = [](std::string_view s, std::string_view p) { return s.compare(0, p.size(), p) == 0; };
    for (uint64_t i = 0, n = zip_entry_count(zip); i < n; ++i) {
        std::string name = zip_entry_name(zip, i);
        if (starts(name, "xl/comments") || starts(name, "xl/threadedComments/")) bits |= UNKEPT_COMMENTS;
        else if (starts(name, "xl/media/")) bits |= UNKEPT_PICTURES;
        else if (starts(name, "xl/pivotTables/") || starts(name, "xl/pivotCache/")) bits |= UNKEPT_PIVOTS;
        else if (starts(name, "xl/tables/")) bits |= UNKEPT_TABLES;
        else if (name == "xl/vbaProject.bin") bits |= UNKEPT_MACRO_PROJECT;
    }
    return bits;
}

// The words of the bits, in a fixed order.
static std::vector<std::string> unkept_words(uint8_t bits) {
    static const char* const words[8] = {"comments",     "hyperlinks", "data validation", "conditional formats",
                                         "pictures",     "pivot tables", "tables",        "a macro project"};
    std::vector<std::string> out;
    for (int i = 0; i < 8; ++i)
        if (bits & (1u << i)) out.push_back(words[i]);
    return out;
}

// As read_zip_part_string, from the load's inflated copy when it holds the part.
static std::optional<std::string> read_part_text(ZipReader& zip, const std::string& name) {
    std::string_view in_memory;
    int64_t index = zip_find(zip, name);
    if (index < 0 || !zip_inflated_part(zip, index, in_memory)) return read_zip_part_string(zip, name);
    if (!utf8_is_valid(in_memory)) return std::nullopt;
    return std::string(in_memory);
}

// False only when the workbook part is missing; every other part falls back to its default.
static bool read_shared_parts(ZipReader& zip, SharedParts& out) {
    PackageParts parts = find_package_parts(zip);
    {
        StageScope stage(LOAD_STAGE_STYLES);
        std::optional<std::string> theme = read_zip_part_string(zip, parts.theme);
        out.theme = theme ? parse_theme_colours(*theme) : default_theme_colours();
        if (std::optional<std::string> styles = read_zip_part_string(zip, parts.styles)) {
            StylesTable t = parse_styles_xml(*styles, out.theme);
            out.cell_formats = std::move(t.cell_formats);
            out.format_codes = std::move(t.format_codes);
            out.digit_width = t.digit_width;
        }
        out.any_visible_style = std::any_of(out.cell_formats.begin(), out.cell_formats.end(),
                                            [](const CellFormat& f) { return cell_format_has_visible_style(f); });
    }
    {
        StageScope stage(LOAD_STAGE_SHARED_STRINGS);
        if (std::optional<std::string> sst = read_part_text(zip, parts.shared_strings))
            out.rich_strings = parse_shared_strings(*sst, out.theme);
    }
    std::optional<std::string> workbook = read_zip_part_string(zip, parts.workbook);
    if (!workbook) return false;
    out.sheets = parse_workbook_sheets(*workbook);
    out.defined_names = parse_workbook_defined_names(*workbook, out.sheets);
    out.unkept = unkept_package_parts(zip);
    out.parts = std::move(parts);
    return true;
}

// ---------------------------------------------------------------- sheet parts

struct SheetVisualsResult {
    std::string sheet_name;
    SheetLayoutResult layout;
    std::vector<ImportedChart> charts;
    size_t job = 0;  // index into the job list, which is in workbook order
};

// None when the part is not in the archive or cannot be opened.
static std::optional<SheetVisualsResult> read_sheet_part(ZipReader& zip, const SheetPartJob& job, const SharedParts& shared,
                                                        const std::stop_token& stop) {
    int64_t index = zip_find(zip, job.part_path);
    if (index < 0) return std::nullopt;
    ZipStream stream;
    XmlReader reader;
    std::string_view in_memory;
    if (zip_inflated_part(zip, index, in_memory)) {
        xml_reader_init_buffer(reader, in_memory);
    } else {
        std::string error;
        if (!zip_stream_open(zip, index, stream, &error)) return std::nullopt;
        xml_reader_init_stream(reader, zip_stream_xml_source, &stream, SHEET_PART_BUFFER);
    }
    SheetVisualsResult r;
    r.sheet_name = job.sheet_name;
    {
        StageScope stage(LOAD_STAGE_CELLS);
        r.layout = parse_sheet_visuals(reader, shared.cell_formats, shared.any_visible_style, shared.theme, shared.rich_strings,
                                       shared.digit_width, stop);
    }
    r.charts = load_sheet_charts(zip, job.part_path);
    return r;
}

// A later result for the same name replaces the earlier one.
static void merge_sheet_result(WorkbookVisuals& v, SheetVisualsResult&& r) {
    if (r.layout.tab_colour) v.tab_colours.insert_or_assign(r.sheet_name, *r.layout.tab_colour);
    if (!r.charts.empty()) v.sheet_charts.insert_or_assign(r.sheet_name, std::move(r.charts));
    v.sheet_layouts.insert_or_assign(std::move(r.sheet_name), std::move(r.layout.layout));
}

static std::vector<SheetPartJob> sheet_jobs(const SharedParts& shared, WorkbookVisuals& v) {
    std::vector<SheetPartJob> jobs;
    for (const WorkbookSheetEntry& e : shared.sheets) {
        if (e.hidden) v.hidden_sheets.insert(e.name);
        if (e.very_hidden) v.very_hidden_sheets.insert(e.name);
        if (e.active) v.active_sheet = e.name;
        auto it = shared.parts.rels.find(e.relationship_id);
        if (it == shared.parts.rels.end()) continue;
        jobs.push_back(SheetPartJob{e.name, package_part_path(shared.parts, it->second)});
    }
    return jobs;
}

// The sheets' visuals with the shared parts moved in beside them: how both paths end.
static WorkbookVisuals with_shared_parts(WorkbookVisuals&& sheets, SharedParts& shared) {
    sheets.cell_formats = std::move(shared.cell_formats);
    sheets.format_codes = std::move(shared.format_codes);
    sheets.rich_strings = std::move(shared.rich_strings);
    sheets.defined_names = std::move(shared.defined_names);
    uint8_t unkept = shared.unkept;
    for (const auto& [name, layout] : sheets.sheet_layouts) unkept |= layout.unkept;
    sheets.unkept_contents = unkept_words(unkept);
    return std::move(sheets);
}

// ---------------------------------------------------------------- sequential road

static std::optional<WorkbookVisuals> visuals_from_archive(ZipReader& zip, std::string* error, const std::stop_token& stop) {
    StageScope stage(STAGE_PATH_LAYOUT, LOAD_STAGE_OTHER);
    SharedParts shared;
    if (!read_shared_parts(zip, shared)) {
        if (error) *error = "missing " + find_package_parts(zip).workbook;
        return std::nullopt;
    }
    WorkbookVisuals v;
    std::vector<SheetPartJob> jobs = sheet_jobs(shared, v);
    for (const SheetPartJob& job : jobs)
        if (std::optional<SheetVisualsResult> r = read_sheet_part(zip, job, shared, stop)) merge_sheet_result(v, std::move(*r));
    return with_shared_parts(std::move(v), shared);
}

static std::optional<WorkbookVisuals> visuals_from_bytes(std::shared_ptr<const std::string> bytes, InflatedParts* in_memory,
                                                         std::string* error) {
    std::string open_error;
    std::unique_ptr<ZipReader> zip = zip_open_bytes(std::move(bytes), &open_error);
    if (!zip) {
        if (error) *error = open_error;
        return std::nullopt;
    }
    zip->inflated = in_memory;
    return visuals_from_archive(*zip, error, {});
}

std::optional<WorkbookVisuals> load_workbook_visuals(std::shared_ptr<const std::string> bytes, std::string* error) {
    return visuals_from_bytes(std::move(bytes), nullptr, error);
}

std::optional<WorkbookVisuals> load_workbook_visuals_streaming(const std::filesystem::path& path, std::string* error,
                                                               const std::stop_token& stop) {
    std::string open_error;
    std::unique_ptr<ZipReader> zip = zip_open_file(path, &open_error);
    if (!zip) {
        if (error) *error = open_error;
        return std::nullopt;
    }
    return visuals_from_archive(*zip, error, stop);
}

// ---------------------------------------------------------------- threaded road

// Borrowed by every worker for its whole life; nothing in it is written meanwhile.
struct LayoutShareContext {
    std::shared_ptr<const std::string> bytes;
    const std::vector<SheetPartJob>* jobs;
    const SharedParts* shared;
    InflatedParts* in_memory;
    std::stop_token stop;
};

static std::optional<std::vector<SheetVisualsResult>> load_layout_share_thread(const std::vector<size_t>& share,
                                                                               const LayoutShareContext& ctx) {
    StageScope stage(STAGE_PATH_LAYOUT, LOAD_STAGE_OTHER);
    std::string error;
    std::unique_ptr<ZipReader> zip = zip_open_bytes(ctx.bytes, &error);
    if (!zip) return std::nullopt;
    zip->inflated = ctx.in_memory;
    std::vector<SheetVisualsResult> out;
    out.reserve(share.size());
    for (size_t j : share)
        if (std::optional<SheetVisualsResult> r = read_sheet_part(*zip, (*ctx.jobs)[j], *ctx.shared, ctx.stop)) {
            r->job = j;
            out.push_back(std::move(*r));
        }
    return out;
}

struct LayoutShareWorker {
    std::optional<std::vector<SheetVisualsResult>> result;
    std::thread thread;
};

static void start_layout_share_thread(LayoutShareWorker& worker, const std::vector<size_t>& share,
                                      const LayoutShareContext& ctx) {
    worker.thread = std::thread([&worker, &share, &ctx]() {
        pthread_setname_np(pthread_self(), "qx-layout-share");
        try {
            worker.result = load_layout_share_thread(share, ctx);
        } catch (...) {
            worker.result.reset();
        }
    });
}

static std::optional<WorkbookVisuals> sequential_fallback(const std::shared_ptr<const std::string>& bytes,
                                                          InflatedParts* in_memory) {
    return visuals_from_bytes(bytes, in_memory, nullptr);
}

std::optional<WorkbookVisuals> load_layout_thread(std::filesystem::path path, bool streaming, InflatedParts* in_memory,
                                                  std::stop_token stop) {
    return load_layout_thread(std::move(path), streaming, processor_count(), nullptr, in_memory, std::move(stop));
}

static std::optional<WorkbookVisuals> layout_of_every_part(std::filesystem::path path, bool streaming, unsigned processors,
                                                           LayoutThreadReport& rep, InflatedParts* in_memory,
                                                           const std::stop_token& stop);

std::optional<WorkbookVisuals> load_layout_thread(std::filesystem::path path, bool streaming, unsigned processors,
                                                  LayoutThreadReport* report, InflatedParts* in_memory, std::stop_token stop) {
    LayoutThreadReport local;
    LayoutThreadReport& rep = report ? *report : local;
    rep = LayoutThreadReport{};
    std::optional<WorkbookVisuals> v = layout_of_every_part(std::move(path), streaming, processors, rep, in_memory, stop);
    if (stop.stop_requested()) return std::nullopt;  // what a stopped read gathered is not the layout
    return v;
}

static std::optional<WorkbookVisuals> layout_of_every_part(std::filesystem::path path, bool streaming, unsigned processors,
                                                           LayoutThreadReport& rep, InflatedParts* in_memory,
                                                           const std::stop_token& stop) {
    StageScope stage(STAGE_PATH_LAYOUT, LOAD_STAGE_OTHER);
    bool too_large = false;
    std::shared_ptr<const std::string> bytes;
    // With the sheet part shared inflated (a one-sheet book) only small parts are read
    // here: the archive is opened on the file rather than on a copy of all its bytes.
    if (!streaming && !in_memory) {
        bytes = read_whole_file(path, &too_large);
        if (!bytes && !too_large) return std::nullopt;
    }
    if (streaming || too_large) return load_workbook_visuals_streaming(path, nullptr, stop);

    std::string error;
    std::unique_ptr<ZipReader> zip = bytes ? zip_open_bytes(bytes, &error) : zip_open_file(path, &error);
    if (!zip) return std::nullopt;
    zip->inflated = in_memory;
    SharedParts shared;
    if (!read_shared_parts(*zip, shared)) return std::nullopt;
    WorkbookVisuals merged;
    std::vector<SheetPartJob> jobs = sheet_jobs(shared, merged);

    const size_t w = std::min<size_t>(std::max(processors, 1u), jobs.size());
    if (w < 2) {
        // The sequential road over the parts already read: a large shared-strings part
        // is not parsed twice.
        for (const SheetPartJob& job : jobs)
            if (std::optional<SheetVisualsResult> r = read_sheet_part(*zip, job, shared, stop)) merge_sheet_result(merged, std::move(*r));
        return with_shared_parts(std::move(merged), shared);
    }
    if (!bytes) {
        // The workers share one copy of the file's bytes.
        bytes = read_whole_file(path, &too_large);
        if (!bytes) return too_large ? load_workbook_visuals_streaming(path, nullptr, stop) : std::nullopt;
    }
    const size_t k = std::min(w, MAX_LAYOUT_WORKERS);
    std::vector<uint64_t> weights;
    weights.reserve(jobs.size());
    for (const SheetPartJob& job : jobs) {
        int64_t index = zip_find(*zip, job.part_path);
        weights.push_back(index < 0 ? 0 : zip_compressed_size(*zip, index));
    }
    std::vector<std::vector<size_t>> shares = partition_parts_by_size(weights, k);

    LayoutShareContext ctx{bytes, &jobs, &shared, in_memory, stop};
    std::vector<LayoutShareWorker> workers(shares.size());
    bool start_failed = false;
    for (size_t s = 0; s < shares.size(); ++s) {
        try {
            start_layout_share_thread(workers[s], shares[s], ctx);
        } catch (...) {
            start_failed = true;  // that share has no result
        }
    }
    rep.workers = shares.size();
    {
        StageScope wait(LOAD_STAGE_WAIT);
        for (LayoutShareWorker& worker : workers)
            if (worker.thread.joinable()) worker.thread.join();
    }

    bool all_delivered = !start_failed;
    for (LayoutShareWorker& worker : workers) all_delivered = all_delivered && worker.result.has_value();
    if (!all_delivered) {
        if (stop.stop_requested()) return std::nullopt;
        rep.fell_back = true;
        return sequential_fallback(bytes, in_memory);
    }
    // Merged in workbook order, not share order, so that a repeated sheet name keeps
    // the same entry as on the sequential road.
    StageScope storage(LOAD_STAGE_STORAGE);
    std::vector<SheetVisualsResult*> by_job(jobs.size(), nullptr);
    for (LayoutShareWorker& worker : workers)
        for (SheetVisualsResult& r : *worker.result) by_job[r.job] = &r;
    for (SheetVisualsResult* r : by_job)
        if (r) merge_sheet_result(merged, std::move(*r));

    return with_shared_parts(std::move(merged), shared);
}
