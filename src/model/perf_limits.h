// perf_limits.h: the performance profile a workbook runs under and its row of limits.
// The model reads the limits (undo, edit sizes); choosing the profile lives in
// app/perf_profile.h, its menu in the ribbon.
//
// Index:
//   PerfProfile, PerfLimits      - the byte and its row of limits
//   perf_limits                  - the table of limits
//   perf_profile_name/description - texts of the memory menu
#pragma once
#include <cstdint>
#include <string_view>

enum class PerfProfile : uint8_t { MaxSpeed = 0, Balanced = 1, LowMemory = 2, MinMemory = 3 };

struct PerfLimits {
    uint64_t undo_steps = 0;   // entries kept on the undo stack, and separately on redo
    uint64_t undo_bytes = 0;   // undo plus redo of one workbook, by size estimate
    uint64_t edit_cells = 0;   // largest interactive edit still recorded for undo
    uint64_t macro_cells = 0;  // largest workbook a macro run snapshots for undo
};

inline constexpr PerfLimits PERF_LIMITS_TABLE[4] = {
    {1000, 64ull << 20, 500000, 1000000},  // Max speed
    {1000, 64ull << 20, 500000, 1000000},  // Balanced
    {100, 16ull << 20, 150000, 400000},    // Low memory
    {25, 4ull << 20, 100000, 100000},      // Min memory
};

// A byte outside 0..3 reads as Balanced, the default.
constexpr PerfLimits perf_limits(PerfProfile p) {
    uint8_t i = (uint8_t)p;
    return PERF_LIMITS_TABLE[i < 4 ? i : 1];
}

struct PerfProfileText {
    std::string_view name, description;
};

inline constexpr PerfProfileText PERF_PROFILE_TEXTS[4] = {
    {"Max speed",
     "Parallel open; background tabs keep every cache hot; full 1000-step undo. Snappiest, uses the most memory."},
    {"Balanced", "Parallel open; background tabs drop parsed-formula caches (rebuilt on demand). The default."},
    {"Low memory",
     "Sequential open for a lower peak; background tabs also drop dependency graphs; undo capped at 100 steps; UI "
     "animations off."},
    {"Min memory",
     "Sequential open; background tabs shed all regenerable caches and redo history; undo capped at 25 steps; "
     "animations and edge smoothing off. Best for very old or small machines."},
};

constexpr std::string_view perf_profile_name(PerfProfile p) {
    uint8_t i = (uint8_t)p;
    return PERF_PROFILE_TEXTS[i < 4 ? i : 1].name;
}
constexpr std::string_view perf_profile_description(PerfProfile p) {
    uint8_t i = (uint8_t)p;
    return PERF_PROFILE_TEXTS[i < 4 ? i : 1].description;
}
