// perf_profile.h: the performance profile byte and its limits table.
//
// Index:
//   PerfProfile
//   PerfLimits, perf_limits   header-only so the model can read the limits
#pragma once
#include <cstdint>

enum class PerfProfile : uint8_t { MaxSpeed = 0, Balanced = 1, LowMemory = 2, MinMemory = 3 };

struct PerfLimits {
    uint64_t undo_steps = 0;   // entries per stack (undo, and separately redo)
    uint64_t undo_bytes = 0;   // undo and redo together, by size estimate
    uint64_t edit_cells = 0;   // cells per undoable interactive edit
    uint64_t macro_cells = 0;  // workbook cells per undoable macro run
};

inline PerfLimits perf_limits(PerfProfile p) {
    switch (p) {
    case PerfProfile::MaxSpeed: return {1000, 67108864, 500000, 1000000};
    case PerfProfile::LowMemory: return {100, 16777216, 150000, 400000};
    case PerfProfile::MinMemory: return {25, 4194304, 100000, 100000};
    case PerfProfile::Balanced:
    default: return {1000, 67108864, 500000, 1000000};
    }
}
