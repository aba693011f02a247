// load_stages.cpp: the stage record of a load and the per-thread clocks that fill it.
#include "files/load_stages.h"

#include <time.h>

// Measures how the CPU time of a load's threads divides among roads and stages. The outermost
// StageScope on a thread owns a clock, scopes inside it push and pop stages on that clock, and
// when the owner ends it adds the totals to the LoadStageTimes asked for. A scope opened with no
// clock and no request does nothing, so load_stages_ask has to come first. The times object has to
// outlive each scope that took it as its sink.
static std::atomic<LoadStageTimes*> g_asked{nullptr};
thread_local StageClock* t_stage_clock = nullptr;
double g_stage_ns_per_tick = 0, g_stage_tick_cost = 0, g_stage_tick_cutoff = 0;

static uint64_t monotonic_now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

void load_stages_ask(LoadStageTimes* times) {
    if (times && g_stage_ns_per_tick == 0) {
        // Two milliseconds of both clocks give the counter's rate well enough.
        const uint64_t n0 = monotonic_now_ns(), t0 = stage_ticks();
        uint64_t n1 = n0;
        while (n1 - n0 < 2000000) n1 = monotonic_now_ns();
        const uint64_t t1 = stage_ticks();
        // The fallback of 1.0 keeps the rate above zero: it is a divisor below, and zero would
        // mean not yet measured.
        g_stage_ns_per_tick = t1 > t0 ? (double)(n1 - n0) / (double)(t1 - t0) : 1.0;
        uint64_t least = UINT64_MAX;
        // The smallest of 1000 gaps is kept, as an interruption can only make a gap longer.
        for (int i = 0; i < 1000; ++i) {
            const uint64_t a = stage_ticks(), b = stage_ticks();
            if (b - a < least) least = b - a;
        }
        g_stage_tick_cost = (double)least / 2;  // one reading of the pair falls inside the interval
        // At 0.5 ns per tick this gives 40000 ticks.
        g_stage_tick_cutoff = 20000.0 / g_stage_ns_per_tick;  // 20 µs
    }
    g_asked.store(times, std::memory_order_release);
}
LoadStageTimes* load_stages_asked() { return g_asked.load(std::memory_order_acquire); }

const char* load_stage_name(LoadStage stage) {
    static const char* const names[LOAD_STAGE_COUNT] = {"inflate", "tokenise", "shared strings", "cells",
                                                        "storage", "styles",   "other",         "wait"};
    return stage < LOAD_STAGE_COUNT ? names[stage] : "?";
}

const char* load_road_name(LoadRoad road) { return road == LOAD_ROAD_LAYOUT ? "layout road" : "values road"; }

uint64_t stage_cpu_ns() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

StageScope::StageScope(LoadRoad road, LoadStage stage) {
    // Only the outermost scope of a thread reads g_asked; inner ones follow its clock, so a
    // request changed meanwhile does not split a thread's record.
    if (StageClock* c = t_stage_clock) {
        clock = c;
        stage_push(*c, road, stage);
        return;
    }
    LoadStageTimes* sink = g_asked.load(std::memory_order_relaxed);
    if (!sink) return;
    owner = true;
    clock = &own;
    own.sink = sink;
    own.stack[0] = {road, stage};
    own.depth = 1;
    own.last = stage_cpu_ns();
    t_stage_clock = &own;
}

// Takes the road of the scope around it, or the values road when it is the outermost.
StageScope::StageScope(LoadStage stage)
    : StageScope(t_stage_clock ? (LoadRoad)stage_road(*t_stage_clock) : LOAD_ROAD_VALUES, stage) {}

StageScope::~StageScope() {
    if (!clock) return;
    if (!owner) {
        stage_pop(*clock);
        return;
    }
    // Cleared first, since the clock lives inside this scope and is about to go.
    t_stage_clock = nullptr;
    StageClock& c = own;
    stage_charge(c, stage_cpu_ns());
    // The tokeniser's sampled share moves out of the frames it ran in.
    for (int road = 0; road < LOAD_ROAD_COUNT; ++road) {
        uint64_t tokenise = 0;
        for (int s = 0; s < LOAD_STAGE_COUNT; ++s) {
            if (!c.tokenise_samples[road][s]) continue;
            double mean = c.tokenise_sampled[road][s] / (double)c.tokenise_samples[road][s];
            double from = mean * (double)c.tokenise_calls[road][s] * g_stage_ns_per_tick;
            // The mean of the sampled calls stands for all calls: 10 samples of 500 ticks in
            // total, 1000 calls and 0.5 ns per tick give 25000 ns. The cap keeps the unsigned
            // subtraction from wrapping: a frame with 20000 ns gives up just those.
            uint64_t moved = from < (double)c.ticks[road][s] ? (uint64_t)from : c.ticks[road][s];
            c.ticks[road][s] -= moved;
            tokenise += moved;
        }
        c.ticks[road][LOAD_STAGE_TOKENISE] += tokenise;
    }
    for (int road = 0; road < LOAD_ROAD_COUNT; ++road) {
        // The loop ends before the wait stage, so waiting is left out of the totals.
        for (int s = 0; s < LOAD_STAGE_WAIT; ++s)
            if (c.ticks[road][s]) c.sink->ns[road][s].fetch_add(c.ticks[road][s], std::memory_order_relaxed);
        if (c.inflated_bytes[road]) c.sink->inflated_bytes[road].fetch_add(c.inflated_bytes[road], std::memory_order_relaxed);
    }
}
