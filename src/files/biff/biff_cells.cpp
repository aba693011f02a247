// biff_cells.cpp: numbers, date kinds and formula cells shared by the binary readers.
#include "files/biff/biff_cells.h"

#include <cstring>

#include "files/xlsx/read/xlsx_reader_text.h"

void biff_push_number(ValueRange& out, uint32_t row, uint32_t col, double v, const std::vector<uint8_t>& kinds,
                      uint32_t format, bool date1904) {
    uint8_t kind = format < kinds.size() ? kinds[format] : (uint8_t)CELL_FORMAT_OTHER;
    if (kind == CELL_FORMAT_OTHER) {
        value_range_push_number(out, row, col, ReaderValueKind::Float, v);
        return;
    }
    // Durations and times of day (below 1) are lengths of time: the 1904 system does
    // not move them.
    bool shift = kind == CELL_FORMAT_DATETIME && date1904 && !(v >= 0 && v < 1);
    // 1462 days part the two date systems: 1904 serial 100 becomes 1562, while 0.5 stays.
    value_range_push_number(out, row, col, ReaderValueKind::DateTime, v + (shift ? 1462.0 : 0.0));
}

// Bit 1 picks a 30-bit signed integer over the top 30 bits of a double; bit 0 divides by 100.
// 49383 is 12345 * 4 + 3, so it gives 123.45.
double biff_rk_number(uint32_t rk) {
    double v;
    if (rk & 2) {
        v = (double)((int32_t)rk >> 2);
    } else {
        uint64_t bits = (uint64_t)(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&v, &bits, 8);
    }
    return (rk & 1) ? v / 100 : v;
}

void biff_formula_cell(BiffSheetFormulas& f, uint32_t row, uint32_t col, std::string_view rgce, std::string_view rgcb) {
    uint32_t ar = 0, ac = 0;
    BiffFormulaKind kind = biff_formula_kind(f.ctx->version, rgce, rgcb, ar, ac);
    if (kind == BiffFormulaKind::Table) return;
    if (kind == BiffFormulaKind::Shared) {
        // The anchor's tokens may come later, so only the positions are kept.
        f.pending.push_back({row, col, ar, ac});
        return;
    }
    std::string text, error;
    if (decompile_biff_formula(*f.ctx, rgce, rgcb, row, col, text, error)) f.out->cells.push_back({row, col, std::move(text)});
    else ++f.failures;
}

void biff_formula_anchor(BiffSheetFormulas& f, BiffSheetFormulas::Anchor anchor) {
    auto key = std::make_pair(anchor.first_row, anchor.first_col);
    f.anchors[key] = std::move(anchor);
}

void biff_formulas_finish(BiffSheetFormulas& f) {
    for (const BiffSheetFormulas::Pending& p : f.pending) {
        auto it = f.anchors.find({p.anchor_row, p.anchor_col});
        if (it == f.anchors.end()) continue;  // a data table, or an anchor the file lost
        const BiffSheetFormulas::Anchor& a = it->second;
        if (p.row < a.first_row || p.row > a.last_row || p.col < a.first_col || p.col > a.last_col) continue;
        // An array formula is written once, on its anchor.
        if (a.array && (p.row != a.first_row || p.col != a.first_col)) continue;
        std::string text, error;
        if (decompile_biff_formula(*f.ctx, a.rgce, a.rgcb, p.row, p.col, text, error))
            f.out->cells.push_back({p.row, p.col, std::move(text)});
        else
            ++f.failures;
    }
    f.pending.clear();
    formula_range_finish(*f.out);
}
