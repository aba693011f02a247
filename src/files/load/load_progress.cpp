// load_progress.cpp: the steps' texts and spans, the counting, and the stop checks.
#include "files/load/load_progress.h"

#include <algorithm>

// Loader threads publish their step and part counts into one atomic word, and the display side
// unpacks it into a view or a percentage. Relaxed ordering is enough because the word carries the
// whole state and guards no other data. Stop requests take a separate way, through the record's
// stop token.
const char* load_step_text(LoadStep step) {
    switch (step) {
        case LOAD_STEP_OPENING: return "opening";
        case LOAD_STEP_CELLS: return "reading cells";
        case LOAD_STEP_FORMULAS: return "reading formulas";
        case LOAD_STEP_LAYOUT: return "reading layout";
        case LOAD_STEP_DONE:
        case LOAD_STEP_COUNT: break;
    }
    return "done";
}

// Where each step starts, in percent; the cells take most of a load.
static const uint32_t STEP_START[LOAD_STEP_COUNT] = {0, 5, 80, 85, 100};

static constexpr uint64_t PART_BITS = 28, PART_MASK = (uint64_t(1) << PART_BITS) - 1;

// Bits above 28 are cut off by the masks, so load_progress_enter clamps its count first instead of
// letting a huge one wrap to a small one.
static uint64_t pack(uint8_t step, uint64_t total, uint64_t done) {
    return uint64_t(step) << (2 * PART_BITS) | (total & PART_MASK) << PART_BITS | (done & PART_MASK);
}

LoadProgressView load_progress_view(const LoadProgress& progress) {
    uint64_t s = progress.state.load(std::memory_order_relaxed);
    LoadProgressView v;
    uint8_t step = uint8_t(s >> (2 * PART_BITS));
    v.step = step < LOAD_STEP_COUNT ? (LoadStep)step : LOAD_STEP_DONE;
    v.parts_total = uint32_t((s >> PART_BITS) & PART_MASK);
    v.parts_done = uint32_t(s & PART_MASK);
    return v;
}

void load_progress_enter(LoadProgress* progress, LoadStep step, uint32_t parts) {
    if (!progress) return;
    uint64_t now = progress->state.load(std::memory_order_relaxed);
    for (;;) {
        // An equal step passes and restarts its count. A failed exchange reloads `now`, so this
        // test runs again against whatever another thread has just entered.
        if (step < uint8_t(now >> (2 * PART_BITS))) return;
        if (progress->state.compare_exchange_weak(now, pack(step, std::min<uint64_t>(parts, PART_MASK), 0),
                                                  std::memory_order_relaxed))
            return;
    }
}

void load_progress_part_done(LoadProgress* progress) {
    if (!progress) return;
    uint64_t now = progress->state.load(std::memory_order_relaxed);
    // The count stops at its field's top rather than run into the parts announced.
    while ((now & PART_MASK) != PART_MASK &&
           !progress->state.compare_exchange_weak(now, now + 1, std::memory_order_relaxed)) {
    }
}

uint32_t load_progress_percent(const LoadProgress& progress) {
    LoadProgressView v = load_progress_view(progress);
    // Returning here also keeps the `step + 1` lookup below inside STEP_START.
    if (v.step >= LOAD_STEP_DONE) return 100;
    uint32_t start = STEP_START[v.step], span = STEP_START[v.step + 1] - start;
    if (v.parts_total == 0) return start;
    uint32_t done = v.parts_done > v.parts_total ? v.parts_total : v.parts_done;
    // With 3 of 10 parts of the cells step: 5 + 75 * 3 / 10 = 27, rounded down. The product can
    // pass 32 bits with a full part count, hence the 64-bit span.
    return start + (uint32_t)((uint64_t)span * done / v.parts_total);
}

bool load_progress_stop_requested(const LoadProgress* progress) {
    return progress && progress->stop.stop_requested();
}

void load_progress_check_stop(const LoadProgress* progress) {
    if (load_progress_stop_requested(progress)) throw LoadStopped{};
}

std::stop_token load_progress_stop_token(const LoadProgress* progress) {
    return progress ? progress->stop : std::stop_token{};
}
