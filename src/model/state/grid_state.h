// grid_state.h: the grid's per-workbook interaction state (the record only: the grid library
// acts on it).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "model/cell.h"

// ---- Trace arrows: precedents and dependents of the auditing commands (grid/trace_arrows.h) ----

enum class TraceDirection : uint8_t { Precedents = 0, Dependents = 1 };

struct TraceRect {
    uint32_t row_min = 0, col_min = 0, row_max = 0, col_max = 0;
    friend bool operator==(const TraceRect&, const TraceRect&) = default;
};

// Always from the cell read to the formula reading it; grid cells.
struct TraceArrow {
    std::optional<TraceRect> range;  // a precedent range of more than one cell
    CellKey from, to;
    TraceDirection direction = TraceDirection::Precedents;
};

struct TraceArrowKey {
    CellKey from, to;
    TraceDirection direction = TraceDirection::Precedents;
    friend bool operator==(const TraceArrowKey&, const TraceArrowKey&) = default;
};
struct TraceArrowKeyHash {
    size_t operator()(const TraceArrowKey& k) const {
        return (size_t)(cell_key_hash(k.from) * 31 + cell_key_hash(k.to)) * 2 + (size_t)k.direction;
    }
};

inline constexpr size_t TRACE_ARROW_CAP = 2000;

// The arrows of one sheet at one formula revision.
struct TraceArrowState {
    std::vector<TraceArrow> arrows;  // in the order added, at most TRACE_ARROW_CAP
    std::unordered_set<TraceArrowKey, TraceArrowKeyHash> arrow_keys;
    CellKeySet expanded_precedents, expanded_dependents;
    uint64_t sheet_index = 0;
    uint64_t formula_revision = 0;
};

// Transient state of clicks, drags and the pending range edit. The pending interaction
// is Workbook::selected_chart_part (3, the whole chart, is none).
struct GridUiState {
    bool dragging = false;
    std::optional<size_t> selected_chart;
    // The last sheet renamed, old and new name: the grid moves its scroll place over.
    std::string place_renamed_from, place_renamed_to;
};

// Point mode: what the last reference inserted into the edited formula left behind.
struct PointModeState {
    std::string text;                   // the edit text right after the last insertion
    uint64_t span_start = 0, span_end = 0;  // characters of that reference
    uint64_t drag_row = 0, drag_col = 0;    // where the current reference began
    uint64_t first_row = 0, first_col = 0, last_row = 0, last_col = 0;  // as given, not normalised
    bool dragging = false;
};
