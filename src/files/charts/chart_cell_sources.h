// chart_cell_sources.h: an imported chart's parts linked to the cells its part names,
// and read from them when the part cached nothing for them.
//
// Formula grammar read (anything else is left alone):
//   formula := [sheet "!"] cell [":" cell]      cell: A1 form, "$" allowed
//   sheet   := quoted | bare                     as formulas write sheet names
// The sheet is found by name, exactly, else ignoring ASCII case; without a sheet the
// chart's own sheet is meant. A range reads at most CHART_POINT_INDEX_LIMIT cells,
// row by row.
#pragma once
#include <cstddef>
#include <vector>

#include "files/charts/chart_xml_import.h"

struct Sheet;

// Values, x values and bubble sizes as chart numbers (a cached part keeps its cache),
// categories and the name as display texts (a name of several cells joined by spaces).
// A reference that lies on a sheet's grid also becomes the part's link (naming the
// sheet when it is not the chart's own), so the chart follows its cells and is saved
// with its references.
void fill_chart_from_formulas(Chart& chart, const std::vector<ChartSeriesFormulas>& formulas,
                              const std::vector<Sheet>& sheets, size_t own_sheet);
