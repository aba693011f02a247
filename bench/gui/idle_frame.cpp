// Idle frames of the real window with one loaded workbook (20,000 rows of a
// .csv, or a sheet of long, wrapped and rich-text cells): time per frame and
// allocations per frame after warm-up, counted three ways: inside the
// application's frame (update_app_frame), through ImGui's allocator over the
// whole frame, and every malloc of the process over the whole frame (GLFW, X11
// and the GL driver included). The target is no allocation by our code or by
// ImGui in an idle frame.
//
// Needs a display: without DISPLAY it starts a private Xvfb.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "app/gui/app_frame.h"
#include "platform/gui/gui_window.h"
#include "support/gui/xvfb_kit.h"
#include "support/test_support.h"
#include "text_sheet.h"

// ---- Counting every allocation of the process --------------------------------------

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);

static std::atomic<uint64_t> g_mallocs{0};

extern "C" void* malloc(size_t n) {
    g_mallocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t a, size_t b) {
    g_mallocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(a, b);
}
extern "C" void* realloc(void* p, size_t n) {
    g_mallocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
extern "C" void free(void* p) { __libc_free(p); }

static uint64_t g_imgui_allocs = 0;
static void* imgui_alloc(size_t n, void*) {
    g_imgui_allocs++;
    return __libc_malloc(n);
}
static void imgui_free(void* p, void*) { __libc_free(p); }

// ---- The benchmark ------------------------------------------------------------------

// One private server for every run of the benchmark, when there is no display.
static bool have_display() {
    static XvfbServer server;
    static bool ok = getenv("DISPLAY") || (server.start() && setenv("DISPLAY", server.display.c_str(), 1) == 0);
    return ok;
}

// `file` is opened at start-up when given; `make` then fills the active workbook.
static void run_idle(benchmark::State& state, const std::filesystem::path& file, void (*make)(Workbook&)) {
    if (!have_display()) {
        state.SkipWithError("no display and no Xvfb");
        return;
    }
    ImGui::SetAllocatorFunctions(imgui_alloc, imgui_free);
    std::unique_ptr<App> app;
    uint64_t app_allocs = 0;
    GuiWindowApp callbacks;
    callbacks.start = [&](GuiHost& host) {
        StartupOptions o;
        if (!file.empty()) o.file_args = {file.string()};
        app = create_app(host, std::move(o));
        if (make) make(*app->workbooks[app->active_tab]);
        return true;
    };
    callbacks.frame = [&](GuiHost& host) {
        uint64_t before = g_mallocs.load();
        update_app_frame(*app, host);
        app_allocs += g_mallocs.load() - before;
    };
    callbacks.stop = [&](GuiHost&) { app.reset(); };
    GuiWindowOptions options;
    options.title = "Tessarolune";
    options.app_name = "Tessarolune";
    options.width = 1100;
    options.height = 700;
    GuiWindow* window = nullptr;
    if (std::optional<std::string> failure = gui_open_window(options, callbacks, window)) {
        state.SkipWithError(failure->c_str());
        return;
    }
    for (int i = 0; i < 120; i++) gui_window_frame(*window);  // warm-up
    app_allocs = 0;
    g_imgui_allocs = 0;
    uint64_t all_before = g_mallocs.load();
    uint64_t frames = 0;
    for (auto _ : state) {
        gui_window_frame(*window);
        frames++;
    }
    uint64_t all = g_mallocs.load() - all_before;
    gui_close_window(window);
    state.counters["app_allocs_per_frame"] = (double)app_allocs / (double)frames;
    state.counters["imgui_allocs_per_frame"] = (double)g_imgui_allocs / (double)frames;
    state.counters["all_allocs_per_frame"] = (double)all / (double)frames;
}

static void BM_IdleFrame(benchmark::State& state) {
    TempDir dir;
    {
        std::ofstream csv(dir.path / "model.csv");
        for (int r = 0; r < 20000; r++) {
            for (int c = 0; c < 10; c++) csv << (c ? "," : "") << r * 10 + c;
            csv << "\n";
        }
    }
    run_idle(state, dir.path / "model.csv", nullptr);
}
BENCHMARK(BM_IdleFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A screen of long spilling, wrapped and rich-text cells.
static void BM_IdleFrameTextCells(benchmark::State& state) { run_idle(state, {}, text_cells); }
BENCHMARK(BM_IdleFrameTextCells)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
