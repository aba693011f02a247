// load_stages.h: where a workbook load spends its time, per path and stage, when asked.
//
// Usage (a benchmark):
//   LoadStageTimes t;
//   load_stages_ask(&t);  open_file(wb, path);  load_stages_ask(nullptr);
//   t.ns[STAGE_PATH_VALUES][LOAD_STAGE_INFLATE] ...   // thread time summed over threads
//
// Readers open a StageScope for the work they do; inflating (zip_stream_read) and
// tokenising (xml_next) charge themselves to their own stages from inside whatever
// scope is open. Time is the thread's CPU time and exclusive: a stage's figure leaves
// out the stages opened inside it. Tokenising is too fine-grained for the CPU clock:
// every 8th call is timed by the cycle counter, and their mean stands for every call.
// When nobody asked, a scope costs one atomic load and the tokeniser one branch on a
// field of its reader; nothing is timed.
//
// Index:
//   StagePath, LoadStage, LoadStageTimes, load_stages_ask, load_stage_name
//   StageClock, t_stage_clock, stage_ticks, stage_cpu_ns, stage_push, stage_pop
//   StageScope
#pragma once
#include <atomic>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

enum StagePath : uint8_t { STAGE_PATH_VALUES = 0, STAGE_PATH_LAYOUT = 1, STAGE_PATH_COUNT };

// Values road: Cells reads cell elements into ranges, Storage turns ranges into sheet
// grids and formula maps. Layout path: Cells reads the per-cell styles, columns, rows
// and merges of a sheet, Storage merges and applies them to the workbook.
enum LoadStage : uint8_t {
    LOAD_STAGE_INFLATE = 0,
    LOAD_STAGE_TOKENISE,
    LOAD_STAGE_SHARED_STRINGS,
    LOAD_STAGE_CELLS,
    LOAD_STAGE_STORAGE,
    LOAD_STAGE_STYLES,
    LOAD_STAGE_OTHER,  // opening the package, the workbook part, charts
    LOAD_STAGE_WAIT,   // blocked on other threads: left out of the figures
    LOAD_STAGE_COUNT
};

struct LoadStageTimes {
    std::atomic<uint64_t> ns[STAGE_PATH_COUNT][LOAD_STAGE_COUNT] = {};
    std::atomic<uint64_t> inflated_bytes[STAGE_PATH_COUNT] = {};
};

// Starts (or with nullptr stops) filling `times`; loads running meanwhile add to it.
void load_stages_ask(LoadStageTimes* times);
// "inflate", "tokenise", "shared strings", "cells", "storage", "styles", "other", "wait".
const char* load_stage_name(LoadStage stage);
const char* stage_path_name(StagePath stage_path);

// The cycle counter, nanoseconds per count, what reading it twice costs, and the
// longest plausible tokeniser call (longer ones were preempted): measured when
// stages are first asked for.
extern double g_stage_ns_per_tick, g_stage_tick_cost, g_stage_tick_cutoff;
inline uint64_t stage_ticks() {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return (uint64_t)__builtin_readcyclecounter();
#endif
}

// This thread's CPU time.
uint64_t stage_cpu_ns();

// One thread's accounts (CPU nanoseconds) while it works inside a StageScope.
struct StageClock {
    LoadStageTimes* sink = nullptr;
    struct Frame { uint8_t stage_path, stage; };
    Frame stack[16];
    int depth = 0;
    uint64_t last = 0;
    uint64_t ticks[STAGE_PATH_COUNT][LOAD_STAGE_COUNT] = {};
    uint64_t inflate_ns = 0;        // running total, so the tokeniser can leave refills out
    uint64_t inflated_bytes[STAGE_PATH_COUNT] = {};
    // The tokeniser's calls in each frame, and the time (counter units) of those timed.
    uint64_t tokenise_calls[STAGE_PATH_COUNT][LOAD_STAGE_COUNT] = {};
    uint64_t tokenise_samples[STAGE_PATH_COUNT][LOAD_STAGE_COUNT] = {};
    double tokenise_sampled[STAGE_PATH_COUNT][LOAD_STAGE_COUNT] = {};
};

extern thread_local StageClock* t_stage_clock;

inline void stage_charge(StageClock& c, uint64_t now) {
    const StageClock::Frame& f = c.stack[c.depth - 1];
    c.ticks[f.stage_path][f.stage] += now - c.last;
    c.last = now;
}
inline void stage_push(StageClock& c, uint8_t stage_path, uint8_t stage) {
    stage_charge(c, stage_cpu_ns());
    if (c.depth < 16) c.stack[c.depth] = {stage_path, stage};
    else c.stack[15] = {stage_path, stage};  // deeper than any reader nests: folded into the top
    if (c.depth < 16) ++c.depth;
}
inline void stage_push(StageClock& c, uint8_t stage) { stage_push(c, c.stack[c.depth - 1].stage_path, stage); }
inline uint8_t stage_path_of(const StageClock& c) { return c.stack[c.depth - 1].stage_path; }
inline void stage_pop(StageClock& c) {
    uint64_t now = stage_cpu_ns();
    const StageClock::Frame& f = c.stack[c.depth - 1];
    if (f.stage == LOAD_STAGE_INFLATE) c.inflate_ns += now - c.last;
    stage_charge(c, now);
    if (c.depth > 1) --c.depth;
}

// Opens a stage on this thread for the scope's life: the first scope of a thread
// owns its clock and hands the figures to the record when it closes.
struct StageScope {
    StageClock own;
    StageClock* clock = nullptr;
    bool owner = false;
    StageScope(StagePath stage_path, LoadStage stage);
    explicit StageScope(LoadStage stage);  // on the path of the enclosing scope (Values without one)
    ~StageScope();
    StageScope(const StageScope&) = delete;
    StageScope& operator=(const StageScope&) = delete;
};
