/*
 * Picks the performance profile by falling priority: a known QX_PERF word, the QX_LOW_RAM flag,
 * then the size of physical memory. detect_perf_profile gathers these inputs and
 * choose_perf_profile decides from its arguments alone.
 */
#include "app/perf_profile.h"

#include "platform/environment.h"
#include "platform/physical_memory.h"

struct PerfWord {
    std::string_view word;
    PerfProfile profile;
};

static constexpr PerfWord QX_PERF_WORDS[] = {
    {"max", PerfProfile::MaxSpeed},   {"speed", PerfProfile::MaxSpeed},   {"balanced", PerfProfile::Balanced},
    {"low", PerfProfile::LowMemory},  {"lowram", PerfProfile::LowMemory}, {"min", PerfProfile::MinMemory},
    {"minram", PerfProfile::MinMemory},
};

PerfProfile choose_perf_profile(std::optional<std::string_view> qx_perf, bool low_ram_set,
                                std::optional<uint64_t> physical_bytes) {
    if (qx_perf) {
        // The match is exact and case-sensitive, so "Max" or an empty value falls through to the
        // later tests.
        for (const PerfWord& w : QX_PERF_WORDS)
            if (*qx_perf == w.word) return w.profile;
    }
    if (low_ram_set) return PerfProfile::LowMemory;
    if (!physical_bytes) return PerfProfile::Balanced;
    // The shift drops a partial MiB: one byte short of 2201 MiB counts as 2200 and gives
    // MinMemory.
    uint64_t mib = *physical_bytes >> 20;
    if (mib < MIN_MEMORY_BELOW_MIB) return PerfProfile::MinMemory;
    if (mib < LOW_MEMORY_BELOW_MIB) return PerfProfile::LowMemory;
    return PerfProfile::Balanced;
}

PerfProfile detect_perf_profile() {
    std::optional<std::string> perf = env_text("QX_PERF");
    std::optional<std::string_view> perf_view;
    // The view borrows perf's text, so perf must outlive the call below.
    if (perf) perf_view = *perf;
    // QX_LOW_RAM counts only with a Unicode value; the empty one counts.
    bool low_ram = env_text("QX_LOW_RAM").has_value();
    return choose_perf_profile(perf_view, low_ram, physical_memory_bytes());
}
