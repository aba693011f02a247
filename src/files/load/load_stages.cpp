// load_stages.cpp: the stage record of a load and the per-thread clocks that fill it.
#include "files/load/load_stages.h"

#include <time.h>

// Charges each thread's CPU time to the stage it is working in. The outermost StageScope on a
// thread owns the clock, nested scopes push and pop frames on it, and the owner's destructor adds
// the totals to the shared record with atomic adds. The record must therefore outlive every scope
// that picked it up, even after asking has stopped.
static std::atomic<LoadStageTimes*> g_asked{nullptr};
thread_local StageClock* t_stage_clock = nullptr;
double g_stage_ns_per_tick = 0, g_stage_tick_cost = 0, g_stage_tick_cutoff = 0;

static uint64_t monotonic_now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

void load_stages_ask(LoadStageTimes* times) {
    // A nonzero rate marks the calibration as done, so later asks skip it.
    if (times && g_stage_ns_per_tick == 0) {
        // Two milliseconds of both clocks give the counter's rate well enough.
        const uint64_t n0 = monotonic_now_ns(), t0 = stage_ticks();
        uint64_t n1 = n0;
        while (n1 - n0 < 2000000) n1 = monotonic_now_ns();
        const uint64_t t1 = stage_ticks();
        // The fallback of 1.0 keeps the cutoff's division below finite if the counter did not
        // advance.
        g_stage_ns_per_tick = t1 > t0 ? (double)(n1 - n0) / (double)(t1 - t0) : 1.0;
        uint64_t least = UINT64_MAX;
        for (int i = 0; i < 1000; ++i) {
            const uint64_t a = stage_ticks(), b = stage_ticks();
            // The least of 1000 pairs drops those stretched by an interruption.
            if (b - a < least) least = b - a;
        }
        g_stage_tick_cost = (double)least / 2;  // one reading of the pair falls inside the interval
        g_stage_tick_cutoff = 20000.0 / g_stage_ns_per_tick;  // 20 µs
    }
    g_asked.store(times, std::memory_order_release);
}

const char* load_stage_name(LoadStage stage) {
    static const char* const names[LOAD_STAGE_COUNT] = {"inflate", "tokenise", "shared strings", "cells",
                                                        "storage", "styles",   "other",         "wait"};
    return stage < LOAD_STAGE_COUNT ? names[stage] : "?";
}

const char* stage_path_name(StagePath stage_path) { return stage_path == STAGE_PATH_LAYOUT ? "layout thread" : "values road"; }

uint64_t stage_cpu_ns() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

StageScope::StageScope(StagePath stage_path, LoadStage stage) {
    if (StageClock* c = t_stage_clock) {
        clock = c;
        stage_push(*c, stage_path, stage);
        return;
    }
    LoadStageTimes* sink = g_asked.load(std::memory_order_relaxed);
    if (!sink) return;
    owner = true;
    clock = &own;
    own.sink = sink;
    // The first frame is written directly because stage_push charges the frame beneath it, and
    // there is none yet.
    own.stack[0] = {stage_path, stage};
    own.depth = 1;
    own.last = stage_cpu_ns();
    t_stage_clock = &own;
}

StageScope::StageScope(LoadStage stage)
    : StageScope(t_stage_clock ? (StagePath)stage_path_of(*t_stage_clock) : STAGE_PATH_VALUES, stage) {}

StageScope::~StageScope() {
    if (!clock) return;
    if (!owner) {
        stage_pop(*clock);
        return;
    }
    // The clock lives inside this scope, so the thread must let go of it; its next scope starts a
    // clock of its own.
    t_stage_clock = nullptr;
    StageClock& c = own;
    stage_charge(c, stage_cpu_ns());
    // The tokeniser's sampled share moves out of the frames it ran in.
    for (int stage_path = 0; stage_path < STAGE_PATH_COUNT; ++stage_path) {
        uint64_t tokenise = 0;
        for (int s = 0; s < LOAD_STAGE_COUNT; ++s) {
            if (!c.tokenise_samples[stage_path][s]) continue;
            double mean = c.tokenise_sampled[stage_path][s] / (double)c.tokenise_samples[stage_path][s];
            // For example, 100 samples totalling 30000 ticks give a mean of 300; with 800 calls at
            // 0.5 ns per tick, 120000 ns move to the tokeniser.
            double from = mean * (double)c.tokenise_calls[stage_path][s] * g_stage_ns_per_tick;
            // Capped at what the frame was charged, since an estimate above it would wrap the
            // unsigned subtraction.
            uint64_t moved = from < (double)c.ticks[stage_path][s] ? (uint64_t)from : c.ticks[stage_path][s];
            c.ticks[stage_path][s] -= moved;
            tokenise += moved;
        }
        c.ticks[stage_path][LOAD_STAGE_TOKENISE] += tokenise;
    }
    for (int stage_path = 0; stage_path < STAGE_PATH_COUNT; ++stage_path) {
        // LOAD_STAGE_WAIT is the last stage, so this bound keeps blocked time out of the record.
        for (int s = 0; s < LOAD_STAGE_WAIT; ++s)
            if (c.ticks[stage_path][s]) c.sink->ns[stage_path][s].fetch_add(c.ticks[stage_path][s], std::memory_order_relaxed);
        if (c.inflated_bytes[stage_path]) c.sink->inflated_bytes[stage_path].fetch_add(c.inflated_bytes[stage_path], std::memory_order_relaxed);
    }
}
