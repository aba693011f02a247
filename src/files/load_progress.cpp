// load_progress.cpp: the steps' texts and spans, and the counting.
#include "files/load_progress.h"

// Turns the state of a load into a step text and a percentage. A load enters its steps in rising
// order, each with its number of parts; finished parts move the percentage through that step's
// span. The counters are atomic, so parts can be counted on several threads while another asks for
// the percentage.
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

void load_progress_enter(LoadProgress* progress, LoadStep step, uint32_t parts) {
    // A step below the current one is ignored; entering the same step again starts its count anew.
    if (!progress || step < progress->step.load(std::memory_order_relaxed)) return;
    progress->parts_total.store(0, std::memory_order_relaxed);
    progress->parts_done.store(0, std::memory_order_relaxed);
    progress->step.store(step, std::memory_order_relaxed);
    progress->parts_total.store(parts, std::memory_order_relaxed);
}

void load_progress_part_done(LoadProgress* progress) {
    if (progress) progress->parts_done.fetch_add(1, std::memory_order_relaxed);
}

uint32_t load_progress_percent(const LoadProgress& progress) {
    uint8_t step = progress.step.load(std::memory_order_relaxed);
    if (step >= LOAD_STEP_DONE) return 100;
    // Reading `step + 1` stays inside the table because the last step has returned above.
    uint32_t start = STEP_START[step], span = STEP_START[step + 1] - start;
    uint32_t total = progress.parts_total.load(std::memory_order_relaxed);
    uint32_t done = progress.parts_done.load(std::memory_order_relaxed);
    if (total == 0) return start;
    if (done > total) done = total;
    // In the span from 5 to 80, 3 of 10 parts give 5 + 75 * 3 / 10 = 27, rounded down. The 64-bit
    // product cannot overflow.
    return start + (uint32_t)((uint64_t)span * done / total);
}
