// Fuzz target: the chart reader, and the readers of the drawings beside it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "files/charts/chart_xml_import.h"
#include "files/xlsx/read/drawing_anchors.h"

// Gives the same bytes to the chart importer and two drawing readers, and traps when an accepted
// chart's labels and series values, counted as doubles, take more than twice the import budget.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (std::optional<ImportedChart> c = import_chart_part(text)) {
        size_t points = c->chart.category_labels.size();
        for (const ChartSeries& s : c->chart.series) points += s.values.size() + s.x_values.size() + s.bubble_sizes.size();
        if (points * sizeof(double) > CHART_IMPORT_BUDGET_BYTES * 2) __builtin_trap();
    }
    // Runs whether or not a chart was accepted.
    parse_drawing_anchors(text);
    find_drawing_relationship_target(text);
    return 0;
}
