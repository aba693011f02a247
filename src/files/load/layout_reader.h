// layout_reader.h: everything of an xlsx/xlsm package the grid needs besides values.
//
// Usage:
//   std::string err;
//   std::optional<WorkbookVisuals> v = load_workbook_visuals_streaming(path, &err);
//   std::optional<WorkbookVisuals> t = load_layout_thread(path, false);  // on the layout thread
//
// Index:
//   WorkbookVisuals
//   load_workbook_visuals, load_workbook_visuals_streaming   sequential, with an error text
//   SheetPartJob, LayoutThreadReport, load_layout_thread        the threaded road, no errors
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "files/charts/chart_xml_import.h"
#include "model/chart.h"
#include "files/xlsx/read/shared_strings.h"
#include "files/xlsx/read/sheet_layout_reader.h"
#include "files/package/zip_archive.h"
#include "model/format/cell_format.h"
#include "model/rgba.h"

// In the file's own coordinates and sheet names; applied by apply_workbook_visuals.
struct WorkbookVisuals {
    std::vector<CellFormat> cell_formats;    // cellXfs order
    std::vector<std::string> format_codes;   // what Custom number formats index
    RichStrings rich_strings;                // only strings with runs
    std::unordered_map<std::string, SheetLayout> sheet_layouts;
    std::unordered_map<std::string, Rgba> tab_colours;
    std::unordered_map<std::string, std::vector<ImportedChart>> sheet_charts;  // with their anchors
    std::unordered_set<std::string> hidden_sheets;
    std::unordered_set<std::string> very_hidden_sheets;
    std::vector<DefinedName> defined_names;
    std::vector<std::string> unkept_contents;  // what a save will not write, in a fixed order
    std::optional<std::string> active_sheet;  // the one workbookView's activeTab names
};

// Over the whole package in memory. Errors: the archive's own text, or
// "missing xl/workbook.xml".
std::optional<WorkbookVisuals> load_workbook_visuals(std::shared_ptr<const std::string> bytes, std::string* error);
// The same, reading parts straight from the file; the file is never read whole. Once
// `stop` is requested each sheet's read ends at its next row.
std::optional<WorkbookVisuals> load_workbook_visuals_streaming(const std::filesystem::path& path, std::string* error,
                                                               const std::stop_token& stop = {});

struct SheetPartJob {
    std::string sheet_name;
    std::string part_path;
};

// What the threaded road did, for tests and traces.
struct LayoutThreadReport {
    size_t workers = 0;          // scoped workers started; 0 when the sequential road ran
    bool fell_back = false;      // a worker failed and the layout was read again in sequence
};

// The body of the layout thread: streams the file, or reads it once and spreads the
// worksheet parts over up to 8 workers balanced by compressed size. Any failure
// gives no result. `processors` stands for the machine's logical processor count.
// Unless streaming, the parts `held` holds are parsed from there (inflated_parts.h).
// Once `stop` is requested (the load's, load_progress.h) every sheet's read ends at its
// next row and there is no result.
std::optional<WorkbookVisuals> load_layout_thread(std::filesystem::path path, bool streaming, InflatedParts* held = nullptr,
                                                  std::stop_token stop = {});
std::optional<WorkbookVisuals> load_layout_thread(std::filesystem::path path, bool streaming, unsigned processors,
                                                  LayoutThreadReport* report, InflatedParts* held = nullptr,
                                                  std::stop_token stop = {});

