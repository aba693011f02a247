// The build tree's store of what other programs made from our books: a book converted
// once is found again, an edited book or another conversion converts afresh, and an
// output the program did not write or a failed command is never taken as done.
#include <gtest/gtest.h>

#include <string>

#include "support/peer_cache.h"
#include "support/test_support.h"

namespace {

// A "program" that copies each book to <stem>.out, upper-cased, and counts its runs in `runs`;
// a book named fail.* makes it write nothing and exit 3.
PeerJob copying_job(const std::string& name, const std::vector<std::filesystem::path>& files, const std::filesystem::path& out,
                    const std::filesystem::path& runs) {
    return {name, "out", files, out,
            [runs](const std::vector<std::filesystem::path>& missing, const std::filesystem::path& to) {
                std::string cmd = "echo run >> " + py_string(runs.string());
                for (const auto& f : missing) {
                    if (f.stem() == "fail") return cmd + "; exit 3";
                    cmd += "; tr a-z A-Z < " + py_string(f.string()) + " > " + py_string((to / (f.stem().string() + ".out")).string());
                }
                return cmd;
            },
            "sh"};
}

TEST(PeerCache, ConvertsOnceAndAgainOnlyWhatChanged) {
    TempDir dir;
    const std::string name = "copy";
    const std::filesystem::path cache = dir.path / "cache";
    const std::filesystem::path runs = dir.path / "runs";
    write_file_text(dir.path / "a.txt", "alpha");
    write_file_text(dir.path / "b.txt", "beta");
    std::vector<std::filesystem::path> books = {dir.path / "a.txt", dir.path / "b.txt"};

    ASSERT_TRUE(run_cached_peer_jobs({copying_job(name, books, dir.path / "one", runs)}, cache));
    EXPECT_EQ(read_file_text(dir.path / "one" / "a.out"), "ALPHA");
    EXPECT_EQ(read_file_text(dir.path / "one" / "b.out"), "BETA");
    EXPECT_EQ(read_file_text(runs), "run\n");

    // Found again: nothing runs, the outputs are where the test reads them.
    ASSERT_TRUE(run_cached_peer_jobs({copying_job(name, books, dir.path / "two", runs)}, cache));
    EXPECT_EQ(read_file_text(dir.path / "two" / "a.out"), "ALPHA");
    EXPECT_EQ(read_file_text(dir.path / "two" / "b.out"), "BETA");
    EXPECT_EQ(read_file_text(runs), "run\n");

    // An edited book converts afresh, alone; another conversion's name converts both.
    write_file_text(dir.path / "b.txt", "beta two");
    ASSERT_TRUE(run_cached_peer_jobs({copying_job(name, books, dir.path / "three", runs)}, cache));
    EXPECT_EQ(read_file_text(dir.path / "three" / "b.out"), "BETA TWO");
    EXPECT_EQ(read_file_text(dir.path / "three" / "a.out"), "ALPHA");
    EXPECT_EQ(read_file_text(runs), "run\nrun\n");
    ASSERT_TRUE(run_cached_peer_jobs({copying_job(name + " other", books, dir.path / "four", runs)}, cache));
    EXPECT_EQ(read_file_text(runs), "run\nrun\nrun\n");
}

TEST(PeerCache, FailuresAndMissingOutputsAreNotKept) {
    TempDir dir;
    const std::string name = "copy";
    const std::filesystem::path cache = dir.path / "cache";
    const std::filesystem::path runs = dir.path / "runs";
    write_file_text(dir.path / "fail.txt", "x");
    std::vector<std::filesystem::path> books = {dir.path / "fail.txt"};
    for (const char* out : {"one", "two"}) {
        EXPECT_FALSE(run_cached_peer_jobs({copying_job(name, books, dir.path / out, runs)}, cache)) << out;
        EXPECT_FALSE(std::filesystem::exists(dir.path / out / "fail.out")) << out;
    }
    // Nothing was kept, so the second call ran the program again.
    EXPECT_EQ(read_file_text(runs), "run\nrun\n");
}

}  // namespace
