// formula_index.cpp: building the per-batch position index of formula cells.
//
// Index:
//   formula_index_worth_building
//   build_formula_index: slots, dense box or open table, restrict flags
//   resolve_formula_roads
#include "formula/formula_index.h"

#include <algorithm>

#include "formula/formula_cache.h"
#include "model/sheet.h"

// ---------------------------------------------------------------------------
// formula_index_worth_building

bool formula_index_worth_building(const Sheet& sheet, size_t batch_cells) {
    // A batch of a few cells among many formulas probes less than the walk costs.
    return batch_cells >= 256 && batch_cells * 8 >= sheet.formulas.size();
}

// ---------------------------------------------------------------------------
// build_formula_index

// The road of one text from the caches, remembered by the text's identity; unknown when a
// cache lacks it (the batch then takes the text lookups and knows it next time).
static FormulaRoad formula_road(ProgramCache& programs, const AstCache* asts, const SharedText& text) {
    const ResolvedFormula* r = find_resolved_formula(programs.resolved, text.get());
    if (!r) {
        auto p = programs.map.find(std::string_view(*text));
        if (p == programs.map.end()) return {};
        ResolvedFormula added{text, p->second, std::nullopt};
        if (!added.entry.program) {
            if (!asts) return {};
            auto a = asts->map.find(std::string_view(*text));
            if (a == asts->map.end()) return {};
            added.ast = a->second;
        }
        add_resolved_formula(programs.resolved, std::move(added));
        r = find_resolved_formula(programs.resolved, text.get());
    }
    FormulaRoad road;
    road.known = true;
    road.program = r->entry.program.get();
    road.base_row = r->entry.base_row;
    road.base_col = r->entry.base_col;
    if (!road.program && r->ast) road.ast = r->ast->get();
    return road;
}

void build_formula_index(FormulaIndex& index, const Sheet& sheet, const CellKeySet* restrict_cells,
                         ProgramCache* programs, const AstCache* asts) {
    size_t n = sheet.formulas.size();
    index.keys.clear();
    index.texts.clear();
    index.keys.reserve(n);
    index.texts.reserve(n);
    uint32_t rmin = UINT32_MAX, cmin = UINT32_MAX, rmax = 0, cmax = 0;
    for (const auto& [key, text] : sheet.formulas) {
        index.keys.push_back(key);
        index.texts.push_back(&text);
        rmin = std::min(rmin, key.row);
        rmax = std::max(rmax, key.row);
        cmin = std::min(cmin, key.col);
        cmax = std::max(cmax, key.col);
    }
    index.cells.clear();
    index.table.clear();
    index.dense = false;
    if (n != 0) {
        uint64_t box = ((uint64_t)rmax - rmin + 1) * ((uint64_t)cmax - cmin + 1);
        // A box up to four cells a formula costs less than the table it replaces.
        if (box <= (uint64_t)n * 4 + 4096) {
            index.dense = true;
            index.row0 = rmin;
            index.col0 = cmin;
            index.rows = rmax - rmin + 1;
            index.cols = cmax - cmin + 1;
            index.cells.assign((size_t)box, 0);
            for (size_t s = 0; s < n; ++s) {
                const CellKey& k = index.keys[s];
                index.cells[(size_t)(k.row - rmin) * index.cols + (k.col - cmin)] = (uint32_t)s + 1;
            }
        } else {
            uint64_t size = 16;
            while (size < (uint64_t)n * 2) size *= 2;
            index.mask = size - 1;
            index.table.assign((size_t)size, 0);
            for (size_t s = 0; s < n; ++s) {
                const CellKey& k = index.keys[s];
                uint64_t i = formula_index_hash(k.row, k.col) & index.mask;
                while (index.table[i] != 0) i = (i + 1) & index.mask;
                index.table[i] = (uint32_t)s + 1;
            }
        }
    }
    index.roads.clear();
    if (programs) resolve_formula_roads(index, *programs, asts);
    if (!restrict_cells) {
        index.allowed.assign(n, 1);
        return;
    }
    index.allowed.assign(n, 0);
    for (CellKey k : *restrict_cells) {
        uint32_t s = formula_slot(index, k.row, k.col);
        if (s != NO_FORMULA_SLOT) index.allowed[s] = 1;
    }
}

void resolve_formula_roads(FormulaIndex& index, ProgramCache& programs, const AstCache* asts) {
    // The roads point at programs and trees the cache holds, which stay where they are.
    index.roads.resize(index.keys.size());
    for (size_t s = 0; s < index.keys.size(); ++s) index.roads[s] = formula_road(programs, asts, *index.texts[s]);
}
