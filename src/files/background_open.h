// background_open.h: a file opened on a thread of its own while the window goes on
// drawing frames.
//
// Index:
//   BackgroundOpen            the load's record: its progress, its own Workbook, the thread
//   start_background_open     starts the thread for a tab
//   take_background_open      once the thread has ended: the content into the tab
//
// The thread reads the file into a Workbook record of its own (read_file_content) and
// never touches the tab's; the window reads only the progress, made of atomics, until
// the thread says it is done. Then, on the window's thread, the content is moved into the
// tab and the open finished as open_file finishes it, so every later step (results
// computed, the cursor placed) runs where it always ran.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <thread>

#include "files/load_progress.h"
#include "files/open_file.h"
#include "model/workbook.h"
#include "platform/repaint_request.h"

struct BackgroundOpen {
    std::filesystem::path path;
    uint64_t started_ns = 0;  // monotonic clock
    LoadProgress progress;
    std::atomic<bool> done{false};
    std::unique_ptr<Workbook> read;  // the thread's until `done`
    RepaintHandle wake;             // asked for a frame once the thread is done
    std::jthread thread;            // last: joined before the rest goes
};

// Starts reading `path` on a thread for `wb`, which shows it while the thread runs
// (wb.background_open). The record the thread fills takes `wb`'s profile, header flag
// and cell limit. An open already running for `wb` is waited for and dropped first.
void start_background_open(Workbook& wb, const std::filesystem::path& path, RepaintHandle wake);

// False while the thread runs. Once it is done: joins it, moves what it read into `wb`
// as open_file would have written it, finishes the open with `options`, drops the record
// and returns true.
bool take_background_open(Workbook& wb, const OpenOptions& options = OpenOptions{});
