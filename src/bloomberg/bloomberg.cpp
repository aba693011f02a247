// bloomberg.cpp: the per-workbook frame's steps, and the recalculation market data asks for.
//
// Index:
//   bbg_ensure_client
//   calls_market_data, bbg_recalc_market_data_sheets
//   bbg_take_answers
#include "bloomberg/bloomberg.h"

#include <string_view>
#include <vector>

#include "formula/calc/recalc.h"
#include "model/workbook.h"

void bbg_ensure_client(Workbook& wb, const RepaintHandle& repaint) {
    if (!wb.bloomberg_client) wb.bloomberg_client = start_bbg_worker(repaint);
}

// Whether the text calls BDP, BDH or BQL anywhere (ASCII case ignored); a literal naming
// one only costs a recalculation.
static bool calls_market_data(std::string_view text) {
    for (size_t i = 0; i + 4 <= text.size(); ++i) {
        if (text[i + 3] != '(' || (text[i] | 0x20) != 'b') continue;
        char b = (char)(text[i + 1] | 0x20), c = (char)(text[i + 2] | 0x20);
        if ((b == 'd' && (c == 'p' || c == 'h')) || (b == 'q' && c == 'l')) return true;
    }
    return false;
}

void bbg_recalc_market_data_sheets(Workbook& wb) {
    std::vector<uint8_t> marked(wb.sheets.size(), 0);
    if (wb.active_sheet < wb.sheets.size()) marked[wb.active_sheet] = 1;
    for (size_t s = 0; s < wb.sheets.size(); ++s)
        for (const auto& entry : wb.sheets[s].formulas)
            if (calls_market_data(*entry.second)) {
                marked[s] = 1;
                break;
            }
    recalc_sheets_full(wb, std::move(marked));
}

bool bbg_take_answers(Workbook& wb) {
    if (!wb.bloomberg_client || !wb.bloomberg_client->changed->exchange(false)) return false;
    bbg_recalc_market_data_sheets(wb);
    return true;
}
