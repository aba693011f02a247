// pending_requested_charts.cpp: stand-in until chart creation from a detected
// range is built; it makes no chart. Delete this file when that lands.
#include "charts/macro_chart_request.h"

uint64_t add_requested_charts(std::vector<Sheet>&, const std::vector<MacroChartRequest>&) { return 0; }
