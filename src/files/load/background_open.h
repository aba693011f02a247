// background_open.h: a file opened on a thread of its own while the window goes on
// drawing frames.
//
// Index:
//   BackgroundOpen            the load's record: its progress, its own Workbook, the thread
//   background_open_shows_progress   after half a second
//   start_open_on_thread, background_open_fits   an open started before its tab
//   start_background_open     starts the thread for a tab
//   take_background_open      once the thread has ended: the content into the tab
//   stop_background_open      asks the thread to stop
//
// The thread reads the file into a Workbook record of its own (read_file_content), then
// computes there the results the file did not store (compute_file_results), and never
// touches the tab's; the window reads only the progress, made of atomics, until the
// thread says it is done. Then, on the window's thread, the content is moved into the tab
// and the cursor placed, so the first frame after the hand-over shows every result.
// Dropping the record asks the thread to stop and waits for it: the load ends at its next
// check (load_progress.h), giving the tab nothing.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <thread>

#include "files/load/load_progress.h"
#include "files/load/open_file.h"
#include "model/workbook.h"
#include "platform/repaint_request.h"

struct BackgroundOpen {
    std::filesystem::path path;
    // What the thread's record was given, for the window to read.
    PerfProfile profile = PerfProfile::Balanced;
    bool first_row_is_header = false;
    uint64_t cell_limit = 0;
    uint64_t started_ns = 0;  // monotonic clock
    LoadProgress progress;
    std::atomic<bool> done{false};
    std::unique_ptr<Workbook> read;  // the thread's until `done`
    bool computed_every_formula = false;  // the thread's until `done`: a full calculation on load
    RepaintHandle wake;             // asked for a frame once the thread is done
    std::jthread thread;            // last: joined before the rest goes
};

// A load shows its progress once it has run this long: shorter ones would only flicker.
inline constexpr uint64_t BACKGROUND_OPEN_PROGRESS_AFTER_NS = 500'000'000;
// Whether the window shows the open's progress at `now_ns` (monotonic clock).
inline bool background_open_shows_progress(const BackgroundOpen& open, uint64_t now_ns) {
    return now_ns - open.started_ns >= BACKGROUND_OPEN_PROGRESS_AFTER_NS;
}

// Starts reading `path` on a thread into a record with this profile, header flag and
// cell limit; none when no thread could be started. The program's start begins its
// first file so, before the window exists. The results are computed with `engine` and
// `market_data` (none: market-data functions give "#N/A", as in a tab without a client).
std::shared_ptr<BackgroundOpen> start_open_on_thread(const std::filesystem::path& path, PerfProfile profile,
                                                     bool first_row_is_header, uint64_t cell_limit, RepaintHandle wake,
                                                     const EngineOptions& engine = EngineOptions{},
                                                     std::shared_ptr<BloombergClient> market_data = nullptr);
// Whether the open reads `path` as `wb` would read it (the same settings).
bool background_open_fits(const BackgroundOpen& open, const Workbook& wb, const std::filesystem::path& path);

// Starts reading `path` on a thread for `wb`, which shows it while the thread runs
// (wb.background_open). The record the thread fills takes `wb`'s profile, header flag,
// cell limit, engine options and market-data client. An open already running for `wb`
// is stopped and dropped first.
void start_background_open(Workbook& wb, const std::filesystem::path& path, RepaintHandle wake);

// False while the thread runs. Once it is done: joins it, moves what it read and computed
// into `wb` as open_file would have written it, places the cursor, drops the record and
// returns true.
bool take_background_open(Workbook& wb);

// Asks the thread to stop without waiting for it; `done` comes once it has.
void stop_background_open(BackgroundOpen& open);
