// formula_index.h: the formula cells of one sheet by grid position, for one
// evaluation batch.
//
// Index:
//   FormulaIndex, NO_FORMULA_SLOT
//   FormulaRoad
//   build_formula_index        from the formula map (and the batch's restrict set)
//   resolve_formula_roads
//   formula_index_worth_building
//   formula_slot               the slot at a grid position
//
// A batch that reads many formula cells finds each one by position in a flat
// table instead of a hash probe of the formula map, and keeps its memo by slot.
// The map is not changed while a batch runs, so the text pointers stay valid.
#pragma once
#include <cstdint>
#include <vector>

#include "model/cell.h"

struct Sheet;
struct AstCache;
struct ProgramCache;
struct FormulaProgram;
struct FormulaAst;

constexpr uint32_t NO_FORMULA_SLOT = UINT32_MAX;

// How a slot's formula evaluates, when the caches knew it before the batch: its program
// (with the cell it was compiled for), else its tree, else (both null) no value.
struct FormulaRoad {
    const FormulaProgram* program = nullptr;
    const FormulaAst* ast = nullptr;
    uint32_t base_row = 0, base_col = 0;
    bool known = false;
};

struct FormulaIndex {
    std::vector<CellKey> keys;             // by slot
    std::vector<const SharedText*> texts;  // by slot, into the sheet's formula map
    std::vector<uint8_t> allowed;          // by slot: may evaluate on demand (the restrict set)
    std::vector<FormulaRoad> roads;        // by slot; empty without caches
    // Dense: one entry per cell of the formulas' bounding box, slot + 1 or 0.
    bool dense = false;
    uint32_t row0 = 0, col0 = 0, rows = 0, cols = 0;
    std::vector<uint32_t> cells;
    // Otherwise an open-addressed table of slot + 1 (0 empty), a power of two long.
    std::vector<uint32_t> table;
    uint64_t mask = 0;
};

// Batches smaller than this keep the formula map's probes: building the index
// walks the whole map.
bool formula_index_worth_building(const Sheet& sheet, size_t batch_cells);

// Slots follow the formula map's order. With a restrict set only its cells are
// allowed; an empty set allows none. With the workbook's caches (nothing else may use
// them meanwhile) each slot's road is looked up, and texts the caches know are added to
// programs.resolved; the caches then must not change until the batch ends.
void build_formula_index(FormulaIndex& index, const Sheet& sheet, const CellKeySet* restrict_cells,
                         ProgramCache* programs, const AstCache* asts);
// The roads part alone, for an index built without caches.
void resolve_formula_roads(FormulaIndex& index, ProgramCache& programs, const AstCache* asts);

inline uint64_t formula_index_hash(uint32_t row, uint32_t col) {
    uint64_t h = ((uint64_t)row << 32 | col) * 0x9e3779b97f4a7c15ull;
    return h ^ (h >> 29);
}

inline uint32_t formula_slot(const FormulaIndex& index, uint32_t row, uint32_t col) {
    if (index.dense) {
        uint32_t r = row - index.row0, c = col - index.col0;  // wraps below the box
        if (r >= index.rows || c >= index.cols) return NO_FORMULA_SLOT;
        return index.cells[(size_t)r * index.cols + c] - 1;
    }
    if (index.table.empty()) return NO_FORMULA_SLOT;
    for (uint64_t i = formula_index_hash(row, col) & index.mask;; i = (i + 1) & index.mask) {
        uint32_t s = index.table[i];
        if (s == 0) return NO_FORMULA_SLOT;
        const CellKey& k = index.keys[s - 1];
        if (k.row == row && k.col == col) return s - 1;
    }
}
