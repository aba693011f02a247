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
