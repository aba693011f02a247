// Profile choice from QX_PERF, QX_LOW_RAM and memory sizes at the thresholds.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/perf_profile.h"
#include "platform/physical_memory.h"

using P = PerfProfile;
static constexpr uint64_t MIB = 1ull << 20;

// The size alone picks among three profiles: below 2201 MiB MinMemory, from there to just under
// 4401 MiB LowMemory, from 4401 MiB up Balanced. No size here gives MaxSpeed. The two literals are
// 2201 and 4401 times 1048576, so each pair of rows around a limit differs by a single byte.
TEST(PerfProfileChoice, MemoryThresholds) {
    struct Case {
        std::optional<uint64_t> bytes;
        P want;
    } cases[] = {
        {0, P::MinMemory},
        {2200 * MIB, P::MinMemory},
        {2307915776ull - 1, P::MinMemory},  // one byte short of 2201 MiB
        {2201 * MIB, P::LowMemory},
        {4400 * MIB, P::LowMemory},
        {4614782976ull - 1, P::LowMemory},  // one byte short of 4401 MiB
        {4401 * MIB, P::Balanced},
        {64ull << 30, P::Balanced},
        {UINT64_MAX, P::Balanced},
        {std::nullopt, P::Balanced},  // the query failed
    };
    // A failed query and a size of 0 both print as 0 in a failure message, though the first wants
    // Balanced and the second MinMemory.
    for (const Case& c : cases)
        EXPECT_EQ(choose_perf_profile(std::nullopt, false, c.bytes), c.want) << c.bytes.value_or(0);
}

TEST(PerfProfileChoice, EnvironmentWordsAndOrder) {
    // By size alone, big gives Balanced and small gives MinMemory. Each row with an accepted word
    // is paired with the size that would lead elsewhere, so a word that was ignored shows up as a
    // wrong profile.
    const uint64_t big = 16ull << 30, small = 1ull << 30;
    struct Case {
        std::optional<std::string_view> qx_perf;
        bool low_ram;
        uint64_t bytes;
        P want;
    } cases[] = {
        {"max", false, small, P::MaxSpeed},
        {"speed", false, small, P::MaxSpeed},
        {"balanced", false, small, P::Balanced},
        {"balanced", true, small, P::Balanced},  // QX_PERF wins over QX_LOW_RAM
        {"low", false, big, P::LowMemory},
        {"lowram", false, big, P::LowMemory},
        {"min", false, big, P::MinMemory},
        {"minram", false, big, P::MinMemory},
        {"Max", true, big, P::LowMemory},  // case-sensitive: falls to QX_LOW_RAM
        {"Max", false, big, P::Balanced},  // ... or to the memory size
        {"Max", false, small, P::MinMemory},
        {" max", false, big, P::Balanced},  // no trimming
        {"", false, small, P::MinMemory},
        {std::nullopt, true, big, P::LowMemory},
    };
    for (const Case& c : cases)
        EXPECT_EQ(choose_perf_profile(c.qx_perf, c.low_ram, c.bytes), c.want)
            << "QX_PERF=" << c.qx_perf.value_or("(unset)") << " low=" << c.low_ram;
}

// Sets or unsets the two variables for one test and puts them back afterwards.
struct PerfEnv {
    // An empty optional means the variable was unset, which differs from set but empty. The values
    // are copied because a later setenv may invalidate the pointer getenv returned.
    std::optional<std::string> old_perf, old_low;
    PerfEnv() {
        if (const char* v = getenv("QX_PERF")) old_perf = v;
        if (const char* v = getenv("QX_LOW_RAM")) old_low = v;
    }
    // The environment belongs to the whole process, so values left behind would reach the tests
    // that run after this one.
    ~PerfEnv() {
        restore("QX_PERF", old_perf);
        restore("QX_LOW_RAM", old_low);
    }
    static void restore(const char* name, const std::optional<std::string>& v) {
        if (v)
            setenv(name, v->c_str(), 1);
        else
            unsetenv(name);
    }
};

// The steps build on each other: each one inherits what the previous ones left set, so their order
// matters.
TEST(PerfProfileDetect, ReadsTheEnvironment) {
    PerfEnv guard;
    unsetenv("QX_LOW_RAM");
    setenv("QX_PERF", "speed", 1);
    EXPECT_EQ(detect_perf_profile(), P::MaxSpeed);
    setenv("QX_PERF", "balanced", 1);
    setenv("QX_LOW_RAM", "1", 1);
    EXPECT_EQ(detect_perf_profile(), P::Balanced);
    unsetenv("QX_PERF");
    setenv("QX_LOW_RAM", "", 1);  // the empty value counts
    EXPECT_EQ(detect_perf_profile(), P::LowMemory);
    setenv("QX_PERF", "min\xff", 1);  // not Unicode: ignored
    EXPECT_EQ(detect_perf_profile(), P::LowMemory);
    setenv("QX_LOW_RAM", "\xff", 1);  // not Unicode: not set
    // With both values discarded the answer depends on the machine's memory, so it is compared
    // with the choice made from the same query, not with a fixed profile.
    EXPECT_EQ(detect_perf_profile(), choose_perf_profile(std::nullopt, false, physical_memory_bytes()));
}

// The byte limits are 64, 64, 16 and 4 MiB. MaxSpeed and Balanced share all four limits and differ
// only in their texts.
TEST(PerfProfileTable, LimitsAndTexts) {
    struct Row {
        P p;
        uint64_t steps, bytes, edit, macro;
        const char* name;
    } rows[] = {
        {P::MaxSpeed, 1000, 67108864, 500000, 1000000, "Max speed"},
        {P::Balanced, 1000, 67108864, 500000, 1000000, "Balanced"},
        {P::LowMemory, 100, 16777216, 150000, 400000, "Low memory"},
        {P::MinMemory, 25, 4194304, 100000, 100000, "Min memory"},
    };
    for (const Row& r : rows) {
        PerfLimits l = perf_limits(r.p);
        EXPECT_EQ(l.undo_steps, r.steps);
        EXPECT_EQ(l.undo_bytes, r.bytes);
        EXPECT_EQ(l.edit_cells, r.edit);
        EXPECT_EQ(l.macro_cells, r.macro);
        EXPECT_EQ(perf_profile_name(r.p), r.name);
    }
    // The texts are compared whole, and three of them quote the undo steps of the table above (25,
    // 100 and 1000), so a changed limit needs its text changed too.
    EXPECT_EQ(perf_profile_description(P::Balanced),
              "Parallel open; background tabs drop parsed-formula caches (rebuilt on demand). The default.");
    EXPECT_EQ(perf_profile_description(P::MinMemory),
              "Sequential open; background tabs shed all regenerable caches and redo history; undo capped at 25 "
              "steps; animations and edge smoothing off. Best for very old or small machines.");
    EXPECT_EQ(perf_profile_description(P::LowMemory),
              "Sequential open for a lower peak; background tabs also drop dependency graphs; undo capped at 100 "
              "steps; UI animations off.");
    EXPECT_EQ(perf_profile_description(P::MaxSpeed),
              "Parallel open; background tabs keep every cache hot; full 1000-step undo. Snappiest, uses the most "
              "memory.");
}
