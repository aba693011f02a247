// load_stages.cpp: the stage record of a load and the per-thread clocks that fill it.
#include "files/load_stages.h"

#include <time.h>

static std::atomic<LoadStageTimes*> g_asked{nullptr};
thread_local StageClock* t_stage_clock = nullptr;

void load_stages_ask(LoadStageTimes* times) { g_asked.store(times, std::memory_order_release); }
LoadStageTimes* load_stages_asked() { return g_asked.load(std::memory_order_acquire); }

const char* load_stage_name(LoadStage stage) {
    static const char* const names[LOAD_STAGE_COUNT] = {"inflate", "tokenise", "shared strings", "cells",
                                                        "storage", "styles",   "other",         "wait"};
    return stage < LOAD_STAGE_COUNT ? names[stage] : "?";
}

const char* load_road_name(LoadRoad road) { return road == LOAD_ROAD_LAYOUT ? "layout road" : "values road"; }

static uint64_t thread_cpu_ns() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

StageScope::StageScope(LoadRoad road, LoadStage stage) {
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
    own.start_cpu_ns = thread_cpu_ns();
    own.start_ticks = own.last = stage_ticks();
    t_stage_clock = &own;
}

StageScope::StageScope(LoadStage stage)
    : StageScope(t_stage_clock ? (LoadRoad)stage_road(*t_stage_clock) : LOAD_ROAD_VALUES, stage) {}

StageScope::~StageScope() {
    if (!clock) return;
    if (!owner) {
        stage_pop(*clock);
        return;
    }
    t_stage_clock = nullptr;
    StageClock& c = own;
    const uint64_t now = stage_ticks();
    stage_charge(c, now);
    const uint64_t cpu = thread_cpu_ns() - c.start_cpu_ns;
    uint64_t waited = 0;
    for (int road = 0; road < LOAD_ROAD_COUNT; ++road) waited += c.ticks[road][LOAD_STAGE_WAIT];
    const uint64_t busy = now - c.start_ticks > waited ? now - c.start_ticks - waited : 1;
    // The tokeniser's sampled share moves out of the frames it ran in.
    for (int road = 0; road < LOAD_ROAD_COUNT; ++road) {
        uint64_t tokenise = 0;
        for (int s = 0; s < LOAD_STAGE_COUNT; ++s) {
            uint64_t moved = c.tokenise_from[road][s] < c.ticks[road][s] ? c.tokenise_from[road][s] : c.ticks[road][s];
            c.ticks[road][s] -= moved;
            tokenise += moved;
        }
        c.ticks[road][LOAD_STAGE_TOKENISE] += tokenise;
    }
    // Ticks are wall time on this thread; scaled to its CPU time, a thread that waited
    // for the processor does not count the wait. Blocked time is left out whole.
    const double scale = (double)cpu / (double)busy;
    for (int road = 0; road < LOAD_ROAD_COUNT; ++road) {
        for (int s = 0; s < LOAD_STAGE_WAIT; ++s)
            if (c.ticks[road][s])
                c.sink->ns[road][s].fetch_add((uint64_t)((double)c.ticks[road][s] * scale), std::memory_order_relaxed);
        if (c.inflated_bytes[road]) c.sink->inflated_bytes[road].fetch_add(c.inflated_bytes[road], std::memory_order_relaxed);
    }
}
