// biff_cells.h: what the .xls and .xlsb cell readers share.
//
// Index:
//   biff_push_number       a number, or a date serial under a date format (1904 rule)
//   biff_rk_number         the packed RK number of both formats
//   BiffSheetFormulas      formula cells of one sheet: plain ones at once, those that
//                          point at a shared formula or an array resolved at the end
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/biff/ptg_decompiler.h"
#include "files/load/reader_range.h"

void biff_push_number(ValueRange& out, uint32_t row, uint32_t col, double v, const std::vector<uint8_t>& kinds,
                      uint32_t format, bool date1904);

double biff_rk_number(uint32_t rk);

struct BiffSheetFormulas {
    struct Anchor {
        uint32_t first_row = 0, last_row = 0, first_col = 0, last_col = 0;
        std::string rgce, rgcb;
        bool array = false;
    };
    struct Pending {
        uint32_t row, col, anchor_row, anchor_col;
    };
    const BiffFormulaContext* ctx = nullptr;
    FormulaRange* out = nullptr;
    std::map<std::pair<uint32_t, uint32_t>, Anchor> anchors;  // by anchor cell
    std::vector<Pending> pending;
    size_t failures = 0;  // formulas left out because they could not be read
};

// A formula cell's tokens: decompiled now, or remembered when they point elsewhere.
void biff_formula_cell(BiffSheetFormulas& f, uint32_t row, uint32_t col, std::string_view rgce, std::string_view rgcb);
// A shared formula or an array whose anchor is the cell at (first_row, first_col).
void biff_formula_anchor(BiffSheetFormulas& f, BiffSheetFormulas::Anchor anchor);
// Shared formulas expanded per cell, arrays on their anchor; data tables left out.
void biff_formulas_finish(BiffSheetFormulas& f);
