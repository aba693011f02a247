#include "app/perf_profile.h"

#include "platform/environment.h"
#include "platform/physical_memory.h"

struct PerfProfileText {
    std::string_view name, description;
};

static constexpr PerfProfileText PROFILE_TEXTS[4] = {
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

static const PerfProfileText& profile_text(PerfProfile p) {
    uint8_t i = (uint8_t)p;
    return PROFILE_TEXTS[i < 4 ? i : 1];
}

std::string_view perf_profile_name(PerfProfile p) { return profile_text(p).name; }
std::string_view perf_profile_description(PerfProfile p) { return profile_text(p).description; }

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
        for (const PerfWord& w : QX_PERF_WORDS)
            if (*qx_perf == w.word) return w.profile;
    }
    if (low_ram_set) return PerfProfile::LowMemory;
    if (!physical_bytes) return PerfProfile::Balanced;
    uint64_t mib = *physical_bytes >> 20;
    if (mib < MIN_MEMORY_BELOW_MIB) return PerfProfile::MinMemory;
    if (mib < LOW_MEMORY_BELOW_MIB) return PerfProfile::LowMemory;
    return PerfProfile::Balanced;
}

PerfProfile detect_perf_profile() {
    std::optional<std::string> perf = env_text("QX_PERF");
    std::optional<std::string_view> perf_view;
    if (perf) perf_view = *perf;
    // QX_LOW_RAM counts only with a Unicode value; the empty one counts.
    bool low_ram = env_text("QX_LOW_RAM").has_value();
    return choose_perf_profile(perf_view, low_ram, physical_memory_bytes());
}
