// background_open.cpp: the thread of a background open and the hand-over of its content.
#include "files/background_open.h"

#include <pthread.h>

#include <exception>
#include <new>

#include "platform/clock.h"

// Loads a workbook on a worker thread and hands it to the tab on the caller's thread. Starting
// builds a record with its own workbook; the worker fills that, then sets `done`; taking polls the
// flag, joins and moves the content over.
static void read_on_thread(BackgroundOpen& open) {
    pthread_setname_np(pthread_self(), "qx-open");
    // An exception escaping the thread would end the program.
    try {
        read_file_content(*open.read, open.path, &open.progress);
    } catch (const std::bad_alloc&) {
        open.read->error_notice = "Failed to open workbook: out of memory";
    } catch (const std::exception& e) {
        open.read->error_notice = std::string("Failed to open workbook: ") + e.what();
    } catch (...) {
        open.read->error_notice = "Failed to open workbook: the load stopped";
    }
    load_progress_enter(&open.progress, LOAD_STEP_DONE);
    // Pairs with the acquire load in take_background_open, which makes the filled workbook visible
    // there; set before the repaint request so that the new frame finds it.
    open.done.store(true, std::memory_order_release);
    request_repaint(open.wake);
}

void start_background_open(Workbook& wb, const std::filesystem::path& path, RepaintHandle wake) {
    wb.background_open.reset();  // joins a thread still running
    auto open = std::make_shared<BackgroundOpen>();
    open->path = path;
    open->started_ns = monotonic_ns();
    open->wake = std::move(wake);
    open->read = std::make_unique<Workbook>();
    open->read->perf_profile = wb.perf_profile;
    open->read->first_row_is_header = wb.first_row_is_header;
    open->read->cell_limit = wb.cell_limit;
    // A plain pointer: a shared one would let the thread own the record that joins it.
    BackgroundOpen* record = open.get();
    open->thread = std::jthread([record] { read_on_thread(*record); });
    wb.background_open = std::move(open);
}

bool take_background_open(Workbook& wb, const OpenOptions& options) {
    if (!wb.background_open) return true;
    BackgroundOpen& open = *wb.background_open;
    if (!open.done.load(std::memory_order_acquire)) return false;
    open.thread.join();
    // Keeps the record, and so `open`, alive while `wb` is overwritten.
    std::shared_ptr<BackgroundOpen> keep = std::move(wb.background_open);
    move_file_content(wb, std::move(*open.read));
    finish_file_open(wb, open.path, options);
    return true;
}
