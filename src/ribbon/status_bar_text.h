// status_bar_text.h: what the status bar shows, apart from drawing it.
//
// Index:
//   StatusMessage, status_message      the left end: notice, status line, hints or "Ready"
//   SelectionStats, selection_statistics
//   STATUS_ZOOM_*, status_zoom_step, status_zoom_label
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

struct Workbook;

enum class StatusMessageKind : uint8_t { Notice, Status, Hints, Ready };
struct StatusMessage {
    StatusMessageKind kind = StatusMessageKind::Ready;
    std::string_view text;  // the notice or status text; the fixed texts otherwise
};
inline constexpr const char* k_status_key_hints =
    "Click/arrows: select · Shift+click/arrows: extend · F2 / type: edit · Ctrl+A/C/V · Ctrl+S: save · Del: clear";
StatusMessage status_message(const Workbook& wb);

// Over the stored Number cells of the selection on the active sheet (formula
// results included; dates, texts, booleans and empty cells are not counted).
struct SelectionStats {
    uint64_t count = 0;
    double sum = 0, min = 0, max = 0;
};
inline constexpr uint64_t STATUS_STATS_MAX_CELLS = 1'000'000;
// None without a selection, for one cell, for more than STATUS_STATS_MAX_CELLS (or a
// count that overflows), and when no cell counts.
std::optional<SelectionStats> selection_statistics(const Workbook& wb);

inline constexpr float STATUS_ZOOM_MIN = 0.5f, STATUS_ZOOM_MAX = 4.0f, STATUS_ZOOM_STEP = 0.1f;
// zoom + delta held to STATUS_ZOOM_MIN .. STATUS_ZOOM_MAX.
float status_zoom_step(float zoom, float delta);
// 100 x zoom as the shortest 32-bit float text and "%": "100%", "50%", "110%".
// Writes into `out` (at least 32 bytes) and returns its length.
size_t status_zoom_label(float zoom, char* out, size_t size);
