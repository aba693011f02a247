// Quick open's scan blocks the frame that asked for it: build_quick_open_index
// on a tree of 50,000 files that are not spreadsheets, spread over folders
// down to depth 5, and on one of 4,000 spreadsheets (the list's limit).
// Counter: the files listed.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/quick_open.h"

namespace fs = std::filesystem;

// A fresh folder under TMPDIR (else /tmp), removed at exit.
struct BenchTree {
    fs::path root;
    explicit BenchTree(const char* tag) {
        const char* tmp = std::getenv("TMPDIR");
        root = fs::path(tmp && *tmp ? tmp : "/tmp") / ("qx-bench-quick-open-" + std::string(tag) + "-" +
                                                     std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
    }
    ~BenchTree() { fs::remove_all(root); }
};

static void touch(const fs::path& p) {
    if (FILE* f = std::fopen(p.c_str(), "w")) std::fclose(f);
}

// `files` files named by `ext`, 100 a folder, the folders nested 5 deep in
// chains (root/c/d1/d2/d3/d4/d5), each level holding files.
static void make_tree(const fs::path& root, int files, const char* ext) {
    int made = 0;
    for (int chain = 0; made < files; chain++) {
        fs::path folder = root / ("c" + std::to_string(chain));
        for (int level = 1; level <= 5 && made < files; level++) {
            fs::create_directories(folder);
            for (int i = 0; i < 100 && made < files; i++, made++)
                touch(folder / ("file" + std::to_string(i) + ext));
            folder /= "d" + std::to_string(level);
        }
    }
}

static void BM_QuickOpenIndex_OtherFiles(benchmark::State& state) {
    static BenchTree tree("other");
    static bool made = (make_tree(tree.root, 50000, ".log"), true);
    (void)made;
    Workbook wb = new_workbook_record();
    for (auto _ : state) {
        build_quick_open_index(wb, tree.root);
        benchmark::DoNotOptimize(wb.quick_open);
    }
    state.counters["listed"] = (double)wb.quick_open->files.size();
}
BENCHMARK(BM_QuickOpenIndex_OtherFiles)->Unit(benchmark::kMillisecond);

static void BM_QuickOpenIndex_Spreadsheets(benchmark::State& state) {
    static BenchTree tree("sheets");
    static bool made = (make_tree(tree.root, 4000, ".xlsx"), true);
    (void)made;
    Workbook wb = new_workbook_record();
    for (auto _ : state) {
        build_quick_open_index(wb, tree.root);
        benchmark::DoNotOptimize(wb.quick_open);
    }
    state.counters["listed"] = (double)wb.quick_open->files.size();
}
BENCHMARK(BM_QuickOpenIndex_Spreadsheets)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
