// load_progress.h: how far a load has come, written by the threads that load and read by
// the window that shows it.
//
// Index:
//   LoadStep, load_step_text
//   LoadProgress, load_progress_view   the record (one atomic word) and what it holds
//   load_progress_enter, load_progress_part_done   what the loader calls (null does nothing)
//   load_progress_percent     0 to 100 over the whole load
//   LoadStopped, load_progress_stop_requested, load_progress_check_stop,
//   load_progress_stop_token   a load asked to stop
//
// A load passes its steps in order; a step of several parts (the sheets of a book, the
// runs of one sheet's rows) counts them as they end, so the percentage moves inside it.
#pragma once
#include <atomic>
#include <cstdint>
#include <exception>
#include <stop_token>

enum LoadStep : uint8_t {
    LOAD_STEP_OPENING = 0,  // the package, its workbook part and shared strings
    LOAD_STEP_CELLS,        // the sheets' cells
    LOAD_STEP_FORMULAS,     // formula texts read beside the cells, merged in
    LOAD_STEP_LAYOUT,       // formats, sizes, merges and charts
    LOAD_STEP_DONE,
    LOAD_STEP_COUNT
};

// "opening", "reading cells", "reading formulas", "reading layout", "done".
const char* load_step_text(LoadStep step);

// One word, so that a reader never sees a step with another step's parts: the step in
// the top 8 bits, the parts announced in the next 28, those ended in the low 28.
struct LoadProgress {
    std::atomic<uint64_t> state{0};
    // Set by the load's owner before the load starts; once a stop is requested the load
    // ends at its next check, as a failed one (LoadStopped).
    std::stop_token stop;
};

struct LoadProgressView {
    LoadStep step = LOAD_STEP_OPENING;
    uint32_t parts_done = 0, parts_total = 0;  // total 0: the step is not cut into parts
};
LoadProgressView load_progress_view(const LoadProgress& progress);

// Enters `step` with `parts` parts to count (again: the count starts over); an earlier
// step than the current one is ignored.
void load_progress_enter(LoadProgress* progress, LoadStep step, uint32_t parts = 0);
// One more part of the current step has ended.
void load_progress_part_done(LoadProgress* progress);
// The share of the whole load done, 0 to 100: each step has a fixed span, and the parts
// counted so far fill their step's span in proportion.
uint32_t load_progress_percent(const LoadProgress& progress);

// What a load asked to stop throws at a check; the read is given up.
inline constexpr const char* LOAD_STOPPED_TEXT = "the load was stopped";  // also what a stopped reader fails with
struct LoadStopped : std::exception {
    const char* what() const noexcept override { return LOAD_STOPPED_TEXT; }
};
// Whether the load's owner asked it to stop (never with no record). Any thread of the load
// may ask; its helper threads end their part early and leave the throw to the load's thread.
bool load_progress_stop_requested(const LoadProgress* progress);
// On the load's own thread, between its steps and parts: throws LoadStopped once a stop
// was asked for.
void load_progress_check_stop(const LoadProgress* progress);
// The stop the load's readers and threads check inside a sheet's read (none without a record).
std::stop_token load_progress_stop_token(const LoadProgress* progress);
