// background_open.cpp: the thread of a background open and the hand-over of its content.
//
// Index:
//   read_on_thread          the thread's body: the read and its results, then done and a
//                           frame asked for
//   start_open_on_thread, background_open_fits, start_background_open
//   take_background_open, stop_background_open
#include "files/load/background_open.h"

#include <pthread.h>

#include <exception>
#include <new>
#include <system_error>

#include "platform/clock.h"

// A read that stopped part way gives the tab nothing but the notice: without a path the
// hand-over leaves the tab's sheets as they were.
static void stopped(Workbook& read, std::string notice) {
    read.path.reset();
    read.error_notice = std::move(notice);
}

static void read_on_thread(BackgroundOpen& open, std::stop_token stop) {
    pthread_setname_np(pthread_self(), "qx-open");
    open.progress.stop = std::move(stop);
    try {
        read_file_content(*open.read, open.path, &open.progress);
        load_progress_check_stop(&open.progress);
        open.computed_every_formula =
            compute_file_results(*open.read, open.path, OpenOptions{.progress = &open.progress});
    } catch (const LoadStopped& e) {
        stopped(*open.read, std::string("Failed to open workbook: ") + e.what());
    } catch (const std::bad_alloc&) {
        stopped(*open.read, "Failed to open workbook: out of memory");
    } catch (const std::exception& e) {
        stopped(*open.read, std::string("Failed to open workbook: ") + e.what());
    } catch (...) {
        stopped(*open.read, "Failed to open workbook: the load stopped");
    }
    load_progress_enter(&open.progress, LOAD_STEP_DONE);
    open.done.store(true, std::memory_order_release);
    request_repaint(open.wake);
}

std::shared_ptr<BackgroundOpen> start_open_on_thread(const std::filesystem::path& path, PerfProfile profile,
                                                     bool first_row_is_header, uint64_t cell_limit, RepaintHandle wake,
                                                     const EngineOptions& engine,
                                                     std::shared_ptr<BloombergClient> market_data) {
    auto open = std::make_shared<BackgroundOpen>();
    open->path = path;
    open->profile = profile;
    open->first_row_is_header = first_row_is_header;
    open->cell_limit = cell_limit;
    open->started_ns = monotonic_ns();
    open->wake = std::move(wake);
    open->read = std::make_unique<Workbook>();
    open->read->perf_profile = profile;
    open->read->first_row_is_header = first_row_is_header;
    open->read->cell_limit = cell_limit;
    open->read->engine = engine;
    open->read->bloomberg_client = std::move(market_data);
    BackgroundOpen* record = open.get();
    try {
        open->thread = std::jthread([record](std::stop_token stop) { read_on_thread(*record, std::move(stop)); });
    } catch (const std::system_error&) {
        return nullptr;
    }
    return open;
}

bool background_open_fits(const BackgroundOpen& open, const Workbook& wb, const std::filesystem::path& path) {
    return open.path == path && open.profile == wb.perf_profile && open.first_row_is_header == wb.first_row_is_header &&
           open.cell_limit == wb.cell_limit;
}

void start_background_open(Workbook& wb, const std::filesystem::path& path, RepaintHandle wake) {
    wb.background_open.reset();  // stops and joins a thread still running
    wb.background_open = start_open_on_thread(path, wb.perf_profile, wb.first_row_is_header, wb.cell_limit,
                                              std::move(wake), wb.engine, wb.bloomberg_client);
    if (!wb.background_open) open_file(wb, path);  // no thread to be had: read here, as without a window
}

bool take_background_open(Workbook& wb) {
    if (!wb.background_open) return true;
    BackgroundOpen& open = *wb.background_open;
    if (!open.done.load(std::memory_order_acquire)) return false;
    if (open.thread.joinable()) open.thread.join();
    std::shared_ptr<BackgroundOpen> keep = std::move(wb.background_open);
    const bool taken = open.read->path.has_value();
    move_file_content(wb, std::move(*open.read));
    if (taken && open.computed_every_formula) wb.recalculation_pending = false;
    place_file_cursor(wb);
    return true;
}

void stop_background_open(BackgroundOpen& open) { open.thread.request_stop(); }
