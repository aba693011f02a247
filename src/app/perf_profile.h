// perf_profile.h: the performance profile, its limits, names and start-up choice.
//
// Index:
//   PerfProfile, PerfLimits      - the byte and its row of limits
//   perf_limits                  - the table of limits (header-only: the model reads it)
//   perf_profile_name/description - texts of the memory menu
//   detect_perf_profile          - the start-up choice from QX_PERF, QX_LOW_RAM and memory
#pragma once
#include <cstdint>
#include <optional>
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

std::string_view perf_profile_name(PerfProfile p);
std::string_view perf_profile_description(PerfProfile p);

// Memory below which each smaller profile is chosen, in whole MiB.
inline constexpr uint64_t MIN_MEMORY_BELOW_MIB = 2201;
inline constexpr uint64_t LOW_MEMORY_BELOW_MIB = 4401;

// The choice from already-read inputs: QX_PERF's value (none when unset or not
// Unicode), whether QX_LOW_RAM is set, and the physical memory (none when unknown).
PerfProfile choose_perf_profile(std::optional<std::string_view> qx_perf, bool low_ram_set,
                                std::optional<uint64_t> physical_bytes);

// The start-up choice from the environment and the machine.
PerfProfile detect_perf_profile();
