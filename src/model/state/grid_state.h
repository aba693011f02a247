// grid_state.h: the grid's per-workbook interaction state (the record only: the grid library
// acts on it).
#pragma once
#include <cstdint>
#include <optional>
#include <string>

struct TraceArrowState;  // precedent and dependent arrows, built by the auditing code

enum class GridInteraction : uint8_t { None = 0 };

// Transient state of clicks, drags and the pending range edit.
struct GridUiState {
    GridInteraction interaction = GridInteraction::None;
    bool dragging = false;
    std::optional<size_t> selected_chart;
};

// Point mode: what the last reference inserted into the edited formula left behind.
struct PointModeState {
    std::string text;                   // the edit text right after the last insertion
    uint64_t span_start = 0, span_end = 0;  // characters of that reference
    uint64_t drag_row = 0, drag_col = 0;    // where the current reference began
    uint64_t first_row = 0, first_col = 0, last_row = 0, last_col = 0;  // as given, not normalised
    bool dragging = false;
};
