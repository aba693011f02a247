// The per-workbook frame of the real window, idle, on a loaded 100,000-row
// workbook (.xlsx, ten columns, one of them formulas): processing time of
// update_workbook_frame alone and of the whole window frame, and allocations
// per frame inside the workbook frame and in the whole process. The target is
// no allocation in the workbook frame after warm-up.
//
// Also the ribbon's share of that frame over all nine tabs.
//
// Needs a display: without DISPLAY it starts a private Xvfb.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>

#include "app/gui/app_frame.h"
#include "app/gui/workbook_frame.h"
#include "files/save/save_workbook.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "platform/gui/gui_window.h"
#include "ribbon/gui/ribbon_frame.h"
#include "support/gui/xvfb_kit.h"
#include "support/test_support.h"

// ---- Counting every allocation of the process --------------------------------------

static std::atomic<uint64_t> g_mallocs{0};

#if defined(__SANITIZE_ADDRESS__)
// Under the address sanitizer malloc is its own: count through its hooks.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
static void count_malloc(const volatile void*, size_t) { g_mallocs.fetch_add(1, std::memory_order_relaxed); }
static void count_free(const volatile void*) {}
static const int g_hooks = __sanitizer_install_malloc_and_free_hooks(count_malloc, count_free);
#else
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);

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
#endif

// ---- The workbook ---------------------------------------------------------------------

static const int ROWS = 100000;

// A header row, nine number columns and a formula column, saved by our own writer.
static bool write_workbook(const std::filesystem::path& path) {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    Sheet& s = wb.sheets[0];
    for (int c = 0; c < 10; c++) set_cell_from_input(s, 0, c, c < 9 ? "Value " + std::to_string(c) : "Total");
    for (int r = 1; r <= ROWS; r++) {
        for (int c = 0; c < 9; c++) set_cell_from_input(s, r, c, std::to_string(r * 10 + c));
        set_cell_from_input(s, r, 9, "=SUM(A" + std::to_string(r + 1) + ":I" + std::to_string(r + 1) + ")");
    }
    return !save_xlsx(wb, path);
}

// ---- The benchmark ------------------------------------------------------------------

static bool have_display() {
    static XvfbServer server;
    static bool ok = getenv("DISPLAY") || (server.start() && setenv("DISPLAY", server.display.c_str(), 1) == 0);
    return ok;
}

static void BM_WorkbookFrameIdle(benchmark::State& state) {
    if (!have_display()) {
        state.SkipWithError("no display and no Xvfb");
        return;
    }
    TempDir dir;
    std::filesystem::path book = dir.path / "model.xlsx";
    if (!write_workbook(book)) {
        state.SkipWithError("could not write the workbook");
        return;
    }
    std::unique_ptr<App> app;
    uint64_t frame_allocs = 0, frame_ns = 0;
    GuiWindowApp callbacks;
    callbacks.start = [&](GuiHost& host) {
        StartupOptions o;
        o.file_args = {book.string()};
        app = create_app(host, std::move(o));
        return true;
    };
    // The one-tab application frame, with the workbook frame measured on its own.
    callbacks.frame = [&](GuiHost& host) {
        if (app->workbooks.empty()) return;
        app->workbooks[0]->installed_font_ids.clear();
        uint64_t before = g_mallocs.load();
        auto t0 = std::chrono::steady_clock::now();
        update_workbook_frame(*app->workbooks[0], host);
        auto t1 = std::chrono::steady_clock::now();
        frame_allocs += g_mallocs.load() - before;
        frame_ns += (uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count();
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
    for (int i = 0; i < 120; i++) gui_window_frame(*window);  // warm-up: load, first recalculation, caches
    if (!app || app->workbooks.empty() || app->workbooks[0]->sheets.empty() ||
        sheet_row_count(app->workbooks[0]->sheets[0]) < (uint64_t)ROWS) {
        gui_close_window(window);
        state.SkipWithError("the workbook did not load");
        return;
    }
    // Arg 1: a 1,000 x 1,000 block selected, whose statistics the status bar walks every frame.
    if (state.range(0) == 1) app->workbooks[0]->selection = Selection{0, 0, 999, 999};
    frame_allocs = 0;
    frame_ns = 0;
    uint64_t all_before = g_mallocs.load();
    uint64_t frames = 0;
    for (auto _ : state) {
        gui_window_frame(*window);
        frames++;
    }
    uint64_t all = g_mallocs.load() - all_before;
    gui_close_window(window);
    state.counters["workbook_frame_us"] = (double)frame_ns / 1000.0 / (double)frames;
    state.counters["workbook_frame_allocs"] = (double)frame_allocs / (double)frames;
    state.counters["all_allocs_per_frame"] = (double)all / (double)frames;
}
BENCHMARK(BM_WorkbookFrameIdle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The ribbon's share of the workbook frame: all nine tabs, each drawn for 100
// frames. The ribbon is drawn a second time, alone, in an off-screen window of
// the same size, to time it apart from the rest of the frame.
static void BM_RibbonShareOfFrame(benchmark::State& state) {
    if (!have_display()) {
        state.SkipWithError("no display and no Xvfb");
        return;
    }
    TempDir dir;
    std::filesystem::path book = dir.path / "model.xlsx";
    if (!write_workbook(book)) {
        state.SkipWithError("could not write the workbook");
        return;
    }
    std::unique_ptr<App> app;
    uint64_t frame_ns = 0, ribbon_ns = 0;
    bool measure = false;
    GuiWindowApp callbacks;
    callbacks.start = [&](GuiHost& host) {
        StartupOptions o;
        o.file_args = {book.string()};
        app = create_app(host, std::move(o));
        return true;
    };
    callbacks.frame = [&](GuiHost& host) {
        if (app->workbooks.empty()) return;
        Workbook& wb = *app->workbooks[0];
        auto t0 = std::chrono::steady_clock::now();
        update_workbook_frame(wb, host);
        auto t1 = std::chrono::steady_clock::now();
        ImGui::SetNextWindowPos(ImVec2(-4000, -4000));
        ImGui::SetNextWindowSize(ImVec2(1100, 200));
        ImGui::Begin("##ribbon_probe", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        auto t2 = std::chrono::steady_clock::now();
        ribbon_host(wb, host);
        auto t3 = std::chrono::steady_clock::now();
        ImGui::End();
        if (!measure) return;
        frame_ns += (uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count();
        ribbon_ns += (uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(t3 - t2).count();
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
    for (int i = 0; i < 120; i++) gui_window_frame(*window);
    if (!app || app->workbooks.empty() || app->workbooks[0]->sheets.empty()) {
        gui_close_window(window);
        state.SkipWithError("the workbook did not load");
        return;
    }
    uint64_t frames = 0;
    measure = true;
    for (auto _ : state) {
        for (RibbonTab tab = 0; tab < RIBBON_TAB_COUNT; tab++) {
            app->workbooks[0]->ribbon_tab = tab;
            for (int i = 0; i < 100; i++) gui_window_frame(*window);
            frames += 100;
        }
    }
    gui_close_window(window);
    state.counters["workbook_frame_us"] = (double)frame_ns / 1000.0 / (double)frames;
    state.counters["ribbon_us"] = (double)ribbon_ns / 1000.0 / (double)frames;
    state.counters["ribbon_share_pct"] = 100.0 * (double)ribbon_ns / (double)frame_ns;
}
BENCHMARK(BM_RibbonShareOfFrame)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
