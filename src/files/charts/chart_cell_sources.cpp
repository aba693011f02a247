// chart_cell_sources.cpp: chart series read from the cells their formulas name.
#include "files/charts/chart_cell_sources.h"

#include <algorithm>

#include "charts/chart_ops.h"
#include "files/package/ooxml_helpers.h"
#include "formula/parse/sheet_reference.h"
#include "formula/parse/tokens.h"
#include "model/sheet.h"

namespace {

// A parsed series formula: an index into the workbook's sheet list and a range still in worksheet
// coordinates. The sheet's origin is taken off later, by each_cell when cells are read and by
// cell_link when a link is made.
struct CellSource {
    size_t sheet = 0;
    A1Range range;  // worksheet coordinates, 0-based
};

// An exact match anywhere in the list wins over one that differs only in case, so the first pass
// must finish before the second begins.
std::optional<size_t> find_sheet(const std::vector<Sheet>& sheets, const std::string& name) {
    for (size_t i = 0; i < sheets.size(); ++i)
        if (sheets[i].name == name) return i;
    const std::string lower = ascii_lower(name);
    for (size_t i = 0; i < sheets.size(); ++i)
        if (ascii_lower(sheets[i].name) == lower) return i;
    return std::nullopt;
}

// Splits an optional sheet prefix from the range; without a prefix the source is on `own`. For
// Data!B2:B4 the bare name has length 4, so pos becomes 5 and B2:B4 is parsed. An unknown sheet or
// unreadable range gives nullopt.
std::optional<CellSource> parse_source(std::string_view f, const std::vector<Sheet>& sheets, size_t own) {
    CellSource src{own, {}};
    size_t pos = 0;
    if (!f.empty() && f[0] == '\'') {
        std::optional<std::string> name = scan_quoted_sheet_name(f, pos);
        if (!name || pos >= f.size() || f[pos] != '!') return std::nullopt;
        std::optional<size_t> i = find_sheet(sheets, *name);
        if (!i) return std::nullopt;
        src.sheet = *i;
        ++pos;
    } else if (size_t n = bare_sheet_name_length(f, 0)) {
        std::optional<size_t> i = find_sheet(sheets, std::string(f.substr(0, n)));
        if (!i) return std::nullopt;
        src.sheet = *i;
        pos = n + 1;
    }
    std::optional<A1Range> r = parse_a1_range(f.substr(pos));
    if (!r) return std::nullopt;
    src.range = *r;
    return src;
}

// The grid cells of a source, row by row, clipped to what lies at or past the
// sheet's origin; `visit(row, col)` gets grid indexes.
template <class Visit>
void each_cell(const Sheet& sheet, const A1Range& r, Visit visit) {
    // Each visited cell spends one, those before the origin included, and both loops test it, so a
    // formula naming whole columns ends after CHART_POINT_INDEX_LIMIT cells.
    uint64_t budget = CHART_POINT_INDEX_LIMIT;
    for (uint64_t row = r.row_min; row <= r.row_max && budget; ++row)
        for (uint64_t col = r.col_min; col <= r.col_max && budget; ++col, --budget) {
            // A cell before the origin is still visited, with indexes outside the grid:
            // subtracting would wrap, and skipping it would shift later points. With origin row 2
            // and column 0, A1:A4 gives two such visits, then rows 0 and 1.
            if (row < sheet.origin_row || col < sheet.origin_col) visit(UINT64_MAX, UINT64_MAX);
            else visit(row - sheet.origin_row, col - sheet.origin_col);
        }
}

std::vector<double> source_numbers(const Sheet& sheet, const A1Range& r) {
    std::vector<double> out;
    each_cell(sheet, r, [&](uint64_t row, uint64_t col) { out.push_back(chart_cell_number(sheet, row, col)); });
    return out;
}

std::vector<std::string> source_texts(const Sheet& sheet, const A1Range& r) {
    std::vector<std::string> out;
    each_cell(sheet, r, [&](uint64_t row, uint64_t col) { out.push_back(chart_cell_text(sheet, row, col)); });
    return out;
}

// The grid rectangle of a source when it lies wholly on its sheet's grid; a source on
// another sheet than the chart's names that sheet.
std::optional<ChartRange> cell_link(const CellSource& src, const std::vector<Sheet>& sheets, size_t own) {
    const Sheet& sheet = sheets[src.sheet];
    const A1Range& r = src.range;
    if (r.row_min < sheet.origin_row || r.col_min < sheet.origin_col) return std::nullopt;
    // These are the last row and column as grid indexes, not counts: worksheet rows 4 to 9 with
    // origin row 2 become 2 to 7. The test above keeps the subtractions from wrapping.
    const uint64_t rows = r.row_max - sheet.origin_row, cols = r.col_max - sheet.origin_col;
    if (rows >= CHART_POINT_INDEX_LIMIT || cols >= CHART_POINT_INDEX_LIMIT) return std::nullopt;
    ChartRange link{(uint32_t)(r.row_min - sheet.origin_row), (uint32_t)(r.col_min - sheet.origin_col), (uint32_t)rows,
                    (uint32_t)cols};
    if (src.sheet != own) link.sheet = sheet.name;
    return link;
}

}  // namespace

void fill_chart_from_formulas(Chart& chart, const std::vector<ChartSeriesFormulas>& formulas,
                              const std::vector<Sheet>& sheets, size_t own_sheet) {
    if (own_sheet >= sheets.size()) return;
    // Formulas and series pair up by position; extras on either side are ignored.
    for (size_t i = 0; i < formulas.size() && i < chart.series.size(); ++i) {
        const ChartSeriesFormulas& f = formulas[i];
        ChartSeries& s = chart.series[i];
        // A part the file cached keeps its cache until the cells are read again; one
        // without a cache is read from its cells now. Either way it links to them.
        auto numbers = [&](const std::string& formula, std::vector<double>& list, std::optional<ChartRange>& link) {
            if (formula.empty()) return;
            std::optional<CellSource> src = parse_source(formula, sheets, own_sheet);
            if (!src) return;
            if (list.empty()) list = source_numbers(sheets[src->sheet], src->range);
            // Assigned even when cell_link gives nullopt, so a range starting before the origin
            // clears the link while its numbers stay.
            link = cell_link(*src, sheets, own_sheet);
        };
        numbers(f.values, s.values, s.values_range);
        numbers(f.x_values, s.x_values, s.x_values_range);
        numbers(f.bubble_sizes, s.bubble_sizes, s.bubble_sizes_range);
        if (!f.name.empty()) {
            if (std::optional<CellSource> src = parse_source(f.name, sheets, own_sheet)) {
                std::vector<std::string> texts = source_texts(sheets[src->sheet], src->range);
                std::string name;
                // A name spread over several cells is joined with spaces, so Sales and North give
                // Sales North. If the result is empty, the series keeps the name it had.
                for (size_t k = 0; k < texts.size(); ++k) name += (k ? " " : "") + texts[k];
                if (!name.empty()) s.name = std::move(name);
                s.name_link = cell_link(*src, sheets, own_sheet);
            }
        }
        if (!f.categories.empty()) {
            if (std::optional<CellSource> src = parse_source(f.categories, sheets, own_sheet)) {
                std::vector<std::string> texts = source_texts(sheets[src->sheet], src->range);
                std::optional<ChartRange> link = cell_link(*src, sheets, own_sheet);
                // Labels belong to the whole chart, so the longest list wins and a tie keeps the
                // earlier one: 3 cached labels give way to 5 from a series, and another 5 changes
                // nothing.
                if (texts.size() > chart.category_labels.size()) chart.category_labels = std::move(texts);
                // The first link found stays, whichever series supplied the labels.
                if (link && !chart.category_range) chart.category_range = link;
            }
        }
    }
}
